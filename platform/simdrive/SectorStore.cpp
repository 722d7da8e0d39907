/*
 * Keeps a simulated disc's sectors as an ordered map of runs, keyed by first address, each naming
 * a form, a block count and where the bytes lie: nowhere for zeros, in the store's own sparse
 * file, or in an image file. A write first puts its bytes in fresh room of the own file, then
 * enters the run in the map, cutting away what it covers. A read finds the run at an address and
 * follows adjoining runs of the same form; the cursor hands out single sectors from such batches.
 * Copies share the files but not the map.
 */
#include "platform/simdrive/SectorStore.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>

#include "platform/files/TempFiles.h"

namespace tvx::simdrive {

// File offsets in the store are block counts times this size, and read buffers are sized by
// kMaxHostBlockSize, which must stay at least the largest value here.
std::uint32_t hostBlockSize(SectorForm form) {
    switch (form) {
        case SectorForm::Audio:
            return 2352;
        case SectorForm::Mode1:
            return 2048;
        case SectorForm::Mode1Raw:
            return 2352;
        case SectorForm::Mode2:
            return 2336;
        case SectorForm::Mode2Form1:
            return 2048;
        case SectorForm::Mode2Form2:
            return 2324;
        case SectorForm::Mode2Mixed:
            return 2332;
        case SectorForm::LeadInText:
            return 96;
        case SectorForm::DVD:
            return 2048;
    }
    return 2048;
}

namespace {

// Blocks a cursor fetches at most in one read.
constexpr std::uint32_t kMaxBatch = 256;

// ORs 32 bytes at a time and stops at the first group with a set bit; memcpy lets `p` have any
// alignment. A 2352-byte block is 73 groups, with its last 16 bytes left to the tail loop.
bool allZero(const std::uint8_t* p, std::size_t n) {
    std::uint64_t acc = 0;
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        std::uint64_t w[4];
        std::memcpy(w, p + i, sizeof w);
        acc |= w[0] | w[1] | w[2] | w[3];
        if (acc) return false;
    }
    for (; i < n; ++i) acc |= p[i];
    return acc == 0;
}

// Repeats short and interrupted writes. The offset is passed explicitly because copies of a store
// share the descriptor, and with it one file position.
bool writeFully(int fd, const std::uint8_t* p, std::size_t n, std::uint64_t offset) {
    while (n) {
        const ssize_t w = ::pwrite(fd, p, n, static_cast<off_t>(offset));
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (w == 0) {
            // A write of 0 bytes sets no errno, yet callers are promised one on failure; without
            // this exit the loop would never end.
            errno = ENOSPC;
            return false;
        }
        p += w;
        n -= std::size_t(w);
        offset += std::uint64_t(w);
    }
    return true;
}

// Bytes past the end of a file read as zeros: the medium's own file ends at its last written
// byte, and an image file's last block may be short.
bool readFully(int fd, std::uint8_t* p, std::size_t n, std::uint64_t offset) {
    while (n) {
        const ssize_t r = ::pread(fd, p, n, static_cast<off_t>(offset));
        if (r < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (r == 0) {
            std::memset(p, 0, n);
            return true;
        }
        p += r;
        n -= std::size_t(r);
        offset += std::uint64_t(r);
    }
    return true;
}

// The same, skipping a hole at the start: reading a hole would fill the page cache with zeros,
// and a mostly empty disc is mostly holes. (Only the next data is looked for: finding the end of
// data walks every cached page of it.)
bool readSparse(int fd, std::uint8_t* p, std::size_t n, std::uint64_t offset) {
    // This moves the shared file position, which is harmless only as long as reads and writes here
    // use pread and pwrite.
    const off_t data = ::lseek(fd, static_cast<off_t>(offset), SEEK_DATA);
    // ENXIO means no data from `offset` to the end of the file, so the whole range is zeros. Any
    // other error means holes cannot be looked up, and a plain read gives the same bytes.
    if (data < 0 && errno != ENXIO) return readFully(fd, p, n, offset);
    // With offset 4096, n 8192 and the next data at 10240, 6144 bytes are zeroed and 2048 read.
    // Data beyond the range gives skip == n, and nothing is read.
    const std::size_t skip =
        data < 0 ? n : std::size_t(std::min<std::uint64_t>(std::uint64_t(data) - offset, n));
    std::memset(p, 0, skip);
    return skip == n || readFully(fd, p + skip, n - skip, offset + skip);
}

// Relative values are passed over, as they would depend on the working directory. An empty result
// sends the caller to the temporary folder.
std::string cacheRoot() {
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    if (xdg && *xdg == '/') return std::string(xdg);
    const char* home = std::getenv("HOME");
    if (home && *home == '/') return std::string(home) + "/.cache";
    return {};
}

// Makes each missing folder of `path` for the user alone and opens the last one as ours.
int openFolderChain(const std::string& path) {
    // Makes the parents only, since the last part has no slash after it. Results are ignored: most
    // often the folder exists already, and a real failure shows when the path is opened.
    for (std::size_t i = path.find('/', 1); i != std::string::npos; i = path.find('/', i + 1))
        ::mkdir(path.substr(0, i).c_str(), 0700);
    return files::openPrivateFolder(path, true);
}

// An unnamed file in the media folder: it has no name to collide with or to leave behind.
// Where the folder cannot be had, an anonymous memory file keeps the drive working.
int createOwnFile() {
    const std::string folder = simulatedMediaFolder();
    const int dirfd = folder.empty() ? -1 : openFolderChain(folder);
    if (dirfd >= 0) {
        int fd = ::openat(dirfd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
            // No unnamed files on this file system: a private name, taken away at once.
            std::mt19937_64 rng(std::random_device{}());
            for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
                const std::string name = "tvxt" + std::to_string(rng() % 1000000000000ull) + ".medium";
                // O_EXCL refuses a name that is already there, a symbolic link included, so the
                // file is sure to be new. Only such a clash is worth another draw; other errors
                // end the attempts.
                fd = ::openat(dirfd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
                if (fd >= 0)
                    ::unlinkat(dirfd, name.c_str(), 0);
                else if (errno != EEXIST)
                    break;
            }
        }
        ::close(dirfd);
        if (fd >= 0) return fd;
    }
    return ::memfd_create("tvx-simulated-medium", MFD_CLOEXEC);
}

}  // namespace

std::string simulatedMediaFolder() {
    std::string root = cacheRoot();
    if (root.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        // The user id in the name keeps users apart in a temporary folder they may share.
        root = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/torvane-x-" + std::to_string(::geteuid());
        return root + "/simulated-media";
    }
    return root + "/torvane-x/simulated-media";
}

// --- image files --------------------------------------------------------------------------------

std::shared_ptr<const ImageFile> ImageFile::open(const std::string& path, std::string* error) {
    // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer; the S_ISREG test then
    // turns it away.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (error) *error = (fd < 0 ? "cannot open " : "not a regular file: ") + path;
        if (fd >= 0) ::close(fd);
        return nullptr;
    }
    return std::shared_ptr<const ImageFile>(new ImageFile(fd, std::uint64_t(st.st_size)));
}

// Runs when the last store or caller sharing the file lets go, so runs that point into it stay
// readable until then.
ImageFile::~ImageFile() {
    ::close(fd_);
}

// --- the store ----------------------------------------------------------------------------------

struct SectorStore::OwnFile {
    // Takes over the descriptor. Closing it with the last store that shares it frees the space, as
    // the file has no name left.
    explicit OwnFile(int f) : fd(f) {}
    ~OwnFile() { ::close(fd); }
    int fd;
    // New bytes always go to fresh room at the end, shared out among the copies that write.
    std::atomic<std::uint64_t> end{0};
};

// The defaults suffice: a copy gets its own map and shares own_, which raises the use count that
// release() checks. Stores copied before any own file exists each make their own later.
SectorStore::SectorStore() = default;
SectorStore::~SectorStore() = default;
SectorStore::SectorStore(const SectorStore&) = default;
SectorStore& SectorStore::operator=(const SectorStore&) = default;
SectorStore::SectorStore(SectorStore&&) noexcept = default;
SectorStore& SectorStore::operator=(SectorStore&&) noexcept = default;

// The file is made on the first write that has non-zero bytes, so a disc of zeros or image data
// needs none.
bool SectorStore::ownFile() {
    if (own_) return true;
    const int fd = createOwnFile();
    if (fd < 0) return false;
    own_ = std::make_shared<OwnFile>(fd);
    return true;
}

// Files are told apart by pointer, so one path opened twice gets two entries. The first image is
// source 2, the next 3; entries stay until clear(), because runs hold these numbers.
std::uint16_t SectorStore::imageSource(std::shared_ptr<const ImageFile> file) {
    for (std::size_t i = 0; i < images_.size(); ++i)
        if (images_[i] == file) return std::uint16_t(kOwnFile + 1 + i);
    images_.push_back(std::move(file));
    return std::uint16_t(kOwnFile + images_.size());
}

// Not to be called with kZeros, which has no file and would index outside images_; readRun deals
// with zeros first.
int SectorStore::fdOf(std::uint16_t source) const {
    if (source == kOwnFile) return own_ ? own_->fd : -1;
    return images_[source - kOwnFile - 1]->fd();
}

void SectorStore::release(const Extent& e) {
    // Room only this store refers to goes back to the file system; a copy may still read shared room.
    if (e.source != kOwnFile || !own_ || own_.use_count() != 1) return;
    ::fallocate(own_->fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(e.offset),
                static_cast<off_t>(std::uint64_t(e.count) * hostBlockSize(e.form)));
}

// Makes `at` a run boundary. A run of 10 audio blocks at 100 split at 104 becomes 4 blocks at 100
// and 6 at 104, the latter 4 x 2352 = 9408 bytes further into the file. An address in a gap or
// already at a run's start changes nothing.
void SectorStore::split(std::int32_t at) {
    auto it = runs_.upper_bound(at);
    if (it == runs_.begin()) return;
    --it;
    const std::int32_t start = it->first;
    Extent& r = it->second;
    if (at <= start || at >= start + static_cast<std::int32_t>(r.count)) return;
    const std::uint32_t head = static_cast<std::uint32_t>(at - start);
    Extent tail = r;
    tail.count = r.count - head;
    if (tail.source != kZeros) tail.offset += std::uint64_t(head) * hostBlockSize(r.form);
    r.count = head;
    runs_.emplace(at, tail);
}

void SectorStore::erase(std::int32_t from, std::int32_t to) {
    if (to <= from) return;
    // Both cuts come before the lookups, so the range holds whole runs and release() frees no byte
    // of a sector that stays. Erasing 103 to 106 from a run of 100-109 leaves 100-102 and 106-109.
    split(from);
    split(to);
    const auto first = runs_.lower_bound(from);
    const auto last = runs_.lower_bound(to);
    for (auto it = first; it != last; ++it) release(it->second);
    runs_.erase(first, last);
}

void SectorStore::place(std::int32_t lba, Extent e) {
    if (e.count == 0) return;
    erase(lba, lba + static_cast<std::int32_t>(e.count));
    // Joining needs addresses, form and source to continue, and the bytes too unless both are
    // zeros. Sequential writes thus grow one run instead of adding one per call.
    auto follows = [](std::int32_t at, const Extent& a, std::int32_t next, const Extent& b) {
        return at + static_cast<std::int32_t>(a.count) == next && a.form == b.form && a.source == b.source &&
               (a.source == kZeros || a.offset + std::uint64_t(a.count) * hostBlockSize(a.form) == b.offset);
    };
    // The range is empty after the erase, so this is the first run beyond it and the one before it
    // is the left neighbour. Both sides are tried, since the new run may close a gap between two.
    auto it = runs_.lower_bound(lba);
    if (it != runs_.end() && follows(lba, e, it->first, it->second)) {
        e.count += it->second.count;
        it = runs_.erase(it);
    }
    if (it != runs_.begin()) {
        auto prev = std::prev(it);
        if (follows(prev->first, prev->second, lba, e)) {
            prev->second.count += e.count;
            return;
        }
    }
    runs_.emplace_hint(it, lba, e);
}

// The map changes only after the bytes are stored, so a failure leaves the sectors as they were
// before the call.
bool SectorStore::write(std::int32_t lba, SectorForm form, const std::uint8_t* data, std::uint32_t count) {
    if (count == 0) return true;
    const std::size_t bs = hostBlockSize(form);
    auto zero = [&](std::uint32_t k) { return allZero(data + std::size_t(k) * bs, bs); };
    std::uint32_t i = 0;
    while (i < count && zero(i)) ++i;
    if (i == count) {
        writeZeros(lba, form, count);
        return true;
    }
    if (!ownFile()) return false;
    // Room is taken for the whole call, zero blocks included, so block k always lies at offset + k
    // * bs. The atomic step gives copies that write at the same time separate ranges.
    const std::uint64_t offset = own_->end.fetch_add(std::uint64_t(count) * bs);
    // The room is fresh, so zero blocks are left as holes of the sparse file.
    while (i < count) {
        std::uint32_t j = i + 1;
        while (j < count && !zero(j)) ++j;
        // For blocks data, zero, data, data this writes block 0, then blocks 2 and 3 together,
        // leaving a hole for block 1.
        if (!writeFully(own_->fd, data + i * bs, (j - i) * bs, offset + std::uint64_t(i) * bs)) return false;
        i = j;
        while (i < count && zero(i)) ++i;
    }
    place(lba, Extent{form, count, kOwnFile, offset});
    return true;
}

void SectorStore::writeZeros(std::int32_t lba, SectorForm form, std::uint32_t count) {
    place(lba, Extent{form, count, kZeros, 0});
}

void SectorStore::writeFromFile(std::int32_t lba, SectorForm form, std::shared_ptr<const ImageFile> file,
                                std::uint64_t offset, std::uint32_t count) {
    // Without a file the sectors keep what they had.
    if (!file) return;
    place(lba, Extent{form, count, imageSource(std::move(file)), offset});
}

// The last run starting at or before `lba` is the only one that can hold it. Reading stops at a
// gap or a change of form, as `out` is laid out in blocks of one size: with audio runs at 0 (16
// blocks) and 16 (8 blocks), asking for 32 from 10 gives 6 + 8 = 14.
SectorStore::Run SectorStore::readRun(std::int32_t lba, std::uint32_t count, std::uint8_t* out) const {
    Run result;
    auto it = runs_.upper_bound(lba);
    if (it == runs_.begin() || count == 0) return result;
    --it;
    if (lba >= it->first + static_cast<std::int32_t>(it->second.count)) return result;
    result.form = it->second.form;
    const std::size_t bs = hostBlockSize(result.form);
    std::int32_t at = lba;
    // Runs that follow one another with the same form are read as one.
    while (result.count < count && it != runs_.end() && it->first <= at && it->second.form == result.form) {
        const Extent& e = it->second;
        // Non-zero for the first run only; later ones begin exactly at `at`.
        const std::uint32_t skip = static_cast<std::uint32_t>(at - it->first);
        const std::uint32_t n = std::min(count - result.count, e.count - skip);
        std::uint8_t* dst = out + std::size_t(result.count) * bs;
        if (e.source == kZeros) {
            std::memset(dst, 0, std::size_t(n) * bs);
        } else if (!readSparse(fdOf(e.source), dst, std::size_t(n) * bs,
                               e.offset + std::uint64_t(skip) * bs)) {
            result.failed = true;
            return result;
        }
        result.count += n;
        at += static_cast<std::int32_t>(n);
        ++it;
    }
    return result;
}

std::optional<SectorStore::Sector> SectorStore::read(std::int32_t lba) const {
    std::uint8_t buf[kMaxHostBlockSize];
    const Run r = readRun(lba, 1, buf);
    if (r.count == 0 || r.failed) return std::nullopt;
    return Sector{r.form, std::vector<std::uint8_t>(buf, buf + hostBlockSize(r.form))};
}

bool SectorStore::written(std::int32_t lba) const {
    auto it = runs_.upper_bound(lba);
    if (it == runs_.begin()) return false;
    --it;
    return lba < it->first + static_cast<std::int32_t>(it->second.count);
}

// Runs are released while the map still lists them. The own file stays open and its end keeps
// growing, so later writes still get fresh room; images_ can go because no run numbers it any
// more.
void SectorStore::clear() {
    for (const auto& kv : runs_) release(kv.second);
    runs_.clear();
    images_.clear();
}

// st_blocks counts units of 512 bytes whatever the file system's block size. Copies share the
// file, so this covers the data of all of them.
std::uint64_t SectorStore::bytesOnDisk() const {
    struct stat st {};
    if (!own_ || ::fstat(own_->fd, &st) != 0) return 0;
    return std::uint64_t(st.st_blocks) * 512;
}

// --- cursor -------------------------------------------------------------------------------------

const std::uint8_t* SectorCursor::at(std::int32_t lba, SectorForm* form, std::uint32_t ahead) {
    failed_ = false;
    // A held batch is not compared with the store again: after a write or erase, use a new cursor.
    // Another cursor on the same buffer would overwrite the batch too.
    if (!(count_ && lba >= first_ && lba < first_ + static_cast<std::int32_t>(count_))) {
        // 0 still fetches the sector asked for. The form is known only after the read, so room is
        // made for the largest block, at most 256 x 2352 = 602112 bytes.
        ahead = std::clamp<std::uint32_t>(ahead, 1, kMaxBatch);
        if (buffer_.size() < std::size_t(ahead) * kMaxHostBlockSize)
            buffer_.resize(std::size_t(ahead) * kMaxHostBlockSize);
        const SectorStore::Run r = store_.readRun(lba, ahead, buffer_.data());
        first_ = lba;
        // A failed read leaves no batch, so the next call tries again. failed() tells this null
        // from that of an unwritten sector, and `*form` is left alone in both cases.
        count_ = r.failed ? 0 : r.count;
        form_ = r.form;
        failed_ = r.failed;
        if (count_ == 0) return nullptr;
    }
    *form = form_;
    return buffer_.data() + std::size_t(lba - first_) * hostBlockSize(form_);
}

}  // namespace tvx::simdrive
