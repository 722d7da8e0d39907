/*
 * Decides what a finished download means for the installed drive database and puts a newer one in
 * place. applyDatabaseDownload sorts out failed fetches, validates the body, compares its version
 * with that of the database resolved now, and then has replaceDatabaseFile write a new file and
 * rename it over the old one. databaseUpdateKey turns the outcome into a message key.
 */
#include "GUI/DataModels/DatabaseUpdate.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>

#include "platform/net/Fetch.h"

namespace tvx::gui {

namespace {

// The folder exists (made 0700 when it was missing) and is a directory of ours, not a link.
bool usableFolder(const std::string& folder) {
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) {
        if (errno != ENOENT) return false;
        std::error_code ec;
        const std::filesystem::path parent = std::filesystem::path(folder).parent_path();
        if (!parent.empty()) std::filesystem::create_directories(parent, ec);
        // EEXIST is accepted because another process may have made the folder since the first
        // lstat; the second lstat then decides what is really there.
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
        if (::lstat(folder.c_str(), &st) != 0) return false;
    }
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

// write may take fewer bytes than asked: if 4096 of 10000 go out, the next call starts at offset
// 4096. An interrupted call is repeated, and a result of 0 counts as failure so the loop cannot
// spin.
bool writeAll(int fd, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += std::size_t(n);
    }
    return true;
}

// A rename changes the folder, not the file, so the folder needs its own fsync for the new name to
// survive a power loss.
bool syncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

const char* databaseUpdateKey(DatabaseUpdateOutcome outcome) {
    switch (outcome) {
        case DatabaseUpdateOutcome::updated:
            return "BDB Updated Successfully";
        case DatabaseUpdateOutcome::alreadyUpdated:
            return "BDB Already Updated";
        case DatabaseUpdateOutcome::failed:
            return "BDB Update Failed";
        case DatabaseUpdateOutcome::noConnection:
            break;
    }
    // Reached by noConnection and by a value outside the enumeration.
    return "Check Internet Connection";
}

std::optional<std::int32_t> trustedDatabaseVersion(const bdb::Locations& where) {
    const auto resolved = bdb::resolveDatabase(where);
    if (!resolved) return std::nullopt;
    const bdb::Validation check = bdb::validateDatabase(resolved->bytes);
    if (!check.valid()) return std::nullopt;
    return std::int32_t(check.version);  // a valid version is within 1..kMaxVersion
}

std::int32_t installedDatabaseVersion(const bdb::Locations& where) {
    return trustedDatabaseVersion(where).value_or(0);
}

bool replaceDatabaseFile(const std::string& folder, std::span<const std::uint8_t> bytes) {
    if (folder.empty() || !usableFolder(folder)) return false;
    static std::atomic<unsigned> counter{0};
    const std::string target = folder + "/" + bdb::kFileName;
    // The process id and the counter keep two processes, or two threads of one, from choosing the
    // same name; with O_EXCL a leftover of that name makes the open fail.
    const std::string fresh = folder + "/." + bdb::kFileName + "." + std::to_string(::getpid()) + "." +
                              std::to_string(counter.fetch_add(1)) + ".new";
    const int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    // The data must reach the disk before the rename, or a crash could leave the target name on an
    // incomplete file.
    bool ok = writeAll(fd, bytes) && ::fsync(fd) == 0;
    // close stands first so that the descriptor is released even when the write failed.
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(fresh.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(fresh.c_str());
        return false;
    }
    // The rename is in place; a failed folder sync only weakens its durability.
    syncFolder(folder);
    return true;
}

DatabaseUpdateResult applyDatabaseDownload(const net::FetchResult& fetched, const bdb::Locations& where) {
    using enum DatabaseUpdateOutcome;
    // Tested ahead of the general status check, which would report an oversized body as a missing
    // connection.
    if (fetched.status == net::FetchStatus::tooLarge) return {failed};
    if (fetched.status != net::FetchStatus::ok || fetched.bytes.empty()) return {noConnection};
    const bdb::Validation check = bdb::validateDatabase(fetched.bytes);
    if (!check.valid()) return {failed};
    const auto offered = std::int32_t(check.version);
    // An equal version is not installed again. With no valid database the installed version counts
    // as 0, so even version 1 goes in.
    if (offered <= installedDatabaseVersion(where)) return {alreadyUpdated};
    if (!replaceDatabaseFile(where.userFolder, fetched.bytes)) return {failed};
    return {updated, offered};
}

}  // namespace tvx::gui
