// Access to one source item: resolves a path or a file reference, keeps its catalog information
// and reads either fork sequentially. Single-threaded: one object is used by one thread at a time.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "engine/content/ContentStatus.h"
#include "platform/files/Files.h"

class FS_FileWrapper {
  public:
    // With a path: resolves it at once (SetFullPathName). With link, a symbolic link at the end of
    // the path is taken as itself. Without a path the object stays not valid.
    FS_FileWrapper(const char* path, bool link);
    // From a reference; info, when given, is taken as the item's catalog information.
    FS_FileWrapper(const tvx::files::FileRef* ref, const tvx::files::CatalogInfo* info);
    virtual ~FS_FileWrapper();
    FS_FileWrapper(const FS_FileWrapper&) = delete;
    FS_FileWrapper& operator=(const FS_FileWrapper&) = delete;

    // 0, or kFS_ErrFileAccess when the path cannot be resolved (also for a path that is not absolute).
    virtual tvx::Status SetFullPathName(const char* path);
    // As SetFullPathName(path) with the link flag `link`, for an item met while walking a folder:
    // `folder` is the walked folder's followed reference, `entry` the item's entry in its listing,
    // and `path` names the item (any path to it, kept as given). Fewer system calls; same result.
    tvx::Status SetupInFolder(const tvx::files::FileRef& folder, const tvx::files::FolderEntry& entry,
                              const char* path, bool link);
    // As SetFullPathName(path) without the link flag, from what an ItemChecker found for the path
    // (its status, and on success the reference and catalog information).
    tvx::Status SetupChecked(const char* path, tvx::PlatformStatus status, const tvx::files::FileRef& ref,
                             const tvx::files::CatalogInfo& info);
    // 0, kErrBadArgument for a null reference, kFS_ErrFileAccess when the item cannot be read.
    virtual tvx::Status SetupByFSRef(const tvx::files::FileRef* ref, const tvx::files::CatalogInfo* info);

    virtual bool isExisted() const;   // valid and on a volume
    virtual bool isShortcut() const;  // valid and an alias file, a link taken as itself or a mounted volume
    virtual bool isFolder() const;    // valid, not a shortcut, a directory
    virtual bool isVisible() const;   // 1 = invisible in the Finder (or nothing could be read)
    virtual std::uint64_t dataSize() const;
    // Local calendar dates (tm_sec..tm_wday, Sunday 0; other members untouched). 0 when not valid
    // (record untouched), kErrBadArgument for a null record.
    virtual tvx::Status creationDate(std::tm* out) const;
    virtual tvx::Status modificationDate(std::tm* out) const;

    // Reads from the open fork at its position; answers the bytes read (fewer at the end). Tell
    // the end from a failure with ReadFailed().
    virtual std::uint32_t Read(void* buf, std::uint32_t count);
    // origin 0 start, 1 current (also any other value), 2 end. Answers the new position; 0 when
    // not valid or nothing is open.
    virtual std::int64_t Seek(std::int64_t offset, std::uint8_t origin);
    // Opens the data fork (dataFork) or the resource fork, closing an open one first. 0 or kFS_ErrFileAccess.
    // The permission is accepted for form's sake: forks are only read.
    virtual tvx::Status Open(std::int8_t permission, bool dataFork);
    virtual tvx::Status Close();

    virtual std::uint32_t creatorType() const;
    virtual std::uint32_t fileType() const;
    virtual std::uint64_t rsrcSize() const;
    // Copies the catalog information (0, kErrBadArgument for a null buffer; untouched when not valid).
    virtual tvx::Status GetFSCatalogInfo(tvx::files::CatalogInfo* out) const;
    virtual std::uint16_t FinderFlags() const;
    virtual bool IsValid() const { return valid_; }

    // True when the last Read stopped on a read error rather than at the end of the fork.
    bool ReadFailed() const { return readFailed_; }
    bool IsForkOpen() const { return fork_.isOpen(); }
    const tvx::files::FileRef& GetFSRef() const { return ref_; }
    const std::string& Path() const { return path_; }
    bool IsLink() const { return link_; }

  private:
    std::string path_;
    tvx::files::FileRef ref_;
    tvx::files::CatalogInfo info_;
    tvx::files::ForkStream fork_;
    bool valid_ = false;
    bool shortcut_ = false;
    bool link_ = false;
    bool readFailed_ = false;
};
