// panel-shots <machine.json> <output folder>: shows each panel of Torvane X over the simulated
// drives of a machine description on the display it runs on, in the state a user brings it to,
// and saves the screen as PNG files: disc-info.png (sr1's disc with its CD-Text sheet),
// extraction.png (a track being saved), device-info.png, preferences.png (the progress colours
// after a green fill) and updater.png (after an update from TVX_SHOT_BDB_URL, trusting
// TVX_SHOT_BDB_CA). A developer tool: it prints what it did and exits 0 when every shot was taken.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QMainWindow>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <cstdio>

#include "GUI/DataModels/DeviceListManager.h"
#include "GUI/Panels/DBUpdaterWindowController.h"
#include "GUI/Panels/DeviceInfoController.h"
#include "GUI/Panels/DiscInfoController.h"
#include "GUI/PreferenceController.h"
#include "GUI/ReusableComponents/BurnCustomProgress.h"
#include "GUI/TVXDefaults.h"
#include "engine/device/DeviceConnection.h"
#include "platform/appkit/Panels.h"
#include "platform/appkit/RepeatingTimer.h"
#include "platform/appkit/RunLoopBridge.h"
#include "platform/appkit/Strings.h"
#include "platform/appkit/UserDefaults.h"
#include "platform/runloop/RunLoop.h"
#include "platform/simdrive/DriveDescription.h"

namespace {

QString g_out;

void settle(int ms = 600) {
    QTest::qWait(ms);
}

bool shoot(const char* name) {
    settle();
    const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
    const QString path = g_out + "/" + name;
    const bool ok = screen.save(path);
    std::printf("%s %s\n", ok ? "saved" : "FAILED", qPrintable(path));
    return ok;
}

void place(QWidget* w) {
    w->move(120, 60);
    w->show();
    w->raise();
    w->activateWindow();
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: panel-shots <machine.json> <output folder>\n");
        return 2;
    }
    g_out = QDir(QString::fromLocal8Bit(argv[2])).absolutePath();
    tvx::gui::registerDefaults();
    tvx::simdrive::LoadedDrives machine;
    std::string error;
    if (!tvx::simdrive::loadDriveDescriptionFile(argv[1], machine, &error)) {
        std::fprintf(stderr, "panel-shots: %s\n", error.c_str());
        return 1;
    }
    new tvx::appkit::RunLoopBridge(tvx::RunLoop::current(), &app);
    DC_SetBackend(machine.backend);
    DC_Init(nullptr);
    DeviceListManager::Options o;
    o.text = [](const std::string& key) { return tvx::appkit::guiMsg(key.c_str()).toStdString(); };
    g_updatedDeviceList = new DeviceListManager(std::move(o));
    bool ok = true;

    // Disc information on the second drive, with its CD-Text sheet.
    auto* disc = new tvx::gui::DiscInfoController;
    disc->window()->resize(700, 480);
    place(disc->window());
    auto* chooser = disc->window()->findChild<QComboBox*>("srcDrive");
    chooser->setCurrentIndex(1);
    emit chooser->activated(1);
    disc->displayCDText();
    ok &= shoot("disc-info.png");
    disc->closeCDTextDisplay();

    // A track being saved (the machine's reads are slowed).
    disc->window()->findChild<QTableView*>("discInfoLayout")->selectRow(0);
    const QString track = QDir::temp().filePath("panel-shots-track.wav");
    tvx::appkit::setPanelAnswerer([&](const tvx::appkit::PanelRequest&) { return track; });
    disc->extractTrack();
    tvx::appkit::setPanelAnswerer({});
    settle(1500);
    ok &= shoot("extraction.png");
    disc->extractCancel();
    if (!QTest::qWaitFor([&] { return !disc->extracting(); }, 60000)) {
        std::fprintf(stderr, "panelshots: the extraction did not stop\n");
        ok = false;
    }
    QFile::remove(track);
    disc->window()->hide();

    auto* device = new tvx::gui::DeviceInfoController;
    place(device->window());
    ok &= shoot("device-info.png");
    device->window()->hide();

    // The progress colours after a green fill, the sample a third of the way round.
    auto* prefs = new PreferenceController;
    prefs->window()->resize(560, 360);
    place(prefs->window());
    auto* tabs = prefs->window()->findChild<QTabWidget*>("preferenceTabView");
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->widget(i)->objectName() == QLatin1String("ProgressBar")) tabs->setCurrentIndex(i);
    prefs->window()->findChild<ColorWell*>("fillColorWell")->setColor(QColor(0, 200, 0));
    prefs->setFillColor();
    for (int i = 0; i < 60; ++i) prefs->animationTimer()->fireNow();
    prefs->stopAnimateTimer();
    // A point inside the filled segment at three o'clock (the ring lies between 3/8 and 4/8 of
    // the sample's half size from its centre).
    const tvx::gui::BurnCustomProgress* sample = prefs->sample();
    const double unit = std::min(sample->width(), sample->height()) / 8.0;
    const QPoint probe =
        sample->mapToGlobal(QPoint(int(sample->width() / 2 + 3.5 * unit), sample->height() / 2));
    std::printf("fill-probe %d %d\n", probe.x(), probe.y());
    ok &= shoot("preferences.png");
    prefs->window()->hide();

    // The updater after an update from the given address.
    auto& defaults = tvx::appkit::UserDefaults::standard();
    defaults.setString(TVXDriveDatabaseURLKey, qEnvironmentVariable("TVX_SHOT_BDB_URL").toStdString());
    defaults.setString(TVXDriveDatabaseCAFileKey, qEnvironmentVariable("TVX_SHOT_BDB_CA").toStdString());
    auto* updater = new tvx::gui::DBUpdaterWindowController;
    updater->showWindow();
    updater->updateDatabaseFile();
    if (!QTest::qWaitFor([&] { return updater->isDone(); }, 90000)) {
        std::fprintf(stderr, "panelshots: the update did not end\n");
        ok = false;
    }
    if (updater->progressTimer()) updater->progressTimer()->fireNow();
    ok &= shoot("updater.png");

    delete updater;
    delete prefs;
    delete device;
    delete disc;
    delete g_updatedDeviceList;
    g_updatedDeviceList = nullptr;
    DC_Term();
    return ok ? 0 : 1;
}
