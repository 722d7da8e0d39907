/*
 * Runs one MP3 encoding at a time on a worker, behind a window-modal progress sheet. Both public
 * starts fill in the run's options and meet in start(), differing in mode, output folders and the
 * notification posted at the end. A timer copies the run's byte counts into the bars while it
 * works. Cancelling only asks the run to stop; finished(), the worker's end callback, closes the
 * sheet and posts the notification. A non-null run_ marks a run in progress.
 */
#include "GUI/BaseLayout/Mp3EncoderWindowController.h"

#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "GUI/ReusableComponents/SheetPlacement.h"
#include "GUI/TVXDefaults.h"
#include "platform/appkit/RepeatingTimer.h"
#include "platform/appkit/Strings.h"
#include "platform/notify/NotificationCenter.h"

namespace tvx::gui {

namespace {

// The bars count in thousandths: byte counts pass what a bar's int holds.
constexpr int kBarSteps = 1000;

// A total of zero gives 0 instead of a division by zero, and the share is held between 0 and 1:
// 250 of 1000 bytes gives 250, 1500 of 1000 gives 1000.
int steps(double part, double whole) {
    if (whole <= 0) return 0;
    return int(std::min(1.0, std::max(0.0, part / whole)) * kBarSteps);
}

audio::Mp3EncodeSettings storedSettings() {
    return audio::mp3SettingsFromStored(intDefault(TVXMP3QualityKey), intDefault(TVXMP3BitRateKey),
                                        intDefault(TVXMP3ChannelKey));
}

}  // namespace

Mp3EncoderWindowController::Mp3EncoderWindowController(appkit::BusyCounter& busy, QObject* parent)
    : QObject(parent), busy_(busy) {}

Mp3EncoderWindowController::~Mp3EncoderWindowController() {
    // A run still going is stopped; the worker's end is dropped with this object.
    if (run_) run_->cancel();
    delete worker_;
    // The sheet is a child of the window, which may have deleted it already; the guarded pointer
    // is then null and this does nothing.
    delete encoderProgressWindow.data();
}

void Mp3EncoderWindowController::makeSheet(QWidget* window) {
    encoderProgressWindow = new QDialog(window);
    encoderProgressWindow->setObjectName(QStringLiteral("encoderProgressWindow"));
    encoderProgressWindow->setWindowModality(Qt::WindowModal);
    encoderProgressWindow->setMinimumWidth(380);
    auto* column = new QVBoxLayout(encoderProgressWindow);
    column->setContentsMargins(20, 16, 20, 14);
    auto* title = new QLabel(appkit::guiMsg("Encoding To MP3"), encoderProgressWindow);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    currentFileTextField = new QLabel(encoderProgressWindow);
    currentFileTextField->setObjectName(QStringLiteral("currentFileTextField"));
    currentFileTextField->setTextFormat(Qt::PlainText);
    auto bar = [&](const char* outlet) {
        auto* b = new QProgressBar(encoderProgressWindow);
        b->setObjectName(QString::fromUtf8(outlet));
        b->setRange(0, kBarSteps);
        b->setTextVisible(false);
        return b;
    };
    currentProgBar = bar("currentProgBar");
    overallProgBar = bar("overallProgBar");
    cancelEncodeButton = new QPushButton(appkit::guiMsg("Cancel"), encoderProgressWindow);
    cancelEncodeButton->setObjectName(QStringLiteral("cancelEncodeButton"));
    column->addWidget(title);
    column->addWidget(currentFileTextField);
    column->addWidget(currentProgBar);
    column->addWidget(new QLabel(appkit::guiMsg("Overall Progress"), encoderProgressWindow));
    column->addWidget(overallProgBar);
    column->addWidget(cancelEncodeButton, 0, Qt::AlignRight);
    connect(cancelEncodeButton, &QPushButton::clicked, this, [this] { cancelEncode(); });
    // Escape cancels the run; the sheet goes when the run has ended.
    connect(encoderProgressWindow, &QDialog::rejected, this, [this] {
        // QDialog has already hidden itself when rejected arrives, so during a run the sheet is
        // opened again and stays until finished() closes it.
        if (run_) {
            cancelEncode();
            encoderProgressWindow->open();
        }
    });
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
    // A refused start drops its job silently: no end notification follows for it.
    if (run_ || !window) return;  // one run at a time: the sheet is modal for its window
    // Any widget of a window stands for its top-level window, so the parent comparison below
    // recognises a sheet that can be reused.
    window = window->window();
    if (!encoderProgressWindow || encoderProgressWindow->parentWidget() != window) {
        delete encoderProgressWindow.data();
        makeSheet(window);
    }
    currentWindow = window;
    endNotification_ = endNotification;
    // The function is handed over, not its result: the preferences are read when the run calls it.
    options.settings = storedSettings;
    run_ = std::make_shared<audio::Mp3EncodeRun>(std::move(options));
    result_ = {};
    currentProgBar->setValue(0);
    overallProgBar->setValue(0);
    currentFileTextField->clear();
    cancelEncodeButton->setEnabled(false);
    openSheet(encoderProgressWindow, window);
    cancelEncodeButton->setEnabled(true);
    auto run = run_;
    auto result = std::make_shared<audio::Mp3EncodeResult>();
    // The previous worker is still here, as finished() leaves it in place while running as its
    // callback.
    delete worker_;
    worker_ = new appkit::Worker(this, busy_);
    // The work captures shared pointers and not this object, so the run and its result stay alive
    // for as long as the worker's function needs them.
    worker_->start([run, result] { *result = run->run(); }, [this, result] { finished(*result); });
    if (!encodeTimer)
        encodeTimer = new appkit::RepeatingTimer(
            kTickMs, [this] { encodeTimerFunction(); }, this);
}

void Mp3EncoderWindowController::cancelEncode() {
    if (run_) run_->cancel();
}

void Mp3EncoderWindowController::encodeTimerFunction() {
    if (!run_) return;
    currentProgBar->setValue(steps(run_->currentBytesRead(), run_->currentTotalBytes()));
    overallProgBar->setValue(steps(run_->overallBytesRead(), run_->overallTotalBytes()));
    const std::string name = run_->fileName();
    // An empty name keeps the last file shown.
    if (!name.empty()) currentFileTextField->setText(QString::fromStdString(name));
}

void Mp3EncoderWindowController::finished(const audio::Mp3EncodeResult& result) {
    result_ = result;
    // The last tick may have fallen short of the end, so a completed run fills the bars; a
    // cancelled one leaves them where they stopped.
    if (!result.cancelled) {
        currentProgBar->setValue(kBarSteps);
        overallProgBar->setValue(kBarSteps);
    }
    if (encodeTimer) {
        encodeTimer->invalidate();
        encodeTimer->deleteLater();
        // Cleared so that the next start() makes a new timer.
        encodeTimer = nullptr;
    }
    // Must come before the notification: start() refuses while run_ is set, so an observer that
    // begins another run at once would be turned away.
    run_.reset();
    // 1 is QDialog::Accepted, so the rejected handler that reopens the sheet isn't triggered.
    if (encoderProgressWindow) encoderProgressWindow->done(1);
    NotificationCenter::defaultCenter().post(endNotification_, currentWindow.data());
}

}  // namespace tvx::gui
