// Before the burn: the check that every source file is still there (a worker; the processing sheet
// shows it for large layouts and its Cancel gives the attempt up), the missing-files sheet for what
// is gone, and the sizing of the burn against the destination's room (a worker, with no Cancel).
#include <QDir>
#include <QMainWindow>

#include "GUI/BurnFlow/BurnFlow.h"
#include "GUI/BurnFlow/MissingFilesSheet.h"
#include "GUI/BurnFlow/ProcessingSheet.h"
#include "GUI/DataModels/SizeTexts.h"
#include "GUI/DataModels/TempFolderMgr.h"
#include "GUI/Destination/DestinationBar.h"
#include "platform/appkit/Alert.h"
#include "platform/appkit/Document.h"
#include "platform/appkit/ErrorManager.h"
#include "platform/appkit/Panels.h"
#include "platform/appkit/RepeatingTimer.h"
#include "platform/appkit/Worker.h"

namespace tvx::gui {

namespace {

// Free bytes of the volume holding an image's folder; any thread.
std::optional<std::uint64_t> freeBytesForImage(const std::string& folder) {
    return TempFolderMgr::freeBytesAtPath(folder);
}

}  // namespace

// The processing sheet's view of a file check: a worker posts, the window shows the latest.
class ProcessingSheetProgress : public FileCheckProgress {
  public:
    // The attempt is held by shared pointer, so its progress record outlives a check that is still
    // posting after the flow has let the attempt go.
    ProcessingSheetProgress(BurnFlow* window, BurnAttemptPtr attempt)
        : window_(window), attempt_(std::move(attempt)) {}
    void begin(std::uint32_t maximum) override {
        // The sheet is touched only inside the handed-back call, never on the worker. By the time
        // that call runs the attempt may have ended or been replaced, so it is tested again there.
        appkit::handBack(window_, [w = window_, a = attempt_, maximum] {
            if (!w->isCurrent(a)) return;
            w->processingSheet_->beginSteps("Verifying Files", int(maximum));
            w->processingSheet_->present();
        });
    }
    void item(std::uint32_t done, const char* title) override {
        // A false return hands nothing back. The call that is handed back takes the snapshot when
        // it runs, not when it was posted, so a burst of quick items shows the newest count and
        // title instead of queueing a redraw for each.
        if (!attempt_->progress.post(done, title)) return;
        appkit::handBack(window_, [w = window_, a = attempt_] {
            if (!w->isCurrent(a)) return;
            const CoalescedProgress::Snapshot s = a->progress.take();
            w->processingSheet_->showStep(int(s.count), QString::fromStdString(s.title));
        });
    }

  private:
    BurnFlow* window_;
    BurnAttemptPtr attempt_;
};

// Begins the chain of check, missing files and sizing. The worker fills a shared result, and its
// end handler passes that to fileCheckEnded only if the same attempt is still current; a late
// result is dropped.
void BurnFlow::startFileCheck(FileCheckKind kind) {
    BurnAttemptPtr a = attempt_;
    a->setState(BurnAttemptState::Checking);
    // Cleared before the worker starts, since a value left set would make fileCheckEnded give the
    // attempt up at once.
    a->cancelConvert.store(false);
    showCheckProgress_ = true;
    const LayoutContent content = this->content();
    if (kind != FileCheckKind::List) recountForFileCheck(content);
    auto progress = std::make_shared<ProcessingSheetProgress>(this, a);
    auto result = std::make_shared<FileCheckResult>();
    auto* worker = new appkit::Worker(this, busy_);
    worker->start(
        [a, kind, content, progress, result] {
            *result = runFileCheck(kind, content, a->cancelConvert,
                                   kind == FileCheckKind::List ? nullptr : progress.get());
        },
        [this, a, kind, result, worker] {
            // Deleted later because this handler is called by the worker itself.
            worker->deleteLater();
            if (isCurrent(a)) fileCheckEnded(a, kind, *result);
        });
}

// Only asks for the stop. The attempt stays current until the worker's end handler reaches
// fileCheckEnded, which sees the flag and gives the attempt up.
void BurnFlow::cancelFileCheck() {
    // The check stops at its next item and gives the attempt up; the sheet goes at once.
    if (attempt_) attempt_->cancelConvert.store(true, std::memory_order_release);
    processingSheet_->dismiss();
}

void BurnFlow::closeProcessingSheet() {
    processingSheet_->finish();
}

void BurnFlow::fileCheckEnded(const BurnAttemptPtr& a, FileCheckKind kind, const FileCheckResult& r) {
    // Remembered for the sizing: sizeData shows the sheet, and sizingEnded closes it, only if the
    // check had shown it.
    showCheckProgress_ = r.showedSheet;
    if (r.showedSheet) processingSheet_->fill();
    // The flag is read again beside the result because Cancel can come after the worker's last
    // look at it, when the result still says the check ran through.
    if (r.cancelled || a->cancelConvert.load(std::memory_order_acquire)) {
        closeProcessingSheet();
        giveUp();
        return;
    }
    // With nothing missing the processing sheet is left up on purpose: the sizing goes on in it
    // and sizingEnded closes it.
    if (r.missing.empty()) {
        if (kind == FileCheckKind::List)
            sizeAudio();
        else
            sizeData();
        return;
    }
    closeProcessingSheet();
    const LayoutContent c = content();
    missingFiles_ = MissingFilesModel(c.tree, c.list, r.missing);
    showMissingFiles();
}

void BurnFlow::sizeData() {
    if (!attempt_) return;
    if (showCheckProgress_) {
        // Without an end: the sizing cannot be cancelled.
        processingSheet_->beginWithoutEnd("Processing Data");
        // Straight after a check the sheet is still up; coming from the missing-files sheet it was
        // closed and has to be presented again.
        if (!processingSheet_->isVisible()) processingSheet_->present();
    }
    startSizing(false);
}

void BurnFlow::sizeAudio() {
    if (attempt_) startSizing(true);
}

// Runs the sizing on a worker for the attempt held in `a`, which the worker's closures keep alive.
// As with the check, the result counts only while that attempt is current.
void BurnFlow::startSizing(bool audioOnly) {
    BurnAttemptPtr a = attempt_;
    a->setState(BurnAttemptState::Sizing);
    LayoutContent content = this->content();
    // Clears the tree in this local copy only; the window's own tree is untouched.
    if (audioOnly) content.tree = nullptr;
    DestinationRoom room;
    room.discFreeBlocks = acceptedFreeBlocks_;
    room.freeBytesAtPath = freeBytesForImage;
    BurnProcessApi* api = &burnProcessApi();
    auto result = std::make_shared<SizingResult>();
    auto* worker = new appkit::Worker(this, busy_);
    worker->start([a, content, audioOnly, api, room,
                   result] { *result = runSizing(*a, content, audioOnly, *api, room); },
                  [this, a, audioOnly, result, worker] {
                      worker->deleteLater();
                      if (isCurrent(a)) sizingEnded(a, audioOnly, *result);
                  });
}

// Keeps what the sizing learned, then either ends the attempt with an alert where there is one to
// show, or moves it on: an image burn to its start, a drive burn to the options sheet.
void BurnFlow::sizingEnded(const BurnAttemptPtr& a, bool audioOnly, const SizingResult& r) {
    if (showCheckProgress_) closeProcessingSheet();
    resultCode_ = r.resultCode;
    sense_ = r.sense;
    // Stored before the options sheet opens, as cdTextNotice hands these tracks to the parts for
    // their notes.
    shortTracks_ = r.shortTracks;
    switch (r.outcome) {
        case SizingOutcome::CreateFailed:
            std::fprintf(stderr, audioOnly ? "BP_Create error.....\n" : "BP_Create error....\n");
            giveUp();
            return;
        case SizingOutcome::PrepareFailed: {
            const appkit::SenseBytes s{r.sense.key, r.sense.code, r.sense.qualifier};
            if (r.reason.empty()) {
                appkit::ErrorManager::displayError(r.resultCode, window(), &s);
            } else {
                // The engine said why (a file a format cannot hold, 99 tracks passed): its words
                // stand for the code's general text.
                QString title, message;
                // Only the title is used from here; the general message is fetched because the
                // call returns both, and the engine's reason takes its place.
                appkit::ErrorManager::errorStrings(r.resultCode, &s, &title, &message);
                auto* alert = new appkit::Alert(window());
                alert->setIcon(QMessageBox::Critical);
                alert->setProperty("tvxErrorCode", int(r.resultCode));
                alert->setTexts(title, QString::fromStdString(r.reason));
                alert->setButtonKeys({QStringLiteral("OK")});
                alert->beginSheet(window());
            }
            giveUp();
            return;
        }
        case SizingOutcome::NotEnoughSpace: {
            giveUp();
            // `a` is the end handler's own pointer, not attempt_, so the destination can still be
            // read after giveUp.
            const bool image = a->destination().isImageWriter();
            auto* alert = new appkit::Alert(window());
            alert->setMessageKey("Not Enough Space");
            alert->setInformativeKey(image ? "Not Enough Space For Image"
                                           : "Not Enough Space In Destination");
            // The engine's check, with both numbers.
            if (!r.reason.empty())
                alert->setTexts(alert->text(), QString::fromStdString(r.reason) + QStringLiteral("\n\n") +
                                                   alert->informativeText());
            alert->setButtonKeys({QStringLiteral("OK")});
            alert->beginSheet(window());
            return;
        }
        case SizingOutcome::Fits:
            break;
    }
    // An image has no options sheet to wait on, so the attempt is marked ready to start here. The
    // state is set before the flag is stored with release order, so a thread that acquires the
    // flag also sees the state.
    if (a->destination().isImageWriter()) {
        a->setState(BurnAttemptState::WaitingToStart);
        a->threadsFinished.store(true, std::memory_order_release);
        return;
    }
    showOptionsSheet();
}

// ---- The missing-files sheet ----

void BurnFlow::showMissingFiles() {
    if (attempt_) attempt_->setState(BurnAttemptState::Checking);
    QStringList rows, reasons;
    for (std::size_t i = 0; i < missingFiles_.rowCount(); ++i) {
        rows << QString::fromStdString(missingFiles_.rowText(i));
        // The default for a row with code 0; any other code replaces it with that error's title.
        QString reason = appkit::guiMsg("File Not Found"), unused;
        if (const tvx::Status code = missingFiles_.reasonAt(i); code != 0)
            appkit::ErrorManager::errorStrings(std::int16_t(code), nullptr, &reason, &unused);
        reasons << reason;
    }
    missingFilesSheet_->showRows(rows, reasons, missingFiles_.lastButtonKey());
    // After a delete the sheet is still up and only its rows change; after a browse it was
    // dismissed and comes back.
    if (!missingFilesSheet_->isVisible()) missingFilesSheet_->present();
}

// Swaps one missing file for a chosen one. The sheet makes way for the file panel and returns
// afterwards, unchanged if the panel was cancelled with an empty path.
void BurnFlow::missingFilesBrowse(std::size_t row) {
    BurnAttemptPtr a = attempt_;
    missingFilesSheet_->dismiss();
    appkit::PanelRequest request;
    request.directory = QDir::homePath();
    appkit::runPanel(window(), request, [this, a, row](const QString& path) {
        if (!isCurrent(a)) return;
        if (!path.isEmpty()) {
            {
                // Held only for the replacement: the inner block releases the lock before the
                // parts are told of the edit.
                FS_ContentGuard hold(&host_.contentLock());
                missingFiles_.replace(row, path.toStdString());
            }
            // A replacement is an edit: closing the window asks before dropping it.
            if (host_.hostDocument()) host_.hostDocument()->setDocumentEdited(true);
            for (ContentPart* part : parts_) {
                part->clearSelection();
                part->contentEdited();
            }
        }
        showMissingFiles();
    });
}

void BurnFlow::missingFilesDelete(std::vector<std::size_t> rows) {
    if (host_.hostDocument()) host_.hostDocument()->setDocumentEdited(true);
    {
        FS_ContentGuard hold(&host_.contentLock());
        missingFiles_.remove(std::move(rows));
    }
    for (ContentPart* part : parts_) {
        part->clearSelection();
        part->contentEdited();
    }
    showMissingFiles();
}

// The sheet's way out, whether it goes on or gives up. The model decides from what is left: a
// sizing with data, a sizing of tracks alone, or the end of the attempt.
void BurnFlow::missingFilesCancel() {
    missingFilesSheet_->dismiss();
    if (!attempt_) return;
    switch (missingFiles_.next()) {
        case MissingFilesNext::DataSizing:
            sizeData();
            return;
        case MissingFilesNext::AudioSizing:
            sizeAudio();
            return;
        case MissingFilesNext::GiveUp:
            // Items remain, or nothing is left to burn: the attempt is given up.
            giveUp();
            return;
    }
}

}  // namespace tvx::gui
