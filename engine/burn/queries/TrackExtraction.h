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
