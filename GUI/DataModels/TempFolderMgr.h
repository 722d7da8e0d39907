// The temporary-folder manager: every temporary file of the application comes from it. It knows
// the volumes that were mounted with free space when it was made, keeps a selected flag for each
// (the preferences' volume table), hands out files on the first selected volume with room for the
// size asked plus 512 KB, and removes its folders, with their contents, when it is made and when
// it goes. Each volume's folder is the user's own; only the primary instance makes a manager.
//
// Main thread only, except freeBytesAtPath and isOurTempFile, which any thread may call.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Status.h"
#include "platform/files/Volumes.h"

class TempFolderMgr {
  public:
    struct Options {
        // The cache volume's folder lies here: $XDG_CACHE_HOME/torvane-x (else ~/.cache/torvane-x).
        std::string cacheRoot;
        tvx::files::VolumeSource source;  // default: the real mounts and statvfs
        // The names of the volumes the user left unselected ("Array of Unselected Drives").
        std::vector<std::string> unselectedNames;
    };

    // Space a volume must have beyond the size asked.
    static constexpr std::uint64_t kSpareBytes = 0x80000;
    // The length every handed-out file starts with.
    static constexpr std::uint64_t kFileLength = 4096;

    explicit TempFolderMgr(std::string folderName);
    TempFolderMgr(std::string folderName, Options options);
    ~TempFolderMgr();
    TempFolderMgr(const TempFolderMgr&) = delete;
    TempFolderMgr& operator=(const TempFolderMgr&) = delete;

    const std::string& folderName() const { return m_tempFolderName; }

    void refresh();
    void updateVolumesWithUnselectedArray(const std::vector<std::string>& names);
    void removeAllTempFolders();
    std::uint64_t freeSpaceInBytes(std::uint32_t vid) const;
    std::uint64_t totalSpaceInBytes(std::uint32_t vid) const;
    std::optional<std::string> volumeName(std::uint32_t vid) const;
    std::vector<std::uint32_t> availableVolumes() const;
    std::vector<std::string> unselectedVolumesByName() const;
    // A new file of kFileLength bytes on the first selected volume with size + kSpareBytes free,
    // named "tvxt<digits>" and `extension` (".iso", say).
    std::optional<std::string> getTempFilePathBySize(std::uint64_t size, const std::string& extension = {});
    std::optional<std::string> getTempFolderPathByVID(std::uint32_t vid);
    void markVolumeWithVID(std::uint32_t vid, bool select);
    void markAllVolumes(bool select);
    bool isVolumeSelected(std::uint32_t vid) const;
    std::optional<std::string> generateTempFolderPath(std::uint32_t vid) const;

    // How a volume's free bytes are asked: the files layer's statvfs unless a test answers.
    using FreeBytesQuestion = std::function<tvx::PlatformStatus(std::string_view path, std::uint64_t* out)>;
    // Free bytes of the volume holding `path`; when the path does not exist (a file to be written),
    // of the volume of its folder (one level); 0 on any other failure.
    static std::uint64_t freeBytesAtPath(const std::string& path, const FreeBytesQuestion& ask = {});
    // The one test for deleting a single temporary file: a name "tvxt<digits>[.ext]", a regular
    // file of ours, directly in the cache volume's temporary folder.
    bool isOurTempFile(const std::string& path) const;

    // The cache volume's temporary folder (where isOurTempFile looks).
    const std::string& cacheFolder() const { return cacheFolder_; }

  private:
    struct Entry {
        tvx::files::Volume volume;
        bool selected = true;
    };
    const Entry* find(std::uint32_t vid) const;
    Entry* find(std::uint32_t vid);

    std::string m_tempFolderName;
    Options options_;
    std::vector<Entry> m_volumeDict;
    std::string cacheFolder_;
    std::uint32_t nextName_ = 0;
};

extern TempFolderMgr* tmpFolderMgr;
