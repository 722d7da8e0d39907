// The lead-in CD-Text: 96-byte blocks of the raw CD-Text block, repeated as often as the lead-in
// of the blank disc asks, and the builder of the raw block of a burn.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/burn/cdtext/CDText.h"
#include "engine/filesystems/DPM_Base.h"

struct myBP_Pack;
class FS_List;

class DPM_CDText : public DPM_Base {
  public:
    DPM_CDText(std::uint32_t blocks, const void* raw, std::uint32_t size);

    std::uint32_t PrepareAll(std::uint16_t* blockSize, DPM_ProgressProc progress, void* context) override;
    tvx::Status NextBlocks(void* buffer, std::uint32_t count, std::uint32_t* delivered) override;

  private:
    std::vector<std::uint8_t> raw_;
    std::uint32_t delivered_ = 0;
    std::uint32_t readOffset_ = 0;
};

// Builds the raw CD-Text block of the burn from its disc texts and its track list into the
// record's cdTextData. `leadingTracks` tracks ahead of the list carry "-" (the data track of a
// mixed-mode disc). -1001 without record, list or plan; a failed build leaves no CD-Text.
tvx::Status generateCDTEXTRawData(myBP_Pack* record, std::uint16_t leadingTracks);

// The texts a burn of `list` with the disc texts `disc` would cut to fit its CD-Text block
// (`leadingTracks` as above), so a caller can say so before the burn.
std::vector<CDTextCut> cdTextCutsOfList(const FS_List* list, const AudioCDText& disc,
                                        std::uint16_t leadingTracks);
// The texts such a burn writes with '?' for characters ISO 8859-1 lacks.
std::vector<CDTextChange> cdTextChangesOfList(const FS_List* list, const AudioCDText& disc,
                                              std::uint16_t leadingTracks);
