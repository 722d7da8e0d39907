// Imported items in a burn: an imported item names blocks of the disc it was read from, so a burn
// that holds any goes only to that disc, as a session added to it; and what the new session shows
// of them, told before the burn.
#pragma once

#include <string>
#include <vector>

#include "engine/filesystems/DataFormat.h"
#include "platform/core/Status.h"

class FS_Tree;
struct myBP_Pack;

// What a burn of `tree` in `format` does not show of its imported items, a sentence each: the HFS
// or HFS Plus volume of the new session, which reaches no block before its own start, and the boot
// record of an earlier session that starts a computer, which the new session does not carry, and an
// earlier session whose records give its root directory sizes that disagree, read one way here and
// another by some readers. Empty
// when the tree holds no imported items.
std::vector<std::string> BP_ImportedItemsNotes(const FS_Tree* tree, DataFormat format);

// Why a symbolic link of an imported session has no place in a new session written in `written`:
// the reason `TNC_SkippedItemText` gives for it.
std::string BP_LinkLeftOutText(DataFormat written);

// Refuses (kBP_ErrImportElsewhere, with the sentence in the plan's refusal) a burn whose tree holds
// imported items of a disc that is not in the destination drive; an image file never is one.
tvx::Status refuseImportsElsewhere(myBP_Pack& record);
// Adds the notes above to the plan's.
void noteImportedItems(myBP_Pack& record);
