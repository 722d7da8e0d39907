#include "engine/burn/process/ImportCheck.h"

#include "engine/burn/process/BurnPlan.h"
#include "engine/content/SessionImport.h"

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
