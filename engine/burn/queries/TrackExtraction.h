// Track extraction: one track of a disc read block by block outside a burn (the disc-information
// panel saves an audio track; the disc-copy window measures a source drive's read speed). A start
// opens a drive-track reader for the track and answers a handle; continues read its blocks; the
// end closes it. An authoring drive is reserved from the start; the end releases it when asked.
//
// Handles are 32-bit numbers (0 none), never the reader's address. Each handle is used by one
// thread at a time; an end may come from another thread: it waits for a running continue, and a
// continue after the end answers -1001.
#pragma once

#include <cstdint>
#include <string>

#include "engine/device/DeviceConnection.h"

using GDT_ExtractHandle = std::uint32_t;

// The handle with the track's block size and block count, or 0: bad arguments, a track that does
// not exist or cannot be read, a read-only drive without a table of contents.
GDT_ExtractHandle GDT_ExtractTrack_Start(DC_DeviceRef device, std::uint16_t track, std::uint16_t* blockSize,
                                         std::uint32_t* blockCount);
// Reads up to `count` blocks into `buffer` (`bufferLength` bytes: never more blocks than fit).
// The reader's status with *blocksRead; -1001 with 0 read for an unknown handle, a count of 0, a
// null buffer or a buffer shorter than one block. A call that reads 0 blocks ends the track.
tvx::Status GDT_ExtractTrack_Continue(GDT_ExtractHandle handle, std::uint32_t count, void* buffer,
                                      std::uint32_t bufferLength, std::uint32_t* blocksRead);
// The blocks at the end of the track read so far that could not be read and came back as zeros
// (0 for an unknown handle).
std::uint32_t GDT_ExtractTrack_UnreadBlocks(GDT_ExtractHandle handle);
// Why the last continue failed, in words a user can act on ("block 4711 of the source disc (track
// 2) could not be read: sense 3/11/05 (...)"); empty when none failed or for an unknown handle.
std::string GDT_ExtractTrack_Failure(GDT_ExtractHandle handle);
// Closes the handle (0 for any handle); with `release`, an authoring drive's reservation is let go.
tvx::Status GDT_ExtractTrack_End(GDT_ExtractHandle handle, bool release);

// The sound of pregaps (INDEX 00 areas that hold anything but silence) on a CD in an authoring
// drive goes with a track's blocks, as a track-at-once copy keeps it, so no sample is in no file:
// the pregap of the audio track behind a track at the end of that track (the next track's own
// extraction begins at its first block), and the pregap of a track with no audio track before it
// in its session (the disc's first track, a track behind a data track) at its own start. The
// blocks a start counts include them.
struct GDT_ExtractPregaps {
    std::uint32_t before = 0;         // blocks of the track's own pregap the extraction begins with
    std::uint16_t nextTrack = 0;      // the track whose pregap it ends with (0: none)
    std::uint32_t after = 0;          // the blocks from the track's end to that track's first block
    std::uint32_t inTrackBefore = 0;  // blocks of its own pregap the track before's extraction ends with
};
GDT_ExtractPregaps GDT_ExtractTrack_Pregaps(GDT_ExtractHandle handle);
// What an extraction of `track` holds besides the track's own blocks, or where its pregap's sound
// went, in a sentence ("the file ends with the 150 blocks up to track 3, whose pregap holds
// sound: ..."); empty when nothing.
std::string GDT_ExtractPregapsText(std::uint16_t track, const GDT_ExtractPregaps& pregaps);
