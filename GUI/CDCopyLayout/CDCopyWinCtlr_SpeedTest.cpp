// The source-drive speed test: before a drive-to-drive copy whose largest piece does not fit in the
// cache, the first tracks of the source are read for a while on a worker, and a write speed the read
// rate keeps fed is offered (or taken without asking). The worker touches no widget: it reads, times
// on the process clock and hands its progress and result back to the window.
#include <vector>

#include "GUI/BurnFlow/BurnOptionsSheet.h"
#include "GUI/CDCopyLayout/CDCopyWinCtlr.h"
#include "GUI/CDCopyLayout/SourceSpeedQuestionSheet.h"
#include "GUI/CDCopyLayout/SourceSpeedTestSheet.h"
#include "GUI/Common/TVXDefaults.h"
#include "GUI/DataModels/CopyDecision.h"
#include "GUI/DataModels/DeviceListManager.h"
#include "GUI/Destination/DestinationBar.h"
#include "engine/burn/answers/DiscAnswers.h"
#include "engine/burn/queries/DiscQueries.h"
#include "engine/burn/queries/DriveActions.h"
#include "engine/burn/queries/TrackExtraction.h"
#include "platform/appkit/RepeatingTimer.h"
#include "platform/appkit/Worker.h"
#include "platform/core/Clock.h"

namespace tvx::gui {

namespace {

constexpr int kSpeedTestTickMs = 1000;

}  // namespace

// One test's record, shared by the window and its worker (never kept by the worker alone).
struct SpeedTestJob {
    DC_DeviceRef source = 0;
    std::int32_t tracks = 0;
    std::uint32_t totalSectorsToCheck = 0;
    std::atomic<bool> cancelConvert{false};
    std::atomic<bool> progressPending{false};
    std::atomic<std::uint32_t> percent{0};
    std::atomic<double> blocksPerX{0};  // total / elapsed seconds / 76; 0 while no time elapsed
    // Written by the worker before it hands back.
    std::uint64_t total = 0;
    double elapsedSeconds = 0;
    bool cancelled = false;
};

namespace {

void readForSpeed(const std::shared_ptr<SpeedTestJob>& shared, CDCopyWinCtlr* window,
                  std::function<void(int, double)> show) {
    SpeedTestJob& job = *shared;
    Clock& clock = processClock();
    std::uint64_t total = 0;
    Nanos start{}, last{};
    bool clockStarted = false;
    std::vector<std::uint8_t> buffer;
    for (std::int32_t track = 1; track <= job.tracks && total <= job.totalSectorsToCheck &&
                                 !job.cancelConvert.load(std::memory_order_acquire);
         ++track) {
        std::uint16_t blockSize = 0;
        std::uint32_t blocks = 0;
        const GDT_ExtractHandle h =
            GDT_ExtractTrack_Start(job.source, std::uint16_t(track), &blockSize, &blocks);
        if (h == 0 || blockSize == 0) {
            if (h) GDT_ExtractTrack_End(h, false);
            continue;
        }
        const std::uint32_t perRead = std::max<std::uint32_t>(1, kSpeedTestReadBytes / blockSize);
        buffer.assign(std::size_t(perRead) * blockSize, 0);
        for (;;) {
            std::uint32_t read = 0;
            GDT_ExtractTrack_Continue(h, perRead, buffer.data(), std::uint32_t(buffer.size()), &read);
            const Nanos now = clock.monotonicNow();
            if (!clockStarted && total == 0) {
                start = now;
                clockStarted = true;
            }
            last = now;
            total += read;
            const double elapsed = double((last - start).count()) / 1e9;
            job.percent.store(std::uint32_t(std::min<std::uint64_t>(
                100, job.totalSectorsToCheck ? total * 100 / job.totalSectorsToCheck : 100)));
            job.blocksPerX.store(elapsed > 0 ? double(total) / elapsed / 76.0 : 0.0);
            if (!job.progressPending.exchange(true)) {
                appkit::handBack(window, [shared, show] {
                    shared->progressPending.store(false);
                    show(int(shared->percent.load()), shared->blocksPerX.load());
                });
            }
            if (read == 0 || total > job.totalSectorsToCheck ||
                job.cancelConvert.load(std::memory_order_acquire))
                break;
        }
        GDT_ExtractTrack_End(h, false);
    }
    // The drive is let go before the window hears the result, also after a cancel.
    GDT_ReserveDrive(job.source, 0);
    job.total = total;
    job.elapsedSeconds = clockStarted ? double((last - start).count()) / 1e9 : 0;
    job.cancelled = job.cancelConvert.load(std::memory_order_acquire);
}

}  // namespace

bool CDCopyWinCtlr::speedTestGate() {
    readyToBurn_ = false;
    const BP_Settings& w = flow().settings();
    if (source_->discInfo() && !speedTestNeeded(copyCacheBlocks(flow().cacheMultiplier(), flow().speed()),
                                                criticalLength(*source_->discInfo(), w.bSAO))) {
        readyToBurn_ = true;
        return true;
    }
    flow().optionsSheet()->dismiss();
    flow().armTimer(speedTestTimer_, "SDSTimer", kSpeedTestTickMs, [this] { speedTestProgress(); });
    startCheckingSrcDriveSpeed();
    return false;
}

void CDCopyWinCtlr::showSpeedTestProgress(int percent, double blocksPerX) {
    speedTestSheet_->showProgress(percent, blocksPerX > 0 ? QString::number(blocksPerX, 'f', 6) : QString());
}

void CDCopyWinCtlr::startCheckingSrcDriveSpeed() {
    source_->rereadDiscInfo();
    if (!source_->discInfo() || source_->discInfo()->tracks == 0) {
        markSpeedTestReady();
        return;
    }
    const SpeedTestPlan plan = planSpeedTest(*source_->discInfo());
    extractSpeed_ = 0;
    speedTestSheet_->begin();
    auto job = std::make_shared<SpeedTestJob>();
    job->source = source_->ref();
    job->tracks = plan.numberOfTracksToExtract;
    job->totalSectorsToCheck = plan.totalSectorsToCheck;
    speedTest_ = job;
    speedTestSheet_->present();
    auto* worker = new appkit::Worker(this, busyCounter());
    QPointer<CDCopyWinCtlr> self(this);
    auto show = [self](int percent, double x) {
        if (self) self->showSpeedTestProgress(percent, x);
    };
    worker->start([job, this, show] { readForSpeed(job, this, show); },
                  [this, job, worker] {
                      worker->deleteLater();
                      speedTestEnded(job);
                  });
}

void CDCopyWinCtlr::speedTestEnded(const std::shared_ptr<SpeedTestJob>& job) {
    if (speedTest_ == job) speedTest_.reset();
    speedTestSheet_->finish();
    // A stop the person asked for holds even when the worker had read its last block before it saw
    // the request: the copy goes on at the chosen speed without a question.
    if (job->cancelled || job->cancelConvert.load(std::memory_order_acquire)) {
        markSpeedTestReady();
        return;
    }
    const BP_Settings& w = flow().settings();
    const MeasuredRate rate = measureRate(job->total, job->elapsedSeconds);
    extractSpeed_ = rate.blocksPerSecond;
    const std::uint32_t critical = source_->discInfo() ? criticalLength(*source_->discInfo(), w.bSAO) : 0;
    extractSpeedInX_ = fedSpeed(rate, copyCacheBlocks(flow().cacheMultiplier(), flow().speed()), critical);
    switch (
        speedTestOutcome(false, rate, extractSpeedInX_, flow().speed(), intDefault(TVXTestSrcPromptKey))) {
        case SpeedTestOutcome::StartAtChosenSpeed:
            markSpeedTestReady();
            return;
        case SpeedTestOutcome::LowerWithoutAsking:
            setupRecommendedSpeed();
            markSpeedTestReady();
            return;
        case SpeedTestOutcome::Ask:
            promptUserForNewSpeed();
            return;
    }
}

void CDCopyWinCtlr::markSpeedTestReady() {
    readyToBurn_ = doneCheckingSpeed_ = true;
}

int CDCopyWinCtlr::getRecommendedSpeed() const {
    if (extractSpeed_ <= 0) return 0;  // nothing measured
    return recommendedSpeed(extractSpeedInX_, [this](int s) { return flow().isSupportedSpeed(s); });
}

void CDCopyWinCtlr::setupRecommendedSpeed() {
    DeviceListManager* list = g_updatedDeviceList;
    if (extractSpeed_ <= 0) return;
    if (list && list->driveInterface(list->getIndexOfDeviceByRef(destinationRef())) == "USB") return;
    const int s = getRecommendedSpeed();
    if (s != 0) flow().setRecommendedSpeed(s);
}

void CDCopyWinCtlr::promptUserForNewSpeed() {
    newSpeed_ = getRecommendedSpeed();
    if (newSpeed_ <= 0) {
        markSpeedTestReady();
        return;
    }
    speedQuestionSheet_->ask(newSpeed_, int(flow().speed()));
    speedQuestionSheet_->present();
    speedQuestionSheet_->raise();
}

void CDCopyWinCtlr::cancelSpeedTest() {
    if (speedTest_) speedTest_->cancelConvert.store(true, std::memory_order_release);
}

void CDCopyWinCtlr::updateSourceSpeed() {
    flow().setSpeed(std::uint32_t(newSpeed_));  // the copy's speed; the slider stays
    speedQuestionSheet_->dismiss();
    markSpeedTestReady();
}

void CDCopyWinCtlr::keepSourceSpeed() {
    speedQuestionSheet_->dismiss();
    markSpeedTestReady();
}

// Escape or the close box on the question: the copy is given up as the options sheet's Cancel gives
// it up, the drives ready again.
void CDCopyWinCtlr::giveUpSpeedTest() {
    speedQuestionSheet_->dismiss();
    BurnFlow::disarmTimer(speedTestTimer_);
    readyToBurn_ = true;
    doneCheckingSpeed_ = false;
    cancelOptions();
}

void CDCopyWinCtlr::speedTestProgress() {
    if (!readyToBurn_ || !doneCheckingSpeed_) return;
    BurnFlow::disarmTimer(speedTestTimer_);
    startDiscBurn(nullptr);
}

}  // namespace tvx::gui
