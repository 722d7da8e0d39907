// The MP3 CD window end to end on a simulated drive in fake time: an MP3-only layout burns as
// ISO 9660 with Joliet and no XA, without the encoding sheet, with the autorun set on the disc; a
// WAVE is encoded once and reused by the next burn; a cancelled encode and a DVD after an encode
// leave the layout at rest. What was burned is read back by isoinfo, osirrox, file, mediainfo.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "GUI/Common/TVXDefaults.h"
#include "GUI/DataModels/DataFolderWalk.h"
#include "GUI/DataModels/DeviceListManager.h"
#include "GUI/DataModels/TempFolderMgr.h"
#include "GUI/MP3CDLayout/Mp3LayoutModel.h"
#include "engine/burn/queries/DriveActions.h"
#include "engine/content/ContentTree.h"
#include "platform/appkit/Panels.h"
#include "platform/appkit/UserDefaults.h"
#include "platform/simdrive/DiscExport.h"
#include "tests/GUI/RecordingEngine.h"
#include "tests/GUI/Shell.h"
#include "tests/GUI/WindowHarness.h"
#include "tests/support/Commands.h"
#include "tests/support/QtTestMain.h"
#include "tests/support/TempFolder.h"

using tvx::gui::LayoutWindow;
using tvx::test::click;
using tvx::test::find;
using tvx::test::shownSheet;

using tvx::test::sh;

class Mp3WindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<tvx::test::SimMachine> machine_;
    std::unique_ptr<tvx::test::TempFolder> dir_;
    std::unique_ptr<TempFolderMgr> temps_;
    tvx::test::RecordingEngine api_;
    QPointer<LayoutWindow> ctl_;
    QMainWindow* win_ = nullptr;
    int encodes_ = 0;
    tvx::NotificationCenter::Token encodeToken_{};

    std::shared_ptr<tvx::simdrive::SimMmcDrive> drive() { return machine_->drive(0); }
    DC_DeviceRef driveRef() { return g_updatedDeviceList->getDeviceRefByIndex(0); }
    tvx::gui::Mp3LayoutModel* model() {
        return qobject_cast<tvx::gui::Mp3LayoutModel*>(find<QTreeView>(win_, "dataLayoutView")->model());
    }

    void startMachine() {
        std::string error;
        QVERIFY2(machine_->start(
                     R"({"drives": [{"device": "sr0", "medium": {"type": "blank-cd-r", "minutes": 80}}]})",
                     dir_->path(), &error),
                 error.c_str());
    }
    // An MP3 layout saved with the CD-ROM XA mark (which an MP3 disc never gets), the folder's
    // entries then added through the Add button's panel.
    void openWindow(const QString& folder, bool autorun) {
        tvx::gui::setBoolDefault(TVXAutoRunMP3Key, autorun);
        tvx::gui::setBoolDefault(TVXAcceptMP3OnlyKey, false);
        const std::string file = dir_->write("layout.tvx3",
                                             "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
                                             "<key>Signature</key><string>QOR TVX 9988</string>"
                                             "<key>CDROM XA</key><true/></dict></plist>");
        ctl_ = tvx::test::openFile(QString::fromStdString(file));
        QVERIFY(ctl_);
        win_ = ctl_->window();
        QVERIFY(tvx::test::choose(find<QComboBox>(win_, "layoutDstDriveButton"), 0));
        for (const QString& entry :
             QDir(folder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries, QDir::Name)) {
            const QString path = folder + "/" + entry;
            tvx::appkit::setPanelAnswerer([path](const tvx::appkit::PanelRequest&) { return path; });
            QVERIFY(click(win_, "addDataTrackButton"));
        }
        tvx::appkit::setPanelAnswerer({});
    }
    void press() { QVERIFY(click(win_, "layoutBurnOptionsButton")); }
    // The titles the outline shows inside a folder at the disc's root.
    QStringList shownTitles(const QString& folder) {
        auto* view = find<QTreeView>(win_, "dataLayoutView");
        const QAbstractItemModel* m = view->model();
        const QModelIndex root = m->index(0, 0);
        QStringList titles;
        for (int r = 0; r < m->rowCount(root); ++r) {
            const QModelIndex at = m->index(r, 0, root);
            if (at.data().toString() != folder) continue;
            view->expand(at);
            for (int c = 0; c < m->rowCount(at); ++c) titles << m->index(c, 0, at).data().toString();
        }
        return titles;
    }
    static void shot(QWidget* w, const char* name) {
        if (const QByteArray looks = qgetenv("TVX_LOOKS_DIR"); !looks.isEmpty())
            w->grab().save(QString::fromUtf8(looks) + "/" + name + ".png");
    }
    void waitForOptions() { QTRY_VERIFY_WITH_TIMEOUT(shownSheet(win_, "burnOptionSheet"), 60000); }
    void runToResult() {
        QVERIFY(tvx::test::runToResult(ctl_, win_));
        QVERIFY2(tvx::test::resultText(win_).startsWith(tvx::appkit::guiMsg("Burn Complete")),
                 qPrintable(tvx::test::resultText(win_)));
        QVERIFY(click(win_, "ASOkButton"));
    }
    QString exportDisc(const char* name) {
        const auto medium = drive()->mediumSnapshot();
        if (!medium) return {};
        const std::string out = dir_->mkdir(name);
        std::string error;
        if (!tvx::simdrive::exportDisc(*medium, drive()->writeRecord(), out, &error))
            qWarning("%s", error.c_str());
        return QString::fromStdString(out);
    }
    void newBlankDisc() {
        drive()->insertMedium(tvx::simdrive::blankCDR(), true);
        tvx::test::SimMachine::pump();
    }

  private slots:
    void init() {
        tvx::test::failOnConnectWarnings();
        machine_ = std::make_unique<tvx::test::SimMachine>();
        dir_ = std::make_unique<tvx::test::TempFolder>("mp3win");
        TempFolderMgr::Options o;
        o.cacheRoot = dir_->path() + "/cache/torvane-x";
        o.source.mounts = [] { return std::vector<tvx::files::MountEntry>{}; };
        temps_ = std::make_unique<TempFolderMgr>("QORTVX_TEMPDIR_1456AHG", o);
        tmpFolderMgr = temps_.get();
        ::setenv("TVX_RESOURCE_DIR", TVX_BINARY_DIR "/resources", 1);
        api_ = tvx::test::RecordingEngine{};
        LayoutWindow::setBurnProcessApi(&api_);
        encodes_ = 0;
        encodeToken_ = tvx::NotificationCenter::defaultCenter().addObserver(
            tvx::gui::kMp3FinishedEncodingNotification, nullptr,
            [this](const tvx::Notification&) { ++encodes_; });
        startMachine();
    }
    void cleanup() {
        tvx::NotificationCenter::defaultCenter().removeObserver(encodeToken_);
        machine_.reset();
        LayoutWindow::setBurnProcessApi(nullptr);
        tvx::appkit::setPanelAnswerer({});
        tmpFolderMgr = nullptr;
        temps_.reset();
        ::unsetenv("TVX_RESOURCE_DIR");
        dir_.reset();
    }

    // Opening an MP3 window stores no setting; the user's clicks on "MP3 only" and on the autorun
    // switch are stored.
    void openingAWindowStoresNoSetting() {
        tvx::appkit::UserDefaults::standard().remove(TVXAcceptMP3OnlyKey);
        const std::string file =
            dir_->write("plain.tvx3",
                        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
                        "<key>Signature</key><string>QOR TVX 9988</string></dict></plist>");
        ctl_ = tvx::test::openFile(QString::fromStdString(file));
        QVERIFY(ctl_);
        win_ = ctl_->window();
        QVERIFY(!tvx::appkit::UserDefaults::standard().isStored(TVXAcceptMP3OnlyKey));
        QVERIFY(click(win_, "mp3FilterSwitch"));
        QVERIFY(tvx::appkit::UserDefaults::standard().isStored(TVXAcceptMP3OnlyKey));
        QCOMPARE(tvx::gui::boolDefault(TVXAcceptMP3OnlyKey), true);
        tvx::appkit::UserDefaults::standard().remove(TVXAcceptMP3OnlyKey);
        const bool autorun = find<QCheckBox>(win_, "createAutorunMP3CD")->isChecked();
        QVERIFY(click(win_, "createAutorunMP3CD"));
        QCOMPARE(tvx::gui::boolDefault(TVXAutoRunMP3Key), !autorun);
        ctl_->document()->setDocumentEdited(false);
        win_->close();
    }

    void anMp3LayoutBurnsAsJolietWithItsAutorunSet() {
        if (!tvx::test::onPath("lame") || !tvx::test::onPath("isoinfo")) QSKIP("lame or isoinfo missing");
        const QString src = QString::fromStdString(dir_->mkdir("src"));
        tvx::test::run(("sox -n -r 44100 -c 2 -b 16 '" + src + "/t.wav' synth 1 sine 1000").toStdString());
        tvx::test::run(("lame --quiet -b 128 '" + src + "/t.wav' '" + src + "/One.mp3'").toStdString());
        dir_->mkdir("src/Sub");
        QFile::copy(src + "/One.mp3", src + "/Sub/Two.mp3");
        QFile::remove(src + "/t.wav");
        openWindow(src, true);
        press();
        QVERIFY(!shownSheet(win_, "encoderProgressWindow"));
        QVERIFY(model()->isAutorunMP3CD());
        const std::string playlist = model()->playlistPath();
        waitForOptions();
        // While the attempt lives the filter is left as it was.
        auto* filter = find<QCheckBox>(win_, "mp3FilterSwitch");
        QVERIFY(!filter->isEnabled());
        QVERIFY(click(win_, "BSburnDiscButton"));
        runToResult();
        QVERIFY(filter->isEnabled());
        QCOMPARE(encodes_, 0);
        QCOMPARE(api_.types, (std::vector<std::uint32_t>{0x205, 0x201}));
        // Sized and burned as Joliet without the CD-ROM XA mark.
        QCOMPARE(api_.given.size(), 2u);
        for (const BP_Settings& given : api_.given) {
            QCOMPARE(given.dataDiscFormat.code(), 0x200);
            QVERIFY(!given.bXA);
        }
        // Afterwards: no autorun items in the layout, no playlist in our folder.
        QVERIFY(!model()->isAutorunMP3CD());
        QCOMPARE(int(GetNumberOfChildren(GetRootTreeNode(model()->treeData()))), 2);
        QVERIFY(!QFile::exists(QString::fromStdString(playlist)));

        const QString iso = exportDisc("export") + "/track01.iso";
        const QString listed = sh("isoinfo -J -f -i '" + iso + "' | sort");
        QCOMPARE(listed,
                 QStringLiteral("/One.mp3\n/Play.exe\n/Sub\n/Sub/Two.mp3\n/autorun.inf\n/playlist.m3u"));
        const QString out = QString::fromStdString(dir_->file("out"));
        QCOMPARE(tvx::test::run(
                     ("osirrox -indev '" + iso + "' -extract / '" + out + "' >/dev/null 2>&1").toStdString()),
                 0);
        QCOMPARE(
            tvx::test::run(("cmp '" + out + "/autorun.inf' " TVX_SOURCE_DIR "/resources/autorun/autorun.inf")
                               .toStdString()),
            0);
        QVERIFY(sh("file '" + out + "/Play.exe'").contains("PE32+ executable"));
        QFile list(out + "/playlist.m3u");
        QVERIFY(list.open(QIODevice::ReadOnly));
        QCOMPARE(list.readAll(), QByteArray("One.mp3\r\nSub\\Two.mp3\r\n"));
    }

    // Every line of the autorun playlist names, by the names the disc's Joliet tree gives them, the
    // file it was written for: titles Joliet cannot hold as they are, titles that come out alike
    // in one folder, folders of such names. Each source file holds its own path, so a line that
    // names another file of the disc is caught as surely as one that names none.
    void thePlaylistNamesTheFilesTheDiscHolds() {
        if (!tvx::test::onPath("osirrox")) QSKIP("osirrox missing");
        const std::string x55(55, 'x'), f57(57, 'f');
        const auto repeated = [](const char* s, int n) {
            std::string r;
            while (n-- > 0) r += s;
            return r;
        };
        const std::string u60 = repeated("\xc3\x9c", 60), u70 = repeated("\xc3\x9c", 70);  // U+00DC
        struct Row {
            std::string source;  // below the folder whose entries are added
            std::string line;    // the playlist's line for it, in the playlist's order
        };
        const std::vector<Row> rows = {
            {u70 + ".mp3", u60 + ".mp3"},  // bytes from 0x80 sort first
            {"Act 1: Overture.mp3", "Act 1_ Overture.mp3"},
            {"Café Ünïcode.mp3", "Café Ünïcode.mp3"},
            {"Disc: 2/Plain.mp3", "Disc_ 2\\Plain.mp3"},
            {"Disc: 2/Track?.mp3", "Disc_ 2\\Track_.mp3"},
            {"Folder " + std::string(70, 'f') + "/Song.mp3", "Folder " + f57 + "\\Song.mp3"},
            // Longer than 64 and alike in their first 60 characters: the second is numbered.
            {"Long " + std::string(70, 'x') + "A.mp3", "Long " + x55 + ".mp3"},
            {"Long " + std::string(70, 'x') + "B.mp3", "Long " + x55.substr(1) + "1.mp3"},
            {"Plain.mp3", "Plain.mp3"},
            {"Side A; Side B.mp3", "Side A_ Side B.mp3"},
            {"Star*.mp3", "Star_.mp3"},
            {"Why?.mp3", "Why_.mp3"},
            // Alike once converted: numbered in title order, the plain title included.
            {"x:y.mp3", "x_y.mp3"},
            {"x?y.mp3", "x_y1.mp3"},
            {"x_y.mp3", "x_y2.mp3"},
        };
        for (const Row& r : rows) dir_->write("titles/" + r.source, r.source);
        openWindow(QString::fromStdString(dir_->file("titles")), true);
        press();
        waitForOptions();
        QVERIFY(click(win_, "BSburnDiscButton"));
        runToResult();

        const std::string iso = exportDisc("titles-disc").toStdString() + "/track01.iso";
        const std::string out = dir_->file("titles-out");
        // The disc has no Rock Ridge; the Joliet tree is the one read, in UTF-8 whatever the locale.
        QCOMPARE(tvx::test::run("osirrox -local_charset UTF-8 -read_fs norock -indev '" + iso +
                                "' -extract / '" + out + "' >/dev/null 2>&1"),
                 0);
        std::ifstream in(out + "/playlist.m3u", std::ios::binary);
        QVERIFY(in);
        const std::string playlist{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        QVERIFY(playlist.ends_with("\r\n"));
        std::vector<std::string> lines;
        for (std::size_t at = 0, end; (end = playlist.find("\r\n", at)) != std::string::npos; at = end + 2)
            lines.push_back(playlist.substr(at, end - at));
        QStringList missing;
        for (const std::string& line : lines) {
            std::string path = out + "/" + line;
            std::replace(path.begin(), path.end(), '\\', '/');
            std::ifstream file(path, std::ios::binary);
            const std::string held{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
            const auto row =
                std::find_if(rows.begin(), rows.end(), [&](const Row& r) { return r.line == line; });
            if (!file || row == rows.end() || held != row->source) missing << QString::fromStdString(line);
        }
        QVERIFY2(missing.isEmpty(), qPrintable(QString("%1 of %2 lines name no file of theirs: %3")
                                                   .arg(missing.size())
                                                   .arg(lines.size())
                                                   .arg(missing.join(" | "))));
        std::vector<std::string> expected;
        for (const Row& r : rows) expected.push_back(r.line);
        QCOMPARE(lines, expected);
        // Nothing else on the disc but the autorun set.
        std::size_t files = 0;
        for (const auto& e : std::filesystem::recursive_directory_iterator(out)) files += e.is_regular_file();
        QCOMPARE(files, rows.size() + 3);
    }

    void aWaveIsEncodedOnceAndTheNextBurnReusesIt() {
        const QString src = QString::fromStdString(dir_->mkdir("src"));
        if (tvx::test::run(
                ("sox -n -r 44100 -c 2 -b 16 '" + src + "/x.wav' synth 2 sine 1000").toStdString()) != 0)
            QSKIP("sox missing");
        const std::string wav = (src + "/x.wav").toStdString();
        openWindow(src, false);
        FS_Node* x = GetRootTreeNode(model()->treeData())->FindChild("x.mp3");
        QVERIFY(x);
        shot(win_, "mp3-window");
        const std::uint64_t estimate = dataActualSizeNode(x);
        press();
        QVERIFY(shownSheet(win_, "encoderProgressWindow"));
        QTRY_COMPARE_WITH_TIMEOUT(encodes_, 1, 60000);
        waitForOptions();
        QVERIFY(model()->nodesToEncode().empty());
        QVERIFY(click(win_, "BSburnDiscButton"));
        runToResult();
        QCOMPARE(std::string(GetFullPathNameNode(x)), wav);
        QCOMPARE(dataActualSizeNode(x), estimate);
        const QString iso = exportDisc("first") + "/track01.iso";
        const QString out = QString::fromStdString(dir_->file("out1"));
        tvx::test::run(
            ("osirrox -indev '" + iso + "' -extract / '" + out + "' >/dev/null 2>&1").toStdString());
        QCOMPARE(sh("mediainfo --Inform='Audio;%Format%|%SamplingRate%' '" + out + "/x.mp3'").trimmed(),
                 QStringLiteral("MPEG Audio|44100"));

        // A second burn: no encoding, the same MP3.
        newBlankDisc();
        press();
        waitForOptions();
        QCOMPARE(encodes_, 1);
        QVERIFY(click(win_, "BScancelBurnOptionsButton"));
        QVERIFY(model()->atRest());
        QCOMPARE(std::string(GetFullPathNameNode(x)), wav);
        // Closing deletes our temporary MP3; the user's WAVE stays as it was.
        const std::string temp = model()->queuedPath(x);
        const QByteArray before = sh("sha256sum '" + QString::fromStdString(wav) + "'").toUtf8();
        ctl_->document()->setDocumentEdited(false);
        ctl_->document()->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QTRY_VERIFY(!ctl_);
        QVERIFY(!QFile::exists(QString::fromStdString(temp)));
        QCOMPARE(sh("sha256sum '" + QString::fromStdString(wav) + "'").toUtf8(), before);
    }

    // An added folder's picture is left out with a note; a 96 kHz WAVE is resampled and burned;
    // a source that stopped being audio fails its encode by name and reason.
    void whatTheEncoderCannotTakeIsNamed() {
        if (!tvx::test::onPath("sox") || !tvx::test::onPath("mpg123") || !tvx::test::onPath("osirrox"))
            QSKIP("sox, mpg123 or osirrox missing");
        const QString top = QString::fromStdString(dir_->mkdir("top"));
        const QString album = QString::fromStdString(dir_->mkdir("top/Album"));
        tvx::test::run(("sox -n -r 96000 -c 2 -b 16 '" + album + "/hi.wav' synth 1 sine 1000").toStdString());
        tvx::test::run(("sox -n -r 44100 -c 2 -b 16 '" + album + "/y.wav' synth 1 sine 500").toStdString());
        QFile jpeg(album + "/cover.jpg");
        QVERIFY(jpeg.open(QIODevice::WriteOnly));
        jpeg.write(QByteArray("\xff\xd8\xff\xe0") + QByteArray(30000, 'J'));
        jpeg.close();
        openWindow(top, false);  // adds the folder Album
        QCOMPARE(shownTitles("Album"), (QStringList{"hi.mp3", "y.mp3"}));
        auto* note = tvx::test::alertOn(win_);
        QVERIFY(note && note->isVisible());
        QCOMPARE(note->text(), tvx::appkit::guiMsg("Not Audio Files Left Out"));
        QCOMPARE(note->informativeText(), QStringLiteral("cover.jpg"));
        shot(note, "mp3-not-audio-note");
        shot(win_, "mp3-window-after-note");
        tvx::test::pressEscape(note);
        QVERIFY(!tvx::appkit::currentSheet(win_));

        // y.wav is overwritten with something else before the burn.
        QFile y(album + "/y.wav");
        QVERIFY(y.open(QIODevice::WriteOnly | QIODevice::Truncate));
        y.write(QByteArray(50000, 'x'));
        y.close();
        press();
        QTRY_COMPARE_WITH_TIMEOUT(encodes_, 1, 60000);
        auto* failed = tvx::test::alertOn(win_);
        QVERIFY(failed && failed->isVisible());
        QCOMPARE(failed->text(), tvx::appkit::guiMsg("MP3 Encoding Failed"));
        QCOMPARE(failed->informativeText(),
                 tvx::appkit::formatString(
                     tvx::appkit::guiMsg("MP3 Encoding Failed File"),
                     {QStringLiteral("y.wav"), tvx::appkit::guiMsg("MP3 Failure Not Audio")}));
        shot(failed, "mp3-encoding-failed");
        QVERIFY(click(failed->buttons().value(0)));
        QVERIFY(!tvx::appkit::currentSheet(win_));
        QVERIFY(find<QPushButton>(win_, "layoutBurnOptionsButton")->isEnabled());
        QCOMPARE(shownTitles("Album"), (QStringList{"hi.mp3", "y.mp3"}));
        // With y.wav audio again, the 96 kHz tone burns and reads back at 44.1 kHz and its length.
        tvx::test::run(("sox -n -r 44100 -c 2 -b 16 '" + album + "/y.wav' synth 1 sine 500").toStdString());
        press();
        QTRY_COMPARE_WITH_TIMEOUT(encodes_, 2, 60000);
        waitForOptions();
        QVERIFY(click(win_, "BSburnDiscButton"));
        runToResult();
        const QString iso = exportDisc("hi") + "/track01.iso";
        const QString out = QString::fromStdString(dir_->file("out-hi"));
        tvx::test::run(
            ("osirrox -indev '" + iso + "' -extract / '" + out + "' >/dev/null 2>&1").toStdString());
        // Not into what osirrox extracted: its folders keep the disc's read-only modes.
        const QString back = QString::fromStdString(dir_->file("hi-back.wav"));
        QCOMPARE(tvx::test::run(("mpg123 -q -w '" + back + "' '" + out + "/Album/hi.mp3'").toStdString()), 0);
        QCOMPARE(sh("soxi -r '" + back + "'").trimmed(), QStringLiteral("44100"));
        QVERIFY(qAbs(sh("soxi -D '" + back + "'").trimmed().toDouble() - 1.0) < 0.06);
    }

    // An Add names every file it leaves out, with why: with "Accept only MP3 files" on what is not an
    // MP3, a name the disc holds already, an application whatever the switch, with it off a file
    // that holds no audio. One reason heads the note; each of several heads its own names.
    void anAddNamesEveryFileItLeavesOut() {
        const QString empty = QString::fromStdString(dir_->mkdir("empty"));
        const auto file = [this](const char* rel) {
            return QString::fromStdString(dir_->write(rel, "not audio\n"));
        };
        const QString notes = file("a/notes.txt"), cover = file("a/cover.jpg"), song = file("a/song.mp3");
        const QString again = file("b/song.mp3");
        const QString tool = QString::fromStdString(dir_->mkdir("a/Tool.app"));
        openWindow(empty, false);
        const auto msg = [](const char* key) { return tvx::appkit::guiMsg(key); };
        struct Case {
            const char* what;
            bool mp3Only;
            QStringList chosen;
            QString message, names;
        };
        const Case cases[] = {
            {"not MP3 files",
             true,
             {notes, song, cover},
             msg("Not MP3 Files Left Out"),
             "notes.txt\ncover.jpg"},
            {"a taken name", true, {again}, msg("Taken Names Left Out"), "song.mp3"},
            {"an application and no audio",
             false,
             {notes, tool},
             msg("Files Left Out"),
             msg("Applications Left Out") + "\nTool.app\n\n" + msg("Not Audio Files Left Out") +
                 "\nnotes.txt"},
        };
        auto* filter = find<QCheckBox>(win_, "mp3FilterSwitch");
        for (const Case& k : cases) {
            if (filter->isChecked() != k.mp3Only) QVERIFY(click(filter));
            const QString answer = k.chosen.join('\n');
            tvx::appkit::setPanelAnswerer([answer](const tvx::appkit::PanelRequest&) { return answer; });
            QVERIFY(click(win_, "addDataTrackButton"));
            tvx::appkit::setPanelAnswerer({});
            auto* note = tvx::test::alertOn(win_);
            QVERIFY2(note && note->isVisible(), k.what);
            QCOMPARE(note->text(), k.message);
            QCOMPARE(note->informativeText(), k.names);
            if (QByteArray(k.what) == "an application and no audio") shot(note, "mp3-files-left-out");
            tvx::test::pressEscape(note);
            QVERIFY(!tvx::appkit::currentSheet(win_));
        }
        // Only the first song went in.
        const QAbstractItemModel* m = find<QTreeView>(win_, "dataLayoutView")->model();
        QStringList top;
        for (int r = 0; r < m->rowCount(m->index(0, 0)); ++r)
            top << m->index(r, 0, m->index(0, 0)).data().toString();
        QCOMPARE(top, QStringList{"song.mp3"});
    }

    // The note of a layout whose picture is left out as it opens comes up before its window shows:
    // once the window is on screen the note sits on it, centred across its top, in front of it with
    // the focus, and stays on it when the window moves.
    void aNoteRaisedWhileALayoutOpensSitsOnItsWindow() {
        const std::string album = dir_->mkdir("Album");
        if (tvx::test::run("sox -n -r 44100 -c 2 -b 16 '" + album + "/y.wav' synth 1 sine 500") != 0)
            QSKIP("sox missing");
        dir_->write("Album/cover.jpg", std::string("\xff\xd8\xff\xe0") + std::string(3000, 'J'));
        FS_Tree* tree = initTree(nullptr);
        FS_Node* top = initNode(album.c_str(), "Album", nullptr, false);
        tvx::gui::walkFolderByPath(tree, album, top, nullptr);
        QCOMPARE(AddTreeNode(tree, top, nullptr), kNoErr);
        const QString file = QString::fromStdString(dir_->file("album.tvx3"));
        QVERIFY(tvx::test::writeDataLayout(file, tree, 2));
        ctl_ = tvx::test::openFile(file);
        QVERIFY(ctl_);
        win_ = ctl_->window();
        auto* note = tvx::test::alertOn(win_);
        QVERIFY(note && note->isVisible());
        QCOMPARE(note->informativeText(), QStringLiteral("cover.jpg"));
        const auto sitsOnWindow = [&] {
            // The note's frame hangs from the top of the window's contents (within the few pixels
            // of frame the offscreen platform adds to a window).
            const QRect w = win_->geometry(), n = note->frameGeometry();
            return qAbs(n.top() - w.top()) <= 4 && qAbs(n.center().x() - w.center().x()) <= 4 &&
                   n.left() >= w.left() && n.right() <= w.right();
        };
        const auto where = [](const QRect& r) {
            return QStringLiteral("%1x%2+%3+%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y());
        };
        QTRY_VERIFY2(sitsOnWindow(), qPrintable("note " + where(note->frameGeometry()) + ", window " +
                                                where(win_->geometry())));
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(note));
        win_->move(win_->pos() + QPoint(40, 30));
        QTRY_VERIFY(sitsOnWindow());
        QTest::keyClick(note, Qt::Key_Return);
        QTRY_VERIFY(!tvx::appkit::currentSheet(win_));
        ctl_->document()->setDocumentEdited(false);
        win_->close();
        QTRY_VERIFY(!ctl_);
    }

    // The encoding sheet's Cancel, Escape and close box stop the encode and leave the layout at rest.
    void aCancelledEncodeAndADVDLeaveTheLayoutAtRest_data() {
        QTest::addColumn<QString>("how");
        for (const char* how : {"Cancel", "Escape", "close box"}) QTest::newRow(how) << QString(how);
    }
    void aCancelledEncodeAndADVDLeaveTheLayoutAtRest() {
        QFETCH(QString, how);
        const QString src = QString::fromStdString(dir_->mkdir("src"));
        if (tvx::test::run(
                ("sox -n -r 44100 -c 2 -b 16 '" + src + "/y.wav' synth 60 sine 500").toStdString()) != 0)
            QSKIP("sox missing");
        openWindow(src, true);
        FS_Node* y = GetRootTreeNode(model()->treeData())->FindChild("y.mp3");
        const std::uint64_t estimate = dataActualSizeNode(y);
        press();
        QDialog* sheet = shownSheet(win_, "encoderProgressWindow");
        QVERIFY(sheet);
        if (!qEnvironmentVariableIsEmpty("TVX_LOOKS_DIR")) {
            // Pictured once its bar has moved, as a person sees it during an encode.
            (void)QTest::qWaitFor([&] { return find<QProgressBar>(sheet, "currentProgBar")->value() > 0; },
                                  10000);
            shot(sheet, "mp3-encoding-sheet");
        }
        if (how == "Cancel")
            QVERIFY(click(sheet, "cancelEncodeButton"));
        else if (how == "Escape")
            tvx::test::pressEscape(sheet);
        else
            tvx::test::closeFrame(sheet);
        QTRY_COMPARE_WITH_TIMEOUT(encodes_, 1, 60000);
        QVERIFY(!sheet->isVisible());
        QVERIFY(find<QPushButton>(win_, "layoutBurnOptionsButton")->isEnabled());
        QVERIFY(model()->atRest());
        QVERIFY(model()->isWaiting(y));
        QCOMPARE(dataActualSizeNode(y), estimate);
        QVERIFY(!model()->isAutorunMP3CD());
        QVERIFY(!tvx::appkit::currentSheet(win_));  // no alert for a cancel
        QCOMPARE(g_updatedDeviceList->statusOfDevice(driveRef()), 0u);

        // A DVD after a good encode: refused, ejected, at rest, the MP3 kept for later.
        drive()->insertMedium(tvx::simdrive::blankDVDR(), true);
        tvx::test::SimMachine::pump();
        press();
        QTRY_COMPARE_WITH_TIMEOUT(encodes_, 2, 120000);
        auto* alert = tvx::test::alertOn(win_);
        QVERIFY(alert);
        QCOMPARE(alert->property("tvxMessageKey").toString(), QStringLiteral("DVD Media Not Supported"));
        alert->done(0);
        QCOMPARE(GDT_TrayStatus(driveRef()), 1);
        QVERIFY(model()->atRest());
        QVERIFY(!model()->isWaiting(y) && model()->isQueued(y));
        QVERIFY(!model()->isAutorunMP3CD());
        QVERIFY(!ctl_->busy());
        // Burn waits for the tray to be closed again.
        QVERIFY(!find<QPushButton>(win_, "layoutBurnOptionsButton")->isEnabled());
        QVERIFY(click(win_, "layoutEjectButton"));
        tvx::test::SimMachine::pump();
        QVERIFY(find<QPushButton>(win_, "layoutBurnOptionsButton")->isEnabled());
        // The window closes.
        ctl_->document()->setDocumentEdited(false);
        win_->close();
        QTRY_VERIFY(!ctl_);
    }
};

TVX_QTEST_MAIN(Mp3WindowTest)
#include "Mp3WindowTest.moc"
