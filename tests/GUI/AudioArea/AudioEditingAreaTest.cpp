// The audio editing area as a user works it: selection states, the add panel at the track limit,
// unusable files, removal, the totals of the three layout kinds, the CD-Text sheet and the
// conversions with their alerts. Panels answer through their test seams.
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QMimeData>
#include <QProcess>
#include <QTest>
#include <QUrl>
#include <condition_variable>
#include <mutex>

#include "GUI/AudioArea/AudioConvertCommand.h"
#include "GUI/AudioArea/AudioEditingArea.h"
#include "GUI/AudioArea/CDTextSheet.h"
#include "platform/appkit/Alert.h"
#include "platform/files/FileCopy.h"
#include "tests/GUI/Shell.h"
#include "tests/GUI/WindowHarness.h"
#include "tests/support/QtTestMain.h"

using namespace tvx::gui;

using tvx::test::closeSheets;
using tvx::test::sheetKey;

using tvx::test::shOk;

namespace {

// Text typed into a sheet's field over its old text (Return would press the sheet's OK).
void typeIn(QLineEdit* field, const QString& text) {
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    // One key event carrying the text: keyClicks takes only ASCII.
    QTest::sendKeyEvent(QTest::Press, field, Qt::Key_unknown, text, Qt::NoModifier);
    QTest::sendKeyEvent(QTest::Release, field, Qt::Key_unknown, text, Qt::NoModifier);
}

struct Recorder {
    QStringList names;
    tvx::NotificationCenter::Token token;
    explicit Recorder(const char* only) {
        token = tvx::NotificationCenter::defaultCenter().addObserver(
            only, nullptr, [this](const tvx::Notification& n) { names << QString::fromStdString(n.name); });
    }
    ~Recorder() { tvx::NotificationCenter::defaultCenter().removeObserver(token); }
};

}  // namespace

class AudioEditingAreaTest : public QObject {
    Q_OBJECT
    std::unique_ptr<tvx::test::TempFolder> dir_;
    QString fix(const QString& n) { return QString::fromStdString(*dir_ / n.toStdString()); }

    struct Window {
        QMainWindow main;
        AudioEditingArea* area;
        // `kind`: the window the area stands in (its combined total).
        explicit Window(tvx::gui::LayoutKind kind,
                        AudioLayoutModel::Services s = AudioLayoutModel::defaultServices()) {
            area = new AudioEditingArea(tvx::gui::layoutTraits(kind), &main, std::move(s));
            main.setCentralWidget(area);
            main.resize(700, 500);
            main.show();
        }
        ~Window() { closeSheets(&main); }
    };

  private slots:
    void initTestCase() {
        if (!shOk("command -v sox") || !shOk("command -v lame") || !shOk("command -v soxi"))
            QSKIP("sox and lame are needed for the fixtures");
        dir_ = std::make_unique<tvx::test::TempFolder>();
        QVERIFY(shOk("sox -n -r 44100 -c 2 -b 16 " + fix("a.wav") + " synth 0.4 sine 440"));
        QVERIFY(shOk("sox -n -r 8000 -c 1 -b 16 " + fix("two-minutes.wav") + " synth 120 sine 300"));
        QVERIFY(shOk("lame --quiet " + fix("a.wav") + " " + fix("a.mp3")));
        QVERIFY(shOk("cp " + fix("a.mp3") + " " + fix("b.mp3")));
        QFile t(fix("text.wav"));
        QVERIFY(t.open(QIODevice::WriteOnly));
        t.write("not audio at all");
    }
    void init() { tvx::test::failOnConnectWarnings(); }
    void cleanup() {
        AudioEditingArea::setAddPanelAnswerer({});
        AudioConvertCommand::setPanelAnswerer({});
    }

    void selectionGivesRemoveAndConvertTheirStates() {
        tvx::test::TempFolder root;
        const QString cd = QString::fromStdString(root.path()) + "/cd";
        QDir().mkpath(cd);
        QDir().mkpath(QString::fromStdString(root.path()) + "/tmp");
        QVERIFY(QFile::copy(fix("a.wav"), cd + "/busy.wav"));
        std::mutex m;
        std::condition_variable cv;
        bool go = false;
        auto s = AudioLayoutModel::defaultServices();
        s.isPathOnCD = [cd](const std::string& p, DC_DeviceRef* d) {
            if (d) *d = 2;
            return QString::fromStdString(p).startsWith(cd) && QFile::exists(QString::fromStdString(p));
        };
        int n = 0;
        s.tempFileFor = [&](std::uint64_t) { return root.path() + "/tmp/t" + std::to_string(++n); };
        s.copy = [&](const std::string& a, const std::string& b) {
            std::unique_lock<std::mutex> l(m);
            cv.wait(l, [&] { return go; });
            return tvx::files::copyFileChecked(a, b);
        };
        s.setDriveStatus = [](DC_DeviceRef, std::uint16_t) {};
        Window w(tvx::gui::LayoutKind::Audio, s);
        AudioEditingArea* a = w.area;
        a->addChosenFiles({fix("a.wav"), fix("a.mp3"), fix("b.mp3")});
        QCOMPARE(a->countField()->text(), QString("3"));

        const struct {
            const char* name;
            std::vector<int> rows;
            bool remove, convert;
        } idle[] = {
            {"one ready track", {0}, true, true}, {"two", {0, 2}, true, true}, {"none", {}, false, false}};
        for (const auto& c : idle) {
            a->table()->selectRowList(c.rows);
            QVERIFY2(a->removeButton()->isEnabled() == c.remove, c.name);
            QVERIFY2(a->convertButton()->isEnabled() == c.convert, c.name);
        }
        a->table()->selectRowList({0});
        a->singleAudioAction();
        QVERIFY(a->preview()->isShowing());
        a->table()->selectRowList({0, 1});
        QVERIFY(!a->preview()->isShowing());

        // A copy running: the CD track is busy, Convert waits whatever is selected.
        a->addChosenFiles({cd + "/busy.wav"});
        QVERIFY(!a->audioSwappingFinished());
        const struct {
            const char* name;
            std::vector<int> rows;
            bool remove, convert;
        } copying[] = {{"a busy one", {3}, false, false}, {"a ready one", {1}, true, false}};
        for (const auto& c : copying) {
            a->table()->selectRowList(c.rows);
            QVERIFY2(a->removeButton()->isEnabled() == c.remove, c.name);
            QVERIFY2(a->convertButton()->isEnabled() == c.convert, c.name);
        }
        a->table()->selectRowList({3});
        a->removeAudioTrack();
        QCOMPARE(a->model()->rowCount(), 4);  // a busy track stays
        {
            std::lock_guard<std::mutex> l(m);
            go = true;
        }
        cv.notify_all();
        QTRY_VERIFY(a->audioSwappingFinished());
        a->table()->selectRowList({1});
        QVERIFY(a->convertButton()->isEnabled());
    }

    void theAddPanelAtTheLimitAndUnusableFiles() {
        Window w(tvx::gui::LayoutKind::Audio);
        AudioEditingArea* a = w.area;
        QStringList many;
        for (int i = 0; i < 98; ++i) many << fix("a.wav");
        a->addChosenFiles(many);
        QCOMPARE(a->countField()->text(), QString("98"));
        AudioEditingArea::setAddPanelAnswerer([&] {
            return QStringList{fix("a.wav"), fix("a.mp3"), fix("b.mp3")};
        });
        a->addAudioTrack();
        QCOMPARE(a->model()->rowCount(), 99);
        QCOMPARE(sheetKey(&w.main), QString("Too Many Tracks Title"));
        closeSheets(&w.main);

        Window v(tvx::gui::LayoutKind::Audio);
        AudioEditingArea::setAddPanelAnswerer([&] {
            return QStringList{fix("text.wav"), fix("a.wav"), fix("text.wav")};
        });
        v.area->addAudioTrack();
        QCOMPARE(v.area->model()->rowCount(), 1);
        QCOMPARE(sheetKey(&v.main), QString("Invalid Audio Track(s)"));
        auto* alert = qobject_cast<QMessageBox*>(tvx::appkit::currentSheet(&v.main));
        QVERIFY(alert->informativeText().contains("text.wav"));
        alert->done(0);
        QCoreApplication::processEvents();
        QVERIFY(!tvx::appkit::currentSheet(&v.main));  // one alert for the whole choice
    }

    void dropsOnTheTableTakeLocalFilesAndRowsOfThisProcessOnly() {
        Window w(tvx::gui::LayoutKind::Audio), other(tvx::gui::LayoutKind::Audio);
        AudioTableView* table = w.area->table();
        QMimeData files;
        files.setUrls({QUrl::fromLocalFile(fix("a.wav")), QUrl("https://example.org/b.wav"),
                       QUrl::fromLocalFile(fix("b.mp3"))});
        QVERIFY(table->dropPayload(&files, -1, nullptr));
        QCOMPARE(w.area->model()->rowCount(), 2);

        other.area->addChosenFiles({fix("a.mp3")});
        std::unique_ptr<QMimeData> rows(other.area->model()->mimeDataForRows({0}));
        // The private type without a source widget of this process (another client offers it).
        QVERIFY(!table->dropPayload(rows.get(), 0, nullptr));
        QVERIFY(!table->dropPayload(rows.get(), 0, &w.main));
        QCOMPARE(w.area->model()->rowCount(), 2);
        QVERIFY(table->dropPayload(rows.get(), 1, other.area->table()));
        QCOMPARE(w.area->model()->rowCount(), 3);
        QCOMPARE(table->selectedRowList(), std::vector<int>{1});
        // Rows of the table itself move.
        std::unique_ptr<QMimeData> own(w.area->model()->mimeDataForRows({0}));
        QVERIFY(table->dropPayload(own.get(), 3, table));
        QCOMPARE(w.area->model()
                     ->data(w.area->model()->index(2, AudioLayoutModel::TitleColumn), Qt::DisplayRole)
                     .toString(),
                 QString("a"));
        // Nothing is taken while the layout is in use.
        w.area->setLayoutInUse(true);
        QVERIFY(!table->dropPayload(&files, -1, nullptr));
        QVERIFY(!w.area->addButton()->isEnabled());
    }

    void removingTheOnlyTrackMarksTheLayoutChanged() {
        Window w(tvx::gui::LayoutKind::Audio);
        w.area->addChosenFiles({fix("a.wav")});
        Recorder rec("TVX_LayoutChangedNotification");
        w.area->table()->selectRowList({0});
        w.area->removeAudioTrack();
        QCOMPARE(w.area->model()->rowCount(), 0);
        QCOMPARE(rec.names.size(), 1);
        QCOMPARE(w.area->countField()->text(), QString("0"));
        QVERIFY(!w.area->removeButton()->isEnabled() && !w.area->convertButton()->isEnabled());
    }

    void totalsOfTheThreeKinds() {
        const struct {
            tvx::gui::LayoutKind kind;
            const char* total;
        } cases[] = {{tvx::gui::LayoutKind::Audio, nullptr},
                     {tvx::gui::LayoutKind::MixedMode, "Total: 18.9 MB"},
                     {tvx::gui::LayoutKind::CDExtra, "Total: 2:06"}};
        for (const auto& c : cases) {
            Window w(c.kind);
            w.area->addChosenFiles({fix("two-minutes.wav")});
            w.area->setDataTotalSize(1000000);
            QCOMPARE(w.area->totalFrames(), std::uint64_t(5292000));
            QCOMPARE(w.area->timeField()->text(), QString("2:00"));
            if (c.total)
                QCOMPARE(w.area->totalSizeField()->text(), QString(c.total));
            else
                QVERIFY(!w.area->totalSizeField());
        }
    }

    void theCDTextSheetNavigatesStoresAndAppliesToAll() {
        Window w(tvx::gui::LayoutKind::Audio);
        AudioEditingArea* a = w.area;
        a->addChosenFiles({fix("a.wav"), fix("a.wav"), fix("a.wav"), fix("a.wav"), fix("a.wav")});
        a->table()->selectRowList({2});
        a->doubleAudioAction();
        auto* sheet = qobject_cast<CDTextSheet*>(tvx::appkit::currentSheet(&w.main));
        QVERIFY(sheet);
        // Each step: (action, tab shown, selected row, Previous, Next, label of the track tab).
        const struct {
            const char* action;
            int tab, row;
            bool previous, next;
            const char* label;
        } steps[] = {
            {"open on track 3", 1, 2, true, true, "Track 3"},
            {"previous", 1, 1, true, true, "Track 2"},
            {"previous", 1, 0, true, true, "Track 1"},
            {"previous", 0, -1, false, true, nullptr},
            {"next from the disc", 1, 0, true, true, "Track 1"},
            {"next", 1, 1, true, true, "Track 2"},
            {"next", 1, 2, true, true, "Track 3"},
            {"next", 1, 3, true, true, "Track 4"},
            {"next", 1, 4, true, false, "Track 5"},
        };
        for (const auto& st : steps) {
            if (QByteArray(st.action) == "previous") sheet->previousButton()->click();
            if (QByteArray(st.action).startsWith("next")) sheet->nextButton()->click();
            const auto rows = a->table()->selectedRowList();
            QCOMPARE(sheet->tabs()->currentIndex(), st.tab);
            QCOMPARE(rows.empty() ? -1 : rows.front(), st.row);
            QCOMPARE(sheet->previousButton()->isEnabled(), st.previous);
            QCOMPARE(sheet->nextButton()->isEnabled(), st.next);
            if (st.label) QCOMPARE(sheet->tabs()->tabText(1), QString(st.label));
        }

        Recorder rec("TVX_LayoutChangedNotification");
        // Track 5's title goes to every track, not to the disc; a long performer is cut to whole
        // characters. OK keeps both, and the list shows the titles.
        typeIn(sheet->trackField(CDTextField::Title), "Shared");
        QVERIFY(tvx::test::click(sheet->applyButton(CDTextField::Title)));
        const QString e100 = QString(100, QChar(0xE9));
        typeIn(sheet->trackField(CDTextField::Performer), e100);
        QVERIFY(tvx::test::click(sheet->previousButton()));  // stores track 5
        QVERIFY(tvx::test::click(sheet->okButton()));
        QCOMPARE(QString::fromStdString(cdTextFieldText(a->discCDText(), CDTextField::Title)), QString());
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(
                QString::fromStdString(cdTextFieldText(a->model()->recordAt(i)->cdText, CDTextField::Title)),
                QString("Shared"));
            QCOMPARE(a->table()->model()->index(i, AudioLayoutModel::TitleColumn).data().toString(),
                     QString("Shared"));
        }
        const char* performer = a->model()->recordAt(4)->cdText.cdTextPerformer;
        QCOMPARE(std::strlen(performer), std::size_t(158));
        QCOMPARE(QString::fromUtf8(performer), QString(79, QChar(0xE9)));
        QCOMPARE(rec.names.size(), 1);

        // Cancel, Escape and the close box put back every text the sheet changed, on any tab.
        const char* const ends[] = {"Cancel", "Escape", "close box"};
        for (const char* end : ends) {
            QVERIFY(tvx::test::openCDText(&w.main, 1));
            sheet = qobject_cast<CDTextSheet*>(tvx::appkit::currentSheet(&w.main));
            typeIn(sheet->trackField(CDTextField::Title), "Changed");
            QVERIFY(tvx::test::click(sheet->applyButton(CDTextField::Title)));
            QVERIFY(tvx::test::click(sheet->previousButton()));
            QVERIFY(tvx::test::click(sheet->previousButton()));  // the disc tab
            typeIn(sheet->discField(CDTextField::Title), "Album");
            QVERIFY(tvx::test::click(sheet->nextButton()));  // stores the disc
            if (QByteArray(end) == "Cancel") QVERIFY(tvx::test::click(sheet->cancelButton()));
            if (QByteArray(end) == "Escape") tvx::test::pressEscape(sheet);
            if (QByteArray(end) == "close box") tvx::test::closeFrame(sheet);
            QVERIFY2(!tvx::appkit::currentSheet(&w.main), end);
            QVERIFY2(cdTextFieldText(a->discCDText(), CDTextField::Title).empty(), end);
            for (int i = 0; i < 5; ++i)
                QCOMPARE(a->table()->model()->index(i, AudioLayoutModel::TitleColumn).data().toString(),
                         QString("Shared"));
            QCOMPARE(rec.names.size(), 1);
        }

        // The disc tab's apply-to-all sends the disc's text to every track.
        QVERIFY(tvx::test::openCDText(&w.main, 0));
        sheet = qobject_cast<CDTextSheet*>(tvx::appkit::currentSheet(&w.main));
        QVERIFY(tvx::test::click(sheet->previousButton()));
        QCOMPARE(sheet->tabs()->currentIndex(), 0);
        typeIn(sheet->discField(CDTextField::Composer), "Composer");
        QVERIFY(tvx::test::click(sheet, "CDTApplyComposerButtonDisc"));
        QVERIFY(tvx::test::click(sheet->okButton()));
        for (int i = 0; i < 5; ++i)
            QCOMPARE(QString::fromStdString(
                         cdTextFieldText(a->model()->recordAt(i)->cdText, CDTextField::Composer)),
                     QString("Composer"));
        QVERIFY(a->table()->selectedRowList().empty());
        QVERIFY(!a->removeButton()->isEnabled() && !a->convertButton()->isEnabled());
    }

    void conversionsIntoAFolderAndTheirAlerts() {
        tvx::test::TempFolder out;
        const QString folder = QString::fromStdString(out.path());
        QFile old(folder + "/a.aif");
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old");
        old.close();
        QVERIFY(QFile::copy(fix("a.wav"), fix("x.wav")));
        Window w(tvx::gui::LayoutKind::Audio);
        AudioEditingArea* a = w.area;
        a->addChosenFiles({fix("a.mp3"), fix("b.mp3"), fix("a.wav"), fix("x.wav")});
        ConvertPanelRequest asked;
        AudioConvertCommand::setPanelAnswerer([&](const ConvertPanelRequest& r) {
            asked = r;
            return ConvertPanelAnswer{folder, kConvertToAiff, false};
        });
        a->table()->selectRowList({0, 1, 2});
        a->convertButton()->click();
        QVERIFY(asked.folder);
        QTRY_COMPARE(sheetKey(&w.main), QString("Audio Convert Success"));
        // The tracks were converted: news, told with the information icon.
        QCOMPARE(qobject_cast<QMessageBox*>(tvx::appkit::currentSheet(&w.main))->icon(),
                 QMessageBox::Information);
        closeSheets(&w.main);
        for (const char* n : {"a1.aif", "b.aif", "a2.aif"}) {
            QProcess p;
            p.start("soxi", {"-r", folder + "/" + n});
            QVERIFY(p.waitForFinished(120000));
            QCOMPARE(p.readAllStandardOutput().trimmed(), QByteArray("44100"));
        }
        QVERIFY(a->table()->selectedRowList().empty());

        // One of three turns out to be no audio when converted: the others are done, the alert names it.
        QFile::remove(fix("x.wav"));
        QVERIFY(QFile::copy(fix("text.wav"), fix("x.wav")));
        tvx::test::TempFolder out2;
        const QString folder2 = QString::fromStdString(out2.path());
        AudioConvertCommand::setPanelAnswerer([&](const ConvertPanelRequest&) {
            return ConvertPanelAnswer{folder2, kConvertToWave, false};
        });
        a->table()->selectRowList({0, 3, 1});
        a->convertButton()->click();
        QTRY_COMPARE(sheetKey(&w.main), QString("Audio Convert Failed Title"));
        auto* alert = qobject_cast<QMessageBox*>(tvx::appkit::currentSheet(&w.main));
        QVERIFY(alert->informativeText().contains("x.wav"));
        QCOMPARE(alert->icon(), QMessageBox::Warning);
        closeSheets(&w.main);
        QCOMPARE(QDir(folder2).entryList(QDir::Files), (QStringList{"a.wav", "b.wav"}));

        // One track: the save panel proposes its name with the preset kind.
        AudioConvertCommand::setPanelAnswerer([&](const ConvertPanelRequest& r) {
            asked = r;
            return ConvertPanelAnswer{};
        });
        a->table()->selectRowList({1});
        a->convertButton()->click();
        QVERIFY(!asked.folder);
        QCOMPARE(asked.proposedName, QString("b.aif"));
        QCOMPARE(AudioConvertCommand::presetKindFor("/x/Song.AIFF"), kConvertToWave);
        QCOMPARE(AudioConvertCommand::presetKindFor("/x/track.cdda"), kConvertToAiff);
        QVERIFY(!tvx::appkit::currentSheet(&w.main));
    }
};

TVX_QTEST_MAIN(AudioEditingAreaTest)
#include "AudioEditingAreaTest.moc"
