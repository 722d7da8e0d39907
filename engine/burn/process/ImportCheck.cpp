#include "engine/burn/process/ImportCheck.h"

#include <algorithm>

#include "engine/burn/process/BurnPlan.h"
#include "engine/content/SessionImport.h"

std::string BP_LinkLeftOutText(DataFormat written) {
    const bool joliet = written.isoPart() >= DataFormat::kISOPartJoliet;
    const std::string iso = !written.hasISOPart() ? std::string()
                            : joliet              ? "ISO 9660 and Joliet"
                                                  : "ISO 9660";
    const std::string hfs = written.hfsPart() == DataFormat::kHFSPartHFS       ? "HFS"
                            : written.hfsPart() == DataFormat::kHFSPartHFSPlus ? "HFS Plus"
                                                                               : std::string();
    // HFS and HFS Plus reach no block of an earlier session: they show none of its items, links or not.
    const std::string hfsShows = "volume shows no item of an earlier session";
    if (hfs.empty())
        return "the new session is written in " + iso +
               (joliet ? ", which hold no links" : ", which holds no links");
    if (iso.empty()) return "the new session is written in " + hfs + ", whose " + hfsShows;
    return "the new session is written in " + (joliet ? std::string("ISO 9660, Joliet") : iso) + " and " +
           hfs + ": its " + iso + (joliet ? " volumes hold" : " volume holds") + " no links, and its " + hfs +
           " " + hfsShows;
}

namespace {

std::string bytes(std::uint32_t littleEndian, std::uint32_t bigEndian) {
    return littleEndian == bigEndian ? std::to_string(littleEndian) + " bytes"
                                     : std::to_string(littleEndian) + " bytes little-endian and " +
                                           std::to_string(bigEndian) + " big-endian";
}

// What readers make of an imported session's root whose records give it sizes that disagree: the
// import takes the volume descriptor's little-endian half, as isoinfo does; the Linux kernel and
// libisofs take the root's own "." record, and where that one says more they read the blocks behind
// the root as its records (libisofs refused such a session: "file recorded in interleaved mode").
std::string rootSizesNote(const TNC_ImportSource& source) {
    const ISO9660RootSizes& r = source.rootSizes;
    std::string what;
    if (r.dotRead && r.dotLE == r.descriptorLE && r.dotBE == r.descriptorBE)
        what = bytes(r.descriptorLE, r.descriptorBE) +
               " in its volume descriptor's record and in its own \".\" record";
    else {
        what = "its volume descriptor's record " + bytes(r.descriptorLE, r.descriptorBE);
        if (r.dotRead) what += ", its own \".\" record " + bytes(r.dotLE, r.dotBE);
    }
    const std::string session = source.sessionNumber != 0
                                    ? "the disc's session " + std::to_string(source.sessionNumber)
                                    : std::string("the imported session");
    std::string note = session + " (from block " + std::to_string(source.sessionStart) + ") gives its " +
                       (source.jolietRoot ? "Joliet" : "ISO 9660") + " root directory (block " +
                       std::to_string(r.extent) + ") sizes that disagree: " + what +
                       ". The new session shows that root's items as isoinfo reads them, " +
                       std::to_string(r.descriptorLE) + " bytes";
    if (!r.dotRead || r.dotLE == r.descriptorLE) return note + ", as the Linux kernel and libisofs do too";
    return note + "; the Linux kernel and libisofs (mount, osirrox) take " + std::to_string(r.dotLE) +
           " bytes from the \".\" record and may read the blocks behind the root as its records, or refuse "
           "that session; the new session's records all agree";
}

}  // namespace

std::vector<std::string> BP_ImportedItemsNotes(const FS_Tree* tree, DataFormat format) {
    std::vector<std::string> notes;
    const std::vector<const FS_Node*> tops = TNC_ImportedTops(tree);
    if (tops.empty()) return notes;
    // HFS and HFS Plus number their allocation blocks from the volume's own start, which lies in the
    // new session: an earlier session's blocks come before it, and no extent can point back there.
    if (format.hfsPart() != 0) {
        const std::string volume = format.hfsPart() == DataFormat::kHFSPartHFS ? "HFS" : "HFS Plus";
        std::string note = "the " + volume +
                           " volume of the new session will not show the files of the disc's earlier "
                           "sessions: an " +
                           volume + " volume reaches no block before its own start, and they lie before it";
        note += format.hasISOPart()
                    ? std::string("; its ") +
                          (format.isoPart() == DataFormat::kISOPartJoliet ? "ISO 9660 and Joliet volumes show"
                                                                          : "ISO 9660 volume shows") +
                          " them"
                    : "; choose a format with ISO 9660 to keep them in sight";
        notes.push_back(note);
    }
    // One note per session whose records disagree on its root's size: readers show it differently.
    std::vector<const TNC_ImportSource*> told;
    for (const FS_Node* top : tops) {
        const TNC_ImportSource* source = top->ImportSource().get();
        if (!source->rootSizes.disagree() ||
            std::find_if(told.begin(), told.end(), [source](const TNC_ImportSource* s) {
                return s->sameVolume(*source);
            }) != told.end())
            continue;
        told.push_back(source);
        notes.push_back(rootSizesNote(*source));
    }
    for (const FS_Node* top : tops)
        if (top->ImportSource()->bootRecord) {
            notes.push_back(
                "the disc's earlier session starts a computer (its El Torito boot record); the new session "
                "carries no boot record, so the disc will no longer start one (the boot catalog and image "
                "stay on it as files)");
            break;
        }
    return notes;
}

tvx::Status refuseImportsElsewhere(myBP_Pack& r) {
    if (r.settings.dataTree == nullptr) return tvx::kNoErr;
    std::string why = TNC_ImportDestinationRefusal(r.settings.dataTree, r.settings.dstDevice);
    return why.empty() ? tvx::kNoErr : refusePlan(r, kBP_ErrImportElsewhere, std::move(why));
}

void noteImportedItems(myBP_Pack& r) {
    if (r.settings.dataTree == nullptr) return;
    for (std::string& note : BP_ImportedItemsNotes(r.settings.dataTree, r.settings.dataDiscFormat))
        r.plan.planNotes.push_back(std::move(note));
}
