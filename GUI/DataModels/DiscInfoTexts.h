// The texts of the disc information panel, free of widgets: the disc type row with its block size
// and CD-Text availability, the disc status, block counts as time code and size, and the cells of
// the track table. Texts named by string-table keys go through the caller's lookup.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "engine/burn/answers/DiscAnswers.h"

// Minutes, seconds and frames of a block count (75 frames a second); minutes are not limited.
void AppendMinutesSecondsFrames(std::uint32_t* minutes, std::uint32_t* seconds, std::uint32_t* frames,
                                std::uint32_t blocks);

namespace tvx::gui {

using TextLookup = std::function<std::string(const char* key)>;

// "MM:SS:FF" of a block count ("510:01:29" for 2,295,104 blocks).
std::string minutesSecondsFramesText(std::uint32_t blocks);

// The size of `blocks` blocks of `blockSize` bytes (64-bit product), with a blank before the unit:
// "764.8 MB", "4.5 GB", "2 K", "0 Bytes".
std::string framesToString(std::uint64_t blocks, std::uint32_t blockSize);

// "MM:SS:FF (size)": the used and free fields.
std::string blocksWithSizeText(std::uint32_t blocks, std::uint32_t blockSize);

struct DiscTypeRow {
    const char* key;          // GUIMsgs key of the disc type
    std::uint32_t blockSize;  // bytes per block of the size texts
    bool cdText;              // the disc may carry CD-Text
};
// The row of the disc-type table for a described disc; a blank disc reads "Blank Disc" with
// 2048-byte blocks whatever its medium.
DiscTypeRow discTypeRow(const GDT_DiscInfo& info);

// The size of `blocks` blocks of a described disc, counted in its own block size (2352 bytes for
// audio): the one size every window shows for it.
std::string discSpaceText(const GDT_DiscInfo& info, std::uint32_t blocks);

// "Blank Disc", "Closed Disc", "Appendable Disc"; "" for another state.
const char* discStatusKey(std::uint8_t state);

// The cell of the track table in `column` ("Session", "Track", "Mode", "StartAdd", "Length") of
// `row`; "" for an empty cell, a row out of range or another column.
std::string trackCellText(const GDT_DiscInfo& info, int row, std::string_view column, bool detailed,
                          const TextLookup& text);

}  // namespace tvx::gui
