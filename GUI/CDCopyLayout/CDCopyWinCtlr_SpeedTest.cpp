// The source-drive speed test: before a drive-to-drive copy whose largest piece does not fit in the
// cache, the first tracks of the source are read for a while on a worker, and a write speed the read
// rate keeps fed is offered (or taken without asking). The worker touches no widget: it reads, times
// on the process clock and hands its progress and result back to the window.
#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <vector>

#include "GUI/CDCopyLayout/CDCopyWinCtlr.h"
#include "GUI/DataModels/CopyDecision.h"
#include "GUI/DataModels/DeviceListManager.h"
#include "GUI/TVXDefaults.h"
#include "engine/burn/queries/DiscAnswers.h"
#include "engine/burn/queries/DiscQueries.h"
#include "engine/burn/queries/DriveActions.h"
#include "engine/burn/queries/TrackExtraction.h"
#include "platform/appkit/RepeatingTimer.h"
#include "platform/appkit/Strings.h"
#include "platform/appkit/Worker.h"
#include "platform/core/Clock.h"

namespace tvx::gui {

namespace {

constexpr int kSDSTimerMs = 1000;

}  // namespace

// One test's record, shared by the window and its worker (never kept by the worker alone).
struct SpeedTestJob {
    DC_DeviceRef source = 0;
    std::int32_t tracks = 0;
    std::uint32_t totalSectorsToCheck = 0;
    std::atomic<bool> cancelConvert{false};
    std::atomic<std::uint32_t> curExtractRef{0};
    std::atomic<bool> progressPending{false};
    std::atomic<std::uint32_t> percent{0};
    std::atomic<double> blocksPerX{0};  // total / elapsed seconds / 76; 0 while no time elapsed
    // Written by the worker before it hands back.
    std::uint64_t total = 0;
    double elapsedSeconds = 0;
    bool cancelled = false;
};

namespace {

void readForSpeed(const std::shared_ptr<SpeedTestJob>& shared, QObject* window) {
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
        job.curExtractRef.store(h);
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
                appkit::handBack(window, [window, shared] {
                    auto* w = static_cast<CDCopyWinCtlr*>(window);
                    shared->progressPending.store(false);
                    w->SDSProgress->setValue(int(shared->percent.load()));
                    const double x = shared->blocksPerX.load();
                    w->SDSKBPerSecField->setText(x > 0 ? QString::number(x, 'f', 6) : QString());
                });
            }
            if (read == 0 || total > job.totalSectorsToCheck ||
                job.cancelConvert.load(std::memory_order_acquire))
                break;
        }
        GDT_ExtractTrack_End(h, false);
        job.curExtractRef.store(0);
    }
    // The drive is let go before the window hears the result, also after a cancel.
    GDT_ReserveDrive(job.source, 0);
    job.total = total;
    job.elapsedSeconds = clockStarted ? double((last - start).count()) / 1e9 : 0;
    job.cancelled = job.cancelConvert.load(std::memory_order_acquire);
}

}  // namespace

bool CDCopyWinCtlr::speedTestGate() {
    readyToBurn = false;
    if (src_discInfo && !speedTestNeeded(copyCacheBlocks(cacheMultiplier, burningSpeed),
                                         criticalLength(*src_discInfo, useSAO))) {
        readyToBurn = true;
        return true;
    }
    if (burnOptionSheet && burnOptionSheet->isVisible()) burnOptionSheet->done(1);
    startSDSTimer();
    startCheckingSrcDriveSpeed();
    return false;
}

void CDCopyWinCtlr::startCheckingSrcDriveSpeed() {
    numberOfTracksToExtract = 0;
    totalSectorsToCheck = 0;
    src_discInfo.reset();
    GDT_DiscInfo* info = nullptr;
    if (GDT_GetDiscInfo(srcDriveRef, &info, nullptr) == kNoErr) src_discInfo.reset(info);
    if (!src_discInfo || src_discInfo->tracks == 0) {
        readyToBurn = doneCheckingSpeed = true;
        return;
    }
    const SpeedTestPlan plan = planSpeedTest(*src_discInfo);
    numberOfTracksToExtract = plan.numberOfTracksToExtract;
    totalSectorsToCheck = plan.totalSectorsToCheck;
    percent = 0;
    extractSpeed = 0;
    SDSProgress->setRange(0, 100);
    SDSProgress->setValue(0);
    SDSKBPerSecField->setText(QStringLiteral("0"));
    cancelConvert.store(false);
    auto job = std::make_shared<SpeedTestJob>();
    job->source = srcDriveRef;
    job->tracks = numberOfTracksToExtract;
    job->totalSectorsToCheck = totalSectorsToCheck;
    speedTest_ = job;
    SDSCancelButton->setEnabled(false);
    SDSEvalWindow->open();
    SDSCancelButton->setEnabled(true);
    auto* worker = new appkit::Worker(this, busyCounter());
    worker->start([job, self = static_cast<QObject*>(this)] { readForSpeed(job, self); },
                  [this, job, worker] {
                      worker->deleteLater();
                      speedTestEnded(job);
                  });
}

void CDCopyWinCtlr::speedTestEnded(const std::shared_ptr<SpeedTestJob>& job) {
    if (speedTest_ == job) speedTest_.reset();
    curExtractRef = 0;
    percent = 100;
    SDSProgress->setValue(100);
    if (SDSEvalWindow->isVisible()) SDSEvalWindow->done(1);
    SDSKBPerSecField->setText(QStringLiteral("0"));
    if (job->cancelled) {
        markSpeedTestReady();
        return;
    }
    const MeasuredRate rate = measureRate(job->total, job->elapsedSeconds);
    extractSpeed = rate.blocksPerSecond;
    const std::uint32_t critical = src_discInfo ? criticalLength(*src_discInfo, useSAO) : 0;
    extractSpeedInX = fedSpeed(rate, copyCacheBlocks(cacheMultiplier, burningSpeed), critical);
    switch (speedTestOutcome(false, rate, extractSpeedInX, burningSpeed, intDefault(TVXTestSrcPromptKey))) {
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
    readyToBurn = doneCheckingSpeed = true;
}

int CDCopyWinCtlr::getRecommendedSpeed() const {
    if (extractSpeed <= 0) return 0;  // nothing measured
    return recommendedSpeed(extractSpeedInX, [this](int s) { return isSupportedSpeed(s); });
}

void CDCopyWinCtlr::setupRecommendedSpeed() {
    DeviceListManager* list = g_updatedDeviceList;
    if (extractSpeed <= 0 || !BSspeedSlider) return;
    if (list && list->driveInterface(list->getIndexOfDeviceByRef(dstDriveRef)) == "USB") return;
    const int s = getRecommendedSpeed();
    if (s == 0) return;
    BSspeedSlider->setValue(s / 2);
    currentRecommendedSpeed = s;
    moveCurrentSpeedText(BScurSpeedField, BSspeedSlider);
    burningSpeed = BSspeedSlider->value() == 0 ? 1 : std::uint32_t(2 * BSspeedSlider->value());
}

void CDCopyWinCtlr::promptUserForNewSpeed() {
    newSpeed = getRecommendedSpeed();
    if (newSpeed <= 0) {
        markSpeedTestReady();
        return;
    }
    SDSUpdateField->setText(
        appkit::formatString(appkit::guiMsg("Update Source Speed to x speed"), {(long long)newSpeed}));
    SDSUpdateSpeedButton->setText(
        appkit::formatString(appkit::guiMsg("Update Source Speed"), {(long long)newSpeed}));
    SDSKeepSpeedButton->setText(
        appkit::formatString(appkit::guiMsg("Keep Source Speed"), {(long long)burningSpeed}));
    SDSUpdateSpeedButton->setEnabled(false);
    SDSKeepSpeedButton->setEnabled(false);
    SDSResultsPanel->open();
    SDSResultsPanel->activateWindow();
    SDSResultsPanel->raise();
    SDSUpdateSpeedButton->setEnabled(true);
    SDSKeepSpeedButton->setEnabled(true);
}

void CDCopyWinCtlr::SDSCancel(QObject*) {
    cancelConvert.store(true);
    if (speedTest_) speedTest_->cancelConvert.store(true, std::memory_order_release);
}

void CDCopyWinCtlr::SDSUpdateSpeed(QObject*) {
    burningSpeed = std::uint32_t(newSpeed);  // the copy's speed; the slider stays
    if (SDSResultsPanel->isVisible()) SDSResultsPanel->done(1);
    markSpeedTestReady();
}

void CDCopyWinCtlr::SDSKeepSpeed(QObject*) {
    if (SDSResultsPanel->isVisible()) SDSResultsPanel->done(1);
    markSpeedTestReady();
}

void CDCopyWinCtlr::startSDSTimer() {
    if (SDSTimer) return;
    SDSTimer = new appkit::RepeatingTimer(
        kSDSTimerMs, [this] { SDSProgressFunction(); }, this);
}

void CDCopyWinCtlr::stopSDSTimer() {
    if (!SDSTimer) return;
    SDSTimer->invalidate();
    SDSTimer->deleteLater();
    SDSTimer = nullptr;
}

void CDCopyWinCtlr::SDSProgressFunction() {
    if (!readyToBurn || !doneCheckingSpeed) return;
    stopSDSTimer();
    BSstartDiscBurn(nullptr);
}

}  // namespace tvx::gui
