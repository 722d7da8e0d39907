/*
 * Checks a cue sheet as SEND CUE SHEET delivers it and lays it out as regions of blocks.
 * parseCueSheet first collects the position entries, the catalog number and the ISRCs, then checks
 * the entries against the disc state in the context, and builds the layout once the checks have
 * passed. The first rule broken ends the work with its sense code. cueForm tells both the checks
 * and the layout what a data form means.
 */
#include "platform/simdrive/CueSheet.h"

namespace tvx::simdrive {

namespace {

// Cue sheet entry (MMC, SEND CUE SHEET): CTL/ADR, TNO, INDEX, DATA FORM, SCMS, MIN, SEC, FRAME.
constexpr std::size_t kEntrySize = 8;
constexpr std::size_t kCtlAdr = 0, kTno = 1, kIndex = 2, kDataForm = 3, kMin = 5, kSec = 6, kFrame = 7;
constexpr std::uint8_t kAdrPosition = 1;     // ADR 1: an entry with a position
constexpr std::uint8_t kAdrCatalog = 2;      // ADR 2: media catalog number, 13 digits over two entries
constexpr std::uint8_t kAdrIsrc = 3;         // ADR 3: a track's ISRC, 12 characters over two entries
constexpr std::uint8_t kCopyBits = 0xC0;     // bits 7-6 of the data form
constexpr std::uint8_t kTextLeadIn = 0x40;   // bits 7-6 of the lead-in's form: CD-Text in the lead-in
constexpr std::uint8_t kDataControl = 0x04;  // CTL bit 2: a data track
constexpr std::int32_t kFirstPregap = 150;   // two seconds before the first track's index 1

struct Entry {
    std::uint8_t ctlAdr, tno, index, form;
    std::int32_t lba;
};

// A new rule gets the invalid-field sense unless it is given its own case.
CueRejection reject(CueRule rule) {
    switch (rule) {
        case CueRule::NotWholeEntries:
            return {rule, mmc::sense::kParameterListLengthError};
        case CueRule::PastLastLeadOut:
            return {rule, mmc::sense::kLbaOutOfRange};
        default:
            return {rule, mmc::sense::kInvalidFieldInParameterList};
    }
}

}  // namespace

// The result gives, in order, whether the form is known, whether the host sends the blocks, their
// layout and whether they are audio. The two top bits are masked off, so 0x41 reads as 0x01, and
// parseCueSheet checks them apart. Form 0x14 is Mode1 without host data, 0x10 the same with it.
CueForm cueForm(std::uint8_t dataForm) {
    switch (dataForm & 0x3F) {
        case 0x00:
            return {true, true, SectorForm::Audio, true};
        case 0x01:
            return {true, false, SectorForm::Audio, true};
        case 0x10:
            return {true, true, SectorForm::Mode1, false};
        case 0x11:
            return {true, true, SectorForm::Mode1Raw, false};
        case 0x14:
            return {true, false, SectorForm::Mode1, false};
        case 0x20:
            return {true, true, SectorForm::Mode2, false};
        case 0x21:
            return {true, true, SectorForm::Mode1Raw, false};
        case 0x24:
            return {true, false, SectorForm::Mode2, false};
        case 0x30:
            return {true, true, SectorForm::Mode2, false};
        case 0x31:
            return {true, true, SectorForm::Mode1Raw, false};
        case 0x34:
            return {true, false, SectorForm::Mode2, false};
        default:
            return {};
    }
}

const char* cueRuleName(CueRule rule) {
    switch (rule) {
        case CueRule::NotWholeEntries:
            return "not whole entries";
        case CueRule::BadMsf:
            return "bad MSF";
        case CueRule::NoLeadInOrLeadOut:
            return "no lead-in or lead-out";
        case CueRule::BadLeadInForm:
            return "bad lead-in form";
        case CueRule::TextNotInFirstSession:
            return "text not in the first session";
        case CueRule::LeadInNotAtSessionStart:
            return "lead-in not at the session start";
        case CueRule::UnknownDataForm:
            return "unknown data form";
        case CueRule::ControlDisagreesWithForm:
            return "control disagrees with form";
        case CueRule::BadLeadOut:
            return "bad lead-out";
        case CueRule::IndexOutOfOrder:
            return "index out of order";
        case CueRule::TrackOutOfOrder:
            return "track out of order";
        case CueRule::PositionNotIncreasing:
            return "position not increasing";
        case CueRule::FirstTrackNotAtSessionStart:
            return "first track not at the session start";
        case CueRule::FirstPregapTooShort:
            return "first pregap too short";
        case CueRule::PastLastLeadOut:
            return "past the last lead-out";
        case CueRule::BadCatalogOrIsrc:
            return "bad catalog number or ISRC";
    }
    return "?";
}

CueSheetResult parseCueSheet(const std::uint8_t* sheet, std::size_t length, const CueSheetContext& context) {
    // Twelve bytes, say, leave 4 over after one entry and are refused, so the loop below can read
    // eight bytes at each offset.
    if (!sheet || length == 0 || length % kEntrySize) return reject(CueRule::NotWholeEntries);
    std::vector<Entry> es;
    std::string mcn;
    std::vector<std::pair<int, std::string>> isrcs;
    for (std::size_t off = 0; off < length; off += kEntrySize) {
        const std::uint8_t* e = sheet + off;
        const std::uint8_t adr = e[kCtlAdr] & 0x0F;
        if (adr == kAdrCatalog || adr == kAdrIsrc) {
            // The pair: the catalog number in bytes 1-7 and 1-6, an ISRC's track in byte 1 and
            // its characters in bytes 2-7 of both.
            const std::uint8_t* f = off + 2 * kEntrySize <= length ? e + kEntrySize : nullptr;
            // A first half at offset 16 of 24 bytes has no partner, since 16 + 16 is above 24; a
            // partner of another ADR is refused too.
            if (!f || (f[kCtlAdr] & 0x0F) != adr) return reject(CueRule::BadCatalogOrIsrc);
            std::string text;
            if (adr == kAdrCatalog) {
                text.assign(e + 1, e + 8);
                text.append(f + 1, f + 7);
                for (char c : text)
                    if (c < '0' || c > '9') return reject(CueRule::BadCatalogOrIsrc);
                // A later catalog pair replaces an earlier one.
                mcn = text;
            } else {
                text.assign(e + 2, e + 8);
                text.append(f + 2, f + 8);
                for (std::size_t i = 0; i < text.size(); ++i) {
                    const char c = text[i];
                    // Country and owner letters or digits, then year and serial digits.
                    const bool digit = c >= '0' && c <= '9';
                    if (!(digit || (i < 5 && c >= 'A' && c <= 'Z'))) return reject(CueRule::BadCatalogOrIsrc);
                }
                if (e[kTno] != f[kTno] || e[kTno] == 0 || e[kTno] > 99)
                    return reject(CueRule::BadCatalogOrIsrc);
                isrcs.emplace_back(e[kTno], text);
            }
            // Steps over the second half; the loop's own step passes the first.
            off += kEntrySize;
            continue;
        }
        // Entries with another ADR are skipped, not refused.
        if (adr != kAdrPosition) continue;
        if (e[kSec] >= 60 || e[kFrame] >= 75) return reject(CueRule::BadMsf);
        es.push_back({e[kCtlAdr], e[kTno], e[kIndex], e[kDataForm], msfToLba(e[kMin], e[kSec], e[kFrame])});
    }
    // The least is a lead-in, one track entry and a lead-out. The size is tested first because
    // front and back need an entry to look at.
    if (es.size() < 3 || es.front().tno != 0 || es.back().tno != mmc::toc::kLeadOutTrack)
        return reject(CueRule::NoLeadInOrLeadOut);
    const int firstTrack = context.firstTrack;
    std::int32_t prevLba = es.front().lba;
    // With nextWritable at 0 the session starts at -150, and the lead-in entry must lie there.
    const std::int32_t sessionStart = context.nextWritable - kFirstPregap;
    const Entry& leadIn = es.front();
    // The lead-in is generated by the drive; only its CD-Text variant (form 01 with text bits) carries
    // blocks from the host.
    const bool textLeadIn = (leadIn.form & kCopyBits) == kTextLeadIn && (leadIn.form & 0x3F) == 0x01;
    // A plain lead-in of form 0x01 passes; 0x00 would need blocks from the host, and 0x81 has a
    // top bit set, so both are refused.
    if (!textLeadIn &&
        (!cueForm(leadIn.form).known || cueForm(leadIn.form).host || (leadIn.form & kCopyBits)))
        return reject(CueRule::BadLeadInForm);
    if (textLeadIn && !context.firstSession) return reject(CueRule::TextNotInFirstSession);
    if (leadIn.lba != sessionStart) return reject(CueRule::LeadInNotAtSessionStart);
    int curTrack = 0, curIndex = -1;
    for (std::size_t i = 1; i < es.size(); ++i) {
        const Entry& e = es[i];
        const CueForm f = cueForm(e.form);
        if (!f.known || (e.form & kCopyBits)) return reject(CueRule::UnknownDataForm);
        const bool dataCtl = (e.ctlAdr >> 4) & kDataControl;
        // Refused when the two are equal, because one says data and the other audio. Control 4
        // with form 0x10 gives true and false and passes; control 4 with form 0x00 gives true
        // twice.
        if (dataCtl == f.audio) return reject(CueRule::ControlDisagreesWithForm);
        if (e.tno == mmc::toc::kLeadOutTrack) {
            // The lead-out must be the last entry, have index 1 and need no host blocks, and the
            // track before it must have reached index 1.
            if (i + 1 != es.size() || e.index != 1 || f.host || curIndex < 1)
                return reject(CueRule::BadLeadOut);
        } else if (e.tno == curTrack) {
            if (e.index != curIndex + 1) return reject(CueRule::IndexOutOfOrder);
            curIndex = e.index;
        } else {
            // Tracks follow each other by one, each reaching index 1 before the next begins.
            const int expected = curTrack == 0 ? firstTrack : curTrack + 1;
            // A track may open with index 0 or go straight to 1. The curTrack test spares the
            // first track, which has none before it to finish.
            if (e.tno != expected || e.tno > 99 || e.index > 1 || (curTrack != 0 && curIndex < 1))
                return reject(CueRule::TrackOutOfOrder);
            curTrack = e.tno;
            curIndex = e.index;
        }
        // Positions increase; the first pregap may share the lead-in entry's position.
        if (i == 1 ? e.lba < prevLba : e.lba <= prevLba) return reject(CueRule::PositionNotIncreasing);
        prevLba = e.lba;
    }
    // The first track begins at the session start, and its pregap lasts at least two seconds:
    // index 1 lies at the next writable address or later.
    if (es[1].lba != sessionStart) return reject(CueRule::FirstTrackNotAtSessionStart);
    // With nextWritable at 0, index 1 at -10 would leave a pregap of 140 blocks and is refused;
    // index 1 at 0 leaves the full 150.
    for (const Entry& e : es)
        if (e.tno == firstTrack && e.index == 1 && e.lba < context.nextWritable)
            return reject(CueRule::FirstPregapTooShort);
    // Positions have been shown to rise, so the last entry is the furthest; one equal to the limit
    // is accepted.
    if (es.back().lba > context.lastLeadOutStart) return reject(CueRule::PastLastLeadOut);

    CueSheetLayout layout;
    if (textLeadIn) {
        CueRegion r;
        // The text fills the lead-in from the position the context gives up to the first track; if
        // that leaves no blocks, there is no region.
        r.start = context.atipLeadInStart;
        r.end = es[1].lba;
        r.tno = 0;
        r.dataForm = leadIn.form;
        r.ctlAdr = leadIn.ctlAdr;
        r.host = true;
        r.form = SectorForm::LeadInText;
        if (r.end > r.start) layout.regions.push_back(r);
    }
    // Each entry reaches to the next one. Entries after the lead-in at -150, 0 and 3000 give the
    // regions -150 to 0 and 0 to 3000, ends excluded; the lead-out at 3000 only closes the last.
    for (std::size_t i = 1; i + 1 < es.size(); ++i) {
        CueRegion r;
        r.start = es[i].lba;
        r.end = es[i + 1].lba;
        r.tno = es[i].tno;
        r.index = es[i].index;
        r.ctlAdr = es[i].ctlAdr;
        r.dataForm = es[i].form;
        const CueForm f = cueForm(es[i].form);
        r.host = f.host;
        r.form = f.form;
        if (r.end > r.start) layout.regions.push_back(r);
    }
    layout.leadOut = es.back().lba;
    layout.leadOutForm = es.back().form;
    layout.mcn = std::move(mcn);
    layout.isrcs = std::move(isrcs);
    // The loop below steps over regions without host data: with a 0x01 pregap from -150 to 0 and
    // form 0x00 after it, the first host block moves from -150 to 0. Each step moves forward, and
    // with no host region left it stops at the lead-out.
    layout.firstHostBlock = layout.regions.empty() ? layout.leadOut : layout.regions.front().start;
    while (true) {  // the host starts at the first block it supplies
        const CueRegion* r = nullptr;
        for (const auto& x : layout.regions)
            if (layout.firstHostBlock >= x.start && layout.firstHostBlock < x.end) r = &x;
        if (!r || r->host) break;
        layout.firstHostBlock = r->end;
    }
    return layout;
}

}  // namespace tvx::simdrive
