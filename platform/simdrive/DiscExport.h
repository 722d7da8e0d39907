// Exports of a disc written in a simulated drive, for outside tools: each data track as an ISO
// image (2048-byte user data), each audio track as raw PCM, a BIN/CUE pair of the whole disc, the
// CD-Text packs as a .cdt file and a manifest of what the drive received.
#pragma once

#include <string>

#include "platform/simdrive/SimMedium.h"
#include "platform/simdrive/SimMmcDrive.h"

namespace tvx::simdrive {

// Writes into the existing folder `dir`: trackNN.iso / trackNN.pcm, disc.iso (every data block at
// LBA x 2048, zeros elsewhere), disc.bin and disc.cue, packs.cdt (when the disc has CD-Text) and
// manifest.json. False with a message on failure.
bool exportDisc(const SimMedium& medium, const WriteRecord& record, const std::string& dir,
                std::string* error);

// Exports at each ejection of `drive`'s disc into a new numbered subfolder of `folder` ("1", "2",
// ...), written under a temporary name and renamed into place when complete.
void exportOnEject(SimMmcDrive& drive, const std::string& folder);

}  // namespace tvx::simdrive
