#include "GUI/DataModels/CopyJob.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "GUI/DataModels/BurnProgress.h"
#include "GUI/DataModels/ImageFileSet.h"
#include "GUI/DataModels/TempFolderMgr.h"
#include "engine/burn/ThreadCreator.h"
#include "engine/burn/profile/DriveProfile.h"
#include "engine/burn/queries/DriveActions.h"
#include "engine/burn/queries/TrackExtraction.h"
#include "platform/core/Clock.h"

namespace tvx::gui {

namespace {

bool isDrive(DC_DeviceRef ref) {
    return ref != kDC_ImageDeviceRef && ref != kDC_NoDevice;
}

}  // namespace

// ---- What a copy gives the engine ----

std::uint32_t copyProcessKind(DC_DeviceRef source, bool toImage) {
    const std::uint32_t road = toImage           ? kBP_RouteDriveToImage
                               : isDrive(source) ? kBP_RouteDriveToDrive
                                                 : kBP_RouteImageToDrive;
    return road | kBP_KindCopy;
}

BP_Settings copySettings(const BP_Settings& chosen, DC_DeviceRef source, const std::string& sourceImage,
                         const BurnDestination& destination, std::uint32_t speed, std::uint32_t cacheKBPerX) {
    BP_Settings s;
    s.srcDevice = isDrive(source) ? source : kDC_ImageDeviceRef;
    if (!isDrive(source)) s.srcImagePath = sourceImage;
    s.bSimulate = chosen.bSimulate;
    s.bCloseDisc = chosen.bCloseDisc;
    s.bSAO = chosen.bSAO;
    s.bBurnProof = chosen.bBurnProof;
    addDestination(s, destination);
    addSpeed(s, speed, cacheKBPerX);
    s.threadCreatorCB = TC_ThreadCreateCB;
    return s;
}

// ---- The write mode ----

CopyWriteMode copyWriteMode(DC_DeviceRef writer, bool writeContinue, const GDT_DiscInfo* source) {
    CopyWriteMode m;
    if (writer == 0) return m;
    m.sessionAtOnce = !writeContinue && writesSessionAtOnce(writer);
    if (m.sessionAtOnce) return m;
    m.lossKeys.push_back("Copy Loses Track Ends");
    if (source && source->audioTracks > 1) m.lossKeys.push_back("Copy Loses Gaps");
    if (source && source->audioTracks > 0) m.lossKeys.push_back("Copy Loses CD-Text");
    if (source && source->sessions > 1) m.lossKeys.push_back("Copy Loses Session Place");
    // Why: the drive takes copies so, or it did not say what it can.
    m.whyKey = writeContinue ? "Copy Written Track At Once Write Continue"
               : sessionAtOnceAnswer(writer) == SessionAtOnceAnswer::Unknown
                   ? "Copy Written Track At Once No Answer"
                   : "Copy Written Track At Once";
    return m;
}

void fitCopyOptionRules(BurnOptionRules& rules, const CopyWriteMode& mode) {
    rules.switches.sao.enabled = false;
    rules.switches.sao.on = rules.flags.useSAO = mode.sessionAtOnce;
}

// ---- The plan's notes ----

CopyPlanWords copyPlanWords(std::uint32_t kind, const BP_Settings& settings) {
    CopyPlanWords words;
    BP_RuntimeSharedData status;
    const std::uint32_t ref = BP_Create(kind, &status);
    if (ref == 0) return words;
    tvx::Status s = BP_SetSettings(ref, settings);
    std::uint32_t blocks = 0;
    std::uint64_t bytes = 0;
    // Asked of the drives without taking them: the unmount and the wait for a held drive belong
    // to Burn.
    if (s == tvx::kNoErr) s = BP_PlanBurn(ref, &blocks, &bytes);
    if (s == tvx::kNoErr) {
        for (const BP_ShortTrack& t : BP_GetShortTracks(ref)) words.notes.push_back(BP_ShortTrackText(t));
    }
    // The notes say why the plan went as it did, the refusal what it could not do.
    for (const std::string& n : BP_GetPlanNotes(ref)) words.notes.push_back(n);
    if (s != tvx::kNoErr && s != kDC_ErrNoExclusive) {
        words.refusal = s;
        BP_GetPlanRefusal(ref, &words.refusalText);
    }
    BP_Delete(ref);
    return words;
}

// ---- The source-drive speed test ----

std::shared_ptr<SourceSpeedTest> planSourceSpeedTest(DC_DeviceRef drive, const GDT_DiscInfo& disc) {
    if (disc.tracks == 0) return nullptr;
    const SpeedTestPlan plan = planSpeedTest(disc);
    auto test = std::make_shared<SourceSpeedTest>();
    test->source = drive;
    test->tracks = plan.numberOfTracksToExtract;
    test->totalSectorsToCheck = plan.totalSectorsToCheck;
    return test;
}

void runSourceSpeedTest(SourceSpeedTest& test, const std::function<void()>& progressed) {
    Clock& clock = processClock();
    std::uint64_t total = 0;
    Nanos start{}, last{};
    bool clockStarted = false;
    std::vector<std::uint8_t> buffer;
    for (std::int32_t track = 1; track <= test.tracks && total <= test.totalSectorsToCheck &&
                                 !test.cancelled.load(std::memory_order_acquire);
         ++track) {
        std::uint16_t blockSize = 0;
        std::uint32_t blocks = 0;
        const GDT_ExtractHandle h =
            GDT_ExtractTrack_Start(test.source, std::uint16_t(track), &blockSize, &blocks);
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
            test.percent.store(std::uint32_t(std::min<std::uint64_t>(
                100, test.totalSectorsToCheck ? total * 100 / test.totalSectorsToCheck : 100)));
            test.blocksPerX.store(elapsed > 0 ? double(total) / elapsed / 76.0 : 0.0);
            if (progressed) progressed();
            if (read == 0 || total > test.totalSectorsToCheck ||
                test.cancelled.load(std::memory_order_acquire))
                break;
        }
        GDT_ExtractTrack_End(h, false);
    }
    // The drive is let go before the owner hears the result, also after a cancel.
    GDT_ReserveDrive(test.source, 0);
    test.total = total;
    test.elapsedSeconds = clockStarted ? double((last - start).count()) / 1e9 : 0;
}

SourceSpeedAnswer answerSourceSpeedTest(const SourceSpeedTest& test, const GDT_DiscInfo& source, bool sao,
                                        std::uint32_t cacheMultiplier, std::uint32_t speed,
                                        int promptPreference,
                                        const std::function<bool(int)>& isSupportedSpeed) {
    SourceSpeedAnswer a;
    // A stop asked for holds even when the worker had read its last block before it saw it: the
    // copy goes on at the chosen speed without a question.
    if (test.cancelled.load(std::memory_order_acquire)) return a;
    const MeasuredRate rate = measureRate(test.total, test.elapsedSeconds);
    a.blocksPerSecond = rate.blocksPerSecond;
    const std::uint32_t fed =
        fedSpeed(rate, copyCacheBlocks(cacheMultiplier, speed), criticalLength(source, sao));
    a.outcome = speedTestOutcome(false, rate, fed, speed, promptPreference);
    if (a.blocksPerSecond > 0) a.recommendedSpeed = recommendedSpeed(fed, isSupportedSpeed);
    return a;
}

// ---- The road through a temporary image ----

CopyJob::CopyJob(BurnProcessApi& api, TempFolderMgr* temps) : api_(api), temps_(temps) {}

CopyJob::~CopyJob() {
    end();
}

bool CopyJob::begin(DC_DeviceRef source, const GDT_DiscInfo& disc, bool singleDrive) {
    end();
    // The image comes first: without room nothing is created and no drive changes.
    std::optional<std::string> path;
    if (temps_) path = temps_->getTempFilePathBySize(copyImageBytes(disc), temporaryImageExtension(disc));
    if (!path) return false;
    image_ = *path;
    tails_.clear();
    source_ = source;
    singleDrive_ = singleDrive;
    return true;
}

CopyJob::ReadStart CopyJob::startRead(const BurnAttemptPtr& attempt, std::uint32_t speed,
                                      std::uint32_t cacheKBPerX, bool burnProof) {
    if (!running() || reading() || !attempt) return ReadStart::NotCreated;
    readRef_ = api_.create(kBP_RouteDriveToImage | kBP_KindCopy, &attempt->status());
    if (readRef_ == 0) return ReadStart::NotCreated;
    readAttempt_ = attempt;
    cancelRead_ = false;
    tails_.clear();
    // The copy's source, speed and protection, the image writer as its destination.
    BP_Settings read;
    read.srcDevice = source_;
    addDestination(read, attempt->destination());
    addSpeed(read, speed, cacheKBPerX);
    read.bBurnProof = burnProof;
    read.threadCreatorCB = TC_ThreadCreateCB;
    read.bEjectSrcAfterRead = singleDrive_;
    if (const tvx::Status s = api_.setSettings(readRef_, read); s != kNoErr)
        std::fprintf(stderr, "BP_SetSettings error....: %d\n", int(s));
    const tvx::Status started = api_.burn(readRef_);
    if (started != kNoErr) {
        // Nothing runs: no thread will mark itself done.
        attempt->status().errorCode.store(started, std::memory_order_release);
        api_.remove(readRef_);
        readRef_ = 0;
        readAttempt_.reset();
        return ReadStart::Failed;
    }
    return ReadStart::Started;
}

CopyJob::ReadState CopyJob::tickRead() {
    ReadState r;
    if (!readAttempt_) return r;
    BP_RuntimeSharedData& st = readAttempt_->status();
    if (!cancelRead_ && !st.ended()) {
        r.percent = int(burnPercentage(st.sectorsWritten.load(), st.totalSectors.load()));
        return r;
    }
    if (cancelRead_) {
        // The engine stops; its status record and the image stay until both threads are done.
        st.bForceQuit.store(true, std::memory_order_release);
        if (!st.bReadThreadDone.load(std::memory_order_acquire) ||
            !st.bWriteThreadDone.load(std::memory_order_acquire))
            return r;
    }
    r.ended = true;
    r.cancelled = cancelRead_;
    r.code = st.errorCode.load(std::memory_order_acquire);
    r.sense = st.curSense;
    r.percent = 100;
    if (!r.cancelled) tails_ = BP_GetUnreadTails(readRef_);
    if (!r.cancelled && r.code == 0) readSource_ = source_;
    api_.remove(readRef_);
    readRef_ = 0;
    readAttempt_.reset();
    return r;
}

std::vector<BP_UnreadTail> CopyJob::takeReadTails() {
    std::vector<BP_UnreadTail> tails;
    tails.swap(tails_);
    return tails;
}

void CopyJob::stopReadForGood() {
    if (readRef_ == 0 || !readAttempt_) return;
    BP_RuntimeSharedData& st = readAttempt_->status();
    st.bForceQuit.store(true, std::memory_order_release);
    api_.remove(readRef_);  // wakes the threads waiting on the run
    readRef_ = 0;
    while (!st.bReadThreadDone.load(std::memory_order_acquire) ||
           !st.bWriteThreadDone.load(std::memory_order_acquire))
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    readAttempt_.reset();
}

void CopyJob::deleteImage() {
    if (image_.empty() || !temps_ || !temps_->isOurTempFile(image_)) return;
    // A cue sheet's tracks and CD-Text lie beside it, under the same name.
    for (const std::string& f : imageFileSet(image_))
        if (temps_->isOurTempFile(f)) std::remove(f.c_str());
}

void CopyJob::end() {
    stopReadForGood();
    deleteImage();
    image_.clear();
    source_ = readSource_ = 0;
    singleDrive_ = false;
    cancelRead_ = false;
}

}  // namespace tvx::gui
