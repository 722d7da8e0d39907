// The temporary-folder manager over volumes the test describes (free space, devices, mounts) on
// folders of its own: the hand-out rule, the per-user folders and what may be deleted. The attack
// fixtures check that nothing outside our folders is touched.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "GUI/DataModels/TempFolderMgr.h"
#include "platform/files/Files.h"
#include "platform/files/TempFiles.h"
#include "platform/files/Volumes.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;
using tvx::files::MountEntry;

namespace {

// The base name given to each manager here. Under the cache root the folder has exactly this name;
// on another volume the user's number is added, as userFolderName() does, so users sharing a
// volume get separate folders.
constexpr const char* kName = "QORTVX_TEMPDIR_1456AHG";

// Reads the bytes unchanged. A file that cannot be opened gives an empty string, so a victim that
// was deleted differs from its earlier contents.
std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Uses the effective user, the same one the folder's owner is compared with. For user 1000 the
// name ends in "-1000".
std::string userFolderName() {
    return std::string(kName) + "-" + std::to_string(::geteuid());
}

// Volumes described by the test: each root has its free space and a device number of its own.
struct Machine {
    tvx::test::TempFolder root{"tvx-tmpmgr"};
    // Built from root, so it must stay declared after it. The Machine only names this folder and
    // does not make it.
    std::string cacheRoot = root.path() + "/cache/torvane-x";
    // Read again at each question, so a test can change a volume's room after a manager was made.
    std::map<std::string, std::uint64_t> freeBytes;
    std::map<std::string, std::uint64_t> devices;
    std::vector<MountEntry> mounts;

    // A mounted volume at root/<name> with `free` bytes.
    std::string addVolume(const std::string& name, std::uint64_t free) {
        const std::string path = root.mkdir(name);
        mounts.push_back({"/dev/fake" + name, path, "ext4", false});
        freeBytes[path] = free;
        // The number grows with the map, so volumes differ: 0xF0000 for the first added, 0xF0001
        // for the second. The cache root's 0xE0000 lies outside that run.
        devices[path] = 0xF0000 + devices.size();
        return path;
    }
    // The answers point back into this Machine, so it must outlive the managers made from them.
    // Tests declare it first for that reason.
    TempFolderMgr::Options options(std::vector<std::string> unselected = {}) {
        // emplace keeps an entry that is already there, so asking for options a second time does
        // not reset the cache root's 1 GiB.
        freeBytes.emplace(cacheRoot, 1u << 30);
        devices.emplace(cacheRoot, 0xE0000);
        TempFolderMgr::Options o;
        o.cacheRoot = cacheRoot;
        o.source.mounts = [this] { return mounts; };
        o.source.space = [this](const std::string& p, tvx::files::VolumeSpace* out) {
            auto it = freeBytes.find(p);
            // A path the test did not describe gets no answer, so the real disk's room cannot slip
            // into a result.
            if (it == freeBytes.end()) return false;
            out->freeBytes = it->second;
            out->totalBytes = it->second * 2;
            return true;
        };
        o.source.device = [this](const std::string& p, std::uint64_t* d) {
            auto it = devices.find(p);
            if (it == devices.end()) return false;
            *d = it->second;
            return true;
        };
        // Writability is granted to any root, which leaves room and selection, and what stands in
        // the folder's place, to decide.
        o.source.writableRoot = [](const std::string&) { return true; };
        o.unselectedNames = std::move(unselected);
        return o;
    }
};

// Gives 0 when no available volume has the name. The cache volume goes by "/", the others by their
// mount path.
std::uint32_t vidOf(const TempFolderMgr& m, const std::string& name) {
    for (std::uint32_t v : m.availableVolumes())
        if (m.volumeName(v) == name) return v;
    return 0;
}

}  // namespace

TEST(TempFolderMgr, HandsOutFilesOnTheFirstSelectedVolumeWithRoomForTheSizeAndHalfAMegabyte) {
    Machine m;
    const std::string vol = m.addVolume("vol", 0);
    TempFolderMgr mgr(kName, m.options());
    const std::uint32_t cache = vidOf(mgr, "/");
    ASSERT_NE(cache, 0u);
    EXPECT_EQ(mgr.generateTempFolderPath(cache), m.cacheRoot + "/" + kName);
    // A volume without free space never enters the table.
    EXPECT_EQ(mgr.availableVolumes().size(), 1u);

    const std::uint64_t freeNow = mgr.freeSpaceInBytes(cache);
    // The largest size that still fits: size plus the spare bytes is exactly the free room. One
    // byte more needs freeNow + 1 and is refused.
    const std::uint64_t size = freeNow - TempFolderMgr::kSpareBytes;
    const auto exact = mgr.getTempFilePathBySize(size);
    ASSERT_TRUE(exact);
    EXPECT_FALSE(mgr.getTempFilePathBySize(size + 1));  // one byte short: passed over, none left

    // lstat does not follow a link, so a link in the file's place would fail the regular-file
    // check.
    struct stat st {};
    ASSERT_EQ(::lstat(exact->c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // The file is already on disk with 4096 bytes when its path is handed out, whatever size was
    // asked for.
    EXPECT_EQ(st.st_size, 4096);
    // The mask takes in the set-id and sticky bits as well, so these must be clear too.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(fs::path(*exact).parent_path(), fs::path(m.cacheRoot + "/" + kName));
    EXPECT_TRUE(tvx::files::isTempFileName(fs::path(*exact).filename().string()));
    ASSERT_EQ(::lstat((m.cacheRoot + "/" + kName).c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(st.st_uid, ::geteuid());

    // With the cache volume deselected, the next volume with room takes the files, in a folder
    // of this user's own.
    m.freeBytes[vol] = 1u << 20;
    // A new manager is made because the first one left this volume out when it had no room. Now 1
    // MiB covers a size of 0 and the spare bytes.
    TempFolderMgr second(kName, m.options({"/"}));
    EXPECT_FALSE(second.isVolumeSelected(vidOf(second, "/")));
    const auto onVol = second.getTempFilePathBySize(0);
    ASSERT_TRUE(onVol);
    EXPECT_EQ(fs::path(*onVol).parent_path(), fs::path(vol + "/" + userFolderName()));
    EXPECT_EQ(second.unselectedVolumesByName(), std::vector<std::string>{"/"});
    second.markAllVolumes(false);
    EXPECT_FALSE(second.getTempFilePathBySize(0));
    // A name that matches no volume does no harm. The next line then selects the volume by its id.
    second.updateVolumesWithUnselectedArray({"/nowhere"});
    second.markVolumeWithVID(vidOf(second, vol), true);
    EXPECT_TRUE(second.getTempFilePathBySize(0));
}

TEST(TempFolderMgr, LeftoversGoAtStartAndEveryFolderGoesWithTheManager) {
    Machine m;
    const std::string vol = m.addVolume("vol", 1u << 20);
    // Both leftovers are planted before the manager exists, since it is the constructor that
    // sweeps.
    const std::string old = m.root.write("cache/torvane-x/" + std::string(kName) + "/tvxt1", "old");
    const std::string oldOnVol = m.root.write("vol/" + userFolderName() + "/sub/tvxt2", "old");
    {
        TempFolderMgr mgr(kName, m.options());
        EXPECT_FALSE(fs::exists(old));
        // Two steps up from sub/tvxt2 is the user's folder itself, so the nested folder and its
        // parent must both be gone.
        EXPECT_FALSE(fs::exists(fs::path(oldOnVol).parent_path().parent_path()));
        ASSERT_TRUE(mgr.getTempFilePathBySize(0));
        // The first file went to the cache volume. Deselecting it sends the next one to the other
        // volume, so two folders are in use when the manager ends.
        mgr.markVolumeWithVID(vidOf(mgr, "/"), false);
        ASSERT_TRUE(mgr.getTempFilePathBySize(0));
        EXPECT_TRUE(fs::exists(vol + "/" + userFolderName()));
    }
    // The cache folder goes although its volume was deselected by then: removal does not follow
    // the selection.
    EXPECT_FALSE(fs::exists(m.cacheRoot + "/" + kName));
    EXPECT_FALSE(fs::exists(vol + "/" + userFolderName()));
}

TEST(TempFolderMgr, AFileInTheFolderPlacePassesTheVolumeOver) {
    Machine m;
    const std::string vol = m.addVolume("vol", 1u << 20);
    m.root.write("cache/torvane-x/" + std::string(kName), "a plain file");
    TempFolderMgr mgr(kName, m.options());
    const auto path = mgr.getTempFilePathBySize(0);
    ASSERT_TRUE(path);
    EXPECT_EQ(fs::path(*path).parent_path(), fs::path(vol + "/" + userFolderName()));
    // The file in the way is neither replaced nor swept as a leftover.
    EXPECT_EQ(slurp(m.cacheRoot + "/" + kName), "a plain file");
}

TEST(TempFolderMgr, OnlyOurOwnTemporaryFilesCountAsOurs) {
    Machine m;
    TempFolderMgr mgr(kName, m.options());
    const auto handed = mgr.getTempFilePathBySize(0);
    ASSERT_TRUE(handed);
    const std::string folder = m.cacheRoot + "/" + kName;
    // Written after the manager was made, or the sweep at its start would have taken it. An ending
    // after the number is accepted.
    const std::string beside = m.root.write("cache/torvane-x/" + std::string(kName) + "/tvxt12.aiff", "x");
    const std::string user = m.root.write("home/u/song.wav", "music");
    const std::string userNamedLikeUs = m.root.write("home/u/tvxt7", "mine");
    // The place and name are right and the target is a regular file, so being a link is what rules
    // it out.
    const std::string link =
        m.root.symlink(userNamedLikeUs, "cache/torvane-x/" + std::string(kName) + "/tvxt8");
    // The first path with dots climbs from our folder to the test's root and down to the user's
    // song; the second merely mentions our name before stepping back. Matching text in a path is
    // therefore not enough. A bare "tvxt" and a name ending in a dot are refused, and so is the
    // folder itself.
    const struct {
        std::string path;
        bool ours;
    } cases[] = {
        {*handed, true},
        {beside, true},
        {folder + "/../../../home/u/song.wav", false},
        {"/" + std::string(kName) + "/../" + user.substr(1), false},
        {user, false},
        {userNamedLikeUs, false},
        {link, false},
        {folder + "/tvxt", false},
        {folder + "/tvxt1.", false},
        {folder, false},
    };
    for (const auto& c : cases) EXPECT_EQ(mgr.isOurTempFile(c.path), c.ours) << c.path;
}

// The volumes answer through the seam, so no reading of a live disk is compared with another.
TEST(TempFolderMgr, FreeBytesAtAPathOrItsFolder) {
    const std::map<std::string, tvx::PlatformStatus> answers = {
        {"/vol", tvx::kPlatformOK},
        {"/vol/image.kcd", tvx::kPlatformOK},
        {"/locked/image.kcd", tvx::files::kFilesIOError},
        {"/locked", tvx::kPlatformOK},
        {"/", tvx::kPlatformOK},
    };
    std::vector<std::string> asked;
    const TempFolderMgr::FreeBytesQuestion ask = [&](std::string_view path, std::uint64_t* out) {
        asked.emplace_back(path);
        const auto it = answers.find(std::string(path));
        // A path that is not in the table is "not found", the one status after which the folder is
        // asked.
        if (it == answers.end()) return tvx::files::kFilesNotFound;
        *out = 1000 + path.size();  // a different count for each path
        // The count is filled in even for the failing status: "/locked/image.kcd" leaves 1017
        // behind, yet the result must be 0. The status decides, not the number.
        return it->second;
    };
    // Each row gives the path, the expected bytes and the exact questions in order. "/vol/new.kcd"
    // is not found, so "/vol" answers 1000 + 4. The locked image fails in another way, so
    // "/locked" is not asked although it would answer. A relative name has no folder to turn to,
    // and an empty path asks nothing.
    const struct {
        std::string path;
        std::uint64_t bytes;
        std::vector<std::string> asked;
    } cases[] = {
        {"/vol/image.kcd", 1014, {"/vol/image.kcd"}},
        {"/vol/new.kcd", 1004, {"/vol/new.kcd", "/vol"}},                       // not there yet: its folder
        {"/vol/no/such/new.kcd", 0, {"/vol/no/such/new.kcd", "/vol/no/such"}},  // one level only
        {"/locked/image.kcd", 0, {"/locked/image.kcd"}},                        // there but not answering
        {"/new.kcd", 1001, {"/new.kcd", "/"}},
        {"relative.kcd", 0, {"relative.kcd"}},
        {"", 0, {}},
    };
    for (const auto& c : cases) {
        // The question appends to this one vector, so it is emptied before each case.
        asked.clear();
        EXPECT_EQ(TempFolderMgr::freeBytesAtPath(c.path, ask), c.bytes) << c.path;
        EXPECT_EQ(asked, c.asked) << c.path;
    }
    // The real question reaches statvfs.
    tvx::test::TempFolder dir;
    EXPECT_GT(TempFolderMgr::freeBytesAtPath(dir / "new.kcd"), 0u);
    EXPECT_EQ(TempFolderMgr::freeBytesAtPath(dir / "no/such/new.kcd"), 0u);
}

// Links and folders of others planted where our folders go: after making the manager, handing
// out files and removing the folders, every victim is as it was.
TEST(TempFolderMgr, PlantedLinksAndForeignFoldersAreNeverFollowedNorEmptied) {
    const bool root = ::geteuid() == 0;
    const passwd* nobody = ::getpwnam("nobody");
    if (!root || !nobody)
        std::printf(
            "[ SKIPPED  ] the folder of another user needs root to chown it to nobody; the rows that do "
            "not need it run\n");
    Machine m;
    // The victim holds one file with an ordinary name and one named like ours, so a sweep that
    // followed a link would show whether it went by name or not.
    const std::string victim = m.root.mkdir("victim");
    m.root.write("victim/precious", "precious data");
    m.root.write("victim/tvxt5", "named like ours");
    // A link in our folder's place on one volume, another user's folder on a second, a link
    // inside our cache folder pointing out, and the cache folder's place is fine.
    const std::string linked = m.addVolume("linked", 1u << 20);
    m.root.symlink(victim, "linked/" + userFolderName());
    const std::string foreign = m.addVolume("foreign", 1u << 20);
    const std::string foreignFolder = m.root.mkdir("foreign/" + userFolderName());
    m.root.write("foreign/" + userFolderName() + "/theirs", "their data");
    // Without root the folder stays this user's own and the manager may use and empty it, which is
    // why the checks on it below depend on root.
    if (root && nobody) ::chown(foreignFolder.c_str(), nobody->pw_uid, nobody->pw_gid);
    const std::string before = slurp(victim + "/precious") + slurp(victim + "/tvxt5");
    const std::string theirs = slurp(foreignFolder + "/theirs");
    {
        TempFolderMgr mgr(kName, m.options());
        m.root.symlink(victim, "cache/torvane-x/" + std::string(kName) + "-link");
        ASSERT_TRUE(mgr.getTempFilePathBySize(0));
        fs::create_directories(m.cacheRoot + "/" + kName);
        // Planted after the start, inside the folder that is about to be removed: the removal must
        // take the link and leave what it points to.
        m.root.symlink(victim, "cache/torvane-x/" + std::string(kName) + "/out");
        // With the cache volume out, the two planted volumes are all that is left to try.
        mgr.markVolumeWithVID(vidOf(mgr, "/"), false);
        const auto path = mgr.getTempFilePathBySize(0);
        if (root && nobody) {
            EXPECT_FALSE(path);  // neither planted volume may take it
        }
        EXPECT_FALSE(mgr.isOurTempFile(victim + "/tvxt5"));
        // The last name is a regular file named like ours, but the way to it leads through a link.
        EXPECT_FALSE(mgr.isOurTempFile(m.cacheRoot + "/" + kName + "/out/tvxt5"));
        // The manager's end a line later removes its folders again, so the checks below cover both
        // runs.
        mgr.removeAllTempFolders();
    }
    EXPECT_EQ(slurp(victim + "/precious") + slurp(victim + "/tvxt5"), before);
    // The planted link must also survive as a link, not be replaced by a folder of ours.
    EXPECT_TRUE(fs::is_symlink(linked + "/" + userFolderName()));
    if (root && nobody) {
        EXPECT_EQ(slurp(foreignFolder + "/theirs"), theirs);
    }
}

// The pre-burn workers ask for free space and the copy workers test their files while the main
// thread hands out files.
TEST(TempFolderMgr, WorkersAskWhileTheMainThreadHandsOut) {
    Machine m;
    TempFolderMgr mgr(kName, m.options());
    // The workers need a file that is ours and exists before they start.
    const auto first = mgr.getTempFilePathBySize(0);
    ASSERT_TRUE(first);
    std::atomic<bool> stop{false};
    std::atomic<int> answers{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < 4; ++i)
        workers.emplace_back([&] {
            while (!stop.load()) {
                // Counts only when both answers are right, one from the real disk and one from the
                // manager that is handing out files at that moment.
                if (TempFolderMgr::freeBytesAtPath(*first) > 0 && mgr.isOurTempFile(*first)) ++answers;
            }
        });
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(mgr.getTempFilePathBySize(0));
    while (answers.load() < 20) std::this_thread::yield();
    // Set after at least 20 right answers, so the test cannot pass before the workers have run.
    stop = true;
    // The threads use the manager and the path by reference, so they must end before these do.
    for (auto& w : workers) w.join();
}

TEST(Volumes, MountsAreParsedWithTheirEscapesAndOptions) {
    const auto mounts = tvx::files::parseMounts(
        "/dev/sda1 / ext4 rw,relatime 0 0\n"
        "tmpfs /run tmpfs rw,nosuid 0 0\n"
        "/dev/sdb1 /media/u/My\\040Disk vfat ro,nosuid 0 0\n"
        "garbage\n"
        "x relative ext4 rw 0 0\n");
    // Two of the five lines are dropped: "garbage" has too few fields and "relative" is not an
    // absolute path. The tmpfs line is kept, and it is for the caller to tell it apart by its
    // type.
    ASSERT_EQ(mounts.size(), 3u);
    EXPECT_EQ(mounts[0].mountPoint, "/");
    EXPECT_FALSE(mounts[0].readOnly);
    EXPECT_TRUE(tvx::files::isPseudoFileSystem(mounts[1].type));
    // The mount table writes a space as octal 040, which must come back as a space for the path to
    // be usable.
    EXPECT_EQ(mounts[2].mountPoint, "/media/u/My Disk");
    EXPECT_TRUE(mounts[2].readOnly);
}
