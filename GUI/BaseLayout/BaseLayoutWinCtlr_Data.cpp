// The data area of the windows with a data tree (data, mixed-mode, CD Extra and MP3 layouts): the
// outline and its buttons, the totals, the file properties sheet, the disc format and the options
// drawer with the previous-session import.
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include "GUI/BaseLayout/AudioEditingArea.h"
#include "GUI/BaseLayout/BaseLayoutWinCtlr.h"
#include "GUI/BaseLayout/DataCommands.h"
#include "GUI/BaseLayout/DataLayoutModel.h"
#include "GUI/BaseLayout/DataOptionsDrawer.h"
#include "GUI/BaseLayout/DataOutlineView.h"
#include "GUI/BaseLayout/FilePropertiesSheet.h"
#include "GUI/BaseLayout/SessionTableModel.h"
#include "GUI/DataModels/DataFormatRules.h"
#include "GUI/DataModels/DeviceListManager.h"
#include "GUI/DataModels/LayoutTexts.h"
#include "GUI/DataModels/SizeTexts.h"
#include "GUI/ReusableComponents/Outlets.h"
#include "engine/content/ContentTree.h"
#include "platform/appkit/Alert.h"
#include "platform/appkit/Panels.h"

namespace tvx::gui {

namespace {

// The engine's strings are read as UTF-8, which is what fromStdString expects.
QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

// The row of `index` counted over every shown row from the top, as a click names it; -1 for none.
int shownRow(const QTreeView* view, const QModelIndex& index) {
    if (!index.isValid()) return -1;
    // The walk below visits column 0, so an index from another column is moved there first;
    // otherwise the comparison would never match.
    const QModelIndex target = index.siblingAtColumn(0);
    int row = 0;
    // indexBelow follows what the view shows and skips the children of a closed folder. With an
    // open root holding two closed folders, the root is 0 and the folders are 1 and 2, whatever
    // they contain.
    for (QModelIndex i = view->model()->index(0, 0); i.isValid(); i = view->indexBelow(i), ++row)
        if (i == target) return row;
    // A valid index can end here too, when it lies inside a closed folder and so has no shown row.
    return -1;
}

}  // namespace

// ---- The data area ----

QWidget* BaseLayoutWinCtlr::makeDataPane(QWidget* parent) {
    // Builds the widgets and lays them out but connects nothing; setUpDataArea does that
    // afterwards. The format box, the options button, the drawer and the combined total depend on
    // traits_, so later code tests those pointers before use.
    auto* pane = outlet(new QWidget(parent), "dataPane", appkit::guiMsg("Track Data"));
    auto* sides = new QHBoxLayout(pane);
    sides->setContentsMargins(0, 0, 0, 0);
    auto* column = new QVBoxLayout;
    auto* tools = new QHBoxLayout;
    // Each call adds its button at the end of the tool row, so the order of the calls is the order
    // on screen.
    auto button = [&](const char* name, const char* key) {
        QPushButton* b = outletButton(pane, name, key);
        tools->addWidget(b);
        return b;
    };
    newButton_ = button("newButton", "New Folder");
    addDataTrackButton_ = button("addDataTrackButton", "Add");
    removeDataTrackButton_ = button("removeDataTrackButton", "Remove");
    tools->addStretch();
    if (traits_.formatChoice) {
        formatButton_ = outlet(new QComboBox(pane), "formatButton", appkit::guiMsg("Format"));
        // The format's code travels as the item's data. selectFormatItem finds an item by it and
        // toggleFormat reads it back as an unsigned number, so the titles can be translated
        // freely.
        for (const DataFormat format : kOfferedDataFormats)
            formatButton_->addItem(appkit::guiMsg(formatTitleKey(format)), std::uint32_t(format.code()));
        tools->addWidget(formatButton_);
    }
    if (traits_.dataOptions) dataOptionsButton_ = button("dataOptionsButton", "Options");
    column->addLayout(tools);

    auto* view = outlet(new DataOutlineView(pane), "dataLayoutView", appkit::guiMsg("Track Data"));
    // The outline has its model before dataLayoutView_ is set, so dataModel() can rely on finding
    // it through the view.
    view->setDataModel(makeDataModel());
    dataLayoutView_ = view;
    column->addWidget(view, 1);

    auto* totals = new QHBoxLayout;
    totalFilesField_ = outletLabel(pane, "totalFilesField", "Items");
    totalSizeField_ = outletLabel(pane, "totalSizeField", "Size");
    totals->addWidget(totalFilesField_);
    totals->addStretch();
    if (traits_.combinedTotal) {
        totalSizeTextField_ = outletLabel(pane, "totalSizeTextField", "Total");
        totals->addWidget(totalSizeTextField_);
        totals->addStretch();
    }
    destinationFreeField_ = outletLabel(pane, "destinationFreeField", "Free");
    // "60 K of 719.6 MB free" reads as one line: one blank's width between its two labels.
    auto* sizeLine = new QHBoxLayout;
    sizeLine->setSpacing(destinationFreeField_->fontMetrics().horizontalAdvance(QLatin1Char(' ')));
    sizeLine->addWidget(totalSizeField_);
    sizeLine->addWidget(destinationFreeField_);
    totals->addLayout(sizeLine);
    column->addLayout(totals);
    sides->addLayout(column, 1);
    // The options drawer opens here, along the window's right edge.
    if (traits_.dataOptions) {
        // Made under the same trait as the options button, which is why DLtoggleDataOptions can
        // use the drawer without testing it.
        optionsDrawer_ = new DataOptionsDrawer(pane, traits_.sessionImport);
        optionsDrawer_->setFixedWidth(320);
        sides->addWidget(optionsDrawer_);
    }
    return pane;
}

DataLayoutModel* BaseLayoutWinCtlr::makeDataModel() {
    return new DataLayoutModel(this);
}

// The view holds the link to the model; no second pointer has to be kept in step. The result is
// null without an outline. setUpDataArea and DLrefreshData check for that, while the editing
// methods dereference it and so need the data area to exist.
DataLayoutModel* BaseLayoutWinCtlr::dataModel() const {
    return dataLayoutView_ ? qobject_cast<DataLayoutModel*>(dataLayoutView_->model()) : nullptr;
}

FS_Tree* BaseLayoutWinCtlr::DLgetDataTreeRef() const {
    DataLayoutModel* model = dataModel();
    return model ? model->treeData() : nullptr;
}

// Needs the widgets of makeDataPane. It connects them, gives the drawer its starting values and
// ends by applying the stored format, so the buttons and switches are right before the first
// click.
void BaseLayoutWinCtlr::setUpDataArea() {
    DataLayoutModel* model = dataModel();
    if (!model) return;
    // The clicked index is dropped here and below: both actions read the selection instead, so
    // they act on the same row the other commands would use.
    connect(dataLayoutView_, &QAbstractItemView::doubleClicked, this, [this] { doubleDataAction(); });
    connect(dataLayoutView_, &QAbstractItemView::clicked, this, [this] { singleDataAction(); });
    connect(newButton_, &QPushButton::clicked, this, [this] { DLnewDataItem(); });
    connect(addDataTrackButton_, &QPushButton::clicked, this, [this] { DLaddDataItem(); });
    connect(removeDataTrackButton_, &QPushButton::clicked, this, [this] { removeSelectedItems(); });
    if (dataOptionsButton_)
        connect(dataOptionsButton_, &QPushButton::clicked, this, [this] { DLtoggleDataOptions(); });
    // activated comes from a user's choice and not from setCurrentIndex. Setting the box in code
    // therefore runs no rules, and the end of this method has to call toggleFormat itself.
    if (formatButton_) connect(formatButton_, &QComboBox::activated, this, [this] { toggleFormat(); });
    // A view gets a new selection model whenever a model is set on it, so this connection must be
    // made after the outline has its model.
    connect(dataLayoutView_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { outlineViewSelectionDidChange(); });
    // Sizes arrive after the tree is shown, so the totals are counted again once the sources are
    // checked. The null note passes the sender test in updateItemsInfo.
    connect(model, &DataLayoutModel::sourcesChecked, this, [this] { updateItemsInfo(nullptr); });
    removeDataTrackButton_->setEnabled(false);
    // The list's own keys: Delete removes what Remove would, F2 renames the chosen row.
    const auto removeKey = [this] {
        // The button's state already combines "something is selected" with "the layout is not in
        // use", so the key follows the same rule without repeating it.
        if (removeDataTrackButton_->isEnabled()) removeSelectedItems();
    };
    const auto renameKey = [this] {
        const QModelIndex selected = selectedItem(dataLayoutView_);
        if (selected.isValid() && !dataModel()->inUse()) dataLayoutView_->edit(selected.siblingAtColumn(0));
    };
    // WidgetShortcut limits both keys to the moments when the outline itself has the focus. While
    // a title is being edited the focus is in the editor, and Delete removes characters there, not
    // the item.
    new QShortcut(QKeySequence::Delete, dataLayoutView_, this, removeKey, Qt::WidgetShortcut);
    new QShortcut(QKeySequence(Qt::Key_F2), dataLayoutView_, this, renameKey, Qt::WidgetShortcut);
    dataLayoutView_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    dataLayoutView_->expand(model->index(0, 0));
    if (optionsDrawer_) {
        using Id = DataOptionsDrawer::Identifier;
        connect(optionsDrawer_, &DataOptionsDrawer::identifierEdited, this,
                [this](Id id) { DLtextDidEndEditing(int(id)); });
        connect(optionsDrawer_, &DataOptionsDrawer::xaClicked, this, [this] {
            settings_.bXA = optionsDrawer_->xa();
            NotificationCenter::defaultCenter().post(kLayoutChangedNotification, dataLayoutView_);
        });
        connect(optionsDrawer_, &DataOptionsDrawer::appleExtClicked, this, [this] {
            settings_.bAppleExt = optionsDrawer_->appleExt();
            NotificationCenter::defaultCenter().post(kLayoutChangedNotification, dataLayoutView_);
        });
        // The drawer takes its first values from the settings; from then on the two handlers above
        // carry the user's changes back.
        optionsDrawer_->setXA(settings_.bXA);
        optionsDrawer_->setAppleExt(settings_.bAppleExt);
        if (traits_.sessionImport) {
            sessionModel_ = new SessionTableModel(this);
            sessionModel_->setOutlineHandle(model->outlineHandle());
            optionsDrawer_->setSessionModel(sessionModel_);
            model->setSessionTable(optionsDrawer_->sessionTable());
            // The sessions are read when the drawer shows them, not while the window is being set
            // up.
            connect(optionsDrawer_, &DataOptionsDrawer::sessionsShown, this,
                    [this] { updateISO9660SessionInfo(); });
            connect(optionsDrawer_, &DataOptionsDrawer::importClicked, this,
                    [this] { ISO9660_ImportSession(); });
            connect(optionsDrawer_, &DataOptionsDrawer::removeImportClicked, this,
                    [this] { ISO9660_RemoveImport(); });
        }
    }
    // A code that no item carries leaves the box without a current item, and the toggleFormat call
    // that follows then falls back to HFS Plus.
    selectFormatItem(settings_.dataDiscFormat.code());
    toggleFormat();
}

// ---- Editing ----

void BaseLayoutWinCtlr::DLnewDataItem() {
    DataLayoutModel* model = dataModel();
    const QModelIndex selected = selectedItem(dataLayoutView_);
    datacmd::newFolder(*model, model->nodeOf(selected), appkit::guiMsg("New Folder String"));
    // Opens the folder that was selected, or the root if nothing was, so the new folder can be
    // seen.
    dataLayoutView_->expand(selected.isValid() ? selected : model->index(0, 0));
    DLrefreshData();
}

void BaseLayoutWinCtlr::DLaddDataItem() {
    appkit::PanelRequest request;
    // The panel opens in the folder of the first item chosen last time: after "/a/b/song.aif" it
    // starts in "/a/b". Before any choice it starts in the home folder.
    request.directory = theFilePath_.isEmpty() ? QDir::homePath() : QFileInfo(theFilePath_).absolutePath();
    request.filesOrFolders = true;
    request.several = true;
    request.title = appkit::guiMsg("Add Items Title");
    request.chooseLabel = appkit::guiMsg("Choose Button");
    appkit::runOpenPanel(window(), request, [this](const QStringList& paths) {
        // An empty list leaves theFilePath_ alone, so the next panel still opens where the last
        // real choice was made.
        if (paths.isEmpty()) return;
        theFilePath_ = paths.first();
        for (const QString& path : paths) addChosenPath(path);
    });
}

// Changes the tree and nothing else; the caller brings the outline and totals up to date, as
// addChosenPath does.
void BaseLayoutWinCtlr::addDataPath(const QString& path) {
    datacmd::addItemFromPath(*dataModel(), path);
}

void BaseLayoutWinCtlr::removeDataNodes(const std::vector<FS_Node*>& nodes) {
    datacmd::removeNodes(*dataModel(), nodes);
}

// Runs once per chosen path, so the outline and the totals are refreshed after each item and not
// just at the end.
void BaseLayoutWinCtlr::addChosenPath(const QString& path) {
    DataLayoutModel* model = dataModel();
    addDataPath(path);
    dataLayoutView_->expand(model->index(0, 0));
    DLrefreshData();
}

void BaseLayoutWinCtlr::removeSelectedItems() {
    DataLayoutModel* model = dataModel();
    // The nodes are taken before anything goes; a node inside another chosen one goes with it.
    std::vector<FS_Node*> nodes;
    for (const QModelIndex& i : allSelectedItems(dataLayoutView_)) nodes.push_back(model->nodeOf(i));
    // Cleared while the nodes still exist, so the selection does not point at rows that are about
    // to go.
    dataLayoutView_->clearSelection();
    removeDataNodes(nodes);
    // Cleared again in case the removal moved the selection to a remaining row; a further Delete
    // must not hit an item nobody chose.
    dataLayoutView_->clearSelection();
    removeDataTrackButton_->setEnabled(false);
    DLrefreshData();
}

void BaseLayoutWinCtlr::singleDataAction() {
    const QModelIndex selected = selectedItem(dataLayoutView_);
    const int count = int(dataLayoutView_->selectionModel()->selectedRows().size());
    // Remove needs a selected row and a layout that is not in use, the same rule
    // outlineViewSelectionDidChange applies for changes made by keyboard.
    removeDataTrackButton_->setEnabled(count > 0 && !layoutInUse());
    const int row = count > 0 ? shownRow(dataLayoutView_, selected) : -1;
    // Only a second click on the row clicked just before starts renaming it.
    if (row != -1 && row == lastRowSelected_ && !dataModel()->inUse())
        dataLayoutView_->edit(selected.siblingAtColumn(0));
    // Clicking row 3 stores 3, and a second click on 3 starts the edit; a click on 5 in between
    // stores 5 and the count begins anew. Since shown rows are counted, opening a folder above
    // also changes the number and no edit starts.
    lastRowSelected_ = row;
}

void BaseLayoutWinCtlr::outlineViewSelectionDidChange() {
    const bool any = dataLayoutView_->selectionModel()->hasSelection();
    removeDataTrackButton_->setEnabled(any && !layoutInUse());
    if (!any) lastRowSelected_ = -1;  // a click on empty space
}

// Recounts the tree and then updates everything that depends on the count. Call it after any
// change to the tree; without an outline it does nothing.
void BaseLayoutWinCtlr::DLrefreshData() {
    DataLayoutModel* model = dataModel();
    if (!model) return;
    const datacmd::DataTotals totals = datacmd::refreshTotals(model->treeData());
    // Stored before the steps below, since the combined total and showSizeAgainstFree both read
    // totalSize_.
    totalSize_ = totals.bytes;
    totalSizeField_->setText(qs(bytesToString(totalSize_, " ")));
    // Folders and files are counted together, so 3 folders with 12 files show 15. The sum is made
    // in 64 bits to keep it from wrapping in a narrower type.
    totalFilesField_->setText(QString::number(std::uint64_t(totals.folders) + totals.files) +
                              appkit::guiMsg("Items String"));
    model->reload();
    // Reloading can close the tree, so the root is opened again.
    dataLayoutView_->expand(model->index(0, 0));
    if (totalSizeTextField_) {
        const QString total =
            traits_.combinedTotalAsTime
                ? qs(frameToTime(std::uint64_t(combinedFrames(std::int64_t(totalSize_), totalFrames_))))
                : qs(bytesToString(std::uint64_t(combinedBytes(std::int64_t(totalSize_), totalFrames_)),
                                   " "));
        totalSizeTextField_->setText(
            appkit::formatString(QStringLiteral("%@: %@"), {appkit::guiMsg("Total"), total}));
    }
    ALrefreshAudio();  // an audio half counts the data too
    // Applies the format's rules again on each refresh. This posts no change as long as the chosen
    // format equals the stored one.
    toggleFormat();
    showSizeAgainstFree();
}

void BaseLayoutWinCtlr::showSizeAgainstFree() {
    if (!destinationFreeField_) return;
    // No value means the free room is unknown, and the label is hidden rather than showing a zero.
    const std::optional<std::uint64_t> free = destinationFreeBytes();
    destinationFreeField_->setVisible(free.has_value());
    if (!free) return;
    bool over = false;
    QString room;
    if (!traits_.dataTree && audioArea_) {
        // An audio CD is measured in blocks with its pauses, and its room told as playing time.
        const std::uint64_t freeBlocks = *free / kDiscBlockBytes;
        // Strictly greater: content that fills the room exactly still fits. The same holds for the
        // byte comparison below.
        over = audioArea_->model()->discBlocks() > freeBlocks;
        // A CD audio block holds 588 stereo frames, so 75 free blocks make 44,100 frames, one
        // second of playing time.
        room = qs(frameToTime(freeBlocks * 588));
    } else {
        // A layout with an audio half is measured with its audio, as the total shows it.
        const std::uint64_t size = totalSizeTextField_
                                       ? std::uint64_t(combinedBytes(std::int64_t(totalSize_), totalFrames_))
                                       : totalSize_;
        over = size > *free;
        room = qs(bytesToString(*free));
    }
    destinationFreeField_->setText(
        appkit::formatString(appkit::guiMsg(over ? "Size Over Free" : "Size Of Free"), {room}));
    // Starts from the parent's palette, not the label's own, so the red of an earlier overflow
    // disappears once the content fits again.
    QPalette look = destinationFreeField_->parentWidget()->palette();
    if (over) look.setColor(QPalette::WindowText, Qt::red);
    destinationFreeField_->setPalette(look);
}

void BaseLayoutWinCtlr::updateItemsInfo(const Notification* note) {
    // A note from another window's outline is ignored. A null note comes from a direct call and
    // always refreshes.
    if (note && note->sender != dataLayoutView_) return;
    DLrefreshData();
}

// Takes over the tree: it goes to the model or, without one, is freed here, so the caller must not
// use it afterwards. The unchecked nodes belong to that tree and go along with it.
void BaseLayoutWinCtlr::DLloadNewDataTree(FS_Tree* tree, std::vector<FS_Node*> unchecked) {
    if (DataLayoutModel* model = dataModel())
        model->setUncheckedTreeData(tree, std::move(unchecked));
    else
        termTree(tree);  // no outline to show it: nothing would ever read it
    DLrefreshData();
}

// ---- File properties ----

void BaseLayoutWinCtlr::doubleDataAction() {
    DataLayoutModel* model = dataModel();
    FS_Node* node = model->nodeOf(selectedItem(dataLayoutView_));
    if (!node || !propertiesSheet_) return;
    // Remembered while the sheet is open, because FPOkAction receives just the title and needs to
    // know which node it belongs to.
    propertiesNode_ = node;
    FilePropertiesSheet::Item item;
    const QString path = QString::fromUtf8(GetFullPathNameNode(node));
    item.title = QString::fromUtf8(GetTitleNode(node));
    item.icon = model->iconImageOfSize(QSize(32, 32), path, node);
    const char* dateFormat = "%a %b %e %H:%M:%S %Y\n";
    item.created = qs(timeText(*creationDate(node), dateFormat));
    item.modified = qs(timeText(*modifiedDate(node), dateFormat));
    // Shortcut is tested first, since a node can count as both shortcut and folder; the size below
    // makes the same distinction.
    item.kind = appkit::guiMsg(IsShortcutNode(node) ? "Shortcut Node"
                               : IsFolderNode(node) ? "Folder Node"
                                                    : "File Node");
    // The size covers the data and resource parts together, and so does the actual size further
    // down.
    item.size = qs(bytesToString(dataSizeNode(node) + rsrcSizeNode(node), " "));
    if (IsFolderNode(node) && !IsShortcutNode(node)) {
        // A folder gets its contents counted after the size, as in ", 3 Folders / 12 Files"; files
        // and shortcuts get their actual size in brackets instead.
        item.size += appkit::formatString(QStringLiteral(", %d %@ / %d %@"),
                                          {(long long)SubFoldersNode(node), appkit::guiMsg("Folders Node"),
                                           (long long)SubFilesNode(node), appkit::guiMsg("Files Node")});
    } else {
        const std::uint64_t actual = dataActualSizeNode(node) + rsrcActualSizeNode(node);
        item.size += appkit::formatString(QStringLiteral(" (%@ %@)"),
                                          {qs(bytesToString(actual, " ")), appkit::guiMsg("Actual Size")});
    }
    item.imported = IsISO9660ImportItem(node);
    // An item imported from an earlier session shows a fixed text where others show their source
    // path.
    item.original = item.imported ? appkit::guiMsg("Imported String") : path;
    propertiesSheet_->showItem(item);
    propertiesSheet_->present();
}

void BaseLayoutWinCtlr::FPOkAction(const QString& title) {
    DataLayoutModel* model = dataModel();
    FS_Node* node = propertiesNode_;
    if (node) {
        const QByteArray text = title.toUtf8();
        // Compared as UTF-8 bytes, the form the node keeps. An unchanged title starts no tree
        // change and posts nothing.
        if (text != QByteArray(GetTitleNode(node))) {
            model->beginTreeChange();
            SetTitleNode(node, text.constData(), true);
            // The title is read back to see whether the node took it. If it did not, no change is
            // announced and the document's title stays.
            if (text == QByteArray(GetTitleNode(node))) {
                model->postNotification(kLayoutChangedNotification);
                if (isRootNode(model->treeData(), node))
                    UpdateDocumentTitle(Notification{kDataRootNodeChangedNotification, dataLayoutView_});
            }
        }
        model->reload();
    }
    FPCancelAction();
}

void BaseLayoutWinCtlr::FPCancelAction() {
    // Forgotten with the sheet, so a later OK without a new double click finds no node and writes
    // nothing.
    propertiesNode_ = nullptr;
    propertiesSheet_->dismiss();
}

// ---- Disc format, options drawer and identifiers ----

void BaseLayoutWinCtlr::selectFormatItem(std::uint32_t code) {
    // findData gives -1 for a code not on offer, and index -1 leaves the box with no current item.
    // toggleFormat reads that state as HFS Plus.
    if (formatButton_) formatButton_->setCurrentIndex(formatButton_->findData(code));
}

void BaseLayoutWinCtlr::toggleFormat() {
    // Without a format choice the method ends here, so the XA switch and the options button are
    // left as they are.
    if (!formatButton_) return;
    if (formatButton_->currentIndex() < 0) {
        settings_.dataDiscFormat = DataFormat(kFormatHFSPlus);
    } else {
        const auto tag = formatButton_->currentData().toUInt();
        // DLrefreshData calls this method every time, so a change is posted just when the chosen
        // code differs from the stored one.
        if (tag != settings_.dataDiscFormat.code()) {
            NotificationCenter::defaultCenter().post(kLayoutChangedNotification, dataLayoutView_);
            settings_.dataDiscFormat = DataFormat(tag);
        }
    }
    const FormatRules rules = formatRules(settings_.dataDiscFormat.code(), traits_.xaFixed);
    // Here the stored choice itself is lost, unlike on a DVD, where showXASwitch merely displays
    // it as off.
    if (rules.xaForcedOff) settings_.bXA = false;
    showXASwitch();
    if (optionsDrawer_ && rules.closeDrawer) optionsDrawer_->close();
    if (dataOptionsButton_) dataOptionsButton_->setEnabled(rules.optionsButton);
}

void BaseLayoutWinCtlr::showXASwitch() {
    if (!optionsDrawer_) return;
    // XA is a CD form the engine leaves out of a DVD: the switch shows what will be written, and the
    // layout keeps its choice for the next CD.
    DeviceListManager* list = g_updatedDeviceList;
    // An image file as destination or a missing device list counts as "not a DVD", which leaves XA
    // to the format's rules.
    const bool dvd = dstDriveRef_ != kImageWriterRef && list != nullptr &&
                     isDVDDiscType(list->DDI_getDiscTypeEnum(dstDriveRef_));
    optionsDrawer_->setXAAvailable(formatRules(settings_.dataDiscFormat.code(), traits_.xaFixed).xaEnabled &&
                                   !dvd);
    // With bXA true and a DVD in the drive, the switch is off and unavailable while bXA stays
    // true; with a CD the next call shows it on again.
    optionsDrawer_->setXA(settings_.bXA && !dvd);
}

void BaseLayoutWinCtlr::DLtoggleDataOptions() {
    if (optionsDrawer_->isOpen())
        optionsDrawer_->close();
    else
        optionsDrawer_->open();
}

void BaseLayoutWinCtlr::DLtextDidEndEditing(int identifier) {
    using Id = DataOptionsDrawer::Identifier;
    const Id id = Id(identifier);
    // A reference into identifiers_, so the assignment at the end changes the layout's own text.
    // The drawer's identifier number is the index.
    QString& stored = identifiers_[identifier];
    const QString text = optionsDrawer_->identifier(id);
    // The length counts UTF-16 units, as QString does, and a text of exactly the longest length is
    // accepted.
    if (text.size() > DataOptionsDrawer::longest(id)) {
        optionsDrawer_->clearIdentifierField(id);
        auto* alert = new appkit::Alert(window());
        alert->setMessageKey("String Too Long Title");
        alert->setInformativeKey("String Too Long");
        alert->setButtonKeys({QStringLiteral("OK")});
        alert->beginSheet(window());
        return;
    }
    // Leaving a field without changing it announces no edit.
    if (text == stored) return;
    NotificationCenter::defaultCenter().post(kLayoutChangedNotification, dataLayoutView_);
    stored = text;
}

// ---- Previous-session import ----

void BaseLayoutWinCtlr::updateISO9660SessionInfo() {
    // Nothing is read from the drive while the drawer has no sessions on show.
    if (!optionsDrawer_ || !sessionModel_ || !optionsDrawer_->showsSessions()) return;
    if (dstDriveRef_ == 0 || dstDriveRef_ == kImageWriterRef || !g_updatedDeviceList ||
        g_updatedDeviceList->statusOfDevice(dstDriveRef_) != 0)
        return;  // not ready: the table keeps what it shows
    TNC_ISO9660Session* sessions = nullptr;
    std::uint16_t count = 0;
    if (TNC_GetValidISOSessionInfo(dstDriveRef_, &sessions, &count) != kNoErr) {
        // A failed read may still have set the pointer, so it is released and the table gets an
        // empty list. Freeing null does no harm.
        std::free(sessions);
        sessions = nullptr;
        count = 0;
    }
    // The list is not freed here after this call; the model works with it from now on.
    sessionModel_->setSessions(sessions, count, dstDriveRef_);
}

void BaseLayoutWinCtlr::ISO9660_ImportSession() {
    const int row = optionsDrawer_->chosenSession();
    // With no row chosen the session is null and the import ends without touching the tree.
    const TNC_ISO9660Session* session = row < 0 ? nullptr : sessionModel_->session(row);
    if (!session) return;
    DataLayoutModel* model = dataModel();
    datacmd::importSession(*model, *session, optionsDrawer_->importIntoFolder());
    dataLayoutView_->expand(model->index(0, 0));
}

void BaseLayoutWinCtlr::ISO9660_RemoveImport() {
    DataLayoutModel* model = dataModel();
    // The selection may include imported items, so it is dropped before their nodes are removed.
    dataLayoutView_->clearSelection();
    datacmd::removeImports(*model);
    // A removal is an edit of the layout like any other: the document has to be saved.
    if (document()) document()->setDocumentEdited(true);
    model->reload();
}

}  // namespace tvx::gui
