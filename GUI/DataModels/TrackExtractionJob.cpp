#include "GUI/DataModels/TrackExtractionJob.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "engine/burn/queries/TrackExtraction.h"
#include "platform/audio/WaveAiffHeaders.h"

namespace tvx::gui {

namespace {

// Writes what it can; answers the bytes that reached the file.
std::size_t writeSome(int fd, const std::uint8_t* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += std::size_t(n);
    }
    return done;
}

// The header at the file's start; the file position stays where it is.
bool writeHeader(int fd, std::uint64_t dataBytes) {
    std::uint8_t header[audio::kWaveHeaderSize];
    audio::createWaveHeader(header, std::uint32_t(dataBytes));
    return ::pwrite(fd, header, sizeof header, 0) == ssize_t(sizeof header);
}

}  // namespace

TrackSource driveTrackSource() {
    return {
        GDT_ExtractTrack_Start,
        [](std::uint32_t handle, std::uint32_t count, void* buffer, std::uint32_t length,
           std::uint32_t* read) { return GDT_ExtractTrack_Continue(handle, count, buffer, length, read); },
        [](std::uint32_t handle, bool release) { GDT_ExtractTrack_End(handle, release); }};
}

std::string proposedTrackFileName(std::uint16_t track, bool audio) {
    char name[32];
    std::snprintf(name, sizeof name, audio ? "Track%02u.wav" : "Track%02u", unsigned(track));
    return name;
}

ExtractionResult runTrackExtraction(const TrackSource& source, DC_DeviceRef drive, std::uint16_t track,
                                    bool audio, const std::string& path, ExtractionProgress& progress) {
    progress.blocksRead.store(0, std::memory_order_release);
    progress.blockCount.store(0, std::memory_order_release);
    ExtractionResult result;

    // The file first: one that cannot be made is reported before the drive is reserved.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return {ExtractionOutcome::cannotWrite};
    const off_t dataStart = audio ? off_t(audio::kWaveHeaderSize) : 0;
    // Room for the header (counting nothing yet); the blocks follow it.
    if (audio && (!writeHeader(fd, 0) || ::lseek(fd, dataStart, SEEK_SET) != dataStart)) {
        ::close(fd);
        return {ExtractionOutcome::cannotWrite};
    }

    std::uint16_t blockSize = 0;
    std::uint32_t blockCount = 0;
    const std::uint32_t handle = source.start(drive, track, &blockSize, &blockCount);
    if (handle) progress.blockCount.store(blockCount, std::memory_order_release);
    if (!handle || blockSize == 0 || blockCount == 0) {
        result.outcome = ExtractionOutcome::notReadable;
    } else {
        std::vector<std::uint8_t> buffer(std::size_t(blockSize) * kExtractionBlocksPerRead);
        while (!progress.cancel.load(std::memory_order_acquire)) {
            std::uint32_t read = 0;
            const std::int16_t status = source.next(handle, kExtractionBlocksPerRead, buffer.data(),
                                                    std::uint32_t(buffer.size()), &read);
            if (status != 0) {
                result.outcome = ExtractionOutcome::readError;
                result.status = status;
                break;
            }
            if (read == 0) break;
            read = std::min(read, kExtractionBlocksPerRead);
            const std::size_t want = std::size_t(read) * blockSize;
            const std::size_t wrote = writeSome(fd, buffer.data(), want);
            const std::uint32_t whole = std::uint32_t(wrote / blockSize);
            result.blocksWritten += whole;
            progress.blocksRead.store(result.blocksWritten, std::memory_order_release);
            if (wrote != want) {
                // A full disk or a file-size limit: keep only whole blocks.
                [[maybe_unused]] const int cut =
                    ::ftruncate(fd, dataStart + off_t(result.blocksWritten) * blockSize);
                result.outcome = ExtractionOutcome::cannotWrite;
                break;
            }
        }
        if (result.outcome == ExtractionOutcome::finished &&
            progress.cancel.load(std::memory_order_acquire) && result.blocksWritten < blockCount)
            result.outcome = ExtractionOutcome::cancelled;
    }
    if (handle) source.end(handle, true);

    bool fileOk = !audio || writeHeader(fd, std::uint64_t(result.blocksWritten) * blockSize);
    fileOk = ::close(fd) == 0 && fileOk;
    if (!fileOk &&
        (result.outcome == ExtractionOutcome::finished || result.outcome == ExtractionOutcome::cancelled))
        result.outcome = ExtractionOutcome::cannotWrite;
    return result;
}

}  // namespace tvx::gui
