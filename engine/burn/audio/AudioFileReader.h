// The audio file reader: decodes one audio file (WAVE, AIFF, AIFC, MP3) to PCM, handed out in
// blocks (one CD audio sector, 2352 bytes, unless changed), and tells its length in sample frames
// before any decoding.
//
// Two modes:
//  - native (initAudio): the file's own rate, channel count and sample width, for the audio
//    converter, which writes the samples into WAVE and AIFF files;
//  - CD (initAudioForCD): 44.1 kHz stereo 16-bit, resampled when needed, with the frame count in
//    44.1 kHz frames, for the burn and the track list, which count 4 bytes a frame as CD sectors.
//    A file that is not 44.1 kHz stereo 16-bit would otherwise burn as noise or at the wrong speed.
//
// Samples are signed, most significant byte first; the swap flag of GetNextCDDABlock asks for the
// least significant byte first (the order of CD audio sectors). A reader belongs to one thread.
#pragma once

#include <cstdint>

#include "platform/core/Status.h"

namespace tvx {

class MP3Reader;

// Statuses of the reader: kErrNoMemory and the kAudioErr... codes of platform/core/StatusList.inc.

inline constexpr std::uint32_t kCDDABlockSize = 2352;

// A new reader for the file at `path`, never null unless memory runs out: test it with
// isValidAudioFile. Native mode.
MP3Reader* initAudio(const char* path);
// The same in CD mode.
MP3Reader* initAudioForCD(const char* path);
// 1 when the open at creation succeeded, else 0.
int isValidAudioFile(MP3Reader* r);
// Closes and deletes the reader; null is ignored.
void termAudio(MP3Reader* r);

// Opens the file; 0 at once when the reader is already valid (also after CloseMP3, which does not
// reopen). Otherwise the status of the failing step, or 0.
Status OpenMP3(MP3Reader* r);
// Releases the file and the decoder; the reader stays valid but delivers nothing more.
Status CloseMP3(MP3Reader* r);

void SetBlockSize(MP3Reader* r, std::uint32_t bytes);
std::uint32_t GetBlockSize(MP3Reader* r);

// Decodes up to count x block size bytes (whole sample frames) into `buffer`, *outBytes the bytes
// delivered. Requests are filled completely until the audio ends. Status 0, or the decoder's
// error (the end-of-data flag is then set too). With 0 blocks, a null buffer, or no open decoder:
// 0 bytes and status 0.
Status GetNextCDDABlock(MP3Reader* r, int count, void* buffer, long* outBytes, bool swap);
// 1 once all the audio was delivered (or decoding failed), else 0.
int isEndOfFile(MP3Reader* r);
// Length in sample frames: the file's own (native mode) or 44.1 kHz frames (CD mode); 0 when
// the file could not be opened.
std::uint32_t GetMP3FrameCount(MP3Reader* r);
// The layout GetNextCDDABlock delivers; false when the reader is not valid.
bool GetAudioFormat(MP3Reader* r, std::uint32_t* sampleRate, std::uint16_t* channels,
                    std::uint16_t* bitsPerSample);

// Reads `count` raw bytes of the file at `offset`: 0, kAudioErrTruncated when the file ends
// first, kAudioErrNotOpen after CloseMP3.
Status ReadBytes(MP3Reader* r, std::uint32_t offset, std::uint32_t count, void* buffer);

}  // namespace tvx
