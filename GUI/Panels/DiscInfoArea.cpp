/*
 * Shows one drive's disc as a row of labels and a track table, both fed from a single query answer
 * held in disc_. readDisc replaces disc_ and then reloads the table model, whose callbacks look at
 * disc_ whenever they are called, so the rows follow the answer without a copy. Choosing a drive
 * or pressing Refresh only emits a signal; the owner answers by calling rebuildDriveChooser,
 * readDisc or showDriveStatus. selectedTrack_ holds a track number, not a row, and is worked out
 * again whenever the selection or the disc changes.
 */
#include "GUI/Panels/DiscInfoArea.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "GUI/DataModels/DeviceListManager.h"
#include "GUI/DataModels/DiscInfoTexts.h"
#include "GUI/Panels/PanelTableModel.h"
#include "GUI/ReusableComponents/DriveChooser.h"
#include "engine/burn/queries/DiscQueries.h"
#include "engine/burn/queries/DriveActions.h"
#include "platform/appkit/Strings.h"

namespace tvx::gui {

namespace {

// Handed to trackCellText, which works with std::string, as its way to fetch interface texts.
std::string lookup(const char* key) {
    return appkit::guiMsg(key).toStdString();
}

}  // namespace

DiscInfoArea::DiscInfoArea(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);

    auto* top = new QHBoxLayout;
    chooser_ = makeDriveChooser(this, "srcDrive");
    chooser_->setMinimumWidth(340);
    refresh_ = new QPushButton(appkit::guiMsg("Refresh Button"), this);
    refresh_->setObjectName(QStringLiteral("refreshButton"));
    top->addWidget(chooser_, 1);
    top->addWidget(refresh_);
    column->addLayout(top);

    auto* fields = new QHBoxLayout;
    auto* left = new QFormLayout;
    auto* right = new QFormLayout;
    for (QFormLayout* f : {left, right}) f->setLabelAlignment(Qt::AlignRight);
    driveStatus_ = addValueRow(left, "Drive Status Label", "driveStatus");
    discType_ = addValueRow(left, "Disc Type Label", "discType");
    discStatus_ = addValueRow(left, "Disc Status Label", "discStatus");
    rewritable_ = addValueRow(left, "Rewritable Label", "rewritable");
    usedSpace_ = addValueRow(right, "Used Space Label", "usedSpace");
    freeSpace_ = addValueRow(right, "Free Space Label", "freeSpace");
    sessions_ = addValueRow(right, "Sessions Label", "numSessions");
    tracks_ = addValueRow(right, "Tracks Label", "numTracks");
    fields->addLayout(left, 1);
    fields->addSpacing(16);
    fields->addLayout(right, 1);
    column->addLayout(fields);

    detailSwitch_ = new QCheckBox(appkit::guiMsg("Detail Switch"), this);
    detailSwitch_->setObjectName(QStringLiteral("detailSwitch"));
    column->addWidget(detailSwitch_);

    std::vector<PanelTableModel::Column> trackColumns;
    // The id serves twice: "Session" is the name trackCell gets back for a cell, and "Session
    // Column" is the key of the header text.
    for (const char* id : {"Session", "Track", "Mode", "StartAdd", "Length"})
        trackColumns.push_back(
            {QString::fromUtf8(id), appkit::guiMsg((std::string(id) + " Column").c_str())});
    // Both callbacks tolerate a null disc_: the row count falls to 0 and trackCell answers an
    // empty text.
    trackModel_ = new PanelTableModel(
        std::move(trackColumns), [this] { return disc_ ? int(disc_->tracks) : 0; },
        [this](int row, const QString& id) { return trackCell(row, id); }, this);
    table_ = makePanelTable(this, "discInfoLayout", "Disc Tracks", trackModel_);
    table_->setMinimumHeight(160);
    column->addWidget(table_, 1);

    // activated fires for the person's choice only, not when code changes the chooser, so
    // rebuilding the list does not come back here. drive_ is set before the signal because the
    // listener reads the disc of drive_ at once.
    connect(chooser_, &QComboBox::activated, this, [this](int) {
        drive_ = chosenDrive(chooser_);
        emit driveChosen();
    });
    connect(refresh_, &QPushButton::clicked, this, &DiscInfoArea::refreshAsked);
    // The switch changes how the cells are worded, not what they are worded from, so a reload of
    // the model is enough and the drive is left alone.
    connect(detailSwitch_, &QCheckBox::clicked, this, [this] {
        detailed_ = detailSwitch_->isChecked();
        trackModel_->reload();
    });
    // This has to come after makePanelTable has given the table its model: a view gets a new
    // selection model with each setModel, and the connection would stay with the old one.
    connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &DiscInfoArea::tableSelectionChanged);
}

void DiscInfoArea::rebuildDriveChooser() {
    drive_ = gui::rebuildDriveChooser(chooser_, drive_, true);
}

bool DiscInfoArea::driveReady() const {
    return !g_updatedDeviceList || g_updatedDeviceList->statusOfDevice(drive_) == kDriveReady;
}

void DiscInfoArea::showDriveStatus() {
    // A ready drive with its tray out holds no disc to tell of: the tray is what the person sees.
    if (drive_ != 0 && driveReady() && GDT_TrayStatus(drive_) == 1)
        driveStatus_->setText(appkit::guiMsg("Tray Opened"));
    else
        driveStatus_->setText(driveStatusText(drive_));
}

// Works in a fixed order: drop the old answer, ask the drive, fill the labels, reload the table,
// then put the selection back. Every path reloads the model, since its row count depends on disc_.
void DiscInfoArea::readDisc() {
    disc_.reset();
    selectedTrack_ = -1;
    if (drive_ != 0 && driveReady()) {
        GDT_DiscInfo* info = nullptr;
        const tvx::Status read = GDT_GetDiscInfo(drive_, &info, nullptr);
        // disc_ takes the answer before the status is looked at, so an answer that came along with
        // an error is released too and not shown.
        disc_.reset(info);
        if (read != 0) disc_.reset();
    }
    if (!disc_) {
        discHasCDText_ = false;
        const QString na = appkit::guiMsg("Not Available");
        for (QLabel* f : {discType_, discStatus_, rewritable_, usedSpace_, freeSpace_, sessions_, tracks_})
            f->setText(na);
        trackModel_->reload();
        return;
    }
    const DiscTypeRow row = discTypeRow(*disc_);
    blockSize_ = row.blockSize;
    discHasCDText_ = row.cdText;
    discType_->setText(appkit::guiMsg(row.key));
    discStatus_->setText(appkit::guiMsg(discStatusKey(disc_->discStatus)));
    rewritable_->setText(appkit::guiMsg(disc_->erasable ? "Yes String" : "No String"));
    for (auto [field, blocks] :
         {std::pair{usedSpace_, disc_->usedBlocks}, std::pair{freeSpace_, disc_->freeBlocks}})
        field->setText(QString::fromStdString(minutesSecondsFramesText(blocks) + " (" +
                                              discSpaceText(*disc_, blocks) + ")"));
    sessions_->setText(QString::number(disc_->sessions));
    tracks_->setText(QString::number(disc_->tracks));
    // The row is noted before the reload, which may clear the table's selection.
    const QModelIndexList chosen = table_->selectionModel()->selectedRows();
    const int selectedRow = chosen.isEmpty() ? -1 : chosen.first().row();
    trackModel_->reload();
    // The row is kept, not the track number. With row 2 selected, a new disc of 5 tracks selects
    // its third entry again; one of 2 tracks fails 2 < 2 and leaves selectedTrack_ at -1.
    if (selectedRow >= 0 && selectedRow < disc_->tracks) {
        table_->selectRow(selectedRow);
        selectedTrack_ = disc_->track[selectedRow].track;
    }
    // Called directly so that selectedTrack_ matches the table and listeners hear of the new disc
    // even if the table itself reported no change of selection.
    tableSelectionChanged();
}

bool DiscInfoArea::selectedTrackIsAudio() const {
    if (!disc_) return false;
    // Searches by number because selectedTrack_ is not an index into the track array. With -1 no
    // unsigned track number matches and the answer is false.
    for (std::uint16_t i = 0; i < disc_->tracks; ++i)
        if (disc_->track[i].track == selectedTrack_) return disc_->track[i].trackType == kGDT_TrackTypeAudio;
    return false;
}

void DiscInfoArea::tableSelectionChanged() {
    const QModelIndexList rows = table_->selectionModel()->selectedRows();
    // The row is checked against the present disc, as the table can report a selection while disc_
    // is null or has fewer tracks than before.
    const bool valid = !rows.isEmpty() && disc_ && rows.first().row() < disc_->tracks;
    selectedTrack_ = valid ? disc_->track[rows.first().row()].track : -1;
    // Emitted last: the controller's slot reads selectedTrack() straight away to set the extract
    // button.
    emit selectionChanged();
}

QString DiscInfoArea::trackCell(int row, const QString& column) const {
    if (!disc_) return {};
    return QString::fromStdString(trackCellText(*disc_, row, column.toStdString(), detailed_, lookup));
}

}  // namespace tvx::gui
