// Ready-made discs for tests of the engine: the media a user meets, built from image bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/simdrive/DriveDescription.h"
#include "platform/simdrive/SimMedium.h"

namespace tvx::simdrive::fixtures {

// A closed (finalized) CD-R with one Mode 1 data track holding `iso` (2048-byte blocks).
SimMedium closedDataCD(const std::vector<std::uint8_t>& iso);
// A CD-R with two closed data sessions that accepts a third.
SimMedium openTwoSessionDataCD(const std::vector<std::uint8_t>& first,
                               const std::vector<std::uint8_t>& second);
// A pressed audio CD: one track per entry of `trackBlocks` (silence), with CD-Text when `text` is
// not empty (disc first, then one entry per track).
SimMedium pressedAudioCD(const std::vector<std::uint32_t>& trackBlocks,
                         const std::vector<CdTextEntry>& text = {});
// A pressed mixed-mode CD: the data track, then audio tracks.
SimMedium mixedModeCD(const std::vector<std::uint8_t>& iso, const std::vector<std::uint32_t>& audioBlocks);
// A written, closed CD-RW with one data track.
SimMedium writtenCDRW(const std::vector<std::uint8_t>& iso);

}  // namespace tvx::simdrive::fixtures
