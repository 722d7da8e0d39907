// Every control of every window and sheet has a name a screen reader says. The application is
// launched on a simulated machine, each window is opened and each sheet brought up the way a person
// brings it up, and every button, switch, field, pop-up, slider and list of the windows on screen
// (their sheets too, shown or not) is asked its name through Qt's accessibility, as a screen reader
// asks it. A button is called what its title shows, and controls shown together under one name
// (two drives' Eject, a row of Apply to All) say apart in their descriptions whose they are.
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTreeView>
#include <chrono>
#include <functional>

#include "GUI/AppController.h"
#include "GUI/AudioArea/AudioConvertCommand.h"
#include "GUI/Common/TVXDefaults.h"
#include "GUI/Erase/EraseController.h"
#include "GUI/Erase/EraseMainController.h"
#include "GUI/Panels/DBUpdaterWindowController.h"
#include "GUI/Panels/DiscInfoController.h"
#include "GUI/ZXLayoutWinCtlr.h"
#include "platform/appkit/Panels.h"
#include "platform/appkit/UserDefaults.h"
#include "tests/GUI/WindowHarness.h"
#include "tests/support/QtTestMain.h"
#include "tests/support/TempFolder.h"

using namespace std::chrono_literals;
using tvx::gui::AppController;
using tvx::gui::AudioConvertCommand;
using tvx::gui::ConvertPanelAnswer;
using tvx::gui::ConvertPanelRequest;
using tvx::gui::LayoutWindow;
using tvx::test::click;
using tvx::test::find;
using tvx::test::shownSheet;

namespace {

// A blank CD-R to burn to, an audio CD with CD-Text to read and a CD-RW to erase.
constexpr const char* kMachine = R"({"drives": [
  {"device": "sr0", "vendor": "TVXSIM", "product": "DVD-RW SIMWRITER", "medium": {"type": "blank-cd-r"}},
  {"device": "sr1", "vendor": "TVXSIM", "product": "DVD-RW SIMWRITER", "medium": {"type": "cd-rom",
   "sessions": [{"tracks": [{"audio": true, "blocks": 1500}, {"audio": true, "blocks": 900, "pregap": 0}]}],
   "cdText": [{"title": "Demo Album", "performer": "Players"}, {"title": "Opening"}, {"title": "Closing"}]}},
  {"device": "sr2", "vendor": "TVXSIM", "product": "DVD-RW SIMWRITER",
   "medium": {"type": "cd-rw", "sessions": [{"tracks": [{"blocks": 300}]}]}}
]})";

// What a case has at hand.
struct World {
    AppController* app;
    tvx::FakeClock* clock;
    tvx::test::TempFolder* dir;
    QStringList* misnamed;
    // Asks the names of every control of the windows on screen now (their sheets too).
    void look() const {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible() && !top->parentWidget())
                for (const QString& u : tvx::test::misnamedControls(top))
                    if (!misnamed->contains(u)) *misnamed << u;
    }
};

QComboBox* destination(LayoutWindow* c) {
    return find<QComboBox>(c->window(), "layoutDstDriveButton");
}

// The Data CD window holding one file, its destination the blank CD-R.
LayoutWindow* dataWindowWithAFile(const World& w, QString* file = nullptr) {
    LayoutWindow* c = tvx::test::openUntitled("Data CD");
    if (!c) return nullptr;
    const QString path = QString::fromStdString(w.dir->write("notes.txt", "a note\n"));
    tvx::appkit::setPanelAnswerer([path](const tvx::appkit::PanelRequest&) { return path; });
    click(c->window(), "addDataTrackButton");
    tvx::appkit::setPanelAnswerer({});
    if (file) *file = path;
    return tvx::test::choose(destination(c), 0) ? c : nullptr;
}

void openChooser(const World& w) {
    QMainWindow* chooser = w.app->getLayoutCtlr()->window();
    QVERIFY(chooser->isVisible());
    w.look();
    QVERIFY(click(chooser, "drawerCheckbox"));
    w.look();
}

void openDataWindow(const World& w) {
    LayoutWindow* c = dataWindowWithAFile(w);
    QVERIFY(c);
    QWidget* win = c->window();
    // ISO 9660 and Joliet, whose options drawer opens.
    auto* format = find<QComboBox>(win, "formatButton");
    QVERIFY(tvx::test::choose(format, format->findData(0x200)));
    QVERIFY(click(win, "dataOptionsButton"));
    w.look();
    // The file's properties, by a double click on its row.
    auto* view = find<QTreeView>(win, "dataLayoutView");
    QVERIFY(tvx::test::clickRow(view, tvx::test::itemNamed(view->model(), "notes.txt"), {}, true));
    QVERIFY(shownSheet(win, "FPPanel"));
    w.look();
    tvx::test::pressEscape(shownSheet(win, "FPPanel"));
}

void burn(const World& w) {
    LayoutWindow* c = dataWindowWithAFile(w);
    QVERIFY(c);
    QWidget* win = c->window();
    QVERIFY(click(win, "layoutBurnOptionsButton"));
    QTRY_VERIFY_WITH_TIMEOUT(shownSheet(win, "burnOptionSheet"), 60000);
    w.look();
    tvx::test::pressEscape(shownSheet(win, "burnOptionSheet"));
    QTRY_VERIFY(!c->busy());
    // To an image: the progress sheet, then the result.
    QVERIFY(tvx::test::choose(destination(c), destination(c)->count() - 1));
    QVERIFY(click(win, "layoutBurnOptionsButton"));
    QTRY_VERIFY_WITH_TIMEOUT((tvx::test::fire(c, "waitForThreadTimer"), shownSheet(win, "progressSheet")),
                             60000);
    w.look();
    QVERIFY(tvx::test::runToResult(c, win));
    w.look();
    QVERIFY(click(win, "ASOkButton"));
}

void missingFiles(const World& w) {
    QString file;
    LayoutWindow* c = dataWindowWithAFile(w, &file);
    QVERIFY(c);
    QVERIFY(QFile::remove(file));
    QVERIFY(click(c->window(), "layoutBurnOptionsButton"));
    QTRY_VERIFY_WITH_TIMEOUT(shownSheet(c->window(), "missingFilesSheet"), 60000);
    w.look();
    QVERIFY(click(c->window(), "missingFilesCancelButton"));
}

void openAudioWindow(const World& w) {
    LayoutWindow* c = tvx::test::openUntitled("Audio CD");
    QVERIFY(c);
    QMainWindow* win = c->window();
    QVERIFY(tvx::test::addTracks(
        win, {QString::fromStdString(tvx::test::writeSilentWave(w.dir->file("one.wav")))}));
    QVERIFY(click(win, "audioOptionsButton"));
    w.look();
    QDialog* cdText = tvx::test::openCDText(win, 0);
    QVERIFY(cdText);
    w.look();
    tvx::test::pressEscape(cdText);
    // Convert: the save panel with its kind pop-up.
    QVERIFY(tvx::test::clickRow(tvx::test::audioTable(win), 0));
    QVERIFY(click(win, "convertButton"));
    QDialog* panel = nullptr;
    QTRY_VERIFY((panel = shownSheet(win, "convertAudioSavePanel")));
    w.look();
    tvx::test::closeFrame(panel);
    // Converted to MP3: the encoding sheet, until the run tells its end.
    const QString out = QString::fromStdString(w.dir->mkdir("converted"));
    AudioConvertCommand::setPanelAnswerer([out](const ConvertPanelRequest&) {
        return ConvertPanelAnswer{out + "/one.mp3", tvx::gui::kConvertToMp3, false};
    });
    QVERIFY(tvx::test::clickRow(tvx::test::audioTable(win), 0));
    QVERIFY(click(win, "convertButton"));
    AudioConvertCommand::setPanelAnswerer({});
    QVERIFY(find<QDialog>(win, "encoderProgressWindow"));
    w.look();
    QTRY_COMPARE_WITH_TIMEOUT(tvx::test::sheetKey(win), QString("Audio Convert Success"), 60000);
    tvx::test::closeSheets(win);
}

void openOtherLayouts(const World& w) {
    for (const char* type : {"Mixed CD", "CD Extra", "MP3 CD", "CD Copy"}) {
        QVERIFY2(tvx::test::openUntitled(type), type);
        w.look();
    }
}

void erase(const World& w) {
    w.app->showErasePanel();
    QMainWindow* panel = g_eraseController->window();
    QVERIFY(tvx::test::choose(find<QComboBox>(panel, "srcDrivePopUpButton"), 2));
    QVERIFY(click(panel, "startEraseButton"));
    QDialog* question = shownSheet(panel, "eraseConfirmSheet");
    QVERIFY(question);
    w.look();
    QVERIFY(click(question, "Erase Confirm Button"));
    QPointer<tvx::gui::EraseMainController> run = g_eraseController->lastRun();
    QVERIFY(run);
    QTRY_VERIFY_WITH_TIMEOUT(!run || !run->busyCounter().busy(), 60000);
    w.look();
    // The run to its end on the drive's clock: the completion sheet.
    QDialog* done = run->window()->findChild<QDialog*>("eraseCompleteWindow");
    for (int i = 0; i < 1000 && !done->isVisible(); ++i) {
        w.clock->advance(500ms);
        tvx::test::fire(run, "eraseTimer");
        QCoreApplication::processEvents();
    }
    QVERIFY(done->isVisible());
    w.look();
    tvx::test::pressEscape(done);
}

void openPanels(const World& w) {
    w.app->showPreferencePanel();
    w.app->showDeviceInfoPanel();
    w.app->showAbout();
    w.look();
}

void discInfo(const World& w) {
    w.app->showDiscInfoPanel();
    QMainWindow* panel = w.app->discInfoPanel()->window();
    QVERIFY(tvx::test::choose(find<QComboBox>(panel, "srcDrive"), 1));
    w.look();
    QVERIFY(click(panel, "cdTextButton"));
    QVERIFY(shownSheet(panel, "cdTextDisplayPanel"));
    w.look();
    QVERIFY(click(panel, "cdTextDisplayOkButton"));
}

void updater(const World& w) {
    // Nobody answers at this address: the sheet tells the failure.
    tvx::appkit::UserDefaults::standard().setString(TVXDriveDatabaseURLKey, "https://127.0.0.1:1/files/42");
    w.app->showDBUpdaterPanel();
    QMainWindow* panel = g_dbUpdaterController->window();
    QVERIFY(click(panel, "updateButton"));
    QVERIFY(shownSheet(panel, "connectPanel"));
    w.look();
    QTRY_VERIFY_WITH_TIMEOUT(!g_dbUpdaterController->busy(), 60000);
    w.look();
    QVERIFY(click(panel, "okButton"));
}

struct Case {
    const char* name;
    void (*open)(const World&);
};

const Case kCases[] = {
    {"chooser and its drawer", openChooser},
    {"data window, options drawer, properties", openDataWindow},
    {"burn options, progress, result", burn},
    {"missing files", missingFiles},
    {"audio window, drawer, CD-Text, convert panel", openAudioWindow},
    {"mixed, CD Extra, MP3 and copy windows", openOtherLayouts},
    {"erase, its question, progress and end", erase},
    {"preferences, drive information, about", openPanels},
    {"disc information and its CD-Text", discInfo},
    {"updater and its sheet", updater},
};

}  // namespace

class AccessibleNamesTest : public QObject {
    Q_OBJECT
    std::unique_ptr<tvx::FakeClock> clock_;
    tvx::test::LaunchedApp launched_;
    std::unique_ptr<tvx::test::TempFolder> dir_;

  private slots:
    void initTestCase() { QAccessible::setActive(true); }
    void init() {
        tvx::test::failOnConnectWarnings();
        dir_ = std::make_unique<tvx::test::TempFolder>("a11y");
        clock_ = std::make_unique<tvx::FakeClock>();
        std::string error;
        QVERIFY2(launched_.launch(kMachine, dir_->path(), &error, *clock_), error.c_str());
    }
    void cleanup() {
        launched_.end();
        clock_.reset();
        dir_.reset();
    }

    // Each window and sheet, opened as a person opens it: every control on it has a name, and every
    // titled button is called by its title, and none is mistaken for another on screen with it.
    void everyControlIsNamed_data() {
        QTest::addColumn<int>("index");
        for (std::size_t i = 0; i < std::size(kCases); ++i) QTest::newRow(kCases[i].name) << int(i);
    }
    void everyControlIsNamed() {
        QFETCH(int, index);
        QStringList misnamed;
        const World world{launched_.app(), clock_.get(), dir_.get(), &misnamed};
        kCases[index].open(world);
        if (QTest::currentTestFailed()) return;
        QVERIFY2(misnamed.isEmpty(), qPrintable("misnamed:\n  " + misnamed.join("\n  ")));
    }
};

TVX_QTEST_MAIN(AccessibleNamesTest)
#include "AccessibleNamesTest.moc"
