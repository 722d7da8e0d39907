// The erase panel: the writing drives, the state of the chosen drive's medium, quick or full erase,
// the tray, and Start, which hands the drive to a new erase run (EraseMainController). One panel
// per process, made on first use by whichever window opens it; it owns the runs it started until
// each has ended, so several drives may erase at once.
#pragma once

#include <QPointer>
#include <cstdint>
#include <vector>

#include "GUI/Erase/EraseMainController.h"
#include "engine/device/DeviceConnection.h"
#include "platform/appkit/Document.h"
#include "platform/notify/NotificationCenter.h"

class QButtonGroup;
class QComboBox;
class QLabel;
class QPushButton;

namespace tvx::gui {

class EraseController : public appkit::WindowController {
    Q_OBJECT
  public:
    // The tags of the erase-kind radio buttons.
    static constexpr int kQuickEraseTag = 1;
    static constexpr int kFullEraseTag = 2;

    EraseController();
    ~EraseController() override;

    // The process's panel (g_eraseController), made when there is none yet.
    static EraseController* shared();

    // Names the drive to erase (0 keeps the current one) and redraws the status line.
    void setDeviceRef(DC_DeviceRef ref);
    void sourceDriveStatusChange();
    void deviceListDidChange();

    // The controls' actions.
    void updateSourceDrive();
    void setEraseMode();
    // Asks first, naming the disc and the drive; the erase begins only on the answer "Erase", and
    // only when the drive is still free and holds the disc the question named (see eraseAnswered).
    void startErase();
    void cancelDialog();
    void ejectDisc();

    DC_DeviceRef chosenDrive() const { return deviceRef; }
    bool quickEraseChosen() const { return quickErase; }
    // The run started last, while it lasts.
    EraseMainController* lastRun() const { return eraseMainController; }
    // A run that has not ended yet (the first one started), or none.
    EraseMainController* busyRun() const;
    bool busy() const override { return busyRun() != nullptr; }

  protected:
    QMainWindow* makeWindow() override;
    void windowDidLoad() override;

  private:
    // Whether an erase may take the drive now.
    enum class DriveUse {
        Free,
        InUseHere,      // a window of this program has it: its burn, copy, erase or extraction runs,
                        // or its result is still shown
        HeldElsewhere,  // another program holds it and lets no question through
    };
    // The drive as an erase finds it: its use, and the disc in it as the drive describes it.
    struct DriveLook {
        DriveUse use = DriveUse::Free;
        std::vector<std::uint8_t> disc;  // the disc's identity (discIdentity); empty without one
        bool erasable = false;           // the Erasable bit of the disc's information
    };
    // Asks the drive, without taking it (neither unmounting nor waiting for another program).
    DriveLook lookAtDrive() const;
    // Says why nothing is erased on a drive not free (true), or nothing (false).
    bool refuseBusyDrive(const DriveLook& look);
    // An alert on the panel: "Can't Erase" and the reason (`why`, a format naming the drive).
    void refuseErase(const char* why);
    // The question, worded from the drive's state read afresh; `discChanged`: asked again because
    // the disc is not the one an earlier question named.
    void askToErase(const DriveLook& look, bool discChanged);
    void eraseAnswered(int answer);
    void beginErase();
    void setupDiscStatusField();

    QComboBox* srcDrivePopUpButton = nullptr;
    QButtonGroup* quickAndFullEraseSwitch = nullptr;
    QPushButton* startEraseButton = nullptr;
    QPushButton* cancelDialogButton = nullptr;
    QPushButton* ejectButton = nullptr;
    QLabel* discStatusField = nullptr;

    DC_DeviceRef deviceRef = kDC_ImageDeviceRef;
    bool quickErase = true;
    QPointer<EraseMainController> eraseMainController;
    std::vector<QPointer<EraseMainController>> runs_;
    // The drive and the disc the open question names.
    DC_DeviceRef askedDrive_ = kDC_NoDevice;
    std::vector<std::uint8_t> askedDisc_;

    NotificationCenter::Token listToken_ = 0;
    NotificationCenter::Token statusToken_ = 0;
    NotificationCenter::Token discToken_ = 0;
};

}  // namespace tvx::gui

extern tvx::gui::EraseController* g_eraseController;
