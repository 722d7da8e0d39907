#include "GUI/Panels/DBUpdaterWindowController.h"

#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "GUI/Common/TVXDefaults.h"
#include "GUI/DataModels/DatabaseUpdate.h"
#include "GUI/Panels/DeviceInfoController.h"
#include "GUI/Panels/PanelKeys.h"
#include "GUI/ReusableComponents/SheetPlacement.h"
#include "platform/appkit/RepeatingTimer.h"
#include "platform/appkit/Strings.h"
#include "platform/appkit/Worker.h"

tvx::gui::DBUpdaterWindowController* g_dbUpdaterController = nullptr;

namespace tvx::gui {

DBUpdaterWindowController::DBUpdaterWindowController() : DBUpdaterWindowController(Options{}) {}

DBUpdaterWindowController::DBUpdaterWindowController(Options options) : options_(std::move(options)) {}

DBUpdaterWindowController::~DBUpdaterWindowController() {
    // The worker, a child, is joined after this body: it must not wait for the server.
    cancelDownload();
    stopProgressTimer();  // touches the progress bar: before the window goes
    destroyWindow();      // its events reach this controller's filter
}

QMainWindow* DBUpdaterWindowController::makeWindow() {
    auto* w = appkit::newPanelWindow();
    w->setObjectName(QStringLiteral("DriveUpdater"));
    w->setWindowTitle(appkit::guiMsg("DB Updater Title"));
    auto* body = new QWidget(w);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(20, 18, 20, 16);
    bdbTitleMsgField = new QLabel(appkit::guiMsg("BDB Title Message"), body);
    bdbTitleMsgField->setObjectName(QStringLiteral("bdbTitleMsgField"));
    bdbTitleMsgField->setWordWrap(true);
    bdbTitleMsgField->setMinimumWidth(380);
    updateButton = new QPushButton(appkit::guiMsg("Update Button"), body);
    updateButton->setObjectName(QStringLiteral("updateButton"));
    updateButton->setDefault(true);
    column->addWidget(bdbTitleMsgField);
    column->addSpacing(10);
    column->addWidget(updateButton, 0, Qt::AlignRight);
    w->setCentralWidget(body);

    // The sheet stays with the window and is shown again by each update.
    connectPanel_ = new QDialog(w);
    connectPanel_->setObjectName(QStringLiteral("connectPanel"));
    connectPanel_->setWindowModality(Qt::WindowModal);
    auto* sheet = new QVBoxLayout(connectPanel_);
    sheet->setContentsMargins(20, 16, 20, 14);
    textField = new QLabel(connectPanel_);
    textField->setObjectName(QStringLiteral("textField"));
    textField->setWordWrap(true);
    textField->setMinimumWidth(340);
    textField->setTextFormat(Qt::PlainText);
    progressBar = new QProgressBar(connectPanel_);
    progressBar->setObjectName(QStringLiteral("progressBar"));
    progressBar->setTextVisible(false);
    progressBar->setRange(0, 1);
    okButton = new QPushButton(connectPanel_);
    okButton->setObjectName(QStringLiteral("okButton"));
    sheet->addWidget(textField);
    sheet->addWidget(progressBar);
    sheet->addWidget(okButton, 0, Qt::AlignRight);

    connect(updateButton, &QPushButton::clicked, this, [this] { updateDatabaseFile(); });
    connect(okButton, &QPushButton::clicked, this, [this] { okAction(); });
    // Escape and the sheet's close box end it as its button does.
    connect(connectPanel_, &QDialog::rejected, this, [this] { okAction(); });
    addPanelCloseKeys(w);
    return w;
}

void DBUpdaterWindowController::windowDidLoad() {
    okButton->setEnabled(false);
    QMainWindow* w = window();
    w->adjustSize();
    if (const QScreen* s = QGuiApplication::primaryScreen()) {
        QRect r = w->frameGeometry();
        r.moveCenter(s->availableGeometry().center());
        w->move(r.topLeft());
        w->setProperty("tvxPlaced", true);
    }
}

void DBUpdaterWindowController::updateDatabaseFile() {
    window();
    done = false;
    startProgressTimer();
    okButton->setText(appkit::guiMsg("Cancel"));
    okButton->setEnabled(false);
    if (!connectPanel_->isVisible()) openSheet(connectPanel_, window());
    showStatus(appkit::guiMsg("Connecting To QOR FTP"));
    okButton->setEnabled(true);

    // What the worker needs is copied now; it touches nothing of the controller.
    cancelDownload();  // an earlier download (the window was put away and opened again)
    canceller_ = std::make_shared<net::FetchCanceller>();
    net::FetchRequest request;
    request.url = stringDefault(TVXDriveDatabaseURLKey);
    request.caFile = stringDefault(TVXDriveDatabaseCAFileKey);
    request.maxBytes = bdb::kMaxFileBytes;
    request.totalTimeoutMs = options_.totalTimeoutMs;
    request.canceller = canceller_.get();
    auto result = std::make_shared<net::FetchResult>();
    auto* worker = new appkit::Worker(this, busyCounter());
    ++downloads_;
    QPointer<DBUpdaterWindowController> self(this);
    worker->start(
        [self, worker, request, result, canceller = canceller_, status = appkit::guiMsg("Downloading BDB")] {
            // Handed through the worker, which outlives this body; `self` is read on the main thread.
            appkit::handBack(worker, [self, status] {
                if (self && self->textField) self->showStatus(status);
            });
            net::fetchToMemory(request, result.get());
        },
        [this, worker, result] {
            --downloads_;
            worker->deleteLater();
            downloadEnded(result);
        });
}

bool DBUpdaterWindowController::eventFilter(QObject* watched, QEvent* event) {
    // Putting the window away gives a running download up, as Cancel does.
    if (isWindowLoaded() && watched == window() && event->type() == QEvent::Close && !done &&
        progressTimer_) {
        cancelDownload();
        stopProgressTimer();
    }
    return QObject::eventFilter(watched, event);
}

void DBUpdaterWindowController::cancelDownload() {
    if (canceller_) canceller_->cancel();
    canceller_.reset();
}

void DBUpdaterWindowController::downloadEnded(std::shared_ptr<net::FetchResult> result) {
    if (result->status == net::FetchStatus::cancelled) return;  // the user gave it up
    // The result first, then the flag: a tick never sees the flag without its result.
    databaseData = std::move(result);
    done = true;
}

void DBUpdaterWindowController::showStatus(const QString& text) {
    // The sheet grows with its line, which may wrap onto more lines than the last one did.
    textField->setText(text);
    if (connectPanel_) connectPanel_->adjustSize();
}

void DBUpdaterWindowController::startProgressTimer() {
    if (progressTimer_) return;
    progressBar->setRange(0, 0);  // turning
    progressBar->show();
    progressTimer_ = new appkit::RepeatingTimer(
        800, [this] { progressTimerFunction(); }, this);
}

void DBUpdaterWindowController::stopProgressTimer() {
    if (progressBar) progressBar->setRange(0, 1);
    if (!progressTimer_) return;
    progressTimer_->invalidate();
    delete progressTimer_;
    progressTimer_ = nullptr;
}

void DBUpdaterWindowController::progressTimerFunction() {
    if (!done) return;
    const DatabaseUpdateResult r =
        databaseData ? applyDatabaseDownload(*databaseData, options_.database) : DatabaseUpdateResult{};
    // The outcome stands alone: no bar is left empty under it.
    progressBar->hide();
    showStatus(appkit::guiMsg(databaseUpdateKey(r.outcome)));
    if (r.outcome == DatabaseUpdateOutcome::updated && g_deviceInfoController)
        g_deviceInfoController->setCurrentBDBVersion(r.version);
    databaseData.reset();
    okButton->setText(appkit::guiMsg("OK"));
    stopProgressTimer();
    okButton->setEnabled(true);
}

void DBUpdaterWindowController::okAction() {
    // As Cancel, during a download, it gives the download up.
    if (!done && progressTimer_) {
        cancelDownload();
        stopProgressTimer();
    }
    if (connectPanel_ && connectPanel_->isVisible()) connectPanel_->done(1);
    if (isWindowLoaded()) window()->close();
}

}  // namespace tvx::gui
