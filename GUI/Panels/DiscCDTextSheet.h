// The disc information panel's CD-Text sheet: the disc's texts and each track's, read from the drive
// each time it opens. OK, Escape and the close box put it away.
#pragma once

#include <cstdint>

#include "GUI/ReusableComponents/SheetDialog.h"
#include "engine/burn/cdtext/AudioCDText.h"
#include "engine/device/DeviceConnection.h"
#include "platform/core/MallocPtr.h"

class QPushButton;
class QTableView;

namespace tvx::gui {

class PanelTableModel;

class DiscCDTextSheet : public SheetDialog {
    Q_OBJECT
  public:
    explicit DiscCDTextSheet(QWidget* window);

    // Reads the CD-Text of the disc in `drive` and shows it; answers false, showing nothing, when the
    // disc holds none (or the drive cannot read it).
    bool presentTextsOf(DC_DeviceRef drive);

  private:
    QString cell(int row, const QString& column) const;

    QTableView* view_ = nullptr;
    PanelTableModel* model_ = nullptr;
    QPushButton* ok_ = nullptr;
    MallocPtr<AudioCDText> texts_;  // the disc's entry, then one per track (the query's answer)
    std::uint16_t count_ = 0;
};

}  // namespace tvx::gui
