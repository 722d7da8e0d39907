// The file-system builder of a data disc's format: what a burn's plan builds its data track with,
// and what the image tools ask for instead of decoding format codes themselves.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/filesystems/DPM_Base.h"
#include "engine/filesystems/DataFormat.h"
#include "engine/filesystems/ISO9660Identifiers.h"

class FS_Tree;

struct DataFormatBuildOptions {
    std::uint32_t sessionStart = 0;  // the block the session starts at
    bool appleExtension = false;     // ISO 9660 directory records carry the Apple extension
    bool cdXA = false;               // the CD-ROM XA mark
    bool isoVersions = true;         // ";1" after ISO 9660 file names
    ISO9660Identifiers identifiers;  // of the ISO 9660 part
};

// The builder of `format` for `tree` (borrowed): HFS, HFS Plus, ISO 9660, Joliet or a hybrid of an
// ISO 9660 part and an HFS part; null for a code no builder takes.
std::unique_ptr<DPM_Base> makeDataFormatBuilder(DataFormat format, FS_Tree* tree,
                                                const DataFormatBuildOptions& o);
