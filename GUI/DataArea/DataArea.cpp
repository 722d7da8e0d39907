// The data area: the outline and its buttons, the totals, the file properties sheet, the disc format
// and the options drawer with the previous-session import.
#include "GUI/DataArea/DataArea.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

#include "GUI/DataArea/DataCommands.h"
#include "GUI/DataArea/DataLayoutModel.h"
#include "GUI/DataArea/DataOptionsDrawer.h"
#include "GUI/DataArea/DataOutlineView.h"
#include "GUI/DataArea/FilePropertiesSheet.h"
#include "GUI/DataArea/SessionTableModel.h"
#include "GUI/DataModels/DataFormatRules.h"
#include "GUI/DataModels/DeviceListManager.h"
#include "GUI/DataModels/LayoutTexts.h"
#include "GUI/DataModels/SizeTexts.h"
#include "GUI/ReusableComponents/Outlets.h"
#include "engine/content/ContentTree.h"
#include "engine/content/FS_Node.h"
#include "engine/content/SessionImport.h"
#include "platform/appkit/Alert.h"
#include "platform/appkit/Document.h"
#include "platform/appkit/Panels.h"
#include "platform/notify/NotificationCenter.h"

namespace tvx::gui {

namespace {

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

// The row of `index` counted over every shown row from the top, as a click names it; -1 for none.
int shownRow(const QTreeView* view, const QModelIndex& index) {
    if (!index.isValid()) return -1;
    // The walk below goes along column 0, so an index from another column is first moved there;
    // otherwise it would match no row.
    const QModelIndex target = index.siblingAtColumn(0);
    int row = 0;
    // indexBelow enters expanded folders and passes over the content of collapsed ones, so row
    // numbers shift when a folder opens or closes. With the root open over two files, the second
    // file is row 2; an item inside a closed folder gives -1.
    for (QModelIndex i = view->model()->index(0, 0); i.isValid(); i = view->indexBelow(i), ++row)
        if (i == target) return row;
    return -1;
}

}  // namespace

// Takes just the starting format and XA choice. The widgets come from makePane, their wiring from
// setUp and the properties sheet from makeSheets; makePane has to run before setUp, which returns
// at once without a view.
DataArea::DataArea(LayoutHost& host, QObject* parent) : QObject(parent), host_(host) {
    format_ = host_.traits().startFormat;
    xa_ = host_.traits().startXA;
}

// Announces changes of the settings held here: format, XA, Apple extensions and identifiers. A
// rename in the properties sheet is announced through the model instead.
void DataArea::postLayoutChanged() {
    NotificationCenter::defaultCenter().post(kLayoutChangedNotification, view_);
}

// ---- The data area ----

QWidget* DataArea::makePane(QWidget* parent) {
    // Builds the widgets and connects nothing. The format pop-up, the options button, the combined
    // total and the drawer are made just for windows whose traits ask for them, so code shared by
    // all windows has to test them for null.
    auto* pane = outlet(new QWidget(parent), "dataPane", appkit::guiMsg("Track Data"));
    auto* sides = new QHBoxLayout(pane);
    sides->setContentsMargins(0, 0, 0, 0);
    auto* column = new QVBoxLayout;
    auto* tools = new QHBoxLayout;
    // Adds each new button to the end of the tool row, so the order of the calls is the order on
    // screen.
    auto button = [&](const char* name, const char* key) {
        QPushButton* b = outletButton(pane, name, key);
        tools->addWidget(b);
        return b;
    };
    newButton_ = button("newButton", "New Folder");
    addButton_ = button("addDataTrackButton", "Add");
    removeButton_ = button("removeDataTrackButton", "Remove");
    tools->addStretch();
    if (host_.traits().formatChoice) {
        formatButton_ = outlet(new QComboBox(pane), "formatButton", appkit::guiMsg("Format"));
        // Each entry carries its format code: selectFormatItem finds an entry by it and
        // toggleFormat reads it back, so the order and the titles of the entries can change
        // freely.
        for (const DataFormat format : kOfferedDataFormats)
            formatButton_->addItem(appkit::guiMsg(formatTitleKey(format)), std::uint32_t(format.code()));
        tools->addWidget(formatButton_);
    }
    if (host_.traits().dataOptions) optionsButton_ = button("dataOptionsButton", "Options");
    column->addLayout(tools);

    auto* view = outlet(new DataOutlineView(pane), "dataLayoutView", appkit::guiMsg("Track Data"));
    // The model has to be in place before setUp connects to the selection model, because a Qt view
    // gets a new selection model when its model is set.
    view->setDataModel(makeModel());
    view_ = view;
    column->addWidget(view, 1);

    auto* totals = new QHBoxLayout;
    totalFilesField_ = outletLabel(pane, "totalFilesField", "Items");
    totalSizeField_ = outletLabel(pane, "totalSizeField", "Size");
    totals->addWidget(totalFilesField_);
    totals->addStretch();
    if (host_.traits().combinedTotal) {
        combinedTotalField_ = outletLabel(pane, "totalSizeTextField", "Total");
        totals->addWidget(combinedTotalField_);
        totals->addStretch();
    }
    freeField_ = outletLabel(pane, "destinationFreeField", "Free");
    // "60 K of 719.6 MB free" reads as one line: one blank's width between its two labels.
    auto* sizeLine = new QHBoxLayout;
    sizeLine->setSpacing(freeField_->fontMetrics().horizontalAdvance(QLatin1Char(' ')));
    sizeLine->addWidget(totalSizeField_);
    sizeLine->addWidget(freeField_);
    totals->addLayout(sizeLine);
    column->addLayout(totals);
    sides->addLayout(column, 1);
    // The options drawer opens here, along the window's right edge.
    if (host_.traits().dataOptions) {
        optionsDrawer_ = new DataOptionsDrawer(pane, host_.traits().sessionImport);
        // The width is fixed and the column beside it holds the stretch, so extra width of the
        // pane goes to the outline.
        optionsDrawer_->setFixedWidth(320);
        sides->addWidget(optionsDrawer_);
    }
    return pane;
}

DataLayoutModel* DataArea::makeModel() {
    return new DataLayoutModel(this);
}

// Null before makePane has made the view; setUp, refresh and loadTree rely on that answer to stop
// early or take another path.
DataLayoutModel* DataArea::model() const {
    return view_ ? qobject_cast<DataLayoutModel*>(view_->model()) : nullptr;
}

FS_Tree* DataArea::tree() const {
    DataLayoutModel* model = this->model();
    return model ? model->treeData() : nullptr;
}

// Wires the widgets of makePane, then brings the drawer and the format into their starting state.
// It has to run once: a second call would connect the handlers again, and one click on New would
// make two folders.
void DataArea::setUp() {
    DataLayoutModel* model = this->model();
    if (!model) return;
    connect(view_, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& i) { doubleClick(i); });
    // A rename by click waits in this timer for the double-click time. When it fires, the row and
    // the use of the layout are checked again, since the selection may have moved or a burn may
    // have been accepted in the meantime.
    renameTimer_ = new QTimer(this);
    renameTimer_->setSingleShot(true);
    connect(renameTimer_, &QTimer::timeout, this, [this] {
        const QModelIndex selected = selectedItem(view_);
        if (selected.isValid() && shownRow(view_, selected) == lastRowSelected_ && !this->model()->inUse())
            view_->edit(selected.siblingAtColumn(0));
    });
    connect(view_, &QAbstractItemView::clicked, this, [this] { singleClick(); });
    connect(newButton_, &QPushButton::clicked, this, [this] { newFolder(); });
    connect(addButton_, &QPushButton::clicked, this, [this] { addItems(); });
    connect(removeButton_, &QPushButton::clicked, this, [this] { removeSelected(); });
    if (optionsButton_) connect(optionsButton_, &QPushButton::clicked, this, [this] { toggleOptions(); });
    // activated comes from the person's choice and not from setCurrentIndex, so code that selects
    // an entry has to call toggleFormat itself, as the end of setUp does.
    if (formatButton_) connect(formatButton_, &QComboBox::activated, this, [this] { toggleFormat(); });
    connect(view_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { selectionChanged(); });
    connect(model, &DataLayoutModel::sourcesChecked, this, [this] { refresh(); });
    connect(model, &DataLayoutModel::blankNameRefused, this, [this] { blankNameRefused(); });
    connect(model, &DataLayoutModel::reservedNameRefused, this,
            [this](const QString& n) { reservedNameRefused(n); });
    connect(model, &DataLayoutModel::takenNameRefused, this,
            [this](const QString& n) { takenNameRefused(n); });
    connect(model, &DataLayoutModel::caseRenameRefused, this,
            [this](const QString& n) { caseRenameRefused(n); });
    removeButton_->setEnabled(false);
    // The list's own keys: Delete removes what Remove would (an open name editor takes the key
    // itself), F2 renames the chosen row.
    const auto removeKey = [this] {
        // Stopped even when Remove is off, so that a rename still waiting from the last click
        // cannot open an editor after the key.
        renameTimer_->stop();
        if (removeButton_->isEnabled()) removeSelected();
    };
    const auto renameKey = [this] {
        const QModelIndex selected = selectedItem(view_);
        if (selected.isValid() && !this->model()->inUse()) view_->edit(selected.siblingAtColumn(0));
    };
    // With Qt::WidgetShortcut both keys work while the outline itself has the focus; text fields
    // in the drawer keep their own Delete.
    new QShortcut(QKeySequence::Delete, view_, this, removeKey, Qt::WidgetShortcut);
    new QShortcut(QKeySequence(Qt::Key_F2), view_, this, renameKey, Qt::WidgetShortcut);
    view_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    view_->expand(model->index(0, 0));
    if (optionsDrawer_) {
        using Id = DataOptionsDrawer::Identifier;
        connect(optionsDrawer_, &DataOptionsDrawer::identifierTyped, this,
                [this](Id id) { identifierTyped(int(id)); });
        connect(optionsDrawer_, &DataOptionsDrawer::identifierEdited, this,
                [this](Id id) { identifierEdited(int(id)); });
        connect(optionsDrawer_, &DataOptionsDrawer::xaClicked, this, [this] {
            xa_ = optionsDrawer_->xa();
            postLayoutChanged();
        });
        connect(optionsDrawer_, &DataOptionsDrawer::appleExtClicked, this, [this] {
            appleExt_ = optionsDrawer_->appleExt();
            postLayoutChanged();
        });
        // The drawer is first set from the fields; from then on the two handlers above copy the
        // person's clicks back into them.
        optionsDrawer_->setXA(xa_);
        optionsDrawer_->setAppleExt(appleExt_);
        if (host_.traits().sessionImport) {
            // Made for windows with session import alone. Where it is missing, updateSessionInfo
            // and updateImportWarning return at once.
            sessionModel_ = new SessionTableModel(this);
            sessionModel_->setOutlineHandle(model->outlineHandle());
            optionsDrawer_->setSessionModel(sessionModel_);
            model->setSessionTable(optionsDrawer_->sessionTable());
            connect(optionsDrawer_, &DataOptionsDrawer::sessionsShown, this, [this] { updateSessionInfo(); });
            connect(optionsDrawer_, &DataOptionsDrawer::importClicked, this, [this] { importSession(); });
            connect(optionsDrawer_, &DataOptionsDrawer::removeImportClicked, this,
                    [this] { removeImport(); });
        }
    }
    // Shows the starting format, then applies its rules. When the format is among the entries,
    // toggleFormat finds it unchanged and posts no notice, so setting up does not count as an
    // edit.
    selectFormatItem(format_);
    toggleFormat();
}

// The sheet needs the window, so it is made apart from setUp; until then a double click finds no
// sheet and opens nothing.
void DataArea::makeSheets(QMainWindow* window) {
    propertiesSheet_ = new FilePropertiesSheet(window);
    connect(propertiesSheet_, &FilePropertiesSheet::accepted, this,
            [this](const QString& t) { propertiesAccepted(t); });
    connect(propertiesSheet_, &FilePropertiesSheet::cancelled, this, [this] { propertiesCancelled(); });
}

void DataArea::destinationChanged() {
    updateSessionInfo();
    // True makes the warning look at the new disc although the imports are the same as before.
    updateImportWarning(true);
    showXASwitch();
}

void DataArea::closeDrawer() {
    if (optionsDrawer_) optionsDrawer_->close();
}

void DataArea::clearSelection() {
    if (view_) view_->clearSelection();
}

// Each control's state is noted when the attempt begins and put back at its end, so a button that
// was off before stays off after. The calls have to alternate: a second true in a row would note
// the switched-off state as the one to restore.
void DataArea::setInUse(bool on) {
    if (on) {
        inUseDisabled_.clear();
        for (QWidget* c : {static_cast<QWidget*>(formatButton_), static_cast<QWidget*>(newButton_),
                           static_cast<QWidget*>(addButton_), static_cast<QWidget*>(removeButton_)}) {
            // A window without a format choice has no pop-up.
            if (!c) continue;
            inUseDisabled_.emplace_back(c, c->isEnabled());
            c->setEnabled(false);
        }
        acceptedDrops_ = view_->viewport()->acceptDrops();
        view_->viewport()->setAcceptDrops(false);
        editTriggers_ = int(view_->editTriggers());
        view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    } else {
        for (const auto& [w, was] : inUseDisabled_) w->setEnabled(was);
        inUseDisabled_.clear();
        view_->viewport()->setAcceptDrops(acceptedDrops_);
        // 0 is a real value here, the one for no triggers, so -1 is the mark for nothing saved.
        if (editTriggers_ >= 0) view_->setEditTriggers(QAbstractItemView::EditTriggers(editTriggers_));
        editTriggers_ = -1;
    }
    if (optionsDrawer_) optionsDrawer_->setLayoutInUse(on);
}

// Call it once the root has its new title: the name is read back from the tree and not passed in.
void DataArea::rootRenamed() {
    FS_Tree* tree = this->tree();
    const char* title = tree ? GetTreeTitle(tree) : nullptr;
    if (!title || !host_.hostDocument()) return;
    // The disc's title names the window; the file the document came from stays its file.
    host_.hostDocument()->setDisplayName(QString::fromUtf8(title));
}

// ---- Editing ----

void DataArea::newFolder() {
    DataLayoutModel* model = this->model();
    const QModelIndex selected = selectedItem(view_);
    datacmd::newFolder(*model, model->nodeOf(selected), appkit::guiMsg("New Folder String"));
    // With nothing chosen the root is opened instead, so that its content is in view.
    view_->expand(selected.isValid() ? selected : model->index(0, 0));
    refresh();
}

void DataArea::addItems() {
    appkit::PanelRequest request;
    request.directory =
        lastChosenPath_.isEmpty() ? QDir::homePath() : QFileInfo(lastChosenPath_).absolutePath();
    request.filesOrFolders = true;
    request.several = true;
    request.title = appkit::guiMsg("Add Items Title");
    request.chooseLabel = appkit::guiMsg("Choose Button");
    appkit::runOpenPanel(host_.hostWindow(), request, [this](const QStringList& paths) {
        // An empty list means nothing was chosen; the remembered path then stays for the next
        // time.
        if (paths.isEmpty()) return;
        // The first path decides where the next panel opens, in the folder that holds it: after
        // /data/music/a.wav that is /data/music, and after the folder /data/music it is /data.
        lastChosenPath_ = paths.first();
        addPaths(paths);
        view_->expand(model()->index(0, 0));
        refresh();
    });
}

// Adds the paths in their order without expanding or counting; the caller does that once for the
// whole list, as addItems does.
void DataArea::addPaths(const QStringList& paths) {
    for (const QString& path : paths) datacmd::addItemFromPath(*model(), path);
}

void DataArea::removeNodes(const std::vector<FS_Node*>& nodes) {
    datacmd::removeNodes(*model(), nodes);
}

void DataArea::removeSelected() {
    DataLayoutModel* model = this->model();
    // The nodes are taken before anything goes; a node inside another chosen one goes with it.
    std::vector<FS_Node*> nodes;
    for (const QModelIndex& i : allSelectedItems(view_)) nodes.push_back(model->nodeOf(i));
    // The selection is emptied first so that it does not point at rows about to go, and once more
    // afterwards so that nothing the removal left chosen stays.
    view_->clearSelection();
    removeNodes(nodes);
    view_->clearSelection();
    removeButton_->setEnabled(false);
    refresh();
}

// Compares the clicked row with that of the click before, then remembers it. A first click on row
// 3 stores 3; a later click on row 3 starts the rename timer; a click on row 4 instead just stores
// 4. With several rows chosen no rename starts.
void DataArea::singleClick() {
    const QModelIndex selected = selectedItem(view_);
    const int count = int(view_->selectionModel()->selectedRows().size());
    removeButton_->setEnabled(count > 0 && !host_.layoutInUse());
    const int row = count > 0 ? shownRow(view_, selected) : -1;
    // Only a second click on the row clicked just before renames it, and only once it has not
    // become a double click (the properties sheet) nor been followed by Delete.
    renameTimer_->stop();
    if (row != -1 && row == lastRowSelected_ && count == 1 && !this->model()->inUse())
        renameTimer_->start(QApplication::doubleClickInterval());
    lastRowSelected_ = row;
}

// Keeps Remove right when the selection moves by keyboard or from code, where no click arrives.
// Any such move also calls off a waiting rename, which was meant for the row chosen before.
void DataArea::selectionChanged() {
    const bool any = view_->selectionModel()->hasSelection();
    removeButton_->setEnabled(any && !host_.layoutInUse());
    renameTimer_->stop();
    if (!any) lastRowSelected_ = -1;  // a click on empty space
}

// Brings everything that depends on the tree up to date after an edit: the totals, the outline,
// the format rules, the import warning and, through the host, the other parts of the window.
void DataArea::refresh() {
    DataLayoutModel* model = this->model();
    if (!model) return;
    const datacmd::DataTotals totals = datacmd::refreshTotals(model->treeData());
    totalSize_ = totals.bytes;
    totalSizeField_->setText(qs(bytesToString(totalSize_, " ")));
    // The folder count is widened first, so the addition is done in 64 bits. Exactly 1 takes the
    // singular word; 0 takes the plural.
    const std::uint64_t items = std::uint64_t(totals.folders) + totals.files;
    totalFilesField_->setText(QString::number(items) +
                              appkit::guiMsg(items == 1 ? "Item String" : "Items String"));
    // The root is opened after the reload and not before it, since a reset of the model would
    // close it again.
    model->reload();
    view_->expand(model->index(0, 0));
    toggleFormat();
    // False lets the call end without looking at the disc when the imports are the same as last
    // time.
    updateImportWarning(false);
    // An audio half counts the data too; the size line and Burn follow.
    host_.contentChanged();
}

// Without an outline the tree is ended here, so the caller must not count on the pointer after the
// call. The nodes still to be checked go to the model, whose sourcesChecked signal brings a second
// refresh.
void DataArea::loadTree(FS_Tree* tree, std::vector<FS_Node*> unchecked) {
    if (DataLayoutModel* model = this->model())
        model->setUncheckedTreeData(tree, std::move(unchecked));
    else
        termTree(tree);  // no outline to show it: nothing would ever read it
    refresh();
}

// ---- File properties ----

void DataArea::doubleClick(const QModelIndex& clicked) {
    // A double click shows the properties of the row it was made on, selected before or not.
    renameTimer_->stop();
    // With the row forgotten, the next click on it counts as a first one and does not start a
    // rename.
    lastRowSelected_ = -1;
    DataLayoutModel* model = this->model();
    FS_Node* node = model->nodeOf(clicked.siblingAtColumn(0));
    if (!node || !propertiesSheet_) return;
    // Kept for propertiesAccepted, which gets just the title from the sheet. It is a plain
    // pointer, so the node has to stay in the tree until propertiesCancelled lets go of it.
    propertiesNode_ = node;
    FilePropertiesSheet::Item item;
    const QString path = QString::fromUtf8(GetFullPathNameNode(node));
    item.title = QString::fromUtf8(GetTitleNode(node));
    item.icon = model->iconImageOfSize(QSize(32, 32), path, node);
    const char* dateFormat = "%a %b %e %H:%M:%S %Y\n";
    item.created = qs(timeText(*creationDate(node), dateFormat));
    item.modified = qs(timeText(*modifiedDate(node), dateFormat));
    // The shortcut test comes first because a node can be both shortcut and folder; such a node is
    // named a shortcut, and the size text below makes the same distinction.
    item.kind = appkit::guiMsg(IsShortcutNode(node) ? "Shortcut Node"
                               : IsFolderNode(node) ? "Folder Node"
                                                    : "File Node");
    item.size = qs(bytesToString(dataSizeNode(node) + rsrcSizeNode(node), " "));
    // A real folder shows how many folders and files it holds; a file or a shortcut shows its
    // actual size in brackets instead.
    if (IsFolderNode(node) && !IsShortcutNode(node)) {
        item.size += appkit::formatString(QStringLiteral(", %d %@ / %d %@"),
                                          {(long long)SubFoldersNode(node), appkit::guiMsg("Folders Node"),
                                           (long long)SubFilesNode(node), appkit::guiMsg("Files Node")});
    } else {
        const std::uint64_t actual = dataActualSizeNode(node) + rsrcActualSizeNode(node);
        item.size += appkit::formatString(QStringLiteral(" (%@ %@)"),
                                          {qs(bytesToString(actual, " ")), appkit::guiMsg("Actual Size")});
    }
    item.imported = IsISO9660ImportItem(node);
    item.original = item.imported ? appkit::guiMsg("Imported String") : path;
    propertiesSheet_->showItem(item);
    propertiesSheet_->present();
}

// A refused name leaves the sheet open and the node remembered, so the person can try again.
// Otherwise the title is set if it differs, and the sheet closes.
void DataArea::propertiesAccepted(const QString& title) {
    DataLayoutModel* model = this->model();
    FS_Node* node = propertiesNode_;
    if (node) {
        const QByteArray text = title.toUtf8();
        const FS_Node* parent = GetParentNode(node);
        // The root has no parent and so no siblings to clash with. An empty iterator stands in for
        // it, which must not be compared or followed; that is why the tests below look at parent
        // first.
        const auto sibling = parent ? parent->GetChildren().find(text.toStdString()) : FS_NodeMap::iterator();
        if (parent && sibling != parent->GetChildren().end() && sibling->second != node) {
            // Another item of the folder has the name: the sheet stays, saying so.
            propertiesSheet_->refuseTitle(appkit::formatString(appkit::guiMsg("Name Taken Note"), {title}));
            return;
        }
        // Getting here means the name found belongs to the node itself. With "Readme" retyped as
        // "README" the test above lets it by and this one stops it; the unchanged "Readme" passes
        // both.
        if (parent && sibling != parent->GetChildren().end() && text != QByteArray(GetTitleNode(node))) {
            // The item's own name in other letter case: refused as well, the sheet saying why.
            propertiesSheet_->refuseTitle(appkit::formatString(appkit::guiMsg("Case Rename Note"), {title}));
            return;
        }
        if (text != QByteArray(GetTitleNode(node))) {
            model->beginTreeChange();
            SetTitleNode(node, text.constData(), true);
            // The title is read back because SetTitleNode may not have taken the text. The change
            // is announced, and the window renamed for the root, just when it did.
            if (text == QByteArray(GetTitleNode(node))) {
                model->postNotification(kLayoutChangedNotification);
                if (isRootNode(model->treeData(), node)) rootRenamed();
            }
        }
        model->reload();
    }
    // Accepting ends the same way as cancelling: the node is let go and the sheet closed.
    propertiesCancelled();
}

// Does nothing unless the sheet is up with a node to rename. A caller should not take the sheet
// for closed afterwards, since propertiesAccepted can refuse the name and leave it open.
void DataArea::commitEditing() {
    if (propertiesSheet_ && propertiesSheet_->isVisible() && propertiesNode_) propertiesSheet_->commit();
}

void DataArea::blankNameRefused() {
    // The item keeps its name; the alert says why the typed one did not take.
    auto* alert = new appkit::Alert(host_.hostWindow());
    alert->setMessageKey("Blank Name Title");
    alert->setInformativeKey("Blank Name");
    alert->setButtonKeys({QStringLiteral("OK")});
    alert->beginSheet(host_.hostWindow());
}

// The name fills the placeholder in the alert's title. The model has already turned the name down,
// so nothing in the tree is touched here.
void DataArea::reservedNameRefused(const QString& name) {
    auto* alert = new appkit::Alert(host_.hostWindow());
    alert->setMessageKey("Reserved Name Title", {name});
    alert->setInformativeKey("Reserved Name");
    alert->setButtonKeys({QStringLiteral("OK")});
    alert->beginSheet(host_.hostWindow());
}

// Answers a name refused by the outline's model. The same clash in the properties sheet is noted
// in the sheet itself by propertiesAccepted.
void DataArea::takenNameRefused(const QString& name) {
    auto* alert = new appkit::Alert(host_.hostWindow());
    alert->setMessageKey("Name Taken Title", {name});
    alert->setInformativeKey("Name Taken");
    alert->setButtonKeys({QStringLiteral("OK")});
    alert->beginSheet(host_.hostWindow());
}

void DataArea::caseRenameRefused(const QString& name) {
    auto* alert = new appkit::Alert(host_.hostWindow());
    alert->setMessageKey("Case Rename Title", {name});
    alert->setInformativeKey("Case Rename");
    alert->setButtonKeys({QStringLiteral("OK")});
    alert->beginSheet(host_.hostWindow());
}

// The node is let go before the sheet closes, so a title arriving during the closing would find
// nothing to rename.
void DataArea::propertiesCancelled() {
    propertiesNode_ = nullptr;
    propertiesSheet_->dismiss();
}

// ---- Disc format, options drawer and identifiers ----

void DataArea::selectFormatItem(std::uint32_t code) {
    // findData gives -1 for a code that is not offered. No entry is then chosen, and toggleFormat
    // falls back to kFormatHFSPlus.
    if (formatButton_) formatButton_->setCurrentIndex(formatButton_->findData(code));
}

// Takes the format from the pop-up and applies its rules to XA, the drawer and the options button.
// It runs after a choice and also from refresh, so a call with the format unchanged must not count
// as an edit. A window without the pop-up keeps the format of its traits.
void DataArea::toggleFormat() {
    if (!formatButton_) return;
    if (formatButton_->currentIndex() < 0) {
        format_ = kFormatHFSPlus;
    } else {
        const auto tag = formatButton_->currentData().toUInt();
        if (tag != format_) {
            postLayoutChanged();
            format_ = tag;
        }
    }
    const FormatRules rules = formatRules(format_, host_.traits().xaFixed);
    // This drops the choice itself, not just its display: going back to a format that allows XA
    // finds it off. A DVD, in showXASwitch, hides the choice and keeps it.
    if (rules.xaForcedOff) xa_ = false;
    showXASwitch();
    if (optionsDrawer_ && rules.closeDrawer) optionsDrawer_->close();
    if (optionsButton_) optionsButton_->setEnabled(rules.optionsButton);
}

void DataArea::showXASwitch() {
    if (!optionsDrawer_) return;
    const DC_DeviceRef dst = host_.destinationRef();
    // XA is a CD form the engine leaves out of a DVD: the switch shows what will be written, and the
    // layout keeps its choice for the next CD.
    DeviceListManager* list = g_updatedDeviceList;
    // The image writer is ruled out first, having no drive to ask for a disc type, and the list is
    // tested before it is used. Without either the disc counts as no DVD and XA stays on offer.
    const bool dvd =
        dst != kImageWriterRef && list != nullptr && isDVDDiscType(list->DDI_getDiscTypeEnum(dst));
    optionsDrawer_->setXAAvailable(formatRules(format_, host_.traits().xaFixed).xaEnabled && !dvd);
    optionsDrawer_->setXA(xa_ && !dvd);
}

// Needs no test for the drawer: the button that calls it is made under the same trait as the
// drawer.
void DataArea::toggleOptions() {
    if (optionsDrawer_->isOpen())
        optionsDrawer_->close();
    else
        optionsDrawer_->open();
}

// The number serves both as the drawer's Id and as the index into identifiers_, so the two have to
// keep the same order.
void DataArea::identifierTyped(int identifier) {
    // The window shows the change at once; the identifier takes the text when the editing ends
    // (Return, the focus gone, or a save, close or burn taking what is typed).
    if (optionsDrawer_->identifier(DataOptionsDrawer::Identifier(identifier)) == identifiers_[identifier])
        return;
    // Just the document is marked here; the layout notice waits for identifierEdited. Typing the
    // old text back does not take the mark away.
    if (appkit::Document* document = host_.hostDocument()) document->setDocumentEdited(true);
}

void DataArea::identifierEdited(int identifier) {
    using Id = DataOptionsDrawer::Identifier;
    const Id id = Id(identifier);
    QString& stored = identifiers_[identifier];
    const QString text = optionsDrawer_->identifier(id);
    // A text of exactly the longest length is still taken. A longer one is not cut to fit: it is
    // refused and the stored identifier stays.
    if (text.size() > DataOptionsDrawer::longest(id)) {
        optionsDrawer_->clearIdentifierField(id);
        auto* alert = new appkit::Alert(host_.hostWindow());
        alert->setMessageKey("String Too Long Title");
        alert->setInformativeKey("String Too Long");
        alert->setButtonKeys({QStringLiteral("OK")});
        alert->beginSheet(host_.hostWindow());
        return;
    }
    // Leaving a field without a change ends here, so it posts no notice.
    if (text == stored) return;
    postLayoutChanged();
    stored = text;
}

// ---- Previous-session import ----

void DataArea::updateSessionInfo() {
    // The disc is not read while the sessions are out of sight; the drawer's sessionsShown signal
    // brings this call again when they appear.
    if (!optionsDrawer_ || !sessionModel_ || !optionsDrawer_->showsSessions()) return;
    const DC_DeviceRef dst = host_.destinationRef();
    // 0 means no destination, and the image writer has no disc with sessions to read.
    if (dst == 0 || dst == kImageWriterRef || !g_updatedDeviceList ||
        g_updatedDeviceList->statusOfDevice(dst) != 0)
        return;  // not ready: the table keeps what it shows
    TNC_ISO9660Session* sessions = nullptr;
    std::uint16_t count = 0;
    // A failed read gives an empty list, which clears the table, unlike the drive that is not
    // ready above. Anything allocated before the failure is freed here.
    if (TNC_GetValidISOSessionInfo(dst, &sessions, &count) != kNoErr) {
        std::free(sessions);
        sessions = nullptr;
        count = 0;
    }
    // After a successful read the array is not freed here: it passes to the session model.
    sessionModel_->setSessions(sessions, count, dst);
}

void DataArea::updateImportWarning(bool destinationMoved) {
    if (!optionsDrawer_ || !sessionModel_) return;
    FS_Tree* t = tree();
    std::vector<const void*> sources;
    // The addresses serve to compare this set of imports with the last one and are not followed.
    for (const FS_Node* top : TNC_ImportedTops(t)) sources.push_back(top->ImportSource().get());
    // The destination's disc is read again only when it or the imports changed, and never while
    // the drive works or holds no disc ready: the warning stays as it was.
    if (!destinationMoved && sources == warnedSources_) return;
    const DC_DeviceRef dst = host_.destinationRef();
    // Without imports the drive does not matter, so the call goes on and clears the warning even
    // while the drive is busy. The image writer goes on as well, having no drive to wait for.
    if (!sources.empty() && dst != kImageWriterRef &&
        (dst == 0 || host_.layoutInUse() || !g_updatedDeviceList ||
         g_updatedDeviceList->statusOfDevice(dst) != 0))
        return;
    // Noted once the check goes ahead. After a return above the old list stays, so when the
    // imports have changed the next refresh sees the difference and tries again.
    warnedSources_ = sources;
    // No imports means an empty text. The engine knows the image writer by its own reference, so
    // the window's value is exchanged for it.
    optionsDrawer_->setImportWarning(sources.empty()
                                         ? QString()
                                         : QString::fromStdString(TNC_ImportDestinationRefusal(
                                               t, dst == kImageWriterRef ? kDC_ImageDeviceRef : dst)));
}

void DataArea::importSession() {
    const int row = optionsDrawer_->chosenSession();
    // A negative row means no session is chosen; together with a row the model has no session for,
    // it ends the import without a message.
    const TNC_ISO9660Session* session = row < 0 ? nullptr : sessionModel_->session(row);
    if (!session) return;
    DataLayoutModel* model = this->model();
    datacmd::importSession(*model, *session, optionsDrawer_->importIntoFolder());
    view_->expand(model->index(0, 0));
}

void DataArea::removeImport() {
    DataLayoutModel* model = this->model();
    // A chosen row may be an imported item about to go, so the selection is emptied before the
    // removal.
    view_->clearSelection();
    datacmd::removeImports(*model);
    // A removal is an edit of the layout like any other: the document has to be saved.
    if (host_.hostDocument()) host_.hostDocument()->setDocumentEdited(true);
    model->reload();
}

}  // namespace tvx::gui
