#include "GUI/AudioArea/Mp3EncoderWindowController.h"

#include "GUI/AudioArea/Mp3EncodingSheet.h"
#include "GUI/Common/TVXDefaults.h"
#include "GUI/ReusableComponents/SheetPlacement.h"
#include "platform/appkit/Alert.h"
#include "platform/appkit/RepeatingTimer.h"
#include "platform/appkit/Strings.h"
#include "platform/notify/NotificationCenter.h"

namespace tvx::gui {

namespace {

int steps(double part, double whole) {
    if (whole <= 0) return 0;
    return int(std::min(1.0, std::max(0.0, part / whole)) * Mp3EncodingSheet::kBarSteps);
}

audio::Mp3EncodeSettings storedSettings() {
    return audio::mp3SettingsFromStored(intDefault(TVXMP3QualityKey), intDefault(TVXMP3BitRateKey),
                                        intDefault(TVXMP3ChannelKey));
}

audio::Mp3EncodeRun::WriteFunction& writeForTests() {
    static audio::Mp3EncodeRun::WriteFunction write;
    return write;
}

}  // namespace

void Mp3EncoderWindowController::setWriteForTests(audio::Mp3EncodeRun::WriteFunction write) {
    writeForTests() = std::move(write);
}

Mp3EncoderWindowController::Mp3EncoderWindowController(appkit::BusyCounter& busy, QObject* parent)
    : QObject(parent), busy_(busy) {}

Mp3EncoderWindowController::~Mp3EncoderWindowController() {
    // A run still going is stopped; the worker's end is dropped with this object.
    if (run_) run_->cancel();
    delete worker_;
    delete sheet_.data();
}

void Mp3EncoderWindowController::startEncodingFile(std::vector<audio::Mp3EncodeItem> job,
                                                   std::vector<std::pair<dev_t, ino_t>> folders,
                                                   QWidget* window) {
    audio::Mp3EncodeRun::Options o;
    o.mode = audio::Mp3EncodeMode::Layout;
    o.items = std::move(job);
    o.outputFolders = std::move(folders);
    start(std::move(o), window, kMp3FinishedEncodingNotification);
}

void Mp3EncoderWindowController::startEncodingFileForAudioConversion(std::vector<audio::Mp3EncodeItem> items,
                                                                     QWidget* window) {
    audio::Mp3EncodeRun::Options o;
    o.mode = audio::Mp3EncodeMode::Conversion;
    o.items = std::move(items);
    start(std::move(o), window, kMp3FinishedEncodingForAudioConversionNotification);
}

void Mp3EncoderWindowController::start(audio::Mp3EncodeRun::Options options, QWidget* window,
                                       const char* endNotification) {
    if (run_ || !window) return;  // one run at a time: the sheet is modal for its window
    window = window->window();
    if (!sheet_ || sheet_->parentWidget() != window) {
        delete sheet_.data();
        sheet_ = new Mp3EncodingSheet(window);
        // Cancel, Escape and the close box stop the run; the sheet goes when it has ended.
        connect(sheet_, &Mp3EncodingSheet::cancelRequested, this, [this] { cancelEncode(); });
    }
    currentWindow = window;
    endNotification_ = endNotification;
    options.settings = storedSettings;
    if (writeForTests()) options.write = writeForTests();
    run_ = std::make_shared<audio::Mp3EncodeRun>(std::move(options));
    result_ = {};
    sheet_->begin();
    openSheet(sheet_, window);
    auto run = run_;
    auto result = std::make_shared<audio::Mp3EncodeResult>();
    delete worker_;
    worker_ = new appkit::Worker(this, busy_);
    worker_->start([run, result] { *result = run->run(); }, [this, result] { finished(*result); });
    if (!encodeTimer)
        encodeTimer = new appkit::RepeatingTimer(
            kTickMs, [this] { encodeTimerFunction(); }, this);
    encodeTimer->setObjectName(QStringLiteral("encodeTimer"));
}

void Mp3EncoderWindowController::cancelEncode() {
    if (run_) run_->cancel();
}

void Mp3EncoderWindowController::encodeTimerFunction() {
    if (!run_) return;
    sheet_->showProgress(steps(run_->currentBytesRead(), run_->currentTotalBytes()),
                         steps(run_->overallBytesRead(), run_->overallTotalBytes()),
                         QString::fromStdString(run_->fileName()));
}

void Mp3EncoderWindowController::finished(const audio::Mp3EncodeResult& result) {
    result_ = result;
    if (!result.cancelled) sheet_->fill();
    if (encodeTimer) {
        encodeTimer->invalidate();
        encodeTimer->setObjectName(QString());
        encodeTimer->deleteLater();
        encodeTimer = nullptr;
    }
    run_.reset();
    if (sheet_) sheet_->dismiss();
    NotificationCenter::defaultCenter().post(endNotification_, currentWindow.data());
}

namespace {

const char* mp3FailureKey(audio::Mp3EncodeFailure why) {
    switch (why) {
        case audio::Mp3EncodeFailure::CannotOpen:
            return "MP3 Failure Cannot Open";
        case audio::Mp3EncodeFailure::NotAudio:
            return "MP3 Failure Not Audio";
        case audio::Mp3EncodeFailure::CannotRead:
            return "MP3 Failure Cannot Read";
        case audio::Mp3EncodeFailure::CannotWrite:
            return "MP3 Failure Cannot Write";
        case audio::Mp3EncodeFailure::EncoderFailed:
            return "MP3 Failure Encoder";
        case audio::Mp3EncodeFailure::None:
            break;
    }
    return "MP3 Failure Unknown";
}

}  // namespace

void Mp3EncoderWindowController::showFailure(QWidget* window, const audio::Mp3EncodeResult& r) {
    appkit::Alert::beep();
    auto* alert = new appkit::Alert(window);
    alert->setMessageKey("MP3 Encoding Failed");
    alert->setTexts(alert->text(), appkit::formatString(appkit::guiMsg("MP3 Encoding Failed File"),
                                                        {QString::fromStdString(r.failedName),
                                                         appkit::guiMsg(mp3FailureKey(r.failure))}));
    alert->setButtonKeys({QStringLiteral("OK")});
    alert->beginSheet(window);
}

}  // namespace tvx::gui
