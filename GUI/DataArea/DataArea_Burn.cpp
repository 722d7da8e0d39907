// The data area's share of a burn: the tree, its format and switches and its identifiers in the
// burn's settings, and the options sheet's note on a DVD's earlier session.
#include <QStringList>

#include "GUI/DataArea/DataArea.h"
#include "GUI/DataArea/DataLayoutModel.h"
#include "engine/burn/answers/DiscAnswers.h"
#include "engine/content/ContentTree.h"
#include "platform/appkit/Strings.h"
#include "platform/notify/NotificationCenter.h"

namespace tvx::gui {

namespace {

// An item of the tree that came from a disc's earlier session.
bool holdsImportedItems(const FS_Node* folder) {
    if (folder == nullptr) return false;
    for (const auto& [title, child] : folder->GetChildren()) {
        if (child->IsISO9660ImportItem()) return true;
        if (child->IsFolder() && holdsImportedItems(child)) return true;
    }
    return false;
}

}  // namespace

void DataArea::settleForPress() {
    // The sources of a layout just opened are all seen first; the drawer closes.
    if (DataLayoutModel* m = model()) m->finishSourceCheck();
    closeDrawer();
}

std::uint32_t DataArea::burnKind() const {
    return kBP_KindData;
}

void DataArea::addContent(LayoutContent& content) const {
    content.tree = tree();
}

void DataArea::addAcceptedSettings(BP_Settings& s) const {
    s.dataDiscFormat = format_ != 0 ? DataFormat(format_) : DataFormat();
    s.bXA = xa_;
    s.bAppleExt = appleExt_;
}

void DataArea::addSettings(BP_Settings& s, const BP_Settings&) const {
    s.dataTree = tree();
    s.isoIdentifiers = isoIdentifiers();
}

QStringList DataArea::optionNotes(const BurnNoteFacts& f) const {
    // A DVD's earlier session is not imported by itself (the import reads CDs only): a new session
    // without its items leaves them out of what the disc shows.
    FS_Tree* t = tree();
    if (f.toDrive && f.disc && f.disc->isDVD && f.disc->discStatus == 2 &&
        !holdsImportedItems(t ? t->GetRootNode() : nullptr))
        return {appkit::guiMsg("Earlier DVD Session Not Shown")};
    return {};
}

void DataArea::contentEdited() {
    if (DataLayoutModel* m = model()) m->postNotification(kFilesAddedNotification);
}

}  // namespace tvx::gui
