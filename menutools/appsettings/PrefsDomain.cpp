/*
 * Reads and rewrites the property list file behind a preferences domain. Reads take no lock: they
 * load the whole file and treat anything but a dictionary as an empty one. A change locks a
 * companion file, reads the list again, lets the caller edit one top-level value and replaces the
 * whole file atomically. Nothing is cached between calls, so each call works from the file's
 * current content.
 */
#include "menutools/appsettings/PrefsDomain.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "platform/core/Log.h"
#include "platform/prefs/PlistFile.h"
#include "platform/prefs/PreferencesDomain.h"

namespace appsettings {

namespace {

std::string configFolder() {
    return tvx::prefs::PreferencesDomain::defaultFolder();
}

// Makes each prefix in turn: "/a/b" gives mkdir of "/a", then "/a/b". The search starts at 1 to
// step over the leading slash.
bool makeFolderChain(const std::string& path) {
    std::string partial;
    std::size_t pos = 1;
    while (pos <= path.size()) {
        const std::size_t next = path.find('/', pos);
        partial = path.substr(0, next == std::string::npos ? path.size() : next);
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
        if (next == std::string::npos) break;
        pos = next + 1;
    }
    struct stat st {};
    // EEXIST is also what mkdir reports for a plain file of that name, so the end of the chain
    // must still prove to be a folder.
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Holds the domain's lock for its lifetime (an open of its own: flock excludes other opens in this
// process too, which fcntl locks would not).
class DomainLock {
  public:
    explicit DomainLock(const std::string& lockPath) {
        fd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ < 0) return;
        // A signal can interrupt the wait for the lock, which is then simply resumed; other errors
        // leave fd_ at -1, which held() reports.
        while (::flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                ::close(fd_);
                fd_ = -1;
                return;
            }
        }
    }
    ~DomainLock() {
        if (fd_ >= 0) ::close(fd_);  // closing releases the lock
    }
    DomainLock(const DomainLock&) = delete;
    DomainLock& operator=(const DomainLock&) = delete;
    bool held() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

void setAside(const std::string& file) {
    std::string aside = file + ".unreadable-" + std::to_string(std::time(nullptr));
    // A second file set aside within the same second gets "-1", the next "-2", up to "-999", so
    // that rename does not replace an earlier one.
    for (int n = 1; ::access(aside.c_str(), F_OK) == 0 && n < 1000; ++n)
        aside = file + ".unreadable-" + std::to_string(std::time(nullptr)) + "-" + std::to_string(n);
    if (::rename(file.c_str(), aside.c_str()) == 0)
        tvx::logf(tvx::LogLevel::Warn, "preferences: %s does not parse; set aside as %s", file.c_str(),
                  aside.c_str());
}

}  // namespace

std::string domainFilePath(std::string_view domain) {
    if (domain.empty() || domain == "." || domain == ".." || domain.find('/') != std::string_view::npos ||
        domain.find('\0') != std::string_view::npos || domain.size() > 200)
        return {};
    return configFolder() + "/" + std::string(domain) + ".plist";
}

tb::Plist readDomain(std::string_view domain) {
    const std::string file = domainFilePath(domain);
    if (file.empty()) return tb::Plist::dict();
    auto value = tb::readPlistFile(file, nullptr, kDomainFileCap);
    if (!value || !value->isDict()) return tb::Plist::dict();
    return std::move(*value);
}

std::optional<tb::Plist> copyDomainValue(std::string_view domain, std::string_view key) {
    tb::Plist top = readDomain(domain);
    const tb::Plist* v = top.find(key);
    if (!v) return std::nullopt;
    // Copied because v points into top, which ends with this call.
    return *v;
}

bool updateDomainValue(std::string_view domain, std::string_view key,
                       const std::function<void(std::optional<tb::Plist>&)>& change) {
    const std::string file = domainFilePath(domain);
    if (file.empty() || key.empty()) return false;
    if (!makeFolderChain(configFolder())) return false;
    // The lock has a file of its own because each write renames a new file over the list, and a
    // lock on the replaced one would no longer exclude later openers.
    DomainLock lock(file + ".lock");
    if (!lock.held()) return false;

    tb::PlistError err = tb::PlistError::None;
    auto current = tb::readPlistFile(file, &err, kDomainFileCap);
    tb::Plist top = tb::Plist::dict();
    // A missing file (NotFound) matches no branch here: top stays an empty dictionary and the
    // write below creates the file.
    if (current && current->isDict()) {
        top = std::move(*current);
    } else if (err == tb::PlistError::TooLarge || err == tb::PlistError::TooDeep) {
        // A file beyond what we read is no broken file: it stays as it is, and nothing is written.
        tvx::logf(tvx::LogLevel::Warn, "preferences: %s is beyond what is read here; not changed",
                  file.c_str());
        return false;
    } else if (current || (err != tb::PlistError::NotFound && err != tb::PlistError::IOError)) {
        setAside(file);  // another format or not a dictionary: keep it, start afresh
    } else if (err == tb::PlistError::IOError) {
        return false;  // unreadable for now (permissions, a folder in its place): change nothing
    }

    auto& dict = top.asDict();
    std::optional<tb::Plist> value;
    if (auto it = dict.find(std::string(key)); it != dict.end()) value = it->second;
    // Runs with the lock held: a callback that updates the same domain would wait forever on its
    // own caller.
    change(value);
    if (value)
        dict.insert_or_assign(std::string(key), std::move(*value));
    else
        dict.erase(std::string(key));
    return tvx::prefs::writeFileAtomically(file, tb::writePlistXml(top));
}

}  // namespace appsettings
