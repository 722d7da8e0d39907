// The burn progress sheet: the ring of the percentage written, the destination, the phase, the speed,
// the time elapsed, the application's and the drive's buffers, and Cancel. Escape and the close box
// ask for the same stop as Cancel; the sheet stays up until the burn has ended.
#pragma once

#include "GUI/DataModels/BurnProgress.h"
#include "GUI/ReusableComponents/SheetDialog.h"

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
    // phase and no time elapsed yet.
    void begin(const QString& destination, const QString& speed, const QString& appCache,
               const QString& driveCache);
    // One tick of the running burn.
    void showProgress(const BurnProgressView& view, const QString& elapsed);
    // The stop was asked for: the phase says so until the burn has ended.
    void showCancelling();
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
    QLabel* elapsed_;
    QLabel* appCacheSize_;
    QLabel* driveCacheSize_;
    QProgressBar* appCache_;
    QProgressBar* driveCache_;
    QPushButton* cancel_;
};

}  // namespace tvx::gui
