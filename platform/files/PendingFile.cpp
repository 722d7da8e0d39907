/*
 * Writes a file under a temporary name in the target's own folder, so that an existing regular
 * target keeps its content until a rename replaces it. create() comes first and sets temp_;
 * commit(), keepAs() or discard() ends the work and clears it. An empty temp_ means nothing is
 * pending, and the destructor discards what is left.
 */
#include "platform/files/PendingFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

namespace tvx::files {

namespace {

constexpr int kNameTries = 64;
constexpr char kNameCharacters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The folder's entries reach the disk: a rename that a crash forgets would bring the old name back.
void syncFolder(const std::string& path) {
    const int fd = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

PendingFile::~PendingFile() {
    discard();
}

PlatformStatus PendingFile::create(const std::string& target, FileIO* file) {
    discard();
    target_ = target;
    if (file == nullptr || target.empty()) return kPlatformBadArgument;
    struct stat st {};
    // A rename would put a plain file in place of a device such as /dev/null, so it is opened
    // directly. temp_ stays empty, and commit() has nothing to do.
    if (::stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        return file->open(target.c_str(), FileIO::Mode::CreateTruncate);
    const std::string base = folderOf(target) + "/." + nameOf(target) + ".part-";
    std::random_device seed;
    std::mt19937 rng(seed());
    // The array holds 62 characters and a closing null, 63 bytes, so the indexes run from 0 to 61.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kNameCharacters - 2);
    for (int i = 0; i < kNameTries; ++i) {
        std::string candidate = base;
        for (int k = 0; k < 6; ++k) candidate += kNameCharacters[pick(rng)];
        // O_EXCL refuses a name that exists, and only that failure draws another name.
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return kFilesNotFound;
        }
        temp_ = std::move(candidate);
        file->adopt(fd);
        return kPlatformOK;
    }
    return kFilesNotFound;
}

PlatformStatus PendingFile::commit() {
    if (temp_.empty()) return kPlatformOK;
    if (::rename(temp_.c_str(), target_.c_str()) != 0) {
        discard();
        return kFilesIOError;
    }
    temp_.clear();
    syncFolder(target_);
    return kPlatformOK;
}

void PendingFile::discard() {
    if (temp_.empty()) return;
    ::unlink(temp_.c_str());
    temp_.clear();
}

PlatformStatus PendingFile::keepAs(const std::string& name) {
    if (temp_.empty()) return kPlatformOK;
    // Only the last component of the name counts: "/x/b" for a target in /a becomes /a/b.
    const std::string kept = folderOf(temp_) + "/" + nameOf(name);
    if (::rename(temp_.c_str(), kept.c_str()) != 0) {
        discard();
        return kFilesIOError;
    }
    temp_.clear();
    return kPlatformOK;
}

}  // namespace tvx::files
