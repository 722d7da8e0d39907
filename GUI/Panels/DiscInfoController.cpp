#include "GUI/Panels/DiscInfoController.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>
#include <cstdlib>

#include "GUI/DataModels/DeviceListManager.h"
#include "GUI/DataModels/DiscInfoTexts.h"
#include "GUI/DataModels/LayoutNotifications.h"
#include "GUI/Panels/PanelKeys.h"
#include "GUI/Panels/PanelTableModel.h"
#include "GUI/ReusableComponents/DriveChooser.h"
#include "GUI/ReusableComponents/Outlets.h"
#include "GUI/ReusableComponents/SheetPlacement.h"
#include "engine/burn/queries/DiscQueries.h"
#include "engine/burn/queries/DriveActions.h"
#include "platform/appkit/Alert.h"
#include "platform/appkit/Strings.h"

tvx::gui::DiscInfoController* g_discInfoController = nullptr;

namespace tvx::gui {

namespace {

DiscInfoController::ErasePanelOpener& erasePanelOpener() {
    static DiscInfoController::ErasePanelOpener opener;
    return opener;
}

std::string lookup(const char* key) {
    return appkit::guiMsg(key).toStdString();
}

// A table named `name`, which a screen reader calls by `spokenKey`.
QTableView* makeTable(QWidget* parent, const char* name, const char* spokenKey, PanelTableModel* model) {
    auto* view = outlet(new QTableView(parent), name, appkit::guiMsg(spokenKey));
    view->setModel(model);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->verticalHeader()->hide();
    view->setAlternatingRowColors(true);
    view->horizontalHeader()->setStretchLastSection(true);
    view->setWordWrap(false);
    return view;
}

}  // namespace

void DiscInfoController::setErasePanelOpener(ErasePanelOpener opener) {
    erasePanelOpener() = std::move(opener);
}

DiscInfoController::DiscInfoController() = default;

DiscInfoController::~DiscInfoController() {
    destroyWindow();  // its tables ask their models, which ask this controller
    auto& center = NotificationCenter::defaultCenter();
    for (auto token : {listToken_, statusToken_, discToken_})
        if (token) center.removeObserver(token);
    stopExtractTimer();
    freeDiscInfo();
    std::free(cdTextArray);
}

void DiscInfoController::freeDiscInfo() {
    std::free(discInfo);
    discInfo = nullptr;
}

QMainWindow* DiscInfoController::makeWindow() {
    auto* w = appkit::newPanelWindow();
    w->setObjectName(QStringLiteral("DiscInfo"));
    w->setWindowTitle(appkit::guiMsg("Disc Info Title"));
    auto* body = new QWidget(w);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(18, 14, 18, 14);

    auto* top = new QHBoxLayout;
    srcDrive = makeDriveChooser(body, "srcDrive");
    srcDrive->setMinimumWidth(340);
    refreshButton = new QPushButton(appkit::guiMsg("Refresh Button"), body);
    refreshButton->setObjectName(QStringLiteral("refreshButton"));
    top->addWidget(srcDrive, 1);
    top->addWidget(refreshButton);
    column->addLayout(top);

    auto* fields = new QHBoxLayout;
    auto* left = new QFormLayout;
    auto* right = new QFormLayout;
    for (QFormLayout* f : {left, right}) f->setLabelAlignment(Qt::AlignRight);
    driveStatus = addValueRow(left, "Drive Status Label", "driveStatus");
    discType = addValueRow(left, "Disc Type Label", "discType");
    discStatus = addValueRow(left, "Disc Status Label", "discStatus");
    rewritable = addValueRow(left, "Rewritable Label", "rewritable");
    usedSpace = addValueRow(right, "Used Space Label", "usedSpace");
    freeSpace = addValueRow(right, "Free Space Label", "freeSpace");
    numSessions = addValueRow(right, "Sessions Label", "numSessions");
    numTracks = addValueRow(right, "Tracks Label", "numTracks");
    fields->addLayout(left, 1);
    fields->addSpacing(16);
    fields->addLayout(right, 1);
    column->addLayout(fields);

    detailSwitch = new QCheckBox(appkit::guiMsg("Detail Switch"), body);
    detailSwitch->setObjectName(QStringLiteral("detailSwitch"));
    column->addWidget(detailSwitch);

    std::vector<PanelTableModel::Column> trackColumns;
    for (const char* id : {"Session", "Track", "Mode", "StartAdd", "Length"})
        trackColumns.push_back(
            {QString::fromUtf8(id), appkit::guiMsg((std::string(id) + " Column").c_str())});
    trackModel_ = new PanelTableModel(
        std::move(trackColumns), [this] { return discInfo ? int(discInfo->tracks) : 0; },
        [this](int row, const QString& id) { return trackCell(row, id); }, this);
    discInfoLayout = makeTable(body, "discInfoLayout", "Disc Tracks", trackModel_);
    discInfoLayout->setMinimumHeight(160);
    column->addWidget(discInfoLayout, 1);

    auto* buttons = new QHBoxLayout;
    auto button = [&](const char* key, const char* outlet) {
        auto* b = new QPushButton(appkit::guiMsg(key), body);
        b->setObjectName(QString::fromUtf8(outlet));
        return b;
    };
    cdTextButton = button("CD-Text Button", "cdTextButton");
    extractButton = button("Extract Button", "extractButton");
    eraseButton = button("Erase Button", "eraseButton");
    ejectButton = button("Eject Button", "ejectButton");
    closeButton = button("Close Button", "closeButton");
    for (QPushButton* b : {cdTextButton, extractButton, eraseButton, ejectButton}) buttons->addWidget(b);
    buttons->addStretch(1);
    buttons->addWidget(closeButton);
    column->addLayout(buttons);
    w->setCentralWidget(body);
    w->resize(620, 460);
    extractButton->setEnabled(false);

    cdTextDisplayPanel = makeCDTextSheet(w);
    extractTrackPanel = makeExtractionSheet(w);

    connect(srcDrive, &QComboBox::activated, this, [this](int) { changedSrcDrive(); });
    connect(refreshButton, &QPushButton::clicked, this, [this] { refreshDriveList(); });
    connect(detailSwitch, &QCheckBox::clicked, this, [this] { toggleDetailMode(); });
    connect(cdTextButton, &QPushButton::clicked, this, [this] { displayCDText(); });
    connect(extractButton, &QPushButton::clicked, this, [this] { extractTrack(); });
    connect(eraseButton, &QPushButton::clicked, this, [this] { eraseDisc(); });
    connect(ejectButton, &QPushButton::clicked, this, [this] { ejectDisc(); });
    connect(closeButton, &QPushButton::clicked, this, [this] { closeDiscInfo(); });
    connect(discInfoLayout->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { tableViewSelectionDidChange(); });
    addPanelCloseKeys(w);
    return w;
}

QDialog* DiscInfoController::makeCDTextSheet(QWidget* parent) {
    auto* sheet = new QDialog(parent);
    sheet->setObjectName(QStringLiteral("cdTextDisplayPanel"));
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setWindowTitle(appkit::guiMsg("CD-Text Sheet Title"));
    auto* column = new QVBoxLayout(sheet);
    std::vector<PanelTableModel::Column> columns;
    for (const char* id : {"CDTextTrack", "CDTextTitle", "CDTextPerformer", "CDTextSongWriter",
                           "CDTextComposer", "CDTextArranger"})
        columns.push_back({QString::fromUtf8(id), appkit::guiMsg((std::string(id) + " Column").c_str())});
    cdTextModel_ = new PanelTableModel(
        std::move(columns), [this] { return int(numCDTextEntries); },
        [this](int row, const QString& id) { return cdTextCell(row, id); }, this);
    cdTextDisplayView = makeTable(sheet, "cdTextDisplayView", "CD-Text Sheet Title", cdTextModel_);
    cdTextDisplayView->setMinimumSize(640, 200);
    cdTextDisplayOkButton = new QPushButton(appkit::guiMsg("OK"), sheet);
    cdTextDisplayOkButton->setObjectName(QStringLiteral("cdTextDisplayOkButton"));
    cdTextDisplayOkButton->setDefault(true);
    column->addWidget(cdTextDisplayView, 1);
    column->addWidget(cdTextDisplayOkButton, 0, Qt::AlignRight);
    connect(cdTextDisplayOkButton, &QPushButton::clicked, this, [this] { closeCDTextDisplay(); });
    return sheet;
}

void DiscInfoController::windowDidLoad() {
    auto& center = NotificationCenter::defaultCenter();
    listToken_ = center.addObserver(kDeviceListUpdatedNotification, nullptr,
                                    [this](const Notification&) { deviceListDidChange(); });
    statusToken_ = center.addObserver(kDeviceStatusChangedNotification, nullptr,
                                      [this](const Notification&) { deviceStatusDidChange(); });
    discToken_ = center.addObserver(kDriveInfoUpdatedNotification, nullptr,
                                    [this](const Notification&) { discInDeviceDidChange(); });
    deviceListDidChange();
}

bool DiscInfoController::busy() const {
    return extracting_ || appkit::WindowController::busy();
}

void DiscInfoController::deviceListDidChange() {
    if (!isWindowLoaded()) return;
    deviceRef = rebuildDriveChooser(srcDrive, deviceRef, true);
    setupDiscInfoFields();
}

void DiscInfoController::changedSrcDrive() {
    deviceRef = chosenDrive(srcDrive);
    setupDiscInfoFields();
}

void DiscInfoController::refreshDriveList() {
    deviceListDidChange();
}

void DiscInfoController::discInDeviceDidChange() {
    setupDiscInfoFields();
}

void DiscInfoController::deviceStatusDidChange() {
    if (!isWindowLoaded()) return;
    driveStatus->setText(driveStatusText(deviceRef));
    const bool ready = !g_updatedDeviceList || g_updatedDeviceList->statusOfDevice(deviceRef) == kDriveReady;
    if (ready) {
        eraseButton->setEnabled(bool(erasePanelOpener()));
        ejectButton->setEnabled(true);
    } else {
        extractButton->setEnabled(false);
        eraseButton->setEnabled(false);
        ejectButton->setEnabled(false);
    }
}

void DiscInfoController::setupDiscInfoFields() {
    if (!isWindowLoaded()) return;
    freeDiscInfo();
    selectedTrack = -1;
    deviceStatusDidChange();
    const bool ready = !g_updatedDeviceList || g_updatedDeviceList->statusOfDevice(deviceRef) == kDriveReady;
    if (deviceRef != 0 && ready) {
        GDT_DiscInfo* info = nullptr;
        if (GDT_GetDiscInfo(deviceRef, &info, nullptr) == 0)
            discInfo = info;
        else
            std::free(info);
    }
    if (!discInfo) {
        eraseButton->setEnabled(false);
        cdTextButton->setEnabled(false);
        const QString na = appkit::guiMsg("Not Available");
        for (QLabel* f : {discType, discStatus, rewritable, usedSpace, freeSpace, numSessions, numTracks})
            f->setText(na);
        trackModel_->reload();
        return;
    }
    const DiscTypeRow row = discTypeRow(*discInfo);
    blockSize = row.blockSize;
    discType->setText(appkit::guiMsg(row.key));
    cdTextButton->setEnabled(row.cdText);
    discStatus->setText(appkit::guiMsg(discStatusKey(discInfo->discStatus)));
    rewritable->setText(appkit::guiMsg(discInfo->erasable ? "Yes String" : "No String"));
    eraseButton->setEnabled(discInfo->erasable && erasePanelOpener() && ready);
    for (auto [field, blocks] :
         {std::pair{usedSpace, discInfo->usedBlocks}, std::pair{freeSpace, discInfo->freeBlocks}})
        field->setText(QString::fromStdString(minutesSecondsFramesText(blocks) + " (" +
                                              discSpaceText(*discInfo, blocks) + ")"));
    numSessions->setText(QString::number(discInfo->sessions));
    numTracks->setText(QString::number(discInfo->tracks));
    const QModelIndexList chosen = discInfoLayout->selectionModel()->selectedRows();
    const int selectedRow = chosen.isEmpty() ? -1 : chosen.first().row();
    trackModel_->reload();
    // The row selected before keeps its place when the new disc has it.
    if (selectedRow >= 0 && selectedRow < discInfo->tracks) {
        discInfoLayout->selectRow(selectedRow);
        selectedTrack = discInfo->track[selectedRow].track;
    }
    tableViewSelectionDidChange();
}

QString DiscInfoController::trackCell(int row, const QString& column) const {
    if (!discInfo) return {};
    return QString::fromStdString(
        trackCellText(*discInfo, row, column.toStdString(), detailedModeOn, lookup));
}

void DiscInfoController::toggleDetailMode() {
    detailedModeOn = detailSwitch->isChecked();
    trackModel_->reload();
}

void DiscInfoController::tableViewSelectionDidChange() {
    const QModelIndexList rows = discInfoLayout->selectionModel()->selectedRows();
    if (rows.isEmpty() || !discInfo || rows.first().row() >= discInfo->tracks) {
        extractButton->setEnabled(false);
        return;
    }
    selectedTrack = discInfo->track[rows.first().row()].track;
    const bool ready = !g_updatedDeviceList || g_updatedDeviceList->statusOfDevice(deviceRef) == kDriveReady;
    extractButton->setEnabled(ready && !extracting_ && canExtract());
}

void DiscInfoController::displayCDText() {
    std::free(cdTextArray);
    cdTextArray = nullptr;
    numCDTextEntries = 0;
    char* texts = nullptr;
    std::uint16_t count = 0;
    if (GDT_CDTEXTInfo(deviceRef, &texts, &count) == 0 && texts) {
        cdTextArray = reinterpret_cast<AudioCDText*>(texts);
        numCDTextEntries = count;
    } else {
        std::free(texts);
    }
    cdTextModel_->reload();
    if (numCDTextEntries == 0) {
        auto* alert = new appkit::Alert(window());
        alert->setIcon(QMessageBox::Critical);
        alert->setMessageKey("No CD-Text");
        alert->setInformativeKey("No CD-Text Available!");
        alert->setButtonKeys({QStringLiteral("OK")});
        alert->beginSheet(window());
        return;
    }
    cdTextDisplayOkButton->setEnabled(false);
    cdTextDisplayView->resizeColumnsToContents();
    openSheet(cdTextDisplayPanel, window());
    cdTextDisplayOkButton->setEnabled(true);
}

QString DiscInfoController::cdTextCell(int row, const QString& column) const {
    if (!cdTextArray || row < 0 || row >= numCDTextEntries) return {};
    if (column == QLatin1String("CDTextTrack"))
        return row == 0 ? appkit::guiMsg("Disc") : QString::number(row);
    const AudioCDText& e = cdTextArray[row];
    // Each field is NUL-terminated inside its 160 bytes; read no further than the field.
    auto field = [](const char(&f)[kAudioCDTextFieldSize]) {
        return QString::fromUtf8(f, qsizetype(strnlen(f, kAudioCDTextFieldSize)));
    };
    if (column == QLatin1String("CDTextTitle")) return field(e.cdTextTitle);
    if (column == QLatin1String("CDTextPerformer")) return field(e.cdTextPerformer);
    if (column == QLatin1String("CDTextSongWriter")) return field(e.cdTextSongwriter);
    if (column == QLatin1String("CDTextComposer")) return field(e.cdTextComposer);
    if (column == QLatin1String("CDTextArranger")) return field(e.cdTextArranger);
    return {};
}

void DiscInfoController::closeCDTextDisplay() {
    cdTextButton->setEnabled(false);
    cdTextDisplayPanel->done(1);
    cdTextButton->setEnabled(true);
}

void DiscInfoController::eraseDisc() {
    if (!erasePanelOpener()) return;
    QWidget* panel = erasePanelOpener()(deviceRef);
    if (panel) {
        // Centred on this panel, its top 30 points below this panel's top.
        const QRect here = window()->frameGeometry();
        const QRect there = panel->frameGeometry();
        panel->move(here.left() + (here.width() - there.width()) / 2, here.top() + 30);
        panel->show();
        panel->raise();
        panel->activateWindow();
    }
    setupDiscInfoFields();
}

void DiscInfoController::ejectDisc() {
    if (deviceRef == 0) return;
    const int tray = GDT_TrayStatus(deviceRef);
    if (tray == 0 || tray == -1)
        GDT_Eject(deviceRef, nullptr);
    else
        GDT_Load(deviceRef, nullptr);
    setupDiscInfoFields();
}

void DiscInfoController::closeDiscInfo() {
    if (isWindowLoaded()) window()->close();
}

}  // namespace tvx::gui
