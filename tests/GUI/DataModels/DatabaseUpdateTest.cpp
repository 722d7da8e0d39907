// The updater's decisions on a finished download and its replacement of the per-user database:
// only a valid, newer database replaces anything, atomically, in a folder that is ours.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "GUI/DataModels/DatabaseUpdate.h"
#include "platform/net/Fetch.h"
#include "tests/support/TempFolder.h"

using namespace tvx::gui;
using tvx::net::FetchResult;
using tvx::net::FetchStatus;

namespace {

// Encodes a database with one record, so databases of different versions differ in nothing but the
// version passed in.
std::vector<std::uint8_t> database(std::uint32_t version) {
    tvx::bdb::Record r;
    r.vendor = "NEWCO";
    r.model = "DVD-RW NEW";
    return tvx::bdb::encodeDatabase(version, std::vector<tvx::bdb::Record>{r});
}

// Binary mode keeps the bytes as they are, for comparing with the encoded database. A file that
// can't be opened gives an empty string.
std::string readAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

// The inode tells a file replaced by a new one from a file rewritten in place, which would keep
// its number. 0 means that stat failed.
ino_t inodeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Counts hidden entries too, so a leftover temporary file can't go unnoticed. Throws if the folder
// does not exist.
std::size_t entriesIn(const std::string& folder) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder)) ++n;
    return n;
}

// Each test starts with version 41 shipped and no per-user folder. Members are set up in the order
// they are declared: `where` needs `tmp`, and `userCopy` needs `where`, so their order must stay.
struct DatabaseUpdate : ::testing::Test {
    tvx::test::TempFolder tmp{"tvx-dbupdate"};
    // mkdir makes the shipped folder, while file only names the per-user path, which a successful
    // update has to create.
    tvx::bdb::Locations where{tmp.mkdir("shipped"), tmp.file("data/torvanex")};
    std::string shipped = tmp.write("shipped/Zava32.bdb", database(41));
    std::string userCopy = where.userFolder + "/Zava32.bdb";

    // Takes status and bytes separately, so a failed download can still carry a complete database.
    static FetchResult fetched(FetchStatus status, std::vector<std::uint8_t> bytes = {}) {
        FetchResult r;
        r.status = status;
        r.bytes = std::move(bytes);
        return r;
    }
};

}  // namespace

TEST_F(DatabaseUpdate, DecidesOnEveryKindOfDownload) {
    // A second record cut by the end of the file.
    auto halfRecord = database(42);
    // Keeps the header and one whole record, then adds the first 60 bytes of that record again.
    // The piece is copied out first because a vector can't insert a range of its own elements.
    halfRecord.resize(tvx::bdb::kHeaderSize + tvx::bdb::kRecordSize);
    const std::vector<std::uint8_t> part(halfRecord.begin() + tvx::bdb::kHeaderSize,
                                         halfRecord.begin() + tvx::bdb::kHeaderSize + 60);
    halfRecord.insert(halfRecord.end(), part.begin(), part.end());
    auto badMagic = database(42);
    badMagic[0] = 0x89;
    const std::string page = "<html>Not here</html>";
    // The status is judged before the bytes: a network error with a complete version 42 is still
    // noConnection, and one over the cap is failed. With status ok, an empty body counts as no
    // connection, while a body that is no valid database counts as failed.
    struct Case {
        const char* name;
        FetchResult download;
        DatabaseUpdateOutcome outcome;
    } cases[] = {
        {"same version", fetched(FetchStatus::ok, database(41)), DatabaseUpdateOutcome::alreadyUpdated},
        {"older", fetched(FetchStatus::ok, database(40)), DatabaseUpdateOutcome::alreadyUpdated},
        {"empty body", fetched(FetchStatus::ok), DatabaseUpdateOutcome::noConnection},
        {"status", fetched(FetchStatus::http), DatabaseUpdateOutcome::noConnection},
        {"network", fetched(FetchStatus::network, database(42)), DatabaseUpdateOutcome::noConnection},
        {"tls", fetched(FetchStatus::tls), DatabaseUpdateOutcome::noConnection},
        {"time-out", fetched(FetchStatus::timeOut), DatabaseUpdateOutcome::noConnection},
        {"over the cap", fetched(FetchStatus::tooLarge, database(42)), DatabaseUpdateOutcome::failed},
        {"wrong magic", fetched(FetchStatus::ok, badMagic), DatabaseUpdateOutcome::failed},
        {"half a record", fetched(FetchStatus::ok, halfRecord), DatabaseUpdateOutcome::failed},
        {"an error page", fetched(FetchStatus::ok, {page.begin(), page.end()}),
         DatabaseUpdateOutcome::failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DatabaseUpdateResult r = applyDatabaseDownload(c.download, where);
        EXPECT_EQ(r.outcome, c.outcome);
        // Not even the folder may be made for a refused download. As no case leaves anything
        // behind, the cases don't depend on their order.
        EXPECT_FALSE(std::filesystem::exists(where.userFolder)) << "nothing is written";
    }
    EXPECT_STREQ(databaseUpdateKey(DatabaseUpdateOutcome::failed), "BDB Update Failed");
    EXPECT_STREQ(databaseUpdateKey(DatabaseUpdateOutcome::noConnection), "Check Internet Connection");
}

TEST_F(DatabaseUpdate, ANewerDatabaseBecomesThePerUserCopyThatTheResolverReads) {
    const auto body = database(42);
    // 42 is above the shipped 41, so the update goes ahead and has to make the missing folders on
    // the way.
    const DatabaseUpdateResult r = applyDatabaseDownload(fetched(FetchStatus::ok, body), where);
    EXPECT_EQ(r.outcome, DatabaseUpdateOutcome::updated);
    EXPECT_EQ(r.version, 42);
    EXPECT_EQ(readAll(userCopy), std::string(body.begin(), body.end()));
    struct stat st {};
    ASSERT_EQ(::stat(where.userFolder.c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also holds. The folder is open to its owner
    // alone, while the file in it is readable by all.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(userCopy.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    // The shipped 41 is still in place, so reading 42 shows that the per-user copy wins.
    EXPECT_EQ(installedDatabaseVersion(where), 42);
    EXPECT_EQ(entriesIn(where.userFolder), 1u) << "no temporary file stays";

    // The next newer one replaces the file by a new one (a reader holding the old keeps it whole).
    const ino_t before = inodeOf(userCopy);
    EXPECT_EQ(applyDatabaseDownload(fetched(FetchStatus::ok, database(43)), where).outcome,
              DatabaseUpdateOutcome::updated);
    // The old file still exists while the new one is written, so the two can't share an inode
    // number. Writing into the old file would keep the number and fail here.
    EXPECT_NE(inodeOf(userCopy), before);
    EXPECT_EQ(installedDatabaseVersion(where), 43);
}

TEST_F(DatabaseUpdate, WithoutAnyDatabaseVersionOneIsNewer) {
    std::filesystem::remove(shipped);
    // With neither a shipped nor a per-user database the version reads as 0, so a download of
    // version 1 passes as newer.
    EXPECT_EQ(installedDatabaseVersion(where), 0);
    EXPECT_EQ(applyDatabaseDownload(fetched(FetchStatus::ok, database(1)), where).outcome,
              DatabaseUpdateOutcome::updated);
    EXPECT_EQ(installedDatabaseVersion(where), 1);
}

TEST_F(DatabaseUpdate, AFolderThatIsNotOursRefusesTheReplacement) {
    const std::string elsewhere = tmp.mkdir("elsewhere");
    // Only the parent is made here; each case puts its own obstacle at the per-user path itself.
    std::filesystem::create_directories(tmp.file("data"));
    struct Case {
        const char* name;
        std::function<void()> make;
    } cases[] = {
        {"link", [&] { std::filesystem::create_directory_symlink(elsewhere, where.userFolder); }},
        {"plain file", [&] { tmp.write("data/torvanex", std::string("not a folder")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the obstacle of the round before. On a link this removes the link and not the
        // folder it leads to, and in the first round there is nothing to remove, which is no
        // error.
        std::filesystem::remove(where.userFolder);
        c.make();
        EXPECT_EQ(applyDatabaseDownload(fetched(FetchStatus::ok, database(42)), where).outcome,
                  DatabaseUpdateOutcome::failed);
        // Nothing was written through the link. The single entry in `data` is the obstacle itself,
        // so no temporary file was left beside it, and the shipped 41 stays the version in use.
        EXPECT_EQ(entriesIn(elsewhere), 0u);
        EXPECT_EQ(entriesIn(tmp.file("data")), 1u);
        EXPECT_EQ(installedDatabaseVersion(where), 41);
    }
}

TEST_F(DatabaseUpdate, AFailedWriteLeavesTheOldFileWhole) {
    // Calls the replacement directly, without a download, to put a good file in place that the
    // failures below must not harm.
    ASSERT_TRUE(replaceDatabaseFile(where.userFolder, database(42)));
    const std::string old = readAll(userCopy);
    // A folder we cannot write into (root writes anywhere: then the case says nothing).
    ::chmod(where.userFolder.c_str(), 0500);
    // Mode 0500 takes away the right to create entries in the folder, so the write fails before
    // the old file is touched. The mode is set back afterwards, as the next steps have to remove
    // and create entries there.
    if (::geteuid() != 0) {
        EXPECT_FALSE(replaceDatabaseFile(where.userFolder, database(43)));
        EXPECT_EQ(readAll(userCopy), old);
    }
    ::chmod(where.userFolder.c_str(), 0700);
    // A target that is a folder: the rename fails and the new file goes.
    std::filesystem::remove(userCopy);
    // A file can't be renamed over a folder, so this failure comes at the last step, when the new
    // file is already written.
    std::filesystem::create_directory(userCopy);
    EXPECT_FALSE(replaceDatabaseFile(where.userFolder, database(43)));
    // The one entry left is the folder in the target's place, so the temporary file was removed
    // after the failed rename.
    EXPECT_EQ(entriesIn(where.userFolder), 1u);
}
