// The data area's share of a burn: the tree, its format and switches and its identifiers in the
// burn's settings, and the options sheet's note on a disc's earlier session.
#include <QStringList>

#include "GUI/DataArea/DataArea.h"
#include "GUI/DataArea/DataLayoutModel.h"
#include "engine/burn/answers/DiscAnswers.h"
#include "engine/burn/process/ImportCheck.h"
#include "engine/content/ContentTree.h"
#include "platform/appkit/Strings.h"
#include "platform/notify/NotificationCenter.h"

namespace tvx::gui {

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
    // A disc's earlier session is not imported by itself: a new session without its items leaves
    // them out of what the disc shows.
    FS_Tree* t = tree();
    if (f.toDrive && f.disc && GDT_HoldsEarlierData(*f.disc) &&
        !HoldsISOImportItems(t ? t->GetRootNode() : nullptr))
        return {appkit::guiMsg("Earlier Session Not Shown")};
    // With them, what a volume of the format leaves out, in the words tvx-burn prints.
    QStringList notes;
    const DataFormat format = format_ != 0 ? DataFormat(format_) : DataFormat();
    for (const std::string& note : BP_ImportedItemsNotes(t, format)) {
        QString sentence = QString::fromStdString(note);
        sentence[0] = sentence[0].toUpper();
        notes << sentence + QLatin1Char('.');
    }
    return notes;
}

void DataArea::contentEdited() {
    if (DataLayoutModel* m = model()) m->postNotification(kFilesAddedNotification);
}

}  // namespace tvx::gui
