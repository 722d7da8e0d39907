// The data tree's editing commands, over the outline's model and free of the window: the layout
// windows' buttons, panels and sheets call these, so the mixed-mode, CD Extra and MP3 windows
// share them. Each brackets its edit with the model's reload and posts what the edit posts.
#pragma once

#include <QString>
#include <cstdint>
#include <vector>

#include "GUI/DataArea/DataLayoutModel.h"

namespace tvx::gui::datacmd {

// A new, empty folder titled `title` (then `title`1, `title`2 ... while the name is taken): in
// the root when nothing is selected, in the selected folder, else beside the selected item.
FS_Node* newFolder(DataLayoutModel& model, FS_Node* selected, const QString& title);

// The item at `path`, titled with its last component, filled from the disk when a folder, added
// to the root whatever is selected. Null when the path leads nowhere or the root has that title.
FS_Node* addItemFromPath(DataLayoutModel& model, const QString& path);

// Removes the nodes with everything below them. The root is never removed, and a node inside
// another of the nodes goes with that one. True when anything other than the root was given.
bool removeNodes(DataLayoutModel& model, const std::vector<FS_Node*>& nodes);

// The tree's totals, recomputed: folders and files (the root not counted) and the bytes of both
// forks, each file rounded up to whole blocks of the tree's block size.
struct DataTotals {
    std::uint32_t folders = 0;
    std::uint32_t files = 0;
    std::uint64_t bytes = 0;
};
DataTotals refreshTotals(FS_Tree* tree);

// Imports one session of a disc: as a folder "<volume> (<Imported>)" of the root (a counter after
// it on clashes), or merged into the root (same-named folders filled, clashing files skipped).
// Posts "TVX_FilesAddedNotification" and "TVX_LayoutChangedNotification". False when the session
// could not be read.
bool importSession(DataLayoutModel& model, const TNC_ISO9660Session& session, bool toFolder);

// Removes every imported item (an imported folder holding items of the user's stays, unmarked)
// and posts "TVX_FilesAddedNotification".
void removeImports(DataLayoutModel& model);

}  // namespace tvx::gui::datacmd
