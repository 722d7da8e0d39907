// One erase run: reserves the drive, starts the erase (BLANK with the immediate bit, or for a
// DVD+RW the burn engine's blank write), shows the drive, the kind of erase, the elapsed time and
// what it waits for in its progress window, checks every 5 s whether the drive is done, and
// announces the end on a completion sheet; OK ejects the disc and releases the drive. The start's
// drive commands run on a worker (the drive may take up to 30 s to become ready); ticks and the
// end run on the main thread.
// The run waits only while the drive says it is at the work: a drive gone, the disc taken out or
// an error answer ends it at once with the error's alert. A drive that has stopped but does not
// describe an erased disc offers "Stop Waiting" at once; one that is still at the work after
// 90 minutes offers it too.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>
#include <array>
#include <cstdint>
#include <memory>

#include "engine/burn/BurnProcess.h"
#include "engine/device/DeviceConnection.h"
#include "platform/appkit/Document.h"
#include "platform/core/Clock.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace tvx::appkit {
class RepeatingTimer;
class Worker;
}  // namespace tvx::appkit

namespace tvx::gui {

class EraseCompleteSheet;

class EraseMainController : public appkit::WindowController {
    Q_OBJECT
  public:
    static constexpr int kTickMs = 500;
    static constexpr int kTicksPerCheck = 10;
    static constexpr double kStopWaitingSeconds = 90 * 60;

    explicit EraseMainController(QObject* parent = nullptr);
    ~EraseMainController() override;

    // Refuses a medium that is not erasable (an alert on `window`); otherwise shows the progress
    // window above `window` and starts the erase on a worker.
    void startErase(DC_DeviceRef drive, bool quick, QWidget* window);
    // READ DISC INFORMATION's Erasable bit.
    bool erasableMediaInDrive();

    void startEraseTimer();
    void stopEraseTimer();

    DC_DeviceRef drive() const { return deviceRef; }
    bool erasingDVDPlusRW() const { return erasingDVDRW; }
    // From the start until the run has ended (after OK, a failed start, or Stop Waiting).
    bool running() const { return started_ && !ended_; }
    bool ended() const { return ended_; }
    bool busy() const override { return running() || appkit::WindowController::busy(); }
    appkit::RepeatingTimer* timer() const { return eraseTimer; }
    QString elapsedText() const { return eraseTime; }

  public slots:
    // The 0.5 s timer's body; tests fire it.
    void eraseProgressFunction();
    // The completion sheet's button: ejects, releases and marks the drive ready.
    void eraseCompleteOK();
    // Gives up on a run that never finished: ejects, releases, marks the drive ready.
    void stopWaiting();

  signals:
    void runEnded();

  protected:
    QMainWindow* makeWindow() override;

  private:
    struct StartResult;
    void startDidEnd(const StartResult& result);
    bool checkEnded();
    void eraseCompleted();
    void endRun();
    void failRun(std::int16_t code, const MMC_SenseData& sense);
    void offerStopWaiting();
    void placeAbove(QWidget* window);
    void failStart(std::int16_t code, const MMC_SenseData& sense);
    // Lets the tray go again, once, if the erase locked it.
    void unlockTray();

    QLabel* recorderNameField = nullptr;
    QLabel* typeOfEraseField = nullptr;
    QLabel* timeElapsedField = nullptr;
    QLabel* eraseWaitField = nullptr;
    QProgressBar* eraseProgressBar = nullptr;
    QPushButton* stopWaitingButton = nullptr;
    QPointer<EraseCompleteSheet> eraseCompleteWindow;
    appkit::RepeatingTimer* eraseTimer = nullptr;
    appkit::Worker* worker_ = nullptr;

    Nanos eraseTotalTime{0};
    DC_DeviceRef deviceRef = 0;
    double eraseSeconds = 0;
    QString eraseTime;
    int timeToNextQuery = 1;
    bool erasingDVDRW = false;
    // Written by the blank write's threads; it must outlive them, so it is freed only after both
    // done flags (or left to the last thread when the run gives up).
    std::unique_ptr<BP_RuntimeSharedData> runTimeSharedData;
    std::uint32_t BPRef = 0;
    std::array<std::uint8_t, 64> buf{};
    std::int16_t resultCode = 0;
    MMC_SenseData sense{};

    bool started_ = false;
    bool ended_ = false;
    bool reserved_ = false;
    bool trayLocked_ = false;  // the erase of a CD-RW locked the tray
    bool giveUpWhenThreadsEnd_ = false;
};

}  // namespace tvx::gui
