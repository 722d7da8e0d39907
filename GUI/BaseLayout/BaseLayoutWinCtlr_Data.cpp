// Data editing, file properties, disc format and volume options, and the previous-session import
// of every layout window with a data outline (data, mixed-mode, CD Extra and MP3 layouts).
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include "GUI/BaseLayout/BaseLayoutWinCtlr.h"
#include "GUI/BaseLayout/DataCommands.h"
#include "GUI/BaseLayout/DataLayoutModel.h"
#include "GUI/BaseLayout/DataOutlineView.h"
#include "GUI/BaseLayout/SessionTableModel.h"
#include "GUI/BaseLayout/SizeTexts.h"
#include "GUI/DataModels/DataFormatRules.h"
#include "GUI/DataModels/DeviceListManager.h"
#include "GUI/DataModels/LayoutTexts.h"
#include "engine/content/ContentTree.h"
#include "platform/appkit/Alert.h"
#include "platform/appkit/HoverTracker.h"
#include "platform/appkit/Strings.h"

namespace tvx::gui {

namespace {

// The identifier fields' longest texts (the primary volume descriptor's field widths).
constexpr int kSystemIdentifierMax = 32;
constexpr int kOtherIdentifierMax = 128;

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

// The row of `index` counted over every shown row from the top, as a click names it; -1 for none.
int shownRow(const QTreeView* view, const QModelIndex& index) {
    if (!index.isValid()) return -1;
    const QModelIndex target = index.siblingAtColumn(0);
    int row = 0;
    for (QModelIndex i = view->model()->index(0, 0); i.isValid(); i = view->indexBelow(i), ++row)
        if (i == target) return row;
    return -1;
}

}  // namespace

// ---- The data area ----

QWidget* BaseLayoutWinCtlr::makeDataPane(QWidget* parent) {
    auto* pane = new QWidget(parent);
    pane->setObjectName(QStringLiteral("dataPane"));
    auto* sides = new QHBoxLayout(pane);
    sides->setContentsMargins(0, 0, 0, 0);
    auto* column = new QVBoxLayout;
    auto* tools = new QHBoxLayout;
    auto button = [&](const char* outlet, const char* key) {
        auto* b = new QPushButton(appkit::guiMsg(key), pane);
        b->setObjectName(QString::fromLatin1(outlet));
        tools->addWidget(b);
        return b;
    };
    newButton = button("newButton", "New Folder");
    addDataTrackButton = button("addDataTrackButton", "Add");
    removeDataTrackButton = button("removeDataTrackButton", "Remove");
    tools->addStretch();
    if (currentLayoutType != kLayoutTypeMP3) {
        formatButton = new QComboBox(pane);
        formatButton->setObjectName(QStringLiteral("formatButton"));
        for (const DataFormat format : kOfferedDataFormats)
            formatButton->addItem(appkit::guiMsg(formatTitleKey(format)), std::uint32_t(format.code()));
        tools->addWidget(formatButton);
    }
    dataOptionsButton = button("dataOptionsButton", "Options");
    column->addLayout(tools);

    auto* view = new DataOutlineView(pane);
    view->setDataModel(makeDataModel());
    dataLayoutView = view;
    column->addWidget(view, 1);

    auto* totals = new QHBoxLayout;
    auto label = [&](const char* outlet) {
        auto* l = new QLabel(pane);
        l->setObjectName(QString::fromLatin1(outlet));
        l->setTextFormat(Qt::PlainText);
        return l;
    };
    totalFilesField = label("totalFilesField");
    totalSizeField = label("totalSizeField");
    totals->addWidget(totalFilesField);
    totals->addStretch();
    if (currentLayoutType == kLayoutTypeMixedMode || currentLayoutType == kLayoutTypeCDExtra) {
        totalSizeTextField = label("totalSizeTextField");
        totals->addWidget(totalSizeTextField);
        totals->addStretch();
    }
    totals->addWidget(totalSizeField);
    column->addLayout(totals);
    sides->addLayout(column, 1);
    // The options drawer opens here, along the window's right edge.
    auto* slot = new QWidget(pane);
    slot->setObjectName(QStringLiteral("dataDrawerSlot"));
    auto* slotLayout = new QVBoxLayout(slot);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    sides->addWidget(slot);
    return pane;
}

DataLayoutModel* BaseLayoutWinCtlr::makeDataModel() {
    return new DataLayoutModel(this);
}

DataLayoutModel* BaseLayoutWinCtlr::dataModel() const {
    return dataLayoutView ? qobject_cast<DataLayoutModel*>(dataLayoutView->model()) : nullptr;
}

FS_Tree* BaseLayoutWinCtlr::DLgetDataTreeRef() {
    DataLayoutModel* model = dataModel();
    return model ? model->treeData() : nullptr;
}

void BaseLayoutWinCtlr::setUpDataArea() {
    DataLayoutModel* model = dataModel();
    if (!model) return;
    connect(newButton, &QPushButton::clicked, this, [this] { DLnewDataItem(); });
    connect(addDataTrackButton, &QPushButton::clicked, this, [this] { DLaddDataItem(); });
    connect(removeDataTrackButton, &QPushButton::clicked, this, [this] { DLremoveDataItem(); });
    connect(dataOptionsButton, &QPushButton::clicked, this, [this] { DLtoggleDataOptions(); });
    if (formatButton) connect(formatButton, &QComboBox::activated, this, [this] { toggleFormat(); });
    connect(dataLayoutView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { outlineViewSelectionDidChange(); });
    removeDataTrackButton->setEnabled(false);
    dataLayoutView->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    dataLayoutView->expand(model->index(0, 0));

    connect(FPOkButton, &QPushButton::clicked, this, [this] { FPOkAction(); });
    connect(FPCancelButton, &QPushButton::clicked, this, [this] { FPCancelAction(); });

    if (optionsDrawer && currentLayoutType != kLayoutTypeMP3) {
        if (auto* slot =
                dataLayoutView->parentWidget()->findChild<QWidget*>(QStringLiteral("dataDrawerSlot"))) {
            optionsDrawer->panel()->setFixedWidth(320);
            slot->layout()->addWidget(optionsDrawer->panel());
        }
        connect(ISO9660_cdromXASwitch, &QCheckBox::clicked, this, [this] { DLtoggleCDXAMode(); });
        connect(ISO9660_addAppleExtSwitch, &QCheckBox::clicked, this, [this] { DLtoggleAppleExt(); });
        ISO9660_cdromXASwitch->setChecked(useCDXAFormat);
        ISO9660_addAppleExtSwitch->setChecked(useAppleExt);
        // The session tab is known by its name, whatever its label says.
        for (int i = 0; i < ISO9660_iso9660TabView->count(); ++i)
            if (ISO9660_iso9660TabView->widget(i)->isAncestorOf(ISO9660_sessionLayout))
                ISO9660_iso9660TabView->widget(i)->setObjectName(QStringLiteral("Session"));
        connect(ISO9660_iso9660TabView, &QTabWidget::currentChanged, this, [this] {
            QWidget* page = ISO9660_iso9660TabView->currentWidget();
            if (page && page->objectName() == QLatin1String("Session")) updateISO9660SessionInfo();
        });
        sessionModel_ = new SessionTableModel(this);
        sessionModel_->setOutlineHandle(model->outlineHandle());
        ISO9660_sessionLayout->setModel(sessionModel_);
        ISO9660_sessionLayout->setSelectionBehavior(QAbstractItemView::SelectRows);
        ISO9660_sessionLayout->setDragEnabled(true);
        ISO9660_sessionLayout->setDragDropMode(QAbstractItemView::DragOnly);
        QHeaderView* columns = ISO9660_sessionLayout->horizontalHeader();
        columns->setStretchLastSection(false);
        columns->setSectionResizeMode(QHeaderView::ResizeToContents);
        columns->setSectionResizeMode(SessionTableModel::TitleColumn, QHeaderView::Stretch);
        ISO9660_sessionLayout->verticalHeader()->hide();
        model->setSessionTable(ISO9660_sessionLayout);
        connect(ISO9660_importButton, &QPushButton::clicked, this, [this] { ISO9660_ImportSession(); });
        connect(ISO9660_removeImportButton, &QPushButton::clicked, this, [this] { ISO9660_RemoveImport(); });
        connect(ISO9660_importToSwitch, &QButtonGroup::idClicked, this,
                [this] { ISO9660_ToggleImportDestination(); });
    }
}

// ---- Editing ----

void BaseLayoutWinCtlr::DLnewDataItem() {
    DataLayoutModel* model = dataModel();
    if (!model) return;
    const QModelIndex selected = selectedItem(dataLayoutView);
    FS_Node* node = model->nodeOf(selected);
    datacmd::newFolder(*model, node, appkit::guiMsg("New Folder String"));
    dataLayoutView->expand(selected.isValid() ? selected : model->index(0, 0));
    DLrefreshData();
}

void BaseLayoutWinCtlr::DLaddDataItem() {
    appkit::PanelRequest request;
    request.directory = QDir::homePath();
    request.filesOrFolders = true;
    appkit::runPanel(window(), request, [this](const QString& path) { DLopenDataPanelDidEnd(path); });
}

void BaseLayoutWinCtlr::DLopenDataPanelDidEnd(const QString& path) {
    DataLayoutModel* model = dataModel();
    if (path.isEmpty() || !model) return;
    theFilePath = path;
    datacmd::addItemFromPath(*model, path);
    dataLayoutView->expand(model->index(0, 0));
    DLrefreshData();
}

void BaseLayoutWinCtlr::DLremoveDataItem() {
    DataLayoutModel* model = dataModel();
    if (!model) return;
    // The nodes are taken before anything goes; a node inside another chosen one goes with it.
    std::vector<FS_Node*> nodes;
    for (const QModelIndex& i : allSelectedItems(dataLayoutView)) nodes.push_back(model->nodeOf(i));
    dataLayoutView->clearSelection();
    datacmd::removeNodes(*model, nodes);
    dataLayoutView->clearSelection();
    removeDataTrackButton->setEnabled(false);
    DLrefreshData();
}

void BaseLayoutWinCtlr::singleDataAction() {
    if (!dataLayoutView) return;
    const QModelIndex selected = selectedItem(dataLayoutView);
    const int count = int(dataLayoutView->selectionModel()->selectedRows().size());
    if (removeDataTrackButton) removeDataTrackButton->setEnabled(count > 0);
    const int row = count > 0 ? shownRow(dataLayoutView, selected) : -1;
    // Only a second click on the row clicked just before starts renaming it.
    if (row != -1 && row == lastRowSelected && !(dataModel() && dataModel()->inUse()))
        dataLayoutView->edit(selected.siblingAtColumn(0));
    lastRowSelected = row;
}

void BaseLayoutWinCtlr::outlineViewSelectionDidChange() {
    if (!dataLayoutView) return;
    const bool any = dataLayoutView->selectionModel()->hasSelection();
    if (removeDataTrackButton) removeDataTrackButton->setEnabled(any);
    if (!any) lastRowSelected = -1;  // a click on empty space
}

void BaseLayoutWinCtlr::DLrefreshData() {
    DataLayoutModel* model = dataModel();
    if (!model) return;
    const datacmd::DataTotals totals = datacmd::refreshTotals(model->treeData());
    totalSize = totals.bytes;
    totalSizeStr = qs(bytesToString(totalSize, " "));
    totalFilesFolders = std::uint64_t(totals.folders) + totals.files;
    totalFilesFoldersStr = QString::number(totalFilesFolders);
    if (totalSizeField) totalSizeField->setText(totalSizeStr);
    if (totalFilesField) totalFilesField->setText(totalFilesFoldersStr + appkit::guiMsg("Items String"));
    model->reload();
    dataLayoutView->expand(model->index(0, 0));
    if (totalSizeTextField) {
        QString total;
        if (currentLayoutType == kLayoutTypeCDExtra)
            total =
                qs(frameToTime(std::uint64_t(combinedFrames(std::int64_t(totalSize), totalTimeInSeconds))));
        else if (currentLayoutType == kLayoutTypeMixedMode)
            total = qs(bytesToString(
                std::uint64_t(combinedBytes(std::int64_t(totalSize), totalTimeInSeconds)), " "));
        if (!total.isNull())
            totalSizeTextField->setText(
                appkit::formatString(QStringLiteral("%@: %@"), {appkit::guiMsg("Total"), total}));
    }
    ALrefreshAudio();  // an audio half counts the data too
    toggleFormat();
}

void BaseLayoutWinCtlr::updateItemsInfo(const Notification* note) {
    if (note && note->sender != dataLayoutView) return;
    DLrefreshData();
    if (dataLayoutView) dataLayoutView->resizeColumnToContents(1);
}

void BaseLayoutWinCtlr::DLloadNewDataTree(FS_Tree* tree) {
    if (DataLayoutModel* model = dataModel())
        model->setTreeData(tree);
    else
        termTree(tree);  // no outline to show it: nothing would ever read it
    DLrefreshData();
}

// ---- File properties ----

void BaseLayoutWinCtlr::doubleDataAction() {
    DataLayoutModel* model = dataModel();
    if (!model || !FPPanel) return;
    FS_Node* node = model->nodeOf(selectedItem(dataLayoutView));
    if (!node) return;
    propertiesNode_ = node;
    const QString path = QString::fromUtf8(GetFullPathNameNode(node));
    FPTitleField->setText(QString::fromUtf8(GetTitleNode(node)));
    FPIconView->setPixmap(QPixmap::fromImage(model->iconImageOfSize(QSize(32, 32), path, node)));
    const char* dateFormat = "%a %b %e %H:%M:%S %Y\n";
    FPCreatedField->setText(qs(timeText(*creationDate(node), dateFormat)));
    FPModifiedField->setText(qs(timeText(*modifiedDate(node), dateFormat)));
    FPKindField->setText(appkit::guiMsg(IsShortcutNode(node) ? "Shortcut Node"
                                        : IsFolderNode(node) ? "Folder Node"
                                                             : "File Node"));
    QString size = qs(bytesToString(dataSizeNode(node) + rsrcSizeNode(node), " "));
    if (IsFolderNode(node) && !IsShortcutNode(node)) {
        size += appkit::formatString(QStringLiteral(", %d %@ / %d %@"),
                                     {(long long)SubFoldersNode(node), appkit::guiMsg("Folders Node"),
                                      (long long)SubFilesNode(node), appkit::guiMsg("Files Node")});
    } else {
        const std::uint64_t actual = dataActualSizeNode(node) + rsrcActualSizeNode(node);
        size += appkit::formatString(QStringLiteral(" ( %@ %@ )"),
                                     {qs(bytesToString(actual, " ")), appkit::guiMsg("Actual Size")});
    }
    FPSizeField->setText(size);
    QPalette palette = FPOriginalField->palette();
    if (IsISO9660ImportItem(node)) {
        FPOriginalField->setText(appkit::guiMsg("Imported String"));
        palette.setColor(QPalette::WindowText, Qt::red);
    } else {
        FPOriginalField->setText(path);
        palette.setColor(QPalette::WindowText, Qt::black);
    }
    FPOriginalField->setPalette(palette);
    FPOkButton->setEnabled(false);
    FPCancelButton->setEnabled(false);
    FPPanel->open();
    FPOkButton->setEnabled(true);
    FPCancelButton->setEnabled(true);
}

void BaseLayoutWinCtlr::FPOkAction() {
    DataLayoutModel* model = dataModel();
    FS_Node* node = propertiesNode_;
    if (model && node) {
        const QByteArray text = FPTitleField->text().toUtf8();
        if (text != QByteArray(GetTitleNode(node))) {
            model->beginTreeChange();
            SetTitleNode(node, text.constData(), true);
            if (text == QByteArray(GetTitleNode(node))) {
                model->postNotification(kLayoutChangedNotification);
                if (isRootNode(model->treeData(), node))
                    UpdateDocumentTitle(Notification{kDataRootNodeChangedNotification, dataLayoutView});
            }
        }
        model->reload();
    }
    FPCancelAction();
}

void BaseLayoutWinCtlr::FPCancelAction() {
    propertiesNode_ = nullptr;
    if (FPPanel) FPPanel->done(QDialog::Accepted);
}

// ---- Disc format, options drawer, switches and identifiers ----

void BaseLayoutWinCtlr::selectFormatItem(std::uint32_t code) {
    if (!formatButton) return;
    formatButton->setCurrentIndex(formatButton->findData(code));
}

void BaseLayoutWinCtlr::toggleFormat() {
    if (!formatButton) return;
    if (formatButton->currentIndex() < 0) {
        formatType = kFormatHFSPlus;
    } else {
        const auto tag = formatButton->currentData().toUInt();
        if (tag != formatType) {
            NotificationCenter::defaultCenter().post(kLayoutChangedNotification, dataLayoutView);
            formatType = tag;
        }
    }
    const FormatRules rules = formatRules(formatType, currentLayoutType);
    if (ISO9660_cdromXASwitch) {
        ISO9660_cdromXASwitch->setEnabled(rules.xaEnabled);
        if (rules.xaForcedOff) {
            ISO9660_cdromXASwitch->setChecked(false);
            useCDXAFormat = false;
        }
    }
    if (dataOptionsButton) dataOptionsButton->setEnabled(rules.optionsButton);
    if (rules.closeDrawer && optionsDrawer) optionsDrawer->close();
}

void BaseLayoutWinCtlr::DLtoggleDataOptions() {
    appkit::Drawer* drawer = currentLayoutType == kLayoutTypeMP3 ? mp3OptionsDrawer : optionsDrawer;
    if (!drawer) return;
    if (drawer->state() == appkit::Drawer::State::Open) {
        drawer->close();
        return;
    }
    drawer->open();
    QWidget* page = ISO9660_iso9660TabView ? ISO9660_iso9660TabView->currentWidget() : nullptr;
    if (currentLayoutType != kLayoutTypeMP3 && page && page->objectName() == QLatin1String("Session"))
        updateISO9660SessionInfo();
}

void BaseLayoutWinCtlr::DLtoggleCDXAMode() {
    useCDXAFormat = ISO9660_cdromXASwitch->isChecked();
    NotificationCenter::defaultCenter().post(kLayoutChangedNotification, dataLayoutView);
}

void BaseLayoutWinCtlr::DLtoggleAppleExt() {
    useAppleExt = ISO9660_addAppleExtSwitch->isChecked();
    NotificationCenter::defaultCenter().post(kLayoutChangedNotification, dataLayoutView);
}

void BaseLayoutWinCtlr::DLtextDidEndEditing(QLineEdit* field) {
    QString* stored = field == ISO9660_volumeSetNameField   ? &ISO9660_volumeSetNameStr
                      : field == ISO9660_systemNameField    ? &ISO9660_systemNameStr
                      : field == ISO9660_publisherNameField ? &ISO9660_publisherNameStr
                      : field == ISO9660_preparerNameField  ? &ISO9660_preparerNameStr
                                                            : nullptr;
    if (!field || !stored) return;
    const int limit = field == ISO9660_systemNameField ? kSystemIdentifierMax : kOtherIdentifierMax;
    const QString text = field->text();
    if (text.size() > limit) {
        field->clear();
        auto* alert = new appkit::Alert(window());
        alert->setMessageKey("String Too Long Title");
        alert->setInformativeKey("String Too Long");
        alert->setButtonKeys({QStringLiteral("OK")});
        alert->beginSheet(window());
        return;
    }
    if (text == *stored) return;
    NotificationCenter::defaultCenter().post(kLayoutChangedNotification, dataLayoutView);
    *stored = text;
}

// ---- Previous-session import ----

void BaseLayoutWinCtlr::updateISO9660SessionInfo() {
    if (!optionsDrawer || !sessionModel_ || optionsDrawer->state() != appkit::Drawer::State::Open) return;
    QWidget* page = ISO9660_iso9660TabView ? ISO9660_iso9660TabView->currentWidget() : nullptr;
    if (!page || page->objectName() != QLatin1String("Session")) return;
    if (dstDriveRef == 0 || dstDriveRef == kImageWriterRef || !g_updatedDeviceList ||
        g_updatedDeviceList->statusOfDevice(dstDriveRef) != 0)
        return;  // not ready: the table keeps what it shows
    TNC_ISO9660Session* sessions = nullptr;
    std::uint16_t count = 0;
    if (TNC_GetValidISOSessionInfo(dstDriveRef, &sessions, &count) != kNoErr) {
        std::free(sessions);
        sessions = nullptr;
        count = 0;
    }
    numSessions = count;
    sessionModel_->setSessions(sessions, count, dstDriveRef);
}

void BaseLayoutWinCtlr::ISO9660_ImportSession() {
    DataLayoutModel* model = dataModel();
    if (!model || !sessionModel_ || !ISO9660_sessionLayout->selectionModel()->hasSelection()) return;
    const TNC_ISO9660Session* session = sessionModel_->session(ISO9660_sessionLayout->currentIndex().row());
    if (!session) return;
    datacmd::importSession(*model, *session, importToFolder);
    dataLayoutView->expand(model->index(0, 0));
}

void BaseLayoutWinCtlr::ISO9660_ToggleImportDestination() {
    if (ISO9660_importToSwitch && ISO9660_importToSwitch->checkedId() != -1)
        importToFolder = ISO9660_importToSwitch->checkedId() == 0;
}

void BaseLayoutWinCtlr::ISO9660_RemoveImport() {
    DataLayoutModel* model = dataModel();
    if (model) {
        dataLayoutView->clearSelection();
        datacmd::removeImports(*model);
        // A removal is an edit of the layout like any other: the document has to be saved.
        if (document()) document()->setDocumentEdited(true);
    }
    if (model) model->reload();
}

void BaseLayoutWinCtlr::tableViewSelectionDidChange() {}

}  // namespace tvx::gui
