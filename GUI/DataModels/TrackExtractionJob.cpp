/*
 * Copies a track from a source of blocks into a pending file and decides at the end what becomes
 * of that file. Control runs from making the file, through opening the track and a loop of read
 * and append, to ending the source, and only then to the header, flush, close and final name. The
 * outcome set along the way steers the last part: a finished file is committed, one cut short by a
 * read error is kept under its partial name, and anything else is discarded. Worker and window
 * share only the atomics in the progress object.
 */
#include "GUI/DataModels/TrackExtractionJob.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <vector>

#include "engine/burn/queries/TrackExtraction.h"
#include "platform/audio/WaveAiffHeaders.h"
#include "platform/files/FileIO.h"
#include "platform/files/PendingFile.h"

namespace tvx::gui {

TrackSource driveTrackSource() {
    TrackSource s;
    s.start = GDT_ExtractTrack_Start;
    s.next = [](std::uint32_t handle, std::uint32_t count, void* buffer, std::uint32_t length,
                std::uint32_t* read) {
        return GDT_ExtractTrack_Continue(handle, count, buffer, length, read);
    };
    s.end = [](std::uint32_t handle, bool release) { GDT_ExtractTrack_End(handle, release); };
    s.unreadBlocks = GDT_ExtractTrack_UnreadBlocks;
    s.failure = GDT_ExtractTrack_Failure;
    return s;
}

std::string proposedTrackFileName(std::uint16_t track, bool audio) {
    char name[32];
    std::snprintf(name, sizeof name, audio ? "Track%02u.wav" : "Track%02u", unsigned(track));
    return name;
}

std::string partialTrackFileName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = path.rfind('.');
    // A dot in a folder's name or at the start of the file name begins no extension: "/a.b/x"
    // becomes "/a.b/x.partial" and "/a/.wav" becomes "/a/.wav.partial".
    if (dot != std::string::npos && dot > nameAt) {
        std::string ext = path.substr(dot);
        for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
        if (ext == ".wav") return path.substr(0, dot) + ".partial" + path.substr(dot);
    }
    return path + ".partial";
}

ExtractionResult runTrackExtraction(const TrackSource& source, DC_DeviceRef drive, std::uint16_t track,
                                    bool audio, const std::string& path, ExtractionProgress& progress) {
    progress.blocksRead.store(0, std::memory_order_release);
    progress.blockCount.store(0, std::memory_order_release);
    ExtractionResult result;
    result.track = track;

    // The file first: one that cannot be made is reported before the drive is reserved. It takes
    // its name only once it holds the whole track.
    files::PendingFile pending;
    files::FileIO file;
    // Set ahead of time so that both early returns below report it; it is reset once the file is
    // ready.
    result.outcome = ExtractionOutcome::cannotWrite;
    if (pending.create(path, &file) != kPlatformOK) return result;
    std::uint8_t header[audio::kWaveHeaderSize] = {};
    // Room for the header (counting nothing yet); the blocks follow it.
    if (audio && file.append(header, sizeof header) != kPlatformOK) return result;
    result.outcome = ExtractionOutcome::finished;

    std::uint16_t blockSize = 0;
    std::uint32_t blockCount = 0;
    const std::uint32_t handle = source.start(drive, track, &blockSize, &blockCount);
    if (handle) progress.blockCount.store(blockCount, std::memory_order_release);
    result.blockCount = blockCount;
    // A handle may be valid while the size or count is 0; such a track counts as not readable, yet
    // its handle is still ended below.
    if (!handle || blockSize == 0 || blockCount == 0) {
        result.outcome = ExtractionOutcome::notReadable;
    } else {
        std::vector<std::uint8_t> buffer(std::size_t(blockSize) * kExtractionBlocksPerRead);
        while (!progress.cancel.load(std::memory_order_acquire)) {
            std::uint32_t read = 0;
            const std::int16_t status = source.next(handle, kExtractionBlocksPerRead, buffer.data(),
                                                    std::uint32_t(buffer.size()), &read);
            // Keeps the append inside the buffer, which holds exactly this many blocks, whatever
            // count the source reports.
            read = std::min(read, kExtractionBlocksPerRead);
            // Blocks delivered with a failure are the track's too, before the one that failed.
            std::uint64_t wrote = 0;
            const bool written = read == 0 || file.append(buffer.data(), std::uint64_t(read) * blockSize,
                                                          &wrote) == kPlatformOK;
            // Division drops a block written only in part: 5000 bytes at 2352 per block count as
            // 2.
            result.blocksWritten += std::uint32_t(wrote / blockSize);
            progress.blocksRead.store(result.blocksWritten, std::memory_order_release);
            // A failed write is tested before the read status, so it wins when both go wrong in
            // the same round.
            if (!written) {
                result.outcome = ExtractionOutcome::cannotWrite;
                break;
            }
            if (status != 0) {
                result.outcome = ExtractionOutcome::readError;
                result.status = status;
                if (source.failure) result.failure = source.failure(handle);
                break;
            }
            // A successful read that delivers nothing ends the loop.
            if (read == 0) break;
        }
        // A cancel that arrives after the last block was written changes nothing, and the file is
        // kept as finished.
        if (result.outcome == ExtractionOutcome::finished &&
            progress.cancel.load(std::memory_order_acquire) && result.blocksWritten < blockCount)
            result.outcome = ExtractionOutcome::cancelled;
        // Asked before the handle is ended, as is the failure text above.
        if (source.unreadBlocks) result.unreadBlocks = source.unreadBlocks(handle);
    }
    // Reached on every path once a handle exists, so the drive's reservation is released before
    // the file is completed.
    if (handle) source.end(handle, true);

    const bool keep =
        result.outcome == ExtractionOutcome::finished || result.outcome == ExtractionOutcome::readError;
    if (!keep) {
        pending.discard();
        return result;
    }
    // The header counts exactly the whole blocks in the file; a partial write's bytes beyond them
    // are not counted.
    const std::uint64_t bytes = std::uint64_t(result.blocksWritten) * blockSize;
    bool ok = true;
    if (audio) {
        // The header goes over the placeholder at offset 0, now that the length is known: 10
        // blocks of 2352 bytes give 23520.
        audio::createWaveHeader(header, std::uint32_t(bytes));
        ok = file.writeAt(header, sizeof header, 0) == kPlatformOK;
    }
    if (ok && pending.pending()) ok = file.flush() == kPlatformOK;
    // Close stands on the left of && so that it runs even after an earlier step failed.
    ok = file.close() == kPlatformOK && ok;
    if (!ok) {
        pending.discard();
        result.outcome = ExtractionOutcome::cannotWrite;
        return result;
    }
    if (result.outcome == ExtractionOutcome::readError) {
        // Never a file under the chosen name that looks whole and is not.
        const std::string kept = partialTrackFileName(path);
        // For a path without a slash, rfind gives npos and adding 1 wraps to 0, so the whole name
        // is taken.
        const std::string keptName = kept.substr(kept.rfind('/') + 1);
        // If the partial file cannot be kept, keptAs stays empty and the outcome remains the read
        // error.
        if (pending.pending() && pending.keepAs(keptName) == kPlatformOK) result.keptAs = kept;
        return result;
    }
    // The chosen name is taken only here, after the file was closed without error; a failure turns
    // the result into cannotWrite.
    if (pending.commit() != kPlatformOK) result.outcome = ExtractionOutcome::cannotWrite;
    return result;
}

}  // namespace tvx::gui
