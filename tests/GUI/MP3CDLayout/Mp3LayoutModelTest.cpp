// The MP3 layout's outline model: what drops, folder walks and the add panel take and queue, the
// filter, removal releasing queued files, the swap around a burn, cleaning at the end, and the
// autorun set with its playlist.
#include <sys/stat.h>
#include <unistd.h>

#include <QMimeData>
#include <QTest>
#include <QUrl>
#include <filesystem>
#include <fstream>
#include <memory>

#include "GUI/DataArea/DataOutlineView.h"
#include "GUI/DataModels/TempFolderMgr.h"
#include "GUI/MP3CDLayout/Mp3LayoutModel.h"
#include "engine/content/ContentTree.h"
#include "tests/support/QtTestMain.h"
#include "tests/support/TempFolder.h"

using namespace tvx::gui;

namespace {

// A temporary-folder manager over the test's own cache volume, as the application's global.
struct TempFolders {
    tvx::test::TempFolder root{"tvx-mp3tmp"};
    std::unique_ptr<TempFolderMgr> mgr;
    TempFolders() {
        TempFolderMgr::Options o;
        o.cacheRoot = root.path() + "/cache/torvane-x";
        o.source.mounts = [] { return std::vector<tvx::files::MountEntry>{}; };
        o.source.space = [](const std::string&, tvx::files::VolumeSpace* s) {
            s->freeBytes = s->totalBytes = 1ull << 32;
            return true;
        };
        o.source.device = [](const std::string&, std::uint64_t* d) {
            *d = 0xE0000;
            return true;
        };
        o.source.writableRoot = [](const std::string&) { return true; };
        mgr = std::make_unique<TempFolderMgr>("QORTVX_TEMPDIR_1456AHG", o);
        tmpFolderMgr = mgr.get();
    }
    ~TempFolders() { tmpFolderMgr = nullptr; }
};

struct Outline {
    Mp3LayoutModel model;
    DataOutlineView view;
    Outline() { view.setDataModel(&model); }
    FS_Tree* tree() { return model.treeData(); }
    FS_Node* root() { return GetRootTreeNode(tree()); }
    FS_Node* find(const char* path) {
        FS_Node* n = root();
        for (const QString& part : QString::fromUtf8(path).split('/'))
            n = n ? n->FindChild(part.toUtf8().constData()) : nullptr;
        return n;
    }
    std::vector<std::string> titles(FS_Node* folder) {
        std::vector<std::string> out;
        for (std::uint32_t i = 0; i < GetNumberOfChildren(folder); ++i)
            out.push_back(GetTitleNode(GetChildNodeAtIndex(folder, i)));
        return out;
    }
};

// A file of `bytes` bytes; a ".wav" one is a WAVE of silence (16-bit stereo, 44.1 kHz), so the
// encoder takes it as audio.
void sized(const std::string& path, std::uint64_t bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    {
        std::ofstream out(path, std::ios::binary);
        if (QString::fromStdString(path).endsWith(".wav", Qt::CaseInsensitive) && bytes > 44) {
            auto le = [&out](std::uint32_t v, int n) {
                for (int i = 0; i < n; ++i) out.put(char((v >> (8 * i)) & 0xFF));
            };
            const auto data = std::uint32_t((bytes - 44) & ~std::uint64_t(3));
            out.write("RIFF", 4), le(36 + data, 4), out.write("WAVEfmt ", 8), le(16, 4), le(1, 2), le(2, 2);
            le(44100, 4), le(44100 * 4, 4), le(4, 2), le(16, 2), out.write("data", 4), le(data, 4);
        }
    }
    std::filesystem::resize_file(path, bytes);
}

std::unique_ptr<QMimeData> files(const QStringList& paths) {
    auto mime = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    for (const QString& p : paths) urls << QUrl::fromLocalFile(p);
    mime->setUrls(urls);
    return mime;
}

std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// The folder of the examples: a.mp3, b.aiff, cover.jpg, Sub/c.wav and Tool.app.
std::string exampleFolder(tvx::test::TempFolder& src) {
    const std::string f = src.mkdir("Album");
    sized(f + "/a.mp3", 5000);
    sized(f + "/b.aiff", 50000);
    sized(f + "/cover.jpg", 900);
    sized(f + "/Sub/c.wav", 70000);
    std::filesystem::create_directories(f + "/Tool.app/Contents");
    return f;
}

}  // namespace

class Mp3LayoutModelTest : public QObject {
    Q_OBJECT

  private slots:
    void init() { tvx::test::failOnConnectWarnings(); }

    void aDroppedWaveIsQueuedUnderItsMp3Name() {
        TempFolders tmp;
        tvx::test::TempFolder src("tvx-mp3src");
        sized(src.file("Take 1.WAV"), 10'000'000);
        Outline o;
        QVERIFY(o.model.acceptDrop(files({QString::fromStdString(src.file("Take 1.WAV"))}).get(), nullptr,
                                   o.root()));
        FS_Node* n = o.find("Take 1.mp3");
        QVERIFY(n);
        QCOMPARE(dataActualSizeNode(n), std::uint64_t(1'000'000));
        QVERIFY(o.model.isQueued(n) && o.model.isWaiting(n));
        QVERIFY(tmp.mgr->isOurTempFile(o.model.queuedPath(n)));
        QCOMPARE(std::string(GetFullPathNameNode(n)), src.file("Take 1.WAV"));
    }

    void foldersAreScreenedByKindAndWhereTheyComeFrom() {
        TempFolders tmp;
        tvx::test::TempFolder src("tvx-mp3src");
        const std::string album = exampleFolder(src);
        Outline o;
        QVERIFY(o.model.acceptDrop(files({QString::fromStdString(album)}).get(), nullptr, o.root()));
        QCOMPARE(o.titles(o.find("Album")), (std::vector<std::string>{"a.mp3", "b.mp3", "Sub"}));
        QCOMPARE(o.titles(o.find("Album/Sub")), std::vector<std::string>{"c.mp3"});
        QVERIFY(o.model.isQueued(o.find("Album/b.mp3")) && o.model.isQueued(o.find("Album/Sub/c.mp3")));
        QVERIFY(!o.model.isQueued(o.find("Album/a.mp3")));
        QCOMPARE(o.model.queuedCount(), std::size_t(2));

        // From another MP3 window the folder is made again from the disk: cover.jpg comes too, is
        // not queued (it holds no audio), and is left out when the window asks.
        Outline other;
        std::unique_ptr<QMimeData> drag(o.model.mimeData({o.model.indexOf(o.find("Album"))}));
        QVERIFY(other.model.validateDrop(drag.get(), &o.view, other.root()));
        QVERIFY(other.model.acceptDrop(drag.get(), &o.view, other.root()));
        QCOMPARE(other.titles(other.find("Album")),
                 (std::vector<std::string>{"a.mp3", "b.mp3", "cover.jpg", "Sub"}));
        QVERIFY(!other.model.isQueued(other.find("Album/cover.jpg")));
        QCOMPARE(other.model.leaveOutUnreadable(), std::vector<std::string>{"cover.jpg"});
        QCOMPARE(other.titles(other.find("Album")), (std::vector<std::string>{"a.mp3", "b.mp3", "Sub"}));
        QVERIFY(other.model.queuedPath(other.find("Album/b.mp3")) !=
                o.model.queuedPath(o.find("Album/b.mp3")));

        // Drops onto a file row, the empty area or into the dragged folder itself are refused.
        std::unique_ptr<QMimeData> own(o.model.mimeData({o.model.indexOf(o.find("Album"))}));
        QVERIFY(!o.model.validateDrop(own.get(), &o.view, o.find("Album/Sub")));
        QVERIFY(!o.model.validateDrop(own.get(), &o.view, o.find("Album/a.mp3")));
        QVERIFY(!o.model.validateDrop(files({QString::fromStdString(album)}).get(), nullptr, nullptr));
    }

    void theFilterTakesOnlyMp3FilesAndFolders() {
        TempFolders tmp;
        tvx::test::TempFolder src("tvx-mp3src");
        const std::string album = exampleFolder(src);
        sized(src.file("x.wav"), 1000);
        sized(src.file("notes.txt"), 10);
        Outline o;
        // Filter off: a WAVE added goes in under an MP3 name, queued; a notes file added is not
        // queued and leaves when the window asks; dropped alone it is refused.
        QVERIFY(!o.model.validateDrop(files({QString::fromStdString(src.file("notes.txt"))}).get(), nullptr,
                                      o.root()));
        QVERIFY(o.model.addMp3ItemFromPath(QString::fromStdString(src.file("notes.txt"))));
        QVERIFY(!o.model.isQueued(o.find("notes.txt")));
        QCOMPARE(o.model.leaveOutUnreadable(), std::vector<std::string>{"notes.txt"});
        QVERIFY(!o.find("notes.txt"));
        QVERIFY(o.model.leaveOutUnreadable().empty());
        QVERIFY(o.model.addMp3ItemFromPath(QString::fromStdString(src.file("x.wav"))));
        QVERIFY(o.model.isQueued(o.find("x.mp3")));
        SetTitleNode(o.find("x.mp3"), "take.wav", true);  // a title the user changed
        o.model.setMp3FilterOn(true);
        QVERIFY(!o.find("take.wav"));
        QCOMPARE(o.model.queuedCount(), std::size_t(0));
        QVERIFY(!o.model.validateDrop(files({QString::fromStdString(src.file("x.wav"))}).get(), nullptr,
                                      o.root()));
        auto both = files({QString::fromStdString(src.file("x.wav")), QString::fromStdString(album)});
        QVERIFY(o.model.validateDrop(both.get(), nullptr, o.root()));
        QVERIFY(o.model.acceptDrop(both.get(), nullptr, o.root()));
        QCOMPARE(o.titles(o.root()), std::vector<std::string>{"Album"});
        QCOMPARE(o.titles(o.find("Album")), (std::vector<std::string>{"a.mp3", "Sub"}));
        QCOMPARE(o.titles(o.find("Album/Sub")), std::vector<std::string>{});
    }

    void theAddPanelAndRemoveKeepTheQueueRight() {
        TempFolders tmp;
        tvx::test::TempFolder src("tvx-mp3src");
        const std::string album = exampleFolder(src);
        sized(src.file("a.wav"), 10'000'000);
        Outline o;
        o.model.setMp3FilterOn(true);
        QVERIFY(!o.model.addMp3ItemFromPath(QString::fromStdString(src.file("a.wav"))));
        QVERIFY(o.model.addMp3ItemFromPath(QString::fromStdString(album)));
        QCOMPARE(o.titles(o.find("Album")), (std::vector<std::string>{"a.mp3", "Sub"}));
        o.model.setMp3FilterOn(false);
        FS_Node* a = o.model.addMp3ItemFromPath(QString::fromStdString(src.file("a.wav")));
        QVERIFY(a);
        QCOMPARE(std::string(GetTitleNode(a)), std::string("a.mp3"));
        QCOMPARE(dataActualSizeNode(a), std::uint64_t(1'000'000));
        QCOMPARE(std::string(GetFullPathNameNode(a)), src.file("a.wav"));
        const std::string temp = o.model.queuedPath(a);
        QVERIFY(std::filesystem::exists(temp));
        QVERIFY(o.model.removeMp3Nodes({a}));
        QVERIFY(!std::filesystem::exists(temp));
        QVERIFY(std::filesystem::exists(src.file("a.wav")));
        QCOMPARE(o.model.queuedCount(), std::size_t(0));
        QVERIFY(o.model.nodesToEncode().empty());

        // A folder takes every queued file below it out of the queue.
        Outline p;
        QVERIFY(p.model.addMp3ItemFromPath(QString::fromStdString(album)));
        QCOMPARE(p.model.queuedCount(), std::size_t(2));  // b and c; cover.jpg holds no audio
        p.model.removeMp3Nodes({p.find("Album")});
        QCOMPARE(p.model.queuedCount(), std::size_t(0));
        QVERIFY(p.model.nodesToEncode().empty());
    }

    void aFolderLinkingToItsParentIsAddedOnce() {
        TempFolders tmp;
        tvx::test::TempFolder src("tvx-mp3src");
        const std::string f = src.mkdir("Loop");
        sized(f + "/a.mp3", 100);
        QCOMPARE(::symlink("..", (f + "/up").c_str()), 0);
        Outline o;
        QVERIFY(o.model.addMp3ItemFromPath(QString::fromStdString(f)));
        QVERIFY(o.find("Loop/a.mp3"));
        FS_Node* up = o.find("Loop/up");
        QVERIFY(up);
        // The link's target is walked once; the loop back into it is an item, never entered again.
        FS_Node* again = up->FindChild("Loop");
        QVERIFY(!again || GetNumberOfChildren(again->FindChild("up")) == 0);
    }

    void theSwapAroundABurnAndTheCleaning() {
        TempFolders tmp;
        tvx::test::TempFolder src("tvx-mp3src");
        sized(src.file("x.wav"), 4'000'000);
        Outline o;
        FS_Node* x = o.model.addMp3ItemFromPath(QString::fromStdString(src.file("x.wav")));
        const std::string temp = o.model.queuedPath(x);
        QVERIFY(!o.model.swapDictWithTree(false));  // not in the burn state
        QVERIFY(o.model.swapDictWithTree(true));
        QCOMPARE(std::string(GetFullPathNameNode(x)), temp);
        const auto job = o.model.encodeJob();
        QCOMPARE(job.size(), std::size_t(1));
        QCOMPARE(job[0].input, src.file("x.wav"));
        QCOMPARE(job[0].output, temp);
        QCOMPARE(job[0].displayName, std::string("x.mp3"));
        // The encoder wrote the MP3: the node takes its real size.
        sized(temp, 123456);
        o.model.clearNodesArray();
        o.model.refreshQueuedNodes();
        QCOMPARE(dataActualSizeNode(x), std::uint64_t(123456));
        QVERIFY(o.model.swapDictWithTree(false));
        QCOMPARE(std::string(GetFullPathNameNode(x)), src.file("x.wav"));
        QCOMPARE(dataActualSizeNode(x), std::uint64_t(400'000));
        QVERIFY(!o.model.isWaiting(x) && o.model.isQueued(x));

        // Closing in the burn state still deletes only our file.
        const auto before = std::filesystem::last_write_time(src.file("x.wav"));
        o.model.swapDictWithTree(true);
        o.model.cleanEncodedFiles();
        QVERIFY(o.model.atRest());
        QVERIFY(!std::filesystem::exists(temp));
        QVERIFY(std::filesystem::exists(src.file("x.wav")));
        QCOMPARE(std::filesystem::file_size(src.file("x.wav")), std::uintmax_t(4'000'000));
        QVERIFY(std::filesystem::last_write_time(src.file("x.wav")) == before);
        QCOMPARE(o.model.queuedCount(), std::size_t(0));
    }

    void thePlaylistAndTheAutorunSet() {
        TempFolders tmp;
        tvx::test::TempFolder src("tvx-mp3src");
        for (const char* f : {"a.mp3", "B/c.mp3", "B/d.mp3", "e.mp3"}) sized(src.file(f), 10);
        Outline o;
        o.model.acceptDrop(
            files({QString::fromStdString(src.file("a.mp3")), QString::fromStdString(src.file("B")),
                   QString::fromStdString(src.file("e.mp3"))})
                .get(),
            nullptr, o.root());
        QCOMPARE(Mp3LayoutModel::playlistOf(o.tree()),
                 std::string("a.mp3\r\nB\\c.mp3\r\nB\\d.mp3\r\ne.mp3\r\n"));

        // The set joins the root for a burn, its playlist in a file of its own, and leaves after.
        tvx::test::TempFolder res("tvx-autorun-res");
        res.write("autorun/autorun.inf", "[autorun]\r\nopen=Play.exe\r\n");
        res.write("autorun/Play.exe", "MZ");
        res.write("Zava32.bdb", "");
        ::setenv("TVX_RESOURCE_DIR", res.path().c_str(), 1);
        Outline p;
        sized(src.file("Z/.keep"), 0);
        std::filesystem::remove(src.file("Z/.keep"));
        for (const char* f : {"b.mp3", "A.mp3", "AUTORUN.INF"}) sized(src.file("second/") + f, 10);
        p.model.acceptDrop(
            files({QString::fromStdString(src.file("second/b.mp3")),
                   QString::fromStdString(src.file("second/A.mp3")), QString::fromStdString(src.file("Z"))})
                .get(),
            nullptr, p.root());
        o.model.createAutoRunMP3CDNodes();
        p.model.createAutoRunMP3CDNodes();
        QVERIFY(o.model.isAutorunMP3CD());
        QCOMPARE(o.titles(o.root()), (std::vector<std::string>{"a.mp3", "autorun.inf", "B", "e.mp3",
                                                               "Play.exe", "playlist.m3u"}));
        QVERIFY(o.model.playlistPath() != p.model.playlistPath());
        QCOMPARE(slurp(p.model.playlistPath()), std::string("A.mp3\r\nb.mp3\r\n"));
        const std::string pList = p.model.playlistPath();
        o.model.deleteAutoRunMP3CDNodes();
        QVERIFY(!o.model.isAutorunMP3CD());
        QCOMPARE(o.titles(o.root()), (std::vector<std::string>{"a.mp3", "B", "e.mp3"}));
        QCOMPARE(slurp(pList), std::string("A.mp3\r\nb.mp3\r\n"));  // the other window's is untouched
        p.model.deleteAutoRunMP3CDNodes();
        QVERIFY(!std::filesystem::exists(pList));

        // A user's AUTORUN.INF keeps its place and stays after the burn.
        Outline u;
        sized(src.file("second/AUTORUN.wav"), 1000);
        u.model.addMp3ItemFromPath(QString::fromStdString(src.file("second/AUTORUN.wav")));
        FS_Node* users = u.find("AUTORUN.mp3");
        QVERIFY(users);  // the filter was off: it entered as a file to encode
        SetTitleNode(users, "AUTORUN.INF", true);
        u.model.createAutoRunMP3CDNodes();
        QCOMPARE(u.titles(u.root()), (std::vector<std::string>{"AUTORUN.INF", "Play.exe", "playlist.m3u"}));
        u.model.deleteAutoRunMP3CDNodes();
        QCOMPARE(u.titles(u.root()), std::vector<std::string>{"AUTORUN.INF"});
        QCOMPARE(u.find("AUTORUN.INF"), users);
        ::unsetenv("TVX_RESOURCE_DIR");
    }
};

TVX_QTEST_MAIN(Mp3LayoutModelTest)
#include "Mp3LayoutModelTest.moc"
