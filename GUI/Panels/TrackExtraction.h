// The disc information panel's track extraction: the progress sheet with its timer and Cancel, the
// worker that reads the track into the file, and the end, which tells what failed. The drive is
// marked busy from the start until the end came back to the main thread.
#pragma once

#include <QObject>
#include <QPointer>
#include <cstdint>
#include <memory>

#include "GUI/DataModels/TrackExtractionJob.h"
#include "GUI/ReusableComponents/SheetDialog.h"
#include "engine/device/DeviceConnection.h"
#include "platform/appkit/Document.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace tvx::appkit {
class RepeatingTimer;
class Worker;
}  // namespace tvx::appkit

namespace tvx::gui {

// The progress sheet: the blocks read of the track, the time the extraction has run, Cancel.
// Escape cancels as Cancel does; there is no close box.
class TrackExtractionSheet : public SheetDialog {
    Q_OBJECT
  public:
    explicit TrackExtractionSheet(QWidget* window);

    void showStart();
    void showSeconds(double seconds);
    void showBlocks(std::uint32_t done, std::uint32_t count);

  private:
    QLabel* blocks_ = nullptr;
    QLabel* time_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

class TrackExtraction : public QObject {
    Q_OBJECT
  public:
    // `window`: the panel's window, which the sheet and the alerts hang on; `busy`: its counter.
    TrackExtraction(QWidget* window, appkit::BusyCounter& busy);
    ~TrackExtraction() override;

    // Where extractions read tracks (the drives' tracks unless a test sets its own); without one
    // nothing can be extracted.
    static void setTrackSource(TrackSource source);
    static bool available();

    // Reads `track` of the disc in `drive` into the file at `path` (a WAVE file for audio, the bare
    // blocks for data), showing the progress sheet.
    void start(DC_DeviceRef drive, std::uint16_t track, bool audio, const QString& path);
    void cancel();
    // From the start until the end came back.
    bool running() const { return running_; }

    TrackExtractionSheet* sheet() const { return sheet_; }
    appkit::RepeatingTimer* timer() const { return timer_; }

  signals:
    // The worker ended and the drive is ready again; the alerts follow.
    void ended(DC_DeviceRef drive);

  private:
    void startTimer();
    void stopTimer();
    void tick();
    void finish(const ExtractionResult& result, DC_DeviceRef drive);
    void tellOutcome(const ExtractionResult& result);

    QWidget* const window_;
    appkit::BusyCounter& busy_;
    QPointer<TrackExtractionSheet> sheet_;
    appkit::RepeatingTimer* timer_ = nullptr;
    std::int64_t startedMs_ = 0;  // on the steady clock, when the timer started
    std::shared_ptr<ExtractionProgress> progress_;
    appkit::Worker* worker_ = nullptr;
    bool running_ = false;
};

}  // namespace tvx::gui
