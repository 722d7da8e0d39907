// The sectors written to a simulated disc. They live in files, never in memory: the medium's own
// file (sparse and unnamed, in a private cache folder, gone with the last copy of the medium) and,
// for discs built from image files, those files themselves. Memory holds only the map of runs, so
// a full DVD costs a few kilobytes of it whatever it holds.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tvx::simdrive {

// How a sector's bytes reached the disc; decides what a read can give back.
enum class SectorForm : std::uint8_t {
    Audio,       // 2352 bytes of CD-DA
    Mode1,       // 2048 user bytes (sync, header and EDC/ECC made by the drive)
    Mode1Raw,    // 2352 raw bytes
    Mode2,       // 2336 bytes: Mode 2 formless, or XA with its 8-byte subheader first
    Mode2Form1,  // 2048 user bytes of an XA Form 1 sector
    Mode2Form2,  // 2324 user bytes of an XA Form 2 sector
    Mode2Mixed,  // 2332 bytes as sent for a Mode 2 mixed-form track
    LeadInText,  // 96 bytes of lead-in R-W sub-channel
    DVD,         // 2048 bytes
};

// Bytes per block the host sends for a form.
std::uint32_t hostBlockSize(SectorForm form);
inline constexpr std::uint32_t kMaxHostBlockSize = 2352;

// An image file opened for a disc built from it; shared by every copy of that disc.
class ImageFile {
  public:
    // Opens a regular file for reading; null with a message in `error` when it cannot be.
    static std::shared_ptr<const ImageFile> open(const std::string& path, std::string* error);
    ~ImageFile();
    ImageFile(const ImageFile&) = delete;
    ImageFile& operator=(const ImageFile&) = delete;
    std::uint64_t size() const { return size_; }
    int fd() const { return fd_; }

  private:
    ImageFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
    int fd_;
    std::uint64_t size_;
};

// The folder that holds the media's own files: $XDG_CACHE_HOME/torvane-x/simulated-media (else
// under ~/.cache, else under $TMPDIR or /tmp), made for the user alone.
std::string simulatedMediaFolder();

class SectorStore {
  public:
    // Copies share the files. Stored bytes are never changed in place (a rewrite goes to new room),
    // so a copy keeps the sectors it was made with whatever its original writes later.
    SectorStore();
    ~SectorStore();
    SectorStore(const SectorStore&);
    SectorStore& operator=(const SectorStore&);
    SectorStore(SectorStore&&) noexcept;
    SectorStore& operator=(SectorStore&&) noexcept;

    // Records `count` host blocks of `form` from `lba` on. All-zero blocks take no room on disk.
    // False (errno set) when the medium's file cannot take them; the sectors then stay unwritten.
    bool write(std::int32_t lba, SectorForm form, const std::uint8_t* data, std::uint32_t count);
    // Marks sectors as written with zeros (drive-generated gaps, padding).
    void writeZeros(std::int32_t lba, SectorForm form, std::uint32_t count);
    // Sectors whose host blocks lie in `file` from byte `offset` on, back to back; bytes past its
    // end read as zeros. The file is read when the sectors are, never copied.
    void writeFromFile(std::int32_t lba, SectorForm form, std::shared_ptr<const ImageFile> file,
                       std::uint64_t offset, std::uint32_t count);

    // The sector's form and bytes; nullopt when never written (or unreadable).
    struct Sector {
        SectorForm form;
        std::vector<std::uint8_t> bytes;
    };
    std::optional<Sector> read(std::int32_t lba) const;
    // Reads the host blocks of up to `count` sectors from `lba` on that share one form into `out`
    // (room for count x hostBlockSize of that form; kMaxHostBlockSize a block always does).
    struct Run {
        std::uint32_t count = 0;  // 0: `lba` was never written
        SectorForm form = SectorForm::Mode1;
        bool failed = false;  // a file could not be read (errno set)
    };
    Run readRun(std::int32_t lba, std::uint32_t count, std::uint8_t* out) const;
    bool written(std::int32_t lba) const;
    void erase(std::int32_t from, std::int32_t to);  // [from, to)
    void clear();
    std::size_t runCount() const { return runs_.size(); }
    // Disk space the medium's own file takes (its sparse holes do not count).
    std::uint64_t bytesOnDisk() const;

  private:
    struct Extent {
        SectorForm form;
        std::uint32_t count = 0;
        std::uint16_t source = 0;  // kZeros, kOwnFile, or kOwnFile + 1 + index into images_
        std::uint64_t offset = 0;
    };
    struct OwnFile;
    static constexpr std::uint16_t kZeros = 0;
    static constexpr std::uint16_t kOwnFile = 1;
    void split(std::int32_t at);
    void place(std::int32_t lba, Extent e);
    void release(const Extent& e);
    bool ownFile();
    std::uint16_t imageSource(std::shared_ptr<const ImageFile> file);
    int fdOf(std::uint16_t source) const;

    std::map<std::int32_t, Extent> runs_;
    std::shared_ptr<OwnFile> own_;
    std::vector<std::shared_ptr<const ImageFile>> images_;
};

// Reads a store's sectors in address order with few file reads: each call past the batch it holds
// fetches the run ahead (up to `ahead` sectors) at once, into `buffer` (kept by a caller that reads
// often, so the batch room is not made afresh each time).
class SectorCursor {
  public:
    SectorCursor(const SectorStore& store, std::vector<std::uint8_t>& buffer)
        : store_(store), buffer_(buffer) {}
    SectorCursor(const SectorCursor&) = delete;
    SectorCursor& operator=(const SectorCursor&) = delete;
    // The host bytes of `lba` (nullptr when never written) and their form. `ahead`: how many
    // sectors from `lba` on the caller is about to read. Valid until the next call.
    const std::uint8_t* at(std::int32_t lba, SectorForm* form, std::uint32_t ahead = 64);
    bool failed() const { return failed_; }

  private:
    const SectorStore& store_;
    std::vector<std::uint8_t>& buffer_;
    std::int32_t first_ = 0;
    std::uint32_t count_ = 0;
    SectorForm form_ = SectorForm::Mode1;
    bool failed_ = false;
};

}  // namespace tvx::simdrive
