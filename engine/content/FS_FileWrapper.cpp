/*
 * Holds one file system item as a reference plus a snapshot of its catalog information, and reads
 * one of its forks at a time. Each of the four setup functions closes the open fork and settles
 * valid_ and shortcut_; the information getters then answer from the stored info_ without asking
 * the file system again. Reading needs a successful setup first, then Open, then Read or Seek.
 * Read answers a byte count, so a read error is kept apart in readFailed_.
 */
#include "engine/content/FS_FileWrapper.h"

#include <cstring>

#include "platform/text/Text.h"

using namespace tvx;

FS_FileWrapper::FS_FileWrapper(const char* path, bool link) : link_(link) {
    if (path) SetFullPathName(path);
}

FS_FileWrapper::FS_FileWrapper(const files::FileRef* ref, const files::CatalogInfo* info) {
    // The status is dropped, as a constructor has no result to give; callers ask IsValid()
    // instead.
    SetupByFSRef(ref, info);
}

FS_FileWrapper::~FS_FileWrapper() {
    Close();
}

Status FS_FileWrapper::SetFullPathName(const char* path) {
    valid_ = true;
    shortcut_ = false;
    Close();
    path_ = path ? path : "";
    ref_ = files::FileRef();
    info_ = files::CatalogInfo();

    PlatformStatus st = files::makeRefFromPath(path_, &ref_);
    if (st == kPlatformOK) st = files::getCatalogInfo(ref_, &info_);
    if (st == kPlatformOK) {
        // A mounted volume other than "/" counts as a shortcut, as does an alias file.
        if (info_.isMountPoint) shortcut_ = true;
        if (!info_.isDirectory() && (info_.finderFlags() & files::kFinderIsAlias)) shortcut_ = true;
    }
    // This second pass overwrites st, so with link_ set a failure above does not count yet. An
    // alias file or mounted volume skips the pass, having been resolved already.
    if (!shortcut_ && link_) {
        // Take the item named by the path itself: its folder resolved, then the last component
        // as it stands (a symbolic link there is the link, whether or not its target exists).
        shortcut_ = true;
        const auto slash = path_.rfind('/');
        files::FileRef folder;
        if (slash == std::string::npos) {
            st = files::kFilesNotAbsolute;
        } else {
            // For "/a/link" the folder is "/a" and the name "link". For "/link" the slash is at 0,
            // where substr would give an empty path, so the root is named outright.
            st = files::makeRefFromPath(slash == 0 ? std::string("/") : path_.substr(0, slash), &folder);
            if (st == kPlatformOK)
                st = files::makeRefForLink(folder, std::string_view(path_).substr(slash + 1), &ref_);
            if (st == kPlatformOK) st = files::getCatalogInfo(ref_, &info_);
        }
    }
    if (st != kPlatformOK) {
        valid_ = false;
        return kFS_ErrFileAccess;
    }
    return kNoErr;
}

Status FS_FileWrapper::SetupInFolder(const files::FileRef& folder, const files::FolderEntry& entry,
                                     const char* path, bool link) {
    // Stored before the fallback to SetFullPathName, which reads link_.
    link_ = link;
    files::FileRef ref;
    files::CatalogInfo info;
    // A link, or an item taken as a link, goes the plain way (it resolves the path twice).
    if (link || !path || !files::refAndInfoInFolder(folder, entry, &ref, &info)) return SetFullPathName(path);
    Close();
    valid_ = true;
    path_ = path;
    ref_ = std::move(ref);
    info_ = info;
    // A mounted volume other than "/" counts as a shortcut, as does an alias file.
    shortcut_ = info_.isMountPoint || (!info_.isDirectory() && (info_.finderFlags() & files::kFinderIsAlias));
    return kNoErr;
}

Status FS_FileWrapper::SetupChecked(const char* path, PlatformStatus status, const files::FileRef& ref,
                                    const files::CatalogInfo& info) {
    Close();
    link_ = false;
    path_ = path ? path : "";
    // Cleared before the status decides, so a failed check leaves a null reference and empty
    // information rather than those of the previous item.
    ref_ = files::FileRef();
    info_ = files::CatalogInfo();
    shortcut_ = false;
    valid_ = status == kPlatformOK;
    if (!valid_) return kFS_ErrFileAccess;
    ref_ = ref;
    info_ = info;
    // A mounted volume other than "/" counts as a shortcut, as does an alias file.
    shortcut_ = info_.isMountPoint || (!info_.isDirectory() && (info_.finderFlags() & files::kFinderIsAlias));
    return kNoErr;
}

Status FS_FileWrapper::SetupByFSRef(const files::FileRef* ref, const files::CatalogInfo* info) {
    Close();
    valid_ = false;
    shortcut_ = false;
    if (!ref || ref->isNull()) return kErrBadArgument;
    if (info) {
        info_ = *info;
    } else if (files::getCatalogInfo(*ref, &info_) != kPlatformOK) {
        return kFS_ErrFileAccess;
    }
    // Set once the information is in hand, so a null reference or a failed lookup leaves the
    // wrapper not valid. path_ and link_ are not touched by this function.
    valid_ = true;
    ref_ = *ref;
    if ((!info_.isDirectory() && (info_.finderFlags() & files::kFinderIsAlias)) ||
        info_.fileType() == files::kTypeSymLink)
        shortcut_ = true;
    return kNoErr;
}

bool FS_FileWrapper::isExisted() const {
    // The volume test matters for information handed in by a caller, which SetupByFSRef stores
    // without a lookup.
    return valid_ && info_.volume != 0;
}
bool FS_FileWrapper::isShortcut() const {
    return valid_ && shortcut_;
}
bool FS_FileWrapper::isFolder() const {
    return valid_ && !shortcut_ && info_.isDirectory();
}
bool FS_FileWrapper::isVisible() const {
    if (!valid_) return true;
    return (info_.finderFlags() & files::kFinderIsInvisible) != 0;
}
std::uint64_t FS_FileWrapper::dataSize() const {
    return valid_ ? info_.dataLogicalSize : 0;
}
std::uint64_t FS_FileWrapper::rsrcSize() const {
    return valid_ ? info_.rsrcLogicalSize : 0;
}
std::uint32_t FS_FileWrapper::fileType() const {
    return valid_ ? info_.fileType() : 0;
}
std::uint32_t FS_FileWrapper::creatorType() const {
    return valid_ ? info_.creator() : 0;
}
std::uint16_t FS_FileWrapper::FinderFlags() const {
    return valid_ ? info_.finderFlags() : 0;
}

namespace {
Status toLocalDate(bool valid, std::int64_t unixSeconds, std::tm* out) {
    // Tested before out, so an object that is not valid answers kNoErr even for a null record.
    if (!valid) return kNoErr;
    if (!out) return kErrBadArgument;
    std::tm t{};
    // A time that cannot be converted also gives kNoErr. The conversion goes into a local record,
    // so out is then left as it was.
    if (!text::unixToLocalTm(unixSeconds, &t)) return kNoErr;
    out->tm_year = t.tm_year;
    out->tm_mon = t.tm_mon;
    out->tm_mday = t.tm_mday;
    out->tm_hour = t.tm_hour;
    out->tm_min = t.tm_min;
    out->tm_sec = t.tm_sec;
    out->tm_wday = t.tm_wday;
    return kNoErr;
}
}  // namespace

Status FS_FileWrapper::creationDate(std::tm* out) const {
    return toLocalDate(valid_, info_.createDate, out);
}
Status FS_FileWrapper::modificationDate(std::tm* out) const {
    return toLocalDate(valid_, info_.contentModDate, out);
}

Status FS_FileWrapper::GetFSCatalogInfo(files::CatalogInfo* out) const {
    if (!out) return kErrBadArgument;
    if (valid_) *out = info_;
    return kNoErr;
}

Status FS_FileWrapper::Open(std::int8_t, bool dataFork) {
    // Closed before the checks, so after a failed Open nothing can be read from the earlier fork.
    Close();
    if (!valid_) return kFS_ErrFileAccess;
    if (fork_.open(ref_, dataFork ? files::Fork::Data : files::Fork::Resource) != kPlatformOK)
        return kFS_ErrFileAccess;
    return kNoErr;
}

Status FS_FileWrapper::Close() {
    fork_.close();
    // Closing also forgets a read error, so ReadFailed() has to be asked before Close.
    readFailed_ = false;
    return kNoErr;
}

std::uint32_t FS_FileWrapper::Read(void* buf, std::uint32_t count) {
    readFailed_ = false;
    if (!valid_ || !fork_.isOpen()) return 0;
    std::size_t got = 0;
    if (fork_.read(buf, count, &got) != kPlatformOK) readFailed_ = true;
    // The count is passed on even after an error, so a short count alone does not mean the end of
    // the fork.
    return static_cast<std::uint32_t>(got);
}

std::int64_t FS_FileWrapper::Seek(std::int64_t offset, std::uint8_t origin) {
    if (!valid_ || !fork_.isOpen()) return 0;
    files::SeekOrigin o = files::SeekOrigin::Current;
    if (origin == 0) o = files::SeekOrigin::Start;
    if (origin == 2) o = files::SeekOrigin::End;
    std::int64_t pos = 0;
    // A refused seek answers the position the stream reports rather than an error.
    if (fork_.seek(offset, o, &pos) != kPlatformOK) return fork_.position();
    return pos;
}
