// The data-disc format code: 16 bits whose high byte names the ISO 9660 part (1 ISO 9660, 2 ISO 9660
// with Joliet; 3 is accepted by the hybrid builder but made by no offered format) and whose low byte
// names the HFS part (1 HFS, 2 HFS Plus); both set make a hybrid. Every reader of a code decodes it
// here, and the formats the windows offer are named here once.
#pragma once

#include <cstdint>

class DataFormat {
  public:
    static constexpr std::uint16_t kHFS = 0x001;
    static constexpr std::uint16_t kHFSPlus = 0x002;
    static constexpr std::uint16_t kISO9660 = 0x100;
    static constexpr std::uint16_t kJoliet = 0x200;

    // Parts of a code.
    static constexpr std::uint8_t kISOPartPlain = 1;
    static constexpr std::uint8_t kISOPartJoliet = 2;
    static constexpr std::uint8_t kISOPartReserved = 3;
    static constexpr std::uint8_t kHFSPartHFS = 1;
    static constexpr std::uint8_t kHFSPartHFSPlus = 2;

    constexpr DataFormat() = default;  // HFS Plus, the default format
    // The low 16 bits of `code`, as callers have always passed it.
    constexpr explicit DataFormat(std::uint32_t code) : code_(static_cast<std::uint16_t>(code)) {}

    constexpr std::uint16_t code() const { return code_; }
    constexpr std::uint8_t isoPart() const { return static_cast<std::uint8_t>(code_ >> 8); }
    constexpr std::uint8_t hfsPart() const { return static_cast<std::uint8_t>(code_ & 0xFF); }
    // The image has an ISO 9660 part (any bit of 0x0F00), so CD-ROM XA can apply to it.
    constexpr bool hasISOPart() const { return (code_ & 0x0F00) != 0; }
    constexpr bool isHFSOnly() const { return code_ == kHFS || code_ == kHFSPlus; }
    // Both parts are ones the hybrid builder makes.
    constexpr bool isHybrid() const {
        return isoPart() >= kISOPartPlain && isoPart() <= kISOPartReserved && hfsPart() >= kHFSPartHFS &&
               hfsPart() <= kHFSPartHFSPlus;
    }

    friend constexpr bool operator==(DataFormat, DataFormat) = default;

  private:
    std::uint16_t code_ = kHFSPlus;
};

// The formats the format pop-up offers, in its order; the engine builds an image for each.
inline constexpr DataFormat kOfferedDataFormats[] = {
    DataFormat(DataFormat::kHFSPlus),
    DataFormat(DataFormat::kHFS),
    DataFormat(DataFormat::kISO9660),
    DataFormat(DataFormat::kJoliet),
    DataFormat(DataFormat::kISO9660 | DataFormat::kHFS),
    DataFormat(DataFormat::kISO9660 | DataFormat::kHFSPlus),
    DataFormat(DataFormat::kJoliet | DataFormat::kHFS),
    DataFormat(DataFormat::kJoliet | DataFormat::kHFSPlus),
};
