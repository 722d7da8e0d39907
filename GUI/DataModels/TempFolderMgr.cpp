/*
 * Builds a list of volumes once at construction and answers everything else from it: a volume
 * number leads to an entry, the entry's root to a folder path, and the path to a private folder in
 * which files are made. Free space is asked afresh on each call, while the selected flags live
 * only in the list. The cache volume is special, because its folder lies under the cache root and
 * a single file is recognised as ours only there. The static free-bytes question uses none of this
 * state.
 */
#include "GUI/DataModels/TempFolderMgr.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <random>

#include "platform/files/Files.h"
#include "platform/files/TempFiles.h"

namespace {

constexpr int kNamesPerVolume = 10;

std::string defaultCacheRoot() {
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    if (xdg && *xdg == '/') return std::string(xdg) + "/torvane-x";
    const char* home = std::getenv("HOME");
    if (home && *home == '/') return std::string(home) + "/.cache/torvane-x";
    return {};
}

// The cache folder's parents are made for the user alone.
bool makeCacheRoot(const std::string& root) {
    if (root.empty()) return false;
    std::string path;
    std::size_t i = 1;
    // Makes one prefix after another: "/home/u/.cache" tries "/home", "/home/u", then the whole
    // path. Starting the search at 1 skips the leading slash, and a level that already exists is
    // no failure.
    while (i <= root.size()) {
        const std::size_t j = root.find('/', i);
        path = root.substr(0, j == std::string::npos ? root.size() : j);
        if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
        if (j == std::string::npos) break;
        i = j + 1;
    }
    // EEXIST also comes back for a file or a link, so the last level is checked itself: lstat does
    // not follow a link, and the folder must belong to this user.
    struct stat st {};
    return ::lstat(root.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

}  // namespace

TempFolderMgr::TempFolderMgr(std::string folderName) : TempFolderMgr(std::move(folderName), Options{}) {}

TempFolderMgr::TempFolderMgr(std::string folderName, Options options)
    : m_tempFolderName(std::move(folderName)), options_(std::move(options)) {
    if (options_.cacheRoot.empty()) options_.cacheRoot = defaultCacheRoot();
    const tvx::files::VolumeSource real = tvx::files::defaultVolumeSource();
    // Each question is filled in separately, so a caller may replace one and keep the real answers
    // for the rest.
    if (!options_.source.mounts) options_.source.mounts = real.mounts;
    if (!options_.source.space) options_.source.space = real.space;
    if (!options_.source.device) options_.source.device = real.device;
    if (!options_.source.writableRoot) options_.source.writableRoot = real.writableRoot;
    // If the root cannot be used, cacheFolder_ stays empty; refresh then passes an empty root and
    // isOurTempFile answers false.
    if (makeCacheRoot(options_.cacheRoot)) cacheFolder_ = options_.cacheRoot + "/" + m_tempFolderName;
    // A random starting number makes a clash with names already in a folder unlikely;
    // getTempFilePathBySize steps past those that do occur.
    nextName_ = std::random_device{}();
    // The list must be filled first: both the unselected names and the removal of leftover folders
    // work through its entries.
    refresh();
    if (!options_.unselectedNames.empty()) updateVolumesWithUnselectedArray(options_.unselectedNames);
    removeAllTempFolders();
}

TempFolderMgr::~TempFolderMgr() {
    removeAllTempFolders();
}

void TempFolderMgr::refresh() {
    // Every entry starts selected again, so earlier choices are lost unless the caller applies
    // them once more.
    m_volumeDict.clear();
    const std::string cacheRoot = cacheFolder_.empty() ? std::string() : options_.cacheRoot;
    for (tvx::files::Volume& v : tvx::files::discoverVolumes(cacheRoot, options_.source))
        m_volumeDict.push_back({std::move(v), true});
}

const TempFolderMgr::Entry* TempFolderMgr::find(std::uint32_t vid) const {
    // Volume number 0 stands for no volume and matches no entry.
    if (vid == 0) return nullptr;
    for (const Entry& e : m_volumeDict)
        if (e.volume.number == vid) return &e;
    return nullptr;
}

TempFolderMgr::Entry* TempFolderMgr::find(std::uint32_t vid) {
    // Casting const away is sound here because this overload runs only on a manager that is not
    // const.
    return const_cast<Entry*>(static_cast<const TempFolderMgr*>(this)->find(vid));
}

void TempFolderMgr::updateVolumesWithUnselectedArray(const std::vector<std::string>& names) {
    // Names need not be unique: every volume bearing a listed name is unselected. Names that match
    // nothing are ignored, and no flag is ever turned on here.
    for (Entry& e : m_volumeDict)
        for (const std::string& n : names)
            if (e.volume.name == n) e.selected = false;
}

std::optional<std::string> TempFolderMgr::generateTempFolderPath(std::uint32_t vid) const {
    const Entry* e = find(vid);
    if (!e) return std::nullopt;
    if (e->volume.root == options_.cacheRoot && !cacheFolder_.empty()) return cacheFolder_;
    // Folders on shared volumes carry the user's number: every user has one of their own.
    const std::string& root = e->volume.root;
    // With root "/mnt/disk", folder name "Temp" and user 1000 this gives "/mnt/disk/Temp-1000"; a
    // root of "/" gets no second slash.
    return root + (root.back() == '/' ? "" : "/") + m_tempFolderName + "-" + std::to_string(::geteuid());
}

void TempFolderMgr::removeAllTempFolders() {
    // Unselected volumes are included, since a folder may have been made there before the choice
    // changed.
    for (const Entry& e : m_volumeDict)
        if (auto path = generateTempFolderPath(e.volume.number)) tvx::files::removePrivateFolder(*path);
}

std::uint64_t TempFolderMgr::freeSpaceInBytes(std::uint32_t vid) const {
    const Entry* e = find(vid);
    tvx::files::VolumeSpace space;
    // An unknown number and a failed question both give 0, which getTempFilePathBySize treats as a
    // volume without room.
    return e && options_.source.space(e->volume.root, &space) ? space.freeBytes : 0;
}

std::uint64_t TempFolderMgr::totalSpaceInBytes(std::uint32_t vid) const {
    const Entry* e = find(vid);
    tvx::files::VolumeSpace space;
    return e && options_.source.space(e->volume.root, &space) ? space.totalBytes : 0;
}

std::optional<std::string> TempFolderMgr::volumeName(std::uint32_t vid) const {
    const Entry* e = find(vid);
    if (!e) return std::nullopt;
    return e->volume.name;
}

std::vector<std::uint32_t> TempFolderMgr::availableVolumes() const {
    std::vector<std::uint32_t> out;
    for (const Entry& e : m_volumeDict) out.push_back(e.volume.number);
    return out;
}

std::vector<std::string> TempFolderMgr::unselectedVolumesByName() const {
    std::vector<std::string> out;
    for (const Entry& e : m_volumeDict)
        if (!e.selected) out.push_back(e.volume.name);
    return out;
}

void TempFolderMgr::markVolumeWithVID(std::uint32_t vid, bool select) {
    if (Entry* e = find(vid)) e->selected = select;
}

void TempFolderMgr::markAllVolumes(bool select) {
    for (Entry& e : m_volumeDict) e.selected = select;
}

bool TempFolderMgr::isVolumeSelected(std::uint32_t vid) const {
    const Entry* e = find(vid);
    return e && e->selected;
}

std::optional<std::string> TempFolderMgr::getTempFolderPathByVID(std::uint32_t vid) {
    const auto path = generateTempFolderPath(vid);
    if (!path) return std::nullopt;
    // Opening creates the folder when needed and checks it; the descriptor serves only that
    // purpose, as the caller gets the path.
    const int fd = tvx::files::openPrivateFolder(*path, true);
    if (fd < 0) return std::nullopt;  // a link, a file, or another user's folder: not ours to use
    ::close(fd);
    return path;
}

std::optional<std::string> TempFolderMgr::getTempFilePathBySize(std::uint64_t size,
                                                                const std::string& extension) {
    // Without this test the sum below could wrap round to a small number and let a full volume
    // pass.
    if (size > UINT64_MAX - kSpareBytes) return std::nullopt;
    const std::uint64_t needed = size + kSpareBytes;
    for (const Entry& e : m_volumeDict) {
        if (!e.selected || freeSpaceInBytes(e.volume.number) < needed) continue;
        const auto folder = generateTempFolderPath(e.volume.number);
        const int dirfd = folder ? tvx::files::openPrivateFolder(*folder, true) : -1;
        if (dirfd < 0) continue;  // this volume's folder cannot be ours: the next one may be
        std::optional<std::string> made;
        // Only a name already taken leads to another try, up to ten per volume. Any other error
        // gives up this volume, and the outer loop goes on to the next.
        for (int n = 0; n < kNamesPerVolume && !made; ++n) {
            const std::string name = "tvxt" + std::to_string(nextName_++) + extension;
            const int rc = tvx::files::createPrivateFile(dirfd, name, kFileLength);
            if (rc == EEXIST) continue;
            if (rc != 0) break;
            made = *folder + "/" + name;
        }
        ::close(dirfd);
        if (made) return made;
    }
    return std::nullopt;
}

std::uint64_t TempFolderMgr::freeBytesAtPath(const std::string& path, const FreeBytesQuestion& ask) {
    const FreeBytesQuestion& question = ask ? ask : FreeBytesQuestion(tvx::files::volumeFreeBytes);
    if (path.empty()) return 0;
    std::uint64_t bytes = 0;
    const tvx::PlatformStatus s = question(path, &bytes);
    if (s == tvx::kPlatformOK) return bytes;
    if (s != tvx::files::kFilesNotFound) return 0;  // it is there but cannot be asked
    // Only a path that does not exist gets here: "/a/b/new.iso" asks for "/a/b" and "/new.iso" for
    // "/". A bare name has no folder to ask about and gives 0.
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return 0;
    const std::string parent = slash == 0 ? "/" : path.substr(0, slash);
    bytes = 0;
    return question(parent, &bytes) == tvx::kPlatformOK ? bytes : 0;
}

bool TempFolderMgr::isOurTempFile(const std::string& path) const {
    if (cacheFolder_.empty()) return false;
    // The folder is examined on each call, and its device and inode numbers are passed on, so the
    // file is matched against the folder that is there now and not merely against its name.
    struct stat st {};
    if (::lstat(cacheFolder_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    return tvx::files::isTempFileIn(path, st.st_dev, st.st_ino);
}
