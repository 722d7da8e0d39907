// What a data-disc format code does to the option controls of a layout window.
#pragma once

#include <cstdint>

#include "engine/filesystems/DataFormat.h"

namespace tvx::gui {

inline constexpr std::uint32_t kFormatHFSPlus = DataFormat::kHFSPlus;

// The title key of an offered format in the pop-up (kOfferedDataFormats gives their order).
constexpr const char* formatTitleKey(DataFormat format) {
    switch (format.code()) {
        case DataFormat::kHFSPlus:
            return "Format HFS Plus";
        case DataFormat::kHFS:
            return "Format HFS";
        case DataFormat::kISO9660:
            return "Format ISO 9660";
        case DataFormat::kJoliet:
            return "Format Joliet";
        case DataFormat::kISO9660 | DataFormat::kHFS:
            return "Format ISO 9660 HFS";
        case DataFormat::kISO9660 | DataFormat::kHFSPlus:
            return "Format ISO 9660 HFS Plus";
        case DataFormat::kJoliet | DataFormat::kHFS:
            return "Format Joliet HFS";
        case DataFormat::kJoliet | DataFormat::kHFSPlus:
            return "Format Joliet HFS Plus";
        default:
            return nullptr;
    }
}
static_assert(
    [] {
        for (DataFormat f : kOfferedDataFormats)
            if (formatTitleKey(f) == nullptr) return false;
        return true;
    }(),
    "every offered format has its title");

struct FormatRules {
    bool xaEnabled;      // the CD-ROM XA switch can be used
    bool xaForcedOff;    // the switch and its flag are turned off
    bool optionsButton;  // the data options button is enabled
    bool closeDrawer;    // the options drawer is closed
};

// `xaFixed`: the layout decides the XA mark itself (a CD Extra's data session), not the user.
constexpr FormatRules formatRules(std::uint32_t code, bool xaFixed) {
    const DataFormat format(code);
    if (format.isHFSOnly()) return {true, false, false, true};
    // A hybrid's ISO 9660 half is never XA.
    if (format.isHybrid()) return {false, true, true, false};
    return {!xaFixed, false, true, false};
}

}  // namespace tvx::gui
