// The MP3 encoding sheet: encodes a list of audio files to MP3 on a worker while a sheet with two
// bars (the current file, the whole run) and Cancel hangs on the window that asked. Two entry
// points: the MP3 layout's encode before a burn (into the layout's temporary files) and the
// layout windows' conversion to MP3 (into the files the user named; MP3 sources copied). The end
// is posted as "TVX_Mp3FinishedEncodingNotification" or
// "TVX_Mp3FinishedEncodingForAudioConversionNotification" with the window as object; the run's
// counts and flags are then read from lastResult().
//
// The job is taken whole before the worker starts, so the worker never reads the layout's tree.
// While a run goes on, its window counts as busy and refuses to close.
#pragma once

#include <QObject>
#include <QPointer>
#include <memory>
#include <vector>

#include "GUI/DataModels/LayoutNotifications.h"
#include "platform/appkit/Worker.h"
#include "platform/audio/Mp3EncodeRun.h"

class QWidget;

namespace tvx::appkit {
class RepeatingTimer;
}

namespace tvx::gui {

class Mp3EncodingSheet;

class Mp3EncoderWindowController : public QObject {
    Q_OBJECT
  public:
    static constexpr int kTickMs = 200;

    // `busy` is the window's counter: the window refuses to close while a run goes on.
    Mp3EncoderWindowController(appkit::BusyCounter& busy, QObject* parent = nullptr);
    ~Mp3EncoderWindowController() override;

    // A layout encode of `job` into temporary files lying directly in `folders`.
    void startEncodingFile(std::vector<audio::Mp3EncodeItem> job,
                           std::vector<std::pair<dev_t, ino_t>> folders, QWidget* window);
    // A conversion: each source into its destination.
    void startEncodingFileForAudioConversion(std::vector<audio::Mp3EncodeItem> items, QWidget* window);
    void cancelEncode();

    bool running() const { return run_ != nullptr; }
    // Test seam: the writes of the runs started from now on (empty: write(2)).
    static void setWriteForTests(audio::Mp3EncodeRun::WriteFunction write);

    // An encoding run that failed: the alert on `window` names its first failed file and why.
    static void showFailure(QWidget* window, const audio::Mp3EncodeResult& r);
    const audio::Mp3EncodeResult& lastResult() const { return result_; }
    audio::Mp3EncodeRun* currentRun() const { return run_.get(); }

  public slots:
    // The 0.2 s timer's body: the bars and the file name follow the run's counters.
    void encodeTimerFunction();

  private:
    void start(audio::Mp3EncodeRun::Options options, QWidget* window, const char* endNotification);
    void finished(const audio::Mp3EncodeResult& result);

    appkit::BusyCounter& busy_;
    QPointer<Mp3EncodingSheet> sheet_;
    appkit::RepeatingTimer* encodeTimer = nullptr;
    appkit::Worker* worker_ = nullptr;
    std::shared_ptr<audio::Mp3EncodeRun> run_;
    audio::Mp3EncodeResult result_;
    QPointer<QWidget> currentWindow;
    const char* endNotification_ = nullptr;
};

}  // namespace tvx::gui
