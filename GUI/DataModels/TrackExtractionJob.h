// The body of a track extraction, free of widgets: reads one track of a drive 32 blocks at a time
// through a track source and writes it to a file, an audio track as a WAVE file (a 44-byte header,
// then the blocks as read), a data track as the bare blocks.
//
// The file is made before the drive is touched, so a file that cannot be made is reported without
// reading. It is written under a temporary name beside the chosen one and takes that name only when
// the track was read whole: a read error keeps what was read as "name.partial.wav" ("name.partial"
// for a data track), its WAVE header counting exactly the blocks in it; a cancel or a failed write
// (a full disk) leaves nothing, and a file that had the name stays as it was.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "engine/device/DeviceConnection.h"

namespace tvx::gui {

// Where a track's blocks come from: the engine's track extraction in the application, a test's
// own reader elsewhere. Handles are numbers, 0 for none.
struct TrackSource {
    // Opens the track; 0 when it cannot be opened.
    std::function<std::uint32_t(DC_DeviceRef, std::uint16_t track, std::uint16_t* blockSize,
                                std::uint32_t* blockCount)>
        start;
    // Reads up to `count` blocks into `buffer` (`length` bytes); the status of the read, the blocks
    // read in *read.
    std::function<std::int16_t(std::uint32_t handle, std::uint32_t count, void* buffer, std::uint32_t length,
                               std::uint32_t* read)>
        next;
    // Ends the reading and, with `release`, the drive's reservation.
    std::function<void(std::uint32_t handle, bool release)> end;
    // Before the end: the blocks at the end of the track that could not be read and came back as
    // silence, and why the last read failed (both optional).
    std::function<std::uint32_t(std::uint32_t handle)> unreadBlocks;
    std::function<std::string(std::uint32_t handle)> failure;
};

// The tracks of the drives (GDT_ExtractTrack_), each opened with the drive reserved for this program
// until its end.
TrackSource driveTrackSource();

// Published by the worker for the progress timer; the cancel flag is set by the main thread and
// read before each read.
struct ExtractionProgress {
    std::atomic<std::uint32_t> blocksRead{0};
    std::atomic<std::uint32_t> blockCount{0};
    std::atomic<bool> cancel{false};
};

enum class ExtractionOutcome {
    finished,     // the whole track is in the file
    cancelled,    // the user stopped it; no file was made
    notReadable,  // the track did not open: nothing was read
    readError,    // a read failed (status): the blocks before it are kept as a partial file
    cannotWrite,  // the file could not be made or written (before any read when it could not be made)
};

struct ExtractionResult {
    ExtractionOutcome outcome = ExtractionOutcome::finished;
    std::int16_t status = 0;          // the failing read's status for readError
    std::uint32_t blocksWritten = 0;  // whole blocks in the file
    std::uint16_t track = 0;
    std::uint32_t blockCount = 0;    // the track's blocks
    std::uint32_t unreadBlocks = 0;  // blocks at the end of the track written as silence
    std::string failure;             // readError: why the read failed, in words a user can act on
    std::string keptAs;              // readError: the partial file's path ("" when none was kept)
};

inline constexpr std::uint32_t kExtractionBlocksPerRead = 32;

ExtractionResult runTrackExtraction(const TrackSource& source, DC_DeviceRef drive, std::uint16_t track,
                                    bool audio, const std::string& path, ExtractionProgress& progress);

// The file name proposed for a track: "Track03.wav" for audio, "Track12" for data.
std::string proposedTrackFileName(std::uint16_t track, bool audio);

// The name a partial extraction is kept under: "name.partial.wav" for "name.wav" (any case),
// "name.partial" for any other; the folder is the file's.
std::string partialTrackFileName(const std::string& path);

}  // namespace tvx::gui
