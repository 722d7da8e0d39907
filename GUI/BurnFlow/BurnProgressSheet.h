// The burn progress sheet: the ring of the percentage written, the destination, the phase, the speed,
// the megabytes written of the total, the time elapsed and left, the application's and the drive's
// buffers (each bar named with its size), and Cancel. Once every block is written the closing of the
// disc shows as its own phase, with a busy bar in place of a time left. Escape and the close box
// ask for the same stop as Cancel, once: Cancel is disabled then and the sheet says what the stop
// waits for; it stays up until the burn has ended.
#pragma once

#include "GUI/DataModels/BurnProgress.h"
#include "GUI/ReusableComponents/SheetDialog.h"

class QFormLayout;
class QLabel;
class QProgressBar;
class QPushButton;

namespace tvx::gui {

class BurnCustomProgress;

class BurnProgressSheet : public SheetDialog {
    Q_OBJECT
  public:
    explicit BurnProgressSheet(QWidget* window);

    // The texts a burn starts with: where it goes, its speed and the two buffers' sizes, the first
    // phase and no time elapsed yet. `bytesPerBlock`: the size of the burn's blocks, for the
    // megabytes written.
    void begin(const QString& destination, const QString& speed, const QString& appCache,
               const QString& driveCache, int bytesPerBlock);
    // One tick of the running burn, `elapsedSeconds` after its start.
    void showProgress(const BurnProgressView& view, std::int64_t elapsedSeconds);
    // The stop was asked for: the phase says so until the burn has ended, and what the stop waits
    // for shows below, whole (the sheet grows to hold it). `closesDisc`: the burn closes the disc
    // (Burn Disc); one that closes only its session leaves the disc appendable.
    void showCancelling(bool closesDisc);
    // The time since the start, while a stop waits for the drive.
    void showElapsed(std::int64_t elapsedSeconds);
    // The burn ended: the ring and the bars empty again.
    void reset();

  signals:
    // Cancel, Escape or the close box.
    void cancelRequested();

  private:
    BurnCustomProgress* ring_;
    QLabel* destination_;
    QLabel* mode_;
    QLabel* speed_;
    QLabel* written_;
    QLabel* elapsed_;
    QLabel* timeLeft_;
    QLabel* appCacheSize_;
    QLabel* driveCacheSize_;
    QProgressBar* appCache_;
    QProgressBar* driveCache_;
    QPushButton* cancel_;
    QProgressBar* busy_;
    QLabel* waiting_;
    QFormLayout* form_;
    int bytesPerBlock_ = 2048;
    bool closing_ = false;     // the last tick found every block written
    bool cancelling_ = false;  // the stop was asked for
};

}  // namespace tvx::gui
