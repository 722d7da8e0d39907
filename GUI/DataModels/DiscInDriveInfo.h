// The cached state of the disc in a drive, kept in every drive-list entry. All zero in a new entry;
// a rebuild of the drive list copies it for drives that stay connected.
#pragma once

#include <cstdint>

// The classification of a drive's disc (0: no disc or no information).
using DiscTypeEnum = std::uint32_t;

struct DiscInDriveInfo {
    std::uint8_t trayStatus = 0;    // 1: the last examination got no disc information
    DiscTypeEnum discTypeEnum = 0;  // the classification
    std::uint32_t discType = 0;     // disc type byte of READ DISC INFORMATION (0x00, 0x10, 0x20, 0xFF)
    std::uint32_t freeBlocks = 0;
    std::uint32_t usedBlocks = 0;
    std::uint8_t discStatus = 0;  // 0 blank, 1 complete, 2 appendable
    std::uint8_t rewritable = 0;  // 1: an erasable disc

    bool operator==(const DiscInDriveInfo&) const = default;
};
