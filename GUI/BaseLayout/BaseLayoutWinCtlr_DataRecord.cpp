// The data tree's keys of the layout document, the data press and the data burn's start, for every
// window with a data tree.
#include <QComboBox>
#include <cstdlib>
#include <cstring>

#include "GUI/BaseLayout/BaseLayoutWinCtlr.h"
#include "GUI/BaseLayout/DataOptionsDrawer.h"
#include "engine/content/ContentTree.h"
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

void BaseLayoutWinCtlr::loadDataRecord(const LayoutFileIO& record) {
    // Shown before the sources are looked at: the outline fills their sizes in as they come.
    std::vector<FS_Node*> unchecked;
    if (FS_Tree* tree = record.TakeFSTree(&unchecked)) {
        DLloadNewDataTree(tree, std::move(unchecked));  // read with the file
    } else if (const auto map = record.FSTreeMapBytes(); map && !map->empty()) {
        FS_Tree* stored = nullptr;
        if (TNC_TreeMapToUncheckedFSTree(map->data(), std::uint32_t(map->size()), &stored, &unchecked) == 0 &&
            stored)
            DLloadNewDataTree(stored, std::move(unchecked));
    }
    if (traits_.formatChoice) {
        settings_.dataDiscFormat = DataFormat(std::uint32_t(record.FileFormat()));
        selectFormatItem(settings_.dataDiscFormat.code());
    }
    // A CD Extra's data session is XA whatever the record says; the format's rules then apply.
    settings_.bXA = traits_.xaFixed || record.writeXA();
    settings_.bAppleExt = record.appendAppleExtension();
    if (optionsDrawer_) {
        optionsDrawer_->setXA(settings_.bXA);
        optionsDrawer_->setAppleExt(settings_.bAppleExt);
    }
    const std::optional<std::string> names[] = {record.VolumeSetName(), record.SystemName(),
                                                record.PublisherName(), record.PreparerName()};
    for (int i = 0; i < 4; ++i) {
        identifiers_[i] = names[i] ? QString::fromStdString(*names[i]) : QString();
        if (names[i] && optionsDrawer_) optionsDrawer_->setIdentifier(kIdentifiers[i], identifiers_[i]);
    }
    restoreDestination(record);
    // A drive the layout names that is not connected gives the first entry, not the image file.
    const bool namesDrive = record.DstVendor() && record.DstModel() && record.DstVersion();
    if (namesDrive && destinationRef() == kImageWriterRef && destinationPopUp()->count() > 1) {
        destinationPopUp()->setCurrentIndex(0);
        LayoutUpdateDrive(nullptr);
    }
    updateItemsInfo(nullptr);
    // A code no item carries has fallen back to HFS Plus: show it.
    if (formatButton_ && formatButton_->currentIndex() < 0) selectFormatItem(settings_.dataDiscFormat.code());
}

void BaseLayoutWinCtlr::saveDataRecord(LayoutFileIO& record) {
    void* map = nullptr;
    std::uint32_t length = 0;
    if (TNC_FSTreeToTreeMap(DLgetDataTreeRef(), &map, &length) == 0 && map) record.SetFSTreeMap(map, length);
    std::free(map);
    if (traits_.formatChoice) record.SetFileFormat(std::int32_t(settings_.dataDiscFormat.code()));
    record.SetWriteXA(settings_.bXA);
    record.SetAppendAppleExtension(settings_.bAppleExt);
    // Passed one by one: GCC's bounds check misreads an index into an array of member pointers.
    const auto set = [&](int i, void (LayoutFileIO::*setter)(const char*)) {
        if (!identifiers_[i].isEmpty()) (record.*setter)(identifiers_[i].toUtf8().constData());
    };
    set(0, &LayoutFileIO::SetVolumeSetName);
    set(1, &LayoutFileIO::SetSystemName);
    set(2, &LayoutFileIO::SetPublisherName);
    set(3, &LayoutFileIO::SetPreparerName);
    saveDestination(record);
}

QString BaseLayoutWinCtlr::whyItemsCannotBeStored() const {
    FS_Tree* tree = DLgetDataTreeRef();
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

bool BaseLayoutWinCtlr::checkContent() {
    std::uint32_t items = 0;
    {
        FS_ContentGuard hold(&contentLock_);
        items = NumNodes(DLgetDataTreeRef());
    }
    if (items != 0) return true;
    refuseBurn("No Data Selected", "Select Data");
    return false;
}

ISO9660Identifiers BaseLayoutWinCtlr::isoIdentifiers() const {
    auto text = [this](Id id) { return identifiers_[std::size_t(id)].toStdString(); };
    return {text(Id::VolumeSet), text(Id::System), text(Id::Publisher), text(Id::Preparer)};
}

void BaseLayoutWinCtlr::startDataBurn(QObject* sender) {
    const BurnAttemptPtr a = burnAttempt_;
    if (!a) return;
    takeCloseDiscMethod(sender);
    validateBurningOptions();
    const std::uint32_t ref = createBurnProcess(kBP_KindData);
    if (ref == 0) return;
    giveBurnSettings(ref, burnSettingsFor(*a, true, false));
    startProgress();
    startBurnProcess();
}

}  // namespace tvx::gui
