// What a data-disc format code does to the option controls of a layout window.
#pragma once

#include <cstdint>

namespace tvx::gui {

inline constexpr std::uint32_t kFormatHFS = 1;
inline constexpr std::uint32_t kFormatHFSPlus = 2;
inline constexpr std::uint32_t kFormatISO9660 = 0x100;
inline constexpr std::uint32_t kFormatJoliet = 0x200;
// The codes the format pop-up offers, in its order: the engine builds an image for each.
inline constexpr std::uint32_t kOfferedFormats[] = {2, 1, 0x100, 0x200, 0x101, 0x102, 0x201, 0x202};

struct FormatRules {
    bool xaEnabled;      // the CD-ROM XA switch can be used
    bool xaForcedOff;    // the switch and its flag are turned off
    bool optionsButton;  // the data options button is enabled
    bool closeDrawer;    // the options drawer is closed
};

// `xaFixed`: the layout decides the XA mark itself (a CD Extra's data session), not the user.
constexpr FormatRules formatRules(std::uint32_t format, bool xaFixed) {
    if (format == kFormatHFS || format == kFormatHFSPlus) return {true, false, false, true};
    const std::uint32_t hybridPart = format & 0xFF;
    const std::uint32_t isoPart = format & 0xFF00;
    if ((isoPart == 0x100 || isoPart == 0x200 || isoPart == 0x300) && (hybridPart == 1 || hybridPart == 2))
        return {false, true, true, false};
    return {!xaFixed, false, true, false};
}

}  // namespace tvx::gui
