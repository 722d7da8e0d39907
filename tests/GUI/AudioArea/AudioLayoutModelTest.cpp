// The audio table's data source: lengths and times, drops, moves, the track limit, pauses, drag
// payloads, and the background copy of CD tracks (a folder stands in for a CD).
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QTest>
#include <condition_variable>
#include <mutex>

#include "GUI/AudioArea/AudioLayoutModel.h"
#include "GUI/DataModels/DragPayload.h"
#include "engine/content/ContentTree.h"
#include "platform/files/FileCopy.h"
#include "platform/notify/NotificationCenter.h"
#include "tests/support/QtTestMain.h"

using tvx::gui::AudioLayoutModel;

namespace {

// The command goes through the shell, so a path with spaces needs its own quotes, as the cmp call
// further down gives it. Output is thrown away; exit status 0 alone counts as success.
bool run(const QString& cmd) {
    return std::system((cmd + " >/dev/null 2>&1").toUtf8().constData()) == 0;
}

bool exists(const QString& p) {
    struct stat st {};
    // lstat does not follow a symbolic link, so a link whose target is gone still counts as
    // existing.
    return ::lstat(p.toUtf8().constData(), &st) == 0;
}

// Every notification posted while it lives, by name.
struct Recorder {
    // Names are kept in the order of posting, so tests can compare the whole sequence. An empty
    // filter lets every name through.
    QStringList names;
    tvx::NotificationCenter::Token token;
    QStringList only;
    explicit Recorder(QStringList filter = {}) : only(std::move(filter)) {
        // The observer holds this object's address, so a Recorder must stay where it was built,
        // and its destructor has to remove the observer before the address goes stale.
        token = tvx::NotificationCenter::defaultCenter().addObserver(
            nullptr, nullptr, [this](const tvx::Notification& n) {
                const QString name = QString::fromStdString(n.name);
                if (only.isEmpty() || only.contains(name)) names << name;
            });
    }
    ~Recorder() { tvx::NotificationCenter::defaultCenter().removeObserver(token); }
    int count(const char* name) const { return int(names.count(name)); }
};

// A copy that holds its first call until opened, so that a test can drop more meanwhile.
struct Gate {
    // Once opened, a gate stays open: later calls to wait() return at once, and a release() that
    // comes before the wait is not lost, because the predicate checks the flag first.
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    void wait() {
        std::unique_lock<std::mutex> l(m);
        cv.wait(l, [&] { return open; });
    }
    void release() {
        std::lock_guard<std::mutex> l(m);
        open = true;
        cv.notify_all();
    }
};

// Reads the displayed text, so a track still being copied shows up with its "(Copying): " or
// "(Waiting): " prefix.
QStringList titles(const AudioLayoutModel& m) {
    QStringList t;
    for (int i = 0; i < m.rowCount(); ++i)
        t << m.data(m.index(i, AudioLayoutModel::TitleColumn), Qt::DisplayRole).toString();
    return t;
}

}  // namespace

// The tests share the folder in dir_, which initTestCase fills once before them. Tests that need
// more files add them under names of their own, so the common fixtures stay as they were made.
class AudioLayoutModelTest : public QObject {
    Q_OBJECT
    std::unique_ptr<tvx::test::TempFolder> dir_;
    // Dereferences dir_, so it can be called only after initTestCase has created the folder.
    QString fix(const char* name) { return QString::fromStdString(*dir_ / name); }

    // A model whose "CD" is the folder cd1 (drive 2) or cd2 (drive 3).
    struct CdSetup {
        // Has to be set before cdServices() is called, because the CD check takes its own copy of
        // the value.
        QString root;
        std::vector<std::pair<DC_DeviceRef, std::uint16_t>> statuses;
        std::function<tvx::PlatformStatus(const std::string&, const std::string&)> copy =
            tvx::files::copyFileChecked;
        int temps = 0;
    };
    // Starts from the real services and replaces four of them. Three of the replacements refer to
    // s itself, so the CdSetup must outlive the model; the tests declare it first for that reason.
    AudioLayoutModel::Services cdServices(CdSetup& s) {
        AudioLayoutModel::Services sv = AudioLayoutModel::defaultServices();
        sv.isPathOnCD = [root = s.root](const std::string& p, DC_DeviceRef* drive) {
            const QString path = QString::fromStdString(p);
            // The closing slash makes the match cover files inside the folder and not the folder
            // itself: root + "/cd1/a.wav" gives drive 2, root + "/cd2/b.wav" drive 3.
            for (auto [name, ref] : {std::pair{"/cd1/", 2u}, std::pair{"/cd2/", 3u}})
                if (path.startsWith(root + name)) {
                    if (drive) *drive = ref;
                    // A file removed from the folder stops being on the CD, though the drive
                    // number has already been filled in.
                    return exists(path);
                }
            return false;
        };
        // The counter gives each request a fresh name, t1, t2 and so on, whatever number the model
        // passes in.
        sv.tempFileFor = [&s](std::uint64_t) {
            return (s.root + "/tmp/t" + QString::number(++s.temps)).toStdString();
        };
        // Looks up s.copy at each call instead of binding the function now, so the copy used is
        // the one the setup holds at that moment.
        sv.copy = [&s](const std::string& a, const std::string& b) { return s.copy(a, b); };
        sv.setDriveStatus = [&s](DC_DeviceRef d, std::uint16_t st) { s.statuses.emplace_back(d, st); };
        return sv;
    }

    void fillWith(AudioLayoutModel& m, int n) {
        QStringList files;
        for (int i = 0; i < n; ++i) files << fix("one.wav");
        // Adding up to the limit may be refused, so a false result is accepted once n reaches
        // kMaxAudioTracks; below that it fails the check.
        QVERIFY(m.addFiles(files, -1) || n >= tvx::gui::kMaxAudioTracks);
    }

  private slots:
    void initTestCase() {
        // A skip in initTestCase skips all the tests of the class, since none can run without the
        // fixtures.
        if (!run("command -v sox") || !run("command -v lame"))
            QSKIP("sox and lame are needed for the fixtures");
        dir_ = std::make_unique<tvx::test::TempFolder>();
        // One second at 44100 Hz makes 44100 frames, the count the copy tests expect for this
        // file.
        QVERIFY(run("sox -n -r 44100 -c 2 -b 16 " + fix("one.wav") + " synth 1 sine 440"));
        QVERIFY(run("sox -n -r 44100 -c 2 -b 16 " + fix("long.wav") + " synth 61 sine 440"));
        QVERIFY(run("sox -n -r 44100 -c 2 -b 16 " + fix("half.wav") + " synth 0.5 sine 440"));
        QVERIFY(run("sox -n -r 48000 -c 2 -b 16 " + fix("ten48.wav") + " synth 10 sine 440"));
        QVERIFY(run("lame --quiet " + fix("one.wav") + " " + fix("a.mp3")));
        QVERIFY(run("cp " + fix("a.mp3") + " " + fix("b.mp3")));
        QVERIFY(run("cp " + fix("a.mp3") + " " + fix("Song.MP3")));
        QFile t(fix("notes.txt"));
        QVERIFY(t.open(QIODevice::WriteOnly));
        t.write("text");
        t.close();
        // Text under an audio file's name: it gets past a check of the extension and fails when
        // the contents are read, while notes.txt drops out by its name.
        QVERIFY(QFile::copy(fix("notes.txt"), fix("broken.wav")));
    }
    void init() { tvx::test::failOnConnectWarnings(); }

    void timesAndLengths() {
        QCOMPARE(AudioLayoutModel::displayTitle("1 Audio Track.aiff"), QString("1 Audio Track"));
        QCOMPARE(AudioLayoutModel::displayTitle("Grüße.wav"), QString::fromUtf8("Grüße"));
        const QString umlaut = fix("Über Grüße.wav");
        QVERIFY(QFile::copy(fix("one.wav"), umlaut));
        AudioLayoutModel named;
        QVERIFY(named.addFiles({umlaut}, -1));
        QCOMPARE(QString::fromStdString(named.pathAt(0)), umlaut);
        QCOMPARE(titles(named), QStringList{QString::fromUtf8("Über Grüße")});

        AudioLayoutModel m;
        QVERIFY(m.addFiles({fix("ten48.wav")}, -1));
        QCOMPARE(m.data(m.index(0, AudioLayoutModel::LengthColumn), Qt::DisplayRole).toString(),
                 QString("0:10"));
        AudioLayoutModel three;
        QVERIFY(three.addFiles({fix("one.wav"), fix("long.wav"), fix("half.wav")}, -1));
        QCOMPARE(three.rowCount(), 3);
        // Rows count from 0 but the first column shows numbers from 1, so row 2 reads "3".
        QCOMPARE(three.data(three.index(2, 0), Qt::DisplayRole).toString(), QString("3"));
        // 1 + 61 + 0.5 seconds make 62.5, shown as 1:02 with the half second dropped.
        QCOMPARE(AudioLayoutModel::frameToTime(three.totalFrames()), QString("1:02"));
        QCOMPARE(three.data(three.index(0, AudioLayoutModel::PauseColumn), Qt::DisplayRole).toString(),
                 QString("2"));
    }

    void dropsOfFiles() {
        AudioLayoutModel m;
        QVERIFY(m.addFiles({fix("one.wav"), fix("one.wav"), fix("half.wav"), fix("long.wav")}, -1));
        // Created after the first addFiles, so it records just the second drop.
        Recorder rec;
        // Row 2 lies between the second "one" and "half". The accepted files go in there in the
        // order given, and the upper-case extension is accepted too. The two unusable files do not
        // make the call return false.
        QVERIFY(m.addFiles({fix("b.mp3"), fix("notes.txt"), fix("a.mp3"), fix("broken.wav"), fix("Song.MP3")},
                           2));
        QCOMPARE(titles(m), (QStringList{"one", "one", "b", "a", "Song", "half", "long"}));
        // notes.txt is passed over silently; only the file that looks like audio and cannot be
        // read is reported.
        QCOMPARE(m.lastInvalidFiles(), QStringList{fix("broken.wav")});
        QCOMPARE(rec.names, (QStringList{"TVX_InvalidAudioFileDroppedNotification",
                                         "TVX_TracksAddedNotification", "TVX_LayoutChangedNotification"}));
    }

    void movesWithinTheTable() {
        // The target is a row number from before the move. Moving rows 1 and 2 to 5 puts them
        // before old row 5, which is row 3 once they are taken out, so they end up selected at 3
        // and 4. Moving up needs no such shift. A target of -1 means the end, and rows given as
        // {5, 4} still land in table order.
        const struct {
            std::vector<int> rows;
            int to;
            QStringList order;
            std::vector<int> selected;
        } cases[] = {
            {{1, 2}, 5, {"0", "3", "4", "1", "2", "5", "6"}, {3, 4}},
            {{4, 5}, 1, {"0", "4", "5", "1", "2", "3", "6"}, {1, 2}},
            {{5, 4}, -1, {"0", "1", "2", "3", "6", "4", "5"}, {5, 6}},
        };
        for (const auto& c : cases) {
            AudioLayoutModel m;
            fillWith(m, 7);
            // All seven tracks come from the same file, so they get their numbers as titles to
            // make the order visible.
            for (int i = 0; i < 7; ++i) SetTitleNode(m.nodeAt(i), QByteArray::number(i).constData(), false);
            std::vector<int> selected;
            QVERIFY(m.moveRows(c.rows, c.to, &selected));
            QCOMPARE(titles(m), c.order);
            QCOMPARE(selected, c.selected);
        }
    }

    void theTrackLimit() {
        {
            AudioLayoutModel m;
            fillWith(m, 98);
            Recorder rec;
            // One place is free: the first file takes it and stays, yet the call returns false
            // because the other two did not fit.
            QVERIFY(!m.addFiles({fix("one.wav"), fix("half.wav"), fix("long.wav")}, -1));
            QCOMPARE(m.rowCount(), 99);
            QCOMPARE(rec.names, (QStringList{"TVX_TracksAddedNotification", "TVX_LayoutChangedNotification",
                                             "TVX_AudioTooManyTracksNotification"}));
        }
        {
            // The same three files inside a dropped folder.
            QDir(fix("")).mkpath("three");
            for (const char* n : {"one.wav", "half.wav", "long.wav"}) QFile::copy(fix(n), fix("three/") + n);
            AudioLayoutModel m;
            fillWith(m, 98);
            Recorder rec;
            // The names sort as half, long, one, so half.wav takes the last free place, at the end
            // in spite of the requested row 3.
            QVERIFY(!m.addFiles({fix("three")}, 3));
            QCOMPARE(m.rowCount(), 99);
            QCOMPARE(rec.names.last(), QString("TVX_AudioTooManyTracksNotification"));
            QCOMPARE(titles(m).last(), QString("half"));  // folder contents go to the end, in name order

            // A second recorder starts with an empty list. With the table full, a move is refused
            // just like an addition, with the same notification and no change to the layout.
            Recorder refused;
            QVERIFY(!m.moveRows({0}, 5, nullptr));
            QVERIFY(!m.addFiles({fix("one.wav")}, -1));
            QCOMPARE(refused.names, (QStringList{"TVX_AudioTooManyTracksNotification",
                                                 "TVX_AudioTooManyTracksNotification"}));
        }
    }

    void pauses() {
        AudioLayoutModel m;
        QVERIFY(m.addFiles({fix("one.wav")}, -1));
        Recorder rec;
        const QModelIndex pause = m.index(0, AudioLayoutModel::PauseColumn);
        QVERIFY(m.flags(pause) & Qt::ItemIsEditable);
        QVERIFY(!(m.flags(m.index(0, AudioLayoutModel::TitleColumn)) & Qt::ItemIsEditable));
        QVERIFY(m.setData(pause, 5, Qt::EditRole));
        // Setting the value it already has succeeds but posts nothing, and the refused 11 leaves
        // the 5 in place. That is why a single notification is expected below.
        QVERIFY(m.setData(pause, 5, Qt::EditRole));
        QVERIFY(!m.setData(pause, 11, Qt::EditRole));
        QCOMPARE(m.nodeAt(0)->GetPauseLength(), std::int16_t(5));
        QCOMPARE(rec.names, QStringList{"TVX_LayoutChangedNotification"});
    }

    void aFolderLinkingToItsParentIsWalkedOnce() {
        QDir(fix("")).mkpath("loop/inner");
        QVERIFY(QFile::copy(fix("one.wav"), fix("loop/inner/x.wav")));
        // Both links lead back to the loop folder, so a walk that did not recognise visited
        // folders would go round in circles or list x.wav more than once.
        QVERIFY(::symlink("..", fix("loop/inner/up").toUtf8().constData()) == 0);
        QVERIFY(::symlink(".", fix("loop/self").toUtf8().constData()) == 0);
        AudioLayoutModel m;
        QVERIFY(m.addFiles({fix("loop")}, -1));
        QCOMPARE(titles(m), QStringList{"x"});
    }

    void dragPayloadsResolveOnlyThroughTheirOwnModel() {
        AudioLayoutModel from, to, other;
        QVERIFY(from.addFiles({fix("one.wav"), fix("half.wav"), fix("long.wav")}, -1));
        QVERIFY(to.addFiles({fix("a.mp3"), fix("b.mp3")}, -1));
        // The caller owns the returned mime data, hence the unique_ptr.
        std::unique_ptr<QMimeData> payload(from.mimeDataForRows({2, 0}));
        QVERIFY(AudioLayoutModel::idsFromPayload(payload.get(), other).empty());

        // A payload another client made up: right type, numbers of its choosing.
        QMimeData forged;
        // Carries the address of a node that really is in the model, to show that a correct
        // address alone is not enough for the payload to resolve.
        tvx::gui::NodeDrag made{1, 1, {reinterpret_cast<quintptr>(from.nodeAt(0)), 1, 2}};
        const std::string bytes = tvx::gui::encodeNodeDrag(made);
        forged.setData(tvx::gui::kAudioTracksMimeType, QByteArray(bytes.data(), qsizetype(bytes.size())));
        QVERIFY(AudioLayoutModel::idsFromPayload(&forged, from).empty());

        const auto ids = AudioLayoutModel::idsFromPayload(payload.get(), from);
        QCOMPARE(ids.size(), std::size_t(2));
        std::vector<int> selected;
        // The tracks keep the order of the payload, row 2 before row 0, unlike moveRows, which
        // keeps table order. The source model still has its three tracks afterwards: this copies,
        // it does not move.
        QVERIFY(to.copyTracksFrom(from, ids, 1, &selected));
        QCOMPARE(titles(to), (QStringList{"a", "long", "one", "b"}));
        QCOMPARE(selected, (std::vector<int>{1, 2}));
        QCOMPARE(from.rowCount(), 3);
        QVERIFY(to.recordAt(1)->frameCount > 0 && !to.recordAt(1)->bBusy);
    }

    void cdTracksAreCopiedInTheBackground() {
        tvx::test::TempFolder root;
        CdSetup s;
        s.root = QString::fromStdString(root.path());
        QDir(s.root).mkpath("cd1");
        QDir(s.root).mkpath("tmp");
        for (const char* n : {"1 Audio Track.wav", "2 Audio Track.wav", "3 Audio Track.wav"})
            QVERIFY(QFile::copy(fix("one.wav"), s.root + "/cd1/" + n));
        Gate gate;
        s.copy = [&gate, &s](const std::string& a, const std::string& b) {
            // Only the first track is held. The other two then have to wait because the copy
            // before them is unfinished.
            if (a.find("1 Audio Track") != std::string::npos) gate.wait();
            return tvx::files::copyFileChecked(a, b);
        };
        AudioLayoutModel m(nullptr, cdServices(s));
        Recorder rec({"TVX_AudioSwappingStartingNotification", "TVX_AudioSwappingFinishedNotification",
                      "TVX_TracksAddedNotification"});
        QVERIFY(m.addFiles({s.root + "/cd1/1 Audio Track.wav"}, -1));
        QVERIFY(m.addFiles({s.root + "/cd1/2 Audio Track.wav", s.root + "/cd1/3 Audio Track.wav"}, -1));
        // The second drop comes from the same drive, so its tracks join the copy already running
        // instead of starting another.
        QCOMPARE(m.runningCopies(), 1);
        // A waiting track is already in the table but has no length until its copy is done.
        QVERIFY(m.recordAt(1)->bBusy && m.recordAt(1)->frameCount == 0);
        // The title changes some time after the drop, so the check is repeated while events are
        // processed. The titles below can be compared directly once this one holds.
        QTRY_COMPARE(titles(m).at(0), QString("(Copying): 1 Audio Track"));
        QCOMPARE(titles(m).at(1), QString("(Waiting): 2 Audio Track"));
        QCOMPARE(titles(m).at(2), QString("(Waiting): 3 Audio Track"));
        gate.release();
        QTRY_COMPARE(m.runningCopies(), 0);
        QCOMPARE(titles(m), (QStringList{"1 Audio Track", "2 Audio Track", "3 Audio Track"}));
        for (int i = 0; i < 3; ++i) {
            // After the copy the track points to the temporary file; the byte comparison shows it
            // matches its own source, row 0 against "1 Audio Track.wav" and so on.
            const QString copy = QString::fromStdString(m.pathAt(i));
            QVERIFY2(copy.startsWith(s.root + "/tmp/"), qPrintable(copy));
            QVERIFY(run("cmp '" + copy + "' '" + s.root + "/cd1/" + QString::number(i + 1) +
                        " Audio Track.wav'"));
            QCOMPARE(m.recordAt(i)->frameCount, 44100u);
            QVERIFY(!m.recordAt(i)->bBusy);
        }
        // Each of the two drops announces a start, but the end is announced once, when the whole
        // queue is done.
        QCOMPARE(rec.count("TVX_AudioSwappingStartingNotification"), 2);
        QCOMPARE(rec.count("TVX_AudioSwappingFinishedNotification"), 1);
        QCOMPARE(rec.names.last(), QString("TVX_AudioSwappingFinishedNotification"));
        QCOMPARE(s.statuses.back(), (std::pair<DC_DeviceRef, std::uint16_t>(2, 0)));
    }

    void copiesFromTwoDrivesKeepTheCountUntilBothEnd() {
        tvx::test::TempFolder root;
        CdSetup s;
        s.root = QString::fromStdString(root.path());
        for (const char* d : {"cd1", "cd2", "tmp"}) QDir(s.root).mkpath(d);
        QVERIFY(QFile::copy(fix("one.wav"), s.root + "/cd1/a.wav"));
        QVERIFY(QFile::copy(fix("half.wav"), s.root + "/cd2/b.wav"));
        // One gate per drive lets the test choose which copy ends first.
        Gate first, second;
        s.copy = [&](const std::string& a, const std::string& b) {
            (a.find("/cd1/") != std::string::npos ? first : second).wait();
            return tvx::files::copyFileChecked(a, b);
        };
        AudioLayoutModel m(nullptr, cdServices(s));
        QVERIFY(m.addFiles({s.root + "/cd1/a.wav"}, -1));
        QVERIFY(m.addFiles({s.root + "/cd2/b.wav"}, -1));
        QCOMPARE(m.runningCopies(), 2);
        second.release();
        QTRY_COMPARE(m.runningCopies(), 1);
        QVERIFY(m.anyBusyTrack());
        first.release();
        QTRY_COMPARE(m.runningCopies(), 0);
        QVERIFY(!m.anyBusyTrack());
        using St = std::pair<DC_DeviceRef, std::uint16_t>;
        // Each drive gets 3 when its copy starts and 0 when it ends. The starts follow the drops,
        // 2 then 3; the ends follow the gates, 3 then 2.
        QCOMPARE(s.statuses, (std::vector<St>{{2, 3}, {3, 3}, {3, 0}, {2, 0}}));
    }

    void aFailedCopyLeavesTheTrackOnItsCd() {
        tvx::test::TempFolder root;
        CdSetup s;
        s.root = QString::fromStdString(root.path());
        for (const char* d : {"cd1", "tmp"}) QDir(s.root).mkpath(d);
        QVERIFY(QFile::copy(fix("one.wav"), s.root + "/cd1/w.wav"));
        QVERIFY(QFile::copy(fix("one.wav"), s.root + "/cd1/v.wav"));
        s.copy = [&](const std::string& a, const std::string& b) -> tvx::PlatformStatus {
            if (a.find("w.wav") != std::string::npos) {
                // A full disk: part of the data went out before the write failed.
                const tvx::PlatformStatus st = tvx::files::copyFileChecked(a, b);
                if (st == tvx::kPlatformOK) ::unlink(b.c_str());
                return tvx::files::kFilesIOError;
            }
            ::unlink(a.c_str());  // the CD was ejected
            // With the source gone the real copy function fails by itself, a different kind of
            // failure from the one returned for w.wav.
            return tvx::files::copyFileChecked(a, b);
        };
        AudioLayoutModel m(nullptr, cdServices(s));
        QVERIFY(m.addFiles({s.root + "/cd1/w.wav", s.root + "/cd1/v.wav"}, -1));
        QTRY_COMPARE(m.runningCopies(), 0);
        QCOMPARE(QString::fromStdString(m.pathAt(0)), s.root + "/cd1/w.wav");
        QCOMPARE(QString::fromStdString(m.pathAt(1)), s.root + "/cd1/v.wav");
        // w.wav can still be read in its folder, so its length is known although the copy failed;
        // v.wav no longer exists and stays at 0.
        QCOMPARE(m.recordAt(0)->frameCount, 44100u);
        QCOMPARE(m.recordAt(1)->frameCount, 0u);
        QCOMPARE(QDir(s.root + "/tmp").entryList(QDir::Files), QStringList());
    }

    void closingFinishesTheTrackInHand() {
        tvx::test::TempFolder root;
        CdSetup s;
        s.root = QString::fromStdString(root.path());
        for (const char* d : {"cd1", "tmp"}) QDir(s.root).mkpath(d);
        QVERIFY(QFile::copy(fix("one.wav"), s.root + "/cd1/a.wav"));
        QVERIFY(QFile::copy(fix("one.wav"), s.root + "/cd1/b.wav"));
        Gate gate;
        s.copy = [&](const std::string& a, const std::string& b) {
            gate.wait();
            return tvx::files::copyFileChecked(a, b);
        };
        AudioLayoutModel m(nullptr, cdServices(s));
        Recorder rec({"TVX_AudioSwappingFinishedNotification"});
        QVERIFY(m.addFiles({s.root + "/cd1/a.wav", s.root + "/cd1/b.wav"}, -1));
        // Wait until the first copy is in hand before closing; otherwise the close could come
        // before any track had started.
        QTRY_COMPARE(titles(m).at(0), QString("(Copying): a"));
        m.setWindowIsClosing(true);
        gate.release();
        QTRY_COMPARE(m.runningCopies(), 0);
        // The closing window gets no finished notification, yet the drive status is still put back
        // to 0.
        QVERIFY(rec.names.isEmpty());
        QCOMPARE(s.statuses.back(), (std::pair<DC_DeviceRef, std::uint16_t>(2, 0)));
        // One file: a.wav was completed after the close, while b.wav was not begun and keeps its
        // waiting title.
        QCOMPARE(QDir(s.root + "/tmp").entryList(QDir::Files).size(), 1);
        QCOMPARE(titles(m).at(1), QString("(Waiting): b"));
    }
};

TVX_QTEST_MAIN(AudioLayoutModelTest)
#include "AudioLayoutModelTest.moc"
