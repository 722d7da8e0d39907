#include "engine/burn/process/ImportCheck.h"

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
