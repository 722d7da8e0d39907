// The mixed-mode and CD Extra windows on the simulated machine, used through their controls: their
// two tabs, the combined total on both, the XA rules of each, the burn press's refusals (audio
// first), the preview stopped by the data tab, saving and reopening both halves, and screenshots of
// both tabs.
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeView>

#include "GUI/ReusableComponents/AudioPreviewView.h"
#include "platform/appkit/Panels.h"
#include "platform/appkit/UserDefaults.h"
#include "tests/GUI/WindowHarness.h"
#include "tests/support/Commands.h"
#include "tests/support/QtTestMain.h"

using tvx::appkit::Application;
using tvx::appkit::DocumentController;
using tvx::appkit::guiMsg;
using namespace tvx::gui;

using tvx::test::click;
using tvx::test::closeSheets;
using tvx::test::find;
using tvx::test::sheetKey;

class AudioDataWindowTest : public QObject {
    Q_OBJECT
    tvx::simdrive::LoadedDrives machine_;
    std::unique_ptr<AppController> app_;
    std::unique_ptr<tvx::test::TempFolder> dir_;
    QString fix(const char* n) { return QString::fromStdString(dir_->file(n)); }

    LayoutWindow* open(const char* type) { return tvx::test::openUntitled(type); }
    static QTabWidget* tabs(LayoutWindow* c) {
        return find<QTabWidget>(c->window(), c->traits().tabViewName);
    }
    static void showTab(LayoutWindow* c, const char* page) { QVERIFY(tvx::test::clickTab(tabs(c), page)); }
    void addFolder(LayoutWindow* c, const QString& folder) {
        showTab(c, "Data");
        tvx::appkit::setPanelAnswerer([folder](const tvx::appkit::PanelRequest&) { return folder; });
        QVERIFY(click(c->window(), "addDataTrackButton"));
        tvx::appkit::setPanelAnswerer({});
    }
    void addTracks(LayoutWindow* c, const QStringList& files) {
        showTab(c, "Audio");
        QVERIFY(tvx::test::addTracks(c->window(), files));
    }
    static bool chooseFormat(LayoutWindow* c, std::uint32_t code) {
        auto* box = find<QComboBox>(c->window(), "formatButton");
        return tvx::test::choose(box, box->findData(code));
    }

  private slots:
    void initTestCase() {
        if (!tvx::test::onPath("sox")) QSKIP("sox is needed for the fixtures");
        dir_ = std::make_unique<tvx::test::TempFolder>("audiodata");
        QCOMPARE(tvx::test::run("sox -n -r 44100 -c 2 -b 16 '" + dir_->file("t1.wav") + "' synth 3 sine 440"),
                 0);
        QCOMPARE(tvx::test::run("sox -n -r 44100 -c 2 -b 16 '" + dir_->file("t2.wav") + "' synth 2 sine 660"),
                 0);
        dir_->write("Photos/beach.jpg", std::string(1000000, 'b'));
    }
    void init() {
        tvx::test::failOnConnectWarnings();
        tvx::appkit::UserDefaults::reset();
        std::string error;
        app_ = tvx::test::launchOnMachine(TVX_SOURCE_DIR "/platform/simdrive/examples/machine.json", machine_,
                                          &error);
        QVERIFY2(app_, error.c_str());
    }
    void cleanup() {
        for (auto* d : DocumentController::shared().documents())
            closeSheets(d->windowControllers().first()->window());
        Application::shared().reset();
        app_.reset();
        machine_ = {};
        DC_SetBackend(nullptr);
        QFile::remove(QString::fromStdString(tvx::appkit::UserDefaults::standard().path()));
        tvx::appkit::UserDefaults::reset();
    }

    // Each window's tabs in its order, its title, its start values, and the whole disc counted on
    // both tabs.
    void tabsTitlesAndTotals() {
        const struct {
            const char* type;
            QStringList tabs;
            const char* titleKey;
            bool xa;
            QString total;  // one file of 1,000,000 bytes and 3 s of audio
        } cases[] = {
            {"Mixed CD", {"Data", "Audio"}, "Mixed Mode CD Title", false, ": 1.4 MB"},
            {"CD Extra", {"Audio", "Data"}, "CD Extra CD Title", true, ": 0:09"},
        };
        for (const auto& k : cases) {
            LayoutWindow* c = open(k.type);
            QVERIFY(c);
            QMainWindow* w = c->window();
            QVERIFY(w->windowTitle().startsWith(guiMsg(k.titleKey) + " - "));
            QVERIFY(tabs(c));
            QStringList names;
            for (int i = 0; i < tabs(c)->count(); ++i) names << tabs(c)->widget(i)->objectName();
            QCOMPARE(names, k.tabs);
            QCOMPARE(find<QComboBox>(w, "formatButton")->currentData().toUInt(), 0x200u);
            QCOMPARE(find<QCheckBox>(w, "ISO9660_cdromXASwitch")->isChecked(), k.xa);
            QVERIFY(!find<QCheckBox>(w, "BSsaoSwitch")->isChecked());
            QVERIFY(!find<QPushButton>(w, "convertButton")->isEnabled());
            // No previous sessions to import: the ISO options have no "Session" page.
            QVERIFY(!find<QWidget>(w, "Session"));
            addTracks(c, {fix("t1.wav")});
            addFolder(c, fix("Photos"));
            auto* audioTotal = find<QLabel>(find<QWidget>(w, "Audio"), "totalSizeTextField");
            auto* dataTotal = find<QLabel>(find<QWidget>(w, "Data"), "totalSizeTextField");
            QVERIFY(audioTotal && dataTotal);
            QCOMPARE(dataTotal->text(), guiMsg("Total") + k.total);
            QCOMPARE(audioTotal->text(), dataTotal->text());
            addTracks(c, {fix("t2.wav")});
            QCOMPARE(audioTotal->text(), dataTotal->text());
            QVERIFY(dataTotal->text() != guiMsg("Total") + k.total);
        }
    }

    // Both halves are needed, audio first; only a blank CD is taken (the machine's sr0 holds one).
    void emptyHalvesAreRefusedAudioFirst() {
        for (const char* type : {"Mixed CD", "CD Extra"}) {
            LayoutWindow* c = open(type);
            QMainWindow* w = c->window();
            QVERIFY(click(w, "layoutBurnOptionsButton"));
            QCOMPARE(sheetKey(w), QString("No Audio Tracks Selected"));
            auto* alert = qobject_cast<QMessageBox*>(tvx::appkit::currentSheet(w));
            QVERIFY(alert && alert->informativeText() == guiMsg("Select Audio Data"));
            closeSheets(w);
            addTracks(c, {fix("t1.wav")});
            QVERIFY(click(w, "layoutBurnOptionsButton"));
            QCOMPARE(sheetKey(w), QString("No Data Selected"));
            closeSheets(w);
            QVERIFY(!c->busy());
        }
    }

    // Mixed mode: XA off at first, the user may turn it on under ISO 9660 + Joliet, a hybrid format
    // turns it off. CD Extra: XA on and fixed; a hybrid format turns it off, and the saved layout
    // reopens with that format and XA off.
    void xaRulesAndReopening() {
        LayoutWindow* mixed = open("Mixed CD");
        auto* xa = find<QCheckBox>(mixed->window(), "ISO9660_cdromXASwitch");
        QVERIFY(click(mixed->window(), "dataOptionsButton"));
        QVERIFY(xa->isEnabled());
        QVERIFY(click(xa));
        QVERIFY(xa->isChecked());
        QVERIFY(chooseFormat(mixed, 0x201));
        QVERIFY(!xa->isChecked() && !xa->isEnabled());

        LayoutWindow* extra = open("CD Extra");
        QMainWindow* w = extra->window();
        QVERIFY(!find<QCheckBox>(w, "ISO9660_cdromXASwitch")->isEnabled());
        addTracks(extra, {fix("t2.wav"), fix("t1.wav")});
        tvx::test::typeInto(find<QLineEdit>(w, "audioTitleField"), "Both Halves");
        QDialog* sheet = tvx::test::openCDText(w, 0);
        QVERIFY(sheet);
        QVERIFY(click(sheet, "CDTPreviousTrackButton"));  // to the disc
        auto* discTitle = find<QLineEdit>(sheet, "CDTDiscTitleField");
        discTitle->setFocus();
        QTest::keyClicks(discTitle, "Extra Disc");
        QVERIFY(click(sheet, "CDTOKButton"));
        addFolder(extra, fix("Photos"));
        QVERIFY(chooseFormat(extra, 0x201));
        QVERIFY(!find<QCheckBox>(w, "ISO9660_cdromXASwitch")->isChecked());
        const QString path = fix("extra.tvxe");
        QString error;
        tvx::appkit::Document* doc = extra->document();
        QVERIFY2(doc->writeToFile(path, doc->fileType(), &error), qPrintable(error));
        QFile::remove(fix("copy.tvxe"));
        QVERIFY(QFile::copy(path, fix("copy.tvxe")));  // the saved file is open already
        LayoutWindow* r = tvx::test::openFile(fix("copy.tvxe"));
        QVERIFY(r && r != extra);
        QMainWindow* rw = r->window();
        QCOMPARE(find<QComboBox>(rw, "formatButton")->currentData().toUInt(), 0x201u);
        QVERIFY(!find<QCheckBox>(rw, "ISO9660_cdromXASwitch")->isChecked());
        AudioLayoutModel* model = tvx::test::audioModel(rw);
        QCOMPARE(model->rowCount(), 2);
        QCOMPARE(QString::fromStdString(model->pathAt(0)), fix("t2.wav"));
        QCOMPARE(find<QLineEdit>(rw, "audioTitleField")->text(), QString("Both Halves"));
        QDialog* again = tvx::test::openCDText(rw, 0);
        QVERIFY(again);
        QCOMPARE(find<QLineEdit>(again, "CDTDiscTitleField")->text(), QString("Extra Disc"));
        tvx::test::pressEscape(again);
        QVERIFY(tvx::test::itemNamed(find<QTreeView>(rw, "dataLayoutView")->model(), "Photos").isValid());
    }

    // The data tab stops a preview that plays; the smart switch turns session-at-once on.
    void theDataTabStopsThePreviewAndSmartIsSessionAtOnce() {
        const QString raw = fix("p.raw");
        qputenv("TVX_AUDIO_OUTPUT", ("file:" + raw).toUtf8());
        for (const char* type : {"Mixed CD", "CD Extra"}) {
            LayoutWindow* c = open(type);
            QMainWindow* w = c->window();
            addTracks(c, {fix("t1.wav")});
            addFolder(c, fix("Photos"));
            showTab(c, "Audio");
            QVERIFY(tvx::test::clickRow(tvx::test::audioTable(w), 0));
            // The preview bar is not shown in these windows: its button is pressed by the program.
            auto* preview = find<AudioPreviewView>(w, "movieViewObject");
            preview->playButton()->click();
            QVERIFY(preview->isPlaying());
            showTab(c, "Data");
            QVERIFY(!preview->isPlaying());
            QVERIFY(click(w, "layoutBurnOptionsButton"));
            QTRY_VERIFY_WITH_TIMEOUT(tvx::test::shownSheet(w, "burnOptionSheet"), 60000);
            auto* smart = find<QCheckBox>(w, "BSsmartSwitch");
            if (smart->isChecked()) QVERIFY(click(smart));
            QVERIFY(click(smart));
            QVERIFY(find<QCheckBox>(w, "BSsaoSwitch")->isChecked());
            QVERIFY(click(w, "BScancelBurnOptionsButton"));
            QVERIFY(!c->busy());
        }
        qunsetenv("TVX_AUDIO_OUTPUT");
    }

    // Pictures of both tabs of both windows, for a person to look at (TVX_SHOT_DIR names the folder).
    void screenshots() {
        const QString out = tvx::test::shotFolder();
        for (const auto& [type, name] : {std::pair{"Mixed CD", "mixed"}, std::pair{"CD Extra", "extra"}}) {
            LayoutWindow* c = open(type);
            c->window()->resize(900, 560);
            addTracks(c, {fix("t1.wav"), fix("t2.wav")});
            tvx::test::typeInto(find<QLineEdit>(c->window(), "audioTitleField"), "Holiday");
            addFolder(c, fix("Photos"));
            for (const char* tab : {"Audio", "Data"}) {
                showTab(c, tab);
                QVERIFY(tvx::test::saveShot(c->window(),
                                            out + "/" + name + "-" + QString(tab).toLower() + ".png"));
            }
        }
    }
};

TVX_QTEST_MAIN(AudioDataWindowTest)
#include "AudioDataWindowTest.moc"
