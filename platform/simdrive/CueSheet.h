// The cue sheet of session-at-once recording (MMC, SEND CUE SHEET): a pure reading of the bytes a
// host sends into the regions the drive will record, or the rule the sheet breaks. The drive's own
// state (write type, open sessions) is checked by the drive before the sheet is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/device/Mmc.h"
#include "platform/simdrive/SimMedium.h"

namespace tvx::simdrive {

// What a cue sheet data form (bits 5-0 of its fourth byte) records and who sends the blocks.
struct CueForm {
    bool known = false;
    bool host = false;  // false: the drive generates the blocks
    SectorForm form = SectorForm::Audio;
    bool audio = false;
};
CueForm cueForm(std::uint8_t dataForm);

// A stretch of the session between two cue sheet entries.
struct CueRegion {
    std::int32_t start = 0, end = 0;
    std::uint8_t tno = 0, index = 0, ctlAdr = 0, dataForm = 0;
    bool host = false;
    SectorForm form = SectorForm::Audio;
    std::uint32_t blockSize() const { return host ? hostBlockSize(form) : 0; }
};

// The disc around the session the sheet describes.
struct CueSheetContext {
    int firstTrack = 1;                // the number the session's first track must take
    std::int32_t nextWritable = 0;     // the next writable address; the first pregap ends there or later
    bool firstSession = true;          // CD-Text goes only into the first lead-in
    std::int32_t atipLeadInStart = 0;  // where a CD-Text lead-in begins
    std::int32_t lastLeadOutStart = 0;
};

struct CueSheetLayout {
    std::vector<CueRegion> regions;  // in disc order, empty regions left out
    std::int32_t leadOut = 0;
    std::uint8_t leadOutForm = 0;
    std::int32_t firstHostBlock = 0;                 // where the host's first WRITE goes
    std::string mcn;                                 // ADR 2 entries: the media catalog number (13 digits)
    std::vector<std::pair<int, std::string>> isrcs;  // ADR 3 entries: track and its ISRC (12 characters)
};

// The rule a refused sheet breaks, each with the sense a drive answers for it.
enum class CueRule {
    NotWholeEntries,           // length 0 or not a multiple of 8 bytes
    BadMsf,                    // seconds past 59 or frames past 74
    NoLeadInOrLeadOut,         // fewer than three positioned entries, or not track 0 first and AA last
    BadLeadInForm,             // a lead-in the host would send, or with copy bits
    TextNotInFirstSession,     // a CD-Text lead-in on a disc that has sessions
    LeadInNotAtSessionStart,   // the lead-in entry is not two seconds before the next writable address
    UnknownDataForm,           // a data form drives do not know, or copy bits set
    ControlDisagreesWithForm,  // a data CTL with an audio form or the other way round
    BadLeadOut,                // lead-out not last, not index 1, sent by the host, or before any index 1
    IndexOutOfOrder,           // index points of a track do not follow each other by one
    TrackOutOfOrder,           // tracks not by one, past 99, starting past index 1, or leaving one unstarted
    PositionNotIncreasing,
    FirstTrackNotAtSessionStart,
    FirstPregapTooShort,  // the first track's index 1 lies before the next writable address
    PastLastLeadOut,      // the lead-out lies past the disc's last possible lead-out
    BadCatalogOrIsrc,  // a catalog number or ISRC entry not in its pair, or with characters it may not hold
};

struct CueRejection {
    CueRule rule;
    mmc::SenseCode sense;
};

// The rule's name as the tests and logs show it ("first pregap too short").
const char* cueRuleName(CueRule rule);

using CueSheetResult = std::variant<CueSheetLayout, CueRejection>;

// Reads a cue sheet of `length` bytes. Catalog number (ADR 2) and ISRC (ADR 3) entries carry no
// position: each comes as a pair of entries, kept in the layout.
CueSheetResult parseCueSheet(const std::uint8_t* sheet, std::size_t length, const CueSheetContext& context);

}  // namespace tvx::simdrive
