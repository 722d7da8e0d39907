// The disc information panel's upper part: the drive chooser, the drive's status, what its disc
// holds (type, state, space, sessions and tracks) and the track table, read from the drive on
// every refresh. It owns the disc's description; the panel's buttons act on what it shows.
#pragma once

#include <QWidget>
#include <cstdint>

#include "engine/burn/answers/DiscAnswers.h"
#include "engine/device/DeviceConnection.h"
#include "platform/core/MallocPtr.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QTableView;

namespace tvx::gui {

class PanelTableModel;

class DiscInfoArea : public QWidget {
    Q_OBJECT
  public:
    explicit DiscInfoArea(QWidget* parent);

    // The drive list changed: the chooser is made again, keeping the shown drive while it is listed.
    void rebuildDriveChooser();
    // Shows the shown drive's status: "Tray Open" for a ready drive whose tray is open.
    void showDriveStatus();
    // Reads the disc of the shown drive again and shows it. Only a ready drive is asked; without a
    // readable disc every disc field reads "Not Available" and the table is empty. The selected
    // row keeps its place when the new disc has it.
    void readDisc();

    // The drive list holds the shown drive as ready (no drive list: every drive is).
    bool driveReady() const;
    DC_DeviceRef drive() const { return drive_; }
    // The disc read last; null when none could be read.
    const GDT_DiscInfo* disc() const { return disc_.get(); }
    bool discHasCDText() const { return discHasCDText_; }
    std::uint32_t blockSize() const { return blockSize_; }
    // The track of the selected row; -1 when no row is selected.
    int selectedTrack() const { return selectedTrack_; }
    bool selectedTrackIsAudio() const;

  signals:
    // The person chose another drive, or asked for the drive list again.
    void driveChosen();
    void refreshAsked();
    // The track table's selection changed (also when it was emptied).
    void selectionChanged();

  private:
    void tableSelectionChanged();
    QString trackCell(int row, const QString& column) const;

    QComboBox* chooser_ = nullptr;
    QPushButton* refresh_ = nullptr;
    QLabel* driveStatus_ = nullptr;
    QLabel* discType_ = nullptr;
    QLabel* discStatus_ = nullptr;
    QLabel* rewritable_ = nullptr;
    QLabel* usedSpace_ = nullptr;
    QLabel* freeSpace_ = nullptr;
    QLabel* sessions_ = nullptr;
    QLabel* tracks_ = nullptr;
    QCheckBox* detailSwitch_ = nullptr;
    QTableView* table_ = nullptr;
    PanelTableModel* trackModel_ = nullptr;

    DC_DeviceRef drive_ = 0;
    MallocPtr<GDT_DiscInfo> disc_;  // the disc query's answer
    bool discHasCDText_ = false;
    std::uint32_t blockSize_ = 2048;
    bool detailed_ = false;
    int selectedTrack_ = -1;
};

}  // namespace tvx::gui
