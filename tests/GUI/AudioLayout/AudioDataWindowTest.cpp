// The mixed-mode and CD Extra windows on the simulated machine: their two tabs, the combined total
// on both, the XA rules of each, the burn press's refusals (audio first), the preview stopped by the
// data tab, saving and reopening both halves, and screenshots of both tabs.
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include "GUI/AppController.h"
#include "GUI/BaseLayout/AudioEditingArea.h"
#include "GUI/BaseLayout/DataLayoutModel.h"
#include "GUI/DataLayout/AudioDataWinCtlr.h"
#include "GUI/DataModels/CDTextFields.h"
#include "GUI/ReusableComponents/AudioPreviewView.h"
#include "engine/content/ContentTree.h"
#include "platform/appkit/Alert.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/Document.h"
#include "platform/appkit/DocumentController.h"
#include "platform/appkit/Panels.h"
#include "platform/appkit/Strings.h"
#include "platform/appkit/UserDefaults.h"
#include "platform/simdrive/DriveDescription.h"
#include "tests/GUI/LaunchOnMachine.h"
#include "tests/GUI/SheetHelpers.h"
#include "tests/support/Commands.h"
#include "tests/support/QtTestMain.h"

using tvx::appkit::Application;
using tvx::appkit::DocumentController;
using tvx::appkit::guiMsg;
using namespace tvx::gui;

using tvx::test::closeSheets;
using tvx::test::sheetKey;

class AudioDataWindowTest : public QObject {
    Q_OBJECT
    tvx::simdrive::LoadedDrives machine_;
    std::unique_ptr<AppController> app_;
    std::unique_ptr<tvx::test::TempFolder> dir_;
    QString fix(const char* n) { return QString::fromStdString(dir_->file(n)); }

    AudioDataWinCtlr* open(const char* type, tvx::appkit::Document** doc = nullptr) {
        QString error;
        auto* d = DocumentController::shared().openUntitledDocumentOfType(type, true, &error);
        if (doc) *doc = d;
        return d ? dynamic_cast<AudioDataWinCtlr*>(d->windowControllers().first()) : nullptr;
    }
    void addFolder(AudioDataWinCtlr* c, const QString& folder) {
        tvx::appkit::setPanelAnswerer([folder](const tvx::appkit::PanelRequest&) { return folder; });
        c->addDataTrackButton->click();
        tvx::appkit::setPanelAnswerer({});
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
            const char* tabView;
            QStringList tabs;
            const char* titleKey;
            bool xa;
            QString total;  // one file of 1,000,000 bytes and 3 s of audio
        } cases[] = {
            {"Mixed CD", "mixedModeTabView", {"Data", "Audio"}, "Mixed Mode CD Title", false, ": 1.4 MB"},
            {"CD Extra", "cdExtraTabView", {"Audio", "Data"}, "CD Extra CD Title", true, ": 0:09"},
        };
        for (const auto& k : cases) {
            AudioDataWinCtlr* c = open(k.type);
            QVERIFY(c);
            QVERIFY(c->window()->windowTitle().startsWith(guiMsg(k.titleKey) + " - "));
            auto* tabs = c->window()->findChild<QTabWidget*>(k.tabView);
            QVERIFY(tabs);
            QStringList names;
            for (int i = 0; i < tabs->count(); ++i) names << tabs->widget(i)->objectName();
            QCOMPARE(names, k.tabs);
            QCOMPARE(c->formatType, 0x200u);
            QCOMPARE(c->useCDXAFormat, k.xa);
            QCOMPARE(c->ISO9660_cdromXASwitch->isChecked(), k.xa);
            QVERIFY(!c->useSAO);
            QVERIFY(!c->convertButton->isEnabled());
            // No previous sessions to import: the ISO options have no "Session" page.
            for (int i = 0; i < c->ISO9660_iso9660TabView->count(); ++i)
                QVERIFY(c->ISO9660_iso9660TabView->widget(i)->objectName() != "Session");
            c->audioArea->addChosenFiles({fix("t1.wav")});
            addFolder(c, fix("Photos"));
            auto* audioTotal = c->tabPage("Audio")->findChild<QLabel*>("totalSizeTextField");
            auto* dataTotal = c->tabPage("Data")->findChild<QLabel*>("totalSizeTextField");
            QVERIFY(audioTotal && dataTotal);
            QCOMPARE(dataTotal->text(), guiMsg("Total") + k.total);
            QCOMPARE(audioTotal->text(), dataTotal->text());
            c->audioArea->addChosenFiles({fix("t2.wav")});
            QCOMPARE(audioTotal->text(), dataTotal->text());
            QVERIFY(dataTotal->text() != guiMsg("Total") + k.total);
        }
    }

    // Both halves are needed, audio first; only a blank CD is taken (the machine's sr0 holds one).
    void emptyHalvesAreRefusedAudioFirst() {
        for (const char* type : {"Mixed CD", "CD Extra"}) {
            AudioDataWinCtlr* c = open(type);
            QVERIFY(!c->BSburnDisc(nullptr));
            QCOMPARE(sheetKey(c->window()), QString("No Audio Tracks Selected"));
            auto* alert = qobject_cast<QMessageBox*>(tvx::appkit::currentSheet(c->window()));
            QVERIFY(alert && alert->informativeText() == guiMsg("Select Audio Data"));
            closeSheets(c->window());
            c->audioArea->addChosenFiles({fix("t1.wav")});
            QVERIFY(!c->BSburnDisc(nullptr));
            QCOMPARE(sheetKey(c->window()), QString("No Data Selected"));
            closeSheets(c->window());
            QVERIFY(!c->layoutInUse());
        }
    }

    // Mixed mode: XA off at first, the user may turn it on under ISO 9660 + Joliet, a hybrid format
    // turns it off. CD Extra: XA on and fixed; a hybrid format turns it off, and the saved layout
    // reopens with that format and XA off.
    void xaRulesAndReopening() {
        tvx::appkit::Document* doc = nullptr;
        AudioDataWinCtlr* mixed = open("Mixed CD", &doc);
        QVERIFY(mixed->ISO9660_cdromXASwitch->isEnabled());
        mixed->ISO9660_cdromXASwitch->click();
        QVERIFY(mixed->useCDXAFormat);
        mixed->formatButton->setCurrentIndex(mixed->formatButton->findData(0x201));
        mixed->toggleFormat();
        QVERIFY(!mixed->useCDXAFormat && !mixed->ISO9660_cdromXASwitch->isEnabled());

        AudioDataWinCtlr* extra = open("CD Extra", &doc);
        QVERIFY(!extra->ISO9660_cdromXASwitch->isEnabled());
        extra->audioArea->addChosenFiles({fix("t2.wav"), fix("t1.wav")});
        addFolder(extra, fix("Photos"));
        extra->audioTitleField->setText("Both Halves");
        storeCDTextField(extra->CDTDiscCDText, CDTextField::Title, "Extra Disc");
        extra->formatButton->setCurrentIndex(extra->formatButton->findData(0x201));
        extra->toggleFormat();
        QVERIFY(!extra->useCDXAFormat);
        const QString path = fix("extra.tvxe");
        QString error;
        QVERIFY2(doc->writeToFile(path, doc->fileType(), &error), qPrintable(error));
        QFile::remove(fix("copy.tvxe"));
        QVERIFY(QFile::copy(path, fix("copy.tvxe")));  // the saved file is open already
        auto* reopened =
            DocumentController::shared().openDocumentWithContentsOfFile(fix("copy.tvxe"), true, &error);
        QVERIFY2(reopened, qPrintable(error));
        auto* r = dynamic_cast<AudioDataWinCtlr*>(reopened->windowControllers().first());
        QVERIFY(r && r != extra);
        QCOMPARE(r->formatType, 0x201u);
        QCOMPARE(r->formatButton->currentData().toUInt(), 0x201u);
        QVERIFY(!r->useCDXAFormat && !r->ISO9660_cdromXASwitch->isChecked());
        QCOMPARE(r->audioArea->model()->rowCount(), 2);
        QCOMPARE(QString::fromStdString(r->audioArea->model()->pathAt(0)), fix("t2.wav"));
        QCOMPARE(r->audioTitleField->text(), QString("Both Halves"));
        QCOMPARE(QByteArray(r->CDTDiscCDText.cdTextTitle), QByteArray("Extra Disc"));
        QVERIFY(GetRootTreeNode(r->DLgetDataTreeRef())->FindChild("Photos"));
    }

    // The data tab stops a preview that plays; the smart switch turns session-at-once on.
    void theDataTabStopsThePreviewAndSmartIsSessionAtOnce() {
        const QString raw = fix("p.raw");
        qputenv("TVX_AUDIO_OUTPUT", ("file:" + raw).toUtf8());
        for (const char* type : {"Mixed CD", "CD Extra"}) {
            AudioDataWinCtlr* c = open(type);
            c->layoutTabView()->setCurrentWidget(c->tabPage("Audio"));
            c->audioArea->addChosenFiles({fix("t1.wav")});
            c->audioArea->table()->selectRowList({0});
            c->singleAudioAction();
            c->audioArea->preview()->playButton()->click();
            QVERIFY(c->audioArea->preview()->isPlaying());
            c->layoutTabView()->setCurrentWidget(c->tabPage("Data"));
            QVERIFY(!c->audioArea->preview()->isPlaying());
            c->BSsmartSwitch->setChecked(true);
            c->BSToggleSmartSwitch(c->BSsmartSwitch);
            QVERIFY(c->useSAO && c->BSsaoSwitch->isChecked());
        }
        qunsetenv("TVX_AUDIO_OUTPUT");
    }

    // Pictures of both tabs of both windows, for a person to look at (TVX_SHOT_DIR names the folder).
    void screenshots() {
        const QString out = tvx::test::shotFolder();
        for (const auto& [type, name] : {std::pair{"Mixed CD", "mixed"}, std::pair{"CD Extra", "extra"}}) {
            AudioDataWinCtlr* c = open(type);
            c->window()->resize(900, 560);
            c->window()->show();
            c->audioArea->addChosenFiles({fix("t1.wav"), fix("t2.wav")});
            c->audioTitleField->setText("Holiday");
            addFolder(c, fix("Photos"));
            for (const char* tab : {"Audio", "Data"}) {
                c->layoutTabView()->setCurrentWidget(c->tabPage(tab));
                QCoreApplication::processEvents();
                QVERIFY(tvx::test::saveShot(c->window(),
                                            out + "/" + name + "-" + QString(tab).toLower() + ".png"));
            }
        }
    }
};

TVX_QTEST_MAIN(AudioDataWindowTest)
#include "AudioDataWindowTest.moc"
