// The data tree's keys of the layout document, its check at the press and its share of the burn.
#include <QComboBox>
#include <cstdlib>
#include <cstring>

#include "GUI/DataArea/DataArea.h"
#include "GUI/DataArea/DataOptionsDrawer.h"
#include "engine/content/ContentLock.h"
#include "engine/content/ContentTree.h"
#include "engine/content/ImportRecords.h"
#include "engine/content/TreeMaps.h"
#include "platform/appkit/Strings.h"

namespace tvx::gui {

namespace {

using Id = DataOptionsDrawer::Identifier;
constexpr Id kIdentifiers[] = {Id::VolumeSet, Id::System, Id::Publisher, Id::Preparer};
// A tree map's record says its length in 16 bits.
constexpr std::size_t kMaxRecordBytes = 0xFFFF;

// The bytes of a node's record after its header: its title and its source's path.
std::size_t recordText(FS_Node* node) {
    return std::strlen(node->GetTitle()) + std::strlen(node->GetFullPathName());
}

bool fitsRecord(FS_Node* node) {
    return kTNC_HeaderSize + recordText(node) <= kMaxRecordBytes;
}

}  // namespace

void DataArea::load(const LayoutFileIO& record) {
    // Shown before the sources are looked at: the outline fills their sizes in as they come.
    std::vector<FS_Node*> unchecked;
    // Items of an earlier session have no source: the record says what they are, and which disc
    // holds them.
    const auto imported = [&record](FS_Tree* tree) {
        if (const auto items = record.ImportedItems(); items && !items->empty())
            TNC_ApplyImportRecord(tree, items->data(), items->size());
        return tree;
    };
    if (FS_Tree* tree = record.TakeFSTree(&unchecked)) {
        loadTree(imported(tree), std::move(unchecked));  // read with the file
    } else if (const auto map = record.FSTreeMapBytes(); map && !map->empty()) {
        FS_Tree* stored = nullptr;
        if (TNC_TreeMapToUncheckedFSTree(map->data(), std::uint32_t(map->size()), &stored, &unchecked) == 0 &&
            stored)
            loadTree(imported(stored), std::move(unchecked));
    }
    if (host_.traits().formatChoice) {
        format_ = std::uint32_t(record.FileFormat());
        selectFormatItem(format_);
    }
    // A CD Extra's data session is XA whatever the record says; the format's rules then apply.
    xa_ = host_.traits().xaFixed || record.writeXA();
    appleExt_ = record.appendAppleExtension();
    if (optionsDrawer_) {
        optionsDrawer_->setXA(xa_);
        optionsDrawer_->setAppleExt(appleExt_);
    }
    const std::optional<std::string> names[] = {record.VolumeSetName(), record.SystemName(),
                                                record.PublisherName(), record.PreparerName()};
    for (int i = 0; i < 4; ++i) {
        identifiers_[i] = names[i] ? QString::fromStdString(*names[i]) : QString();
        if (names[i] && optionsDrawer_) optionsDrawer_->setIdentifier(kIdentifiers[i], identifiers_[i]);
    }
    refresh();
    // A code no item carries has fallen back to HFS Plus: show it.
    if (formatButton_ && formatButton_->currentIndex() < 0) selectFormatItem(format_);
}

void DataArea::save(LayoutFileIO& record) {
    void* map = nullptr;
    std::uint32_t length = 0;
    if (TNC_FSTreeToTreeMap(tree(), &map, &length) == 0 && map) record.SetFSTreeMap(map, length);
    std::free(map);
    if (const std::vector<std::uint8_t> imported = TNC_ImportItemsToRecord(tree()); !imported.empty())
        record.SetImportedItems(imported.data(), imported.size());
    if (host_.traits().formatChoice) record.SetFileFormat(std::int32_t(format_));
    record.SetWriteXA(xa_);
    record.SetAppendAppleExtension(appleExt_);
    // Passed one by one: GCC's bounds check misreads an index into an array of member pointers.
    const auto set = [&](int i, void (LayoutFileIO::*setter)(const char*)) {
        if (!identifiers_[i].isEmpty()) (record.*setter)(identifiers_[i].toUtf8().constData());
    };
    set(0, &LayoutFileIO::SetVolumeSetName);
    set(1, &LayoutFileIO::SetSystemName);
    set(2, &LayoutFileIO::SetPublisherName);
    set(3, &LayoutFileIO::SetPreparerName);
}

QString DataArea::whyItemsCannotBeStored() const {
    FS_Tree* tree = this->tree();
    FS_Node* root = tree ? tree->GetRootNode() : nullptr;
    FS_Node* tooLong = root && !fitsRecord(root) ? root : nullptr;
    if (root && !tooLong)
        tree->WalkAllTreeNodes(
            [](FS_Node* node, bool* stop, void* found, std::uint16_t) {
                if (!node || fitsRecord(node)) return;
                *static_cast<FS_Node**>(found) = node;
                *stop = true;
            },
            &tooLong, nullptr);
    if (!tooLong) return appkit::guiMsg("Save Items Not Stored");
    // A name long enough to fail is far too long to show whole.
    constexpr int kShown = 40;
    QString title = QString::fromUtf8(tooLong->GetTitle());
    if (title.size() > kShown) title = title.left(kShown) + QChar(0x2026);
    return appkit::formatString(appkit::guiMsg("Save Item Too Long"),
                                {title, static_cast<long long>(recordText(tooLong)),
                                 static_cast<long long>(kMaxRecordBytes - kTNC_HeaderSize)});
}

bool DataArea::checkContent() {
    std::uint32_t items = 0;
    {
        FS_ContentGuard hold(&host_.contentLock());
        items = NumNodes(tree());
    }
    if (items != 0) return true;
    host_.refuseBurn("No Data Selected", "Select Data");
    return false;
}

ISO9660Identifiers DataArea::isoIdentifiers() const {
    auto text = [this](Id id) { return identifiers_[std::size_t(id)].toStdString(); };
    return {text(Id::VolumeSet), text(Id::System), text(Id::Publisher), text(Id::Preparer)};
}

}  // namespace tvx::gui
