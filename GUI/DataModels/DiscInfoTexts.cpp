#include "GUI/DataModels/DiscInfoTexts.h"

#include <cstdio>

#include "GUI/DataModels/LayoutTexts.h"
#include "GUI/DataModels/SizeTexts.h"

void AppendMinutesSecondsFrames(std::uint32_t* minutes, std::uint32_t* seconds, std::uint32_t* frames,
                                std::uint32_t blocks) {
    *minutes = blocks / 4500;
    *seconds = (blocks % 4500) / 75;
    *frames = blocks % 75;
}

namespace tvx::gui {

namespace {

// The disc's time code starts two seconds before its first block.
constexpr std::uint32_t kTimeCodeOffset = 150;

}  // namespace

std::string minutesSecondsFramesText(std::uint32_t blocks) {
    std::uint32_t m = 0, s = 0, f = 0;
    AppendMinutesSecondsFrames(&m, &s, &f, blocks);
    char text[32];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", m, s, f);
    return text;
}

std::string framesToString(std::uint64_t blocks, std::uint32_t blockSize) {
    return ::bytesToString(std::uint64_t(blocks) * blockSize, " ");
}

std::string blocksWithSizeText(std::uint32_t blocks, std::uint32_t blockSize) {
    return minutesSecondsFramesText(blocks) + " (" + framesToString(blocks, blockSize) + ")";
}

namespace {

DiscTypeRow mediumRow(const GDT_DiscInfo& info) {
    if (info.isDVD) {
        static const char* const kinds[] = {"Unknown DVD Disc", "DVD-ROM Disc", "DVD-R Disc",
                                            "DVD-RW Disc",      "DVD+R Disc",   "DVD+RW Disc"};
        return {info.dvdKind < std::size(kinds) ? kinds[info.dvdKind] : kinds[0], 2048, false};
    }
    bool audio = false, data = false;
    for (std::uint16_t i = 0; i < info.tracks; ++i) (info.track[i].trackType == 0 ? audio : data) = true;
    const bool audioFirst = info.tracks > 0 && info.track[0].trackType == 0;
    switch (info.discType) {
        case 0x10:
            return {"CDI Disc", 2352, true};
        case 0x00:
        case 0x20:
            if (!audio) return {"Data Disc", 2048, false};
            if (!audioFirst) return {"Mixed Mode Disc", 2352, true};
            return {data ? "CD Extra Disc" : "Audio Disc", 2352, true};
        default:
            return {info.discStatus == 0 ? "Blank Disc" : "Unknown Disc", 2048, false};
    }
}

}  // namespace

DiscTypeRow discTypeRow(const GDT_DiscInfo& info) {
    DiscTypeRow row = mediumRow(info);
    if (info.discStatus == 0) {
        // A blank disc reads blank whatever its medium; the CD-Text button keeps the medium's say.
        row.key = "Blank Disc";
        row.blockSize = 2048;
    }
    return row;
}

std::string discSpaceText(const GDT_DiscInfo& info, std::uint32_t blocks) {
    return framesToString(blocks, discTypeRow(info).blockSize);
}

const char* discStatusKey(std::uint8_t state) {
    switch (state) {
        case 0:
            return "Blank Disc";
        case 1:
            return "Closed Disc";
        case 2:
            return "Appendable Disc";
        default:
            return "";
    }
}

std::string trackCellText(const GDT_DiscInfo& info, int row, std::string_view column, bool detailed,
                          const TextLookup& text) {
    if (row < 0 || row >= info.tracks) return {};
    const GDT_TrackEntry& t = info.track[row];
    // Without block addresses every track's place reads in minutes, seconds and frames.
    const bool simple = !detailed;
    if (column == "Session") {
        if (row == 0 || info.track[row - 1].session != t.session) return std::to_string(t.session);
        return {};
    }
    if (column == "Track") return std::to_string(t.track);
    if (column == "Mode") {
        if (t.trackType == kGDT_TrackTypeAudio) return text("Track Mode CDDA");
        if (t.trackType == kGDT_TrackTypeMode1) return text(detailed ? "Track Mode 1" : "Track Data");
        if (t.trackType >= 9 && t.trackType <= 13) return text(detailed ? "Track Mode 2" : "Track Data");
        if (t.trackType == kGDT_TrackTypeUnknown) return text("Track Unknown");
        return {};
    }
    if (column == "StartAdd")
        return simple ? minutesSecondsFramesText(t.start + kTimeCodeOffset) : std::to_string(t.start);
    if (column == "Length") return simple ? minutesSecondsFramesText(t.length) : std::to_string(t.length);
    return {};
}

}  // namespace tvx::gui
