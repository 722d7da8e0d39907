#include "engine/burn/process/BurnThreads.h"

#include <array>
#include <chrono>
#include <string>
#include <vector>

#include "engine/burn/BurnStatus.h"
#include "engine/burn/answers/DriveAnswers.h"
#include "engine/burn/imagefile/KCDImageFile.h"
#include "engine/burn/process/BurnPlan.h"
#include "engine/burn/process/BurnProcessInternal.h"
#include "engine/burn/profile/DriveProfile.h"
#include "engine/burn/writers/DriveWriterSetup.h"
#include "engine/burn/writers/WriterInterface.h"
#include "engine/device/MMCCommands.h"
#include "engine/device/MacXQueries.h"
#include "platform/core/ByteOrder.h"
#include "platform/core/Clock.h"
#include "platform/device/Mmc.h"

namespace {

using namespace std::chrono_literals;

constexpr tvx::Nanos kQuitPoll = 100ms;
constexpr std::uint16_t kReadySeconds = 10;
constexpr auto kFinalPoll = 3s;
constexpr auto kFinalGiveUp = 1500s;
constexpr auto kDrainPoll = 2s;
constexpr auto kDrainGiveUp = 60s;

bool quitting(const BP_RuntimeSharedData& st) {
    return st.bForceQuit.load(std::memory_order_acquire);
}

// Waits on the run's condition variable until `pred` holds or bForceQuit is set.
template <class Pred>
void waitRun(myBP_Pack& r, std::unique_lock<std::mutex>& lock, Pred pred) {
    tvx::Clock& clock = tvx::processClock();
    while (!pred() && !quitting(*r.sharedData)) clock.waitOn(r.run.runCond, lock, kQuitPoll);
}

std::uint16_t fillPercent(const CacheMgr& cache, std::uint32_t bonus) {
    const std::uint32_t w = cache.WrittenBlocks(), t = cache.TotalBlocks();
    if (w == 0 || t == 0) return 0;
    return std::uint16_t(std::min<std::uint64_t>(100, (std::uint64_t(w) * 100 + bonus) / t));
}

// ---- Reader ----

class Reader {
  public:
    explicit Reader(myBP_Pack& r) : r_(r), st_(*r.sharedData), cache_(*r.plan.cacheMgr) {}

    tvx::Status run() {
        {
            std::lock_guard<std::mutex> g(r_.run.runLock);
            r_.run.bCacheReady = false;
        }
        for (mySession& s : r_.plan.sessions) {
            std::vector<DPM_Base*> list;
            if (r_.plan.bSAO) {
                if (!s.producers) return fail(kBP_ErrNoProducerList);
                list = *s.producers;
            } else {
                // An image keeps the sound of a track's pregap ahead of the track's blocks.
                for (const myTrack& t : s.tracks) {
                    if (r_.plan.bImageSAO && t.pregapProducer) list.push_back(t.pregapProducer);
                    list.push_back(t.producer);
                }
            }
            for (std::size_t i = r_.plan.bDVD ? 1 : 0; i < list.size() && list[i] != nullptr; ++i)
                if (const tvx::Status e = readProducer(*list[i]); e != tvx::kNoErr || quitting(st_)) return e;
            std::lock_guard<std::mutex> g(r_.run.runLock);
            r_.run.bCacheReady = true;
            r_.run.runCond.notify_all();
        }
        return tvx::kNoErr;
    }

    const MMC_SenseData* sense() const { return haveSense_ ? &sense_ : nullptr; }

  private:
    // The error is the run's before the writer sees the run quit: what the writer meets then (a
    // track it can no longer close) is a consequence, not the cause.
    tvx::Status fail(tvx::Status code) {
        recordRunError(r_, code, sense(), false);
        forceQuitRun(r_);
        return code;
    }

    tvx::Status readProducer(DPM_Base& p) {
        const std::uint32_t bs = p.BlockSize();
        std::uint32_t remaining = p.TotalBlocks();
        if (remaining > 0 && (bs == 0 || bs > cache_.OneBufSize())) return fail(kBP_ErrProducer);
        while (remaining > 0) {
            if (quitting(st_)) return tvx::kNoErr;
            CacheBlock b;
            const tvx::Status s = cache_.Popup_Empty(&b);
            if (s == kCM_ErrNothingNow) {
                std::unique_lock<std::mutex> lock(r_.run.runLock);
                r_.run.bCacheReady = true;
                r_.run.runCond.notify_all();
                waitRun(r_, lock, [&] { return cache_.FreeBlocks() >= 2; });
                continue;
            }
            if (s != tvx::kNoErr) return fail(kBP_ErrProducer);
            const std::uint32_t n = std::min(b.bufferSize / bs, remaining);
            if (quitting(st_)) return tvx::kNoErr;
            std::uint32_t got = 0;
            const tvx::Status ps = p.NextBlocks(b.buffer, n, &got);
            if (ps != tvx::kNoErr || got == 0) {
                if (ps == kDC_ErrCheckCondition && p.GetCurrentSenseCode(&sense_) == tvx::kNoErr)
                    haveSense_ = true;
                recordSourceFailure(r_, p.Refusal());
                return fail(kBP_ErrProducer);
            }
            got = std::min(got, n);
            b.blockSize = bs;
            b.dataBytes = got * bs;
            if (quitting(st_)) return tvx::kNoErr;
            cache_.Push_Data(&b);
            st_.appCacheUsage = fillPercent(cache_, 200);
            remaining -= got;
            st_.sectorsRead.fetch_add(got);
        }
        return tvx::kNoErr;
    }

    myBP_Pack& r_;
    BP_RuntimeSharedData& st_;
    CacheMgr& cache_;
    MMC_SenseData sense_{};
    bool haveSense_ = false;
};

// ---- Writer ----

enum class Outcome { Done, Cancelled, Failed };

class Writer {
  public:
    explicit Writer(myBP_Pack& r) : r_(r), st_(*r.sharedData), cache_(*r.plan.cacheMgr) {}

    void run() {
        const bool tao = !(r_.plan.bImageSAO || r_.plan.bSAO);
        MMC_SenseData refusal{};
        CDWriterEx_Options target;
        target.deviceRef = r_.settings.dstDevice;
        target.imagePath = r_.settings.dstImagePath;
        target.keepPartialImage = r_.settings.bKeepPartialImage;
        target.testWrite = r_.settings.bSimulate;
        target.writeSpeed = r_.settings.writeSpeed.factor();
        target.trackAtOnce = tao;
        target.sessionCount = std::uint8_t(r_.plan.sessions.size());
        target.closeDisc = r_.plan.bCloseDisc;
        target.burnProof = r_.settings.bBurnProof;
        target.burnProofType = r_.settings.burnProofType;
        target.actualSpeed = &st_.actualBurnSpeed;
        tvx::Status refused = kBP_ErrOpenTarget;
        {
            // Taking the drive may wait for it: a cancel ends that wait, before anything is written.
            const DC_StopScope cancel(&st_.bForceQuit);
            handle_ = CDWriterEx_CreateCD(target, &refusal, &refused);
        }
        r_.run.writer = handle_;
        takeWriterNotes();
        if (handle_ == 0) {
            fail(refused, &refusal, true);
            finish();
            return;
        }
        std::size_t written = 0;
        for (std::size_t i = 0; i < r_.plan.sessions.size() && !failed_ && !quitting(st_); ++i) {
            if (writeSession(r_.plan.sessions[i], i + 1 == r_.plan.sessions.size()) != Outcome::Done) break;
            ++written;
        }
        whole_ = written == r_.plan.sessions.size() && !failed_;
        finish();
    }

  private:
    bool toDrive() const { return !r_.toImage(); }

    // The run's error; its sense is the command's own when given, else the write target's last.
    void fail(tvx::Status code, const MMC_SenseData* sense = nullptr, bool quitNow = false) {
        failed_ = true;
        senseKept_ = sense != nullptr;
        recordRunError(r_, code, sense, true);
        if (quitNow) forceQuitRun(r_);
    }

    // A close that fails once the run has failed elsewhere (a source that could not be read) is a
    // consequence of it: the first error and its sense stay the run's.
    void failClosing(tvx::Status code) {
        if (st_.errorCode.load() == 0) return fail(code);
        failed_ = true;
        senseKept_ = true;
    }

    Outcome writeSession(mySession& s, bool last) {
        st_.phase = kBP_PhaseFilling;
        if (quitting(st_)) return Outcome::Cancelled;
        const bool withText = r_.settings.bEncodeCDText || (s.sessionNo == 1 && r_.plan.bImageSAO);
        const void* text = withText ? r_.plan.cdTextData.get() : nullptr;
        const std::uint32_t textSize = withText && text ? r_.plan.cdTextSize : 0;
        const std::uint8_t firstMode = s.tracks.empty() ? 0 : std::uint8_t(s.tracks.front().writeMode);
        if (const tvx::Status os = CDWriterEx_CreateSession(
                handle_, std::uint8_t(s.sessionFormat), firstMode, s.startAddress,
                s.cueSheet.empty() ? nullptr : s.cueSheet.data(), std::uint32_t(s.cueSheet.size()), text,
                textSize, last ? r_.plan.bCloseDisc : 0);
            os != tvx::kNoErr) {
            // A wait the drive ended with an error names its own command.
            fail(os == kBW_ErrDiscInfoWait ? os : tvx::Status(kBP_ErrOpenSession), nullptr, true);
            return Outcome::Failed;
        }
        st_.phase = kBP_PhaseWriting;
        if (toDrive()) {
            MMC_SenseData sense{};
            if (const tvx::Status ws = waitDeviceReady(r_.settings.dstDevice, kReadySeconds, false, &sense);
                waitErred(ws)) {
                fail(ws, &sense, true);
                return Outcome::Failed;
            }
        }
        Outcome o = Outcome::Done;
        const std::uint32_t writtenBefore = st_.sectorsWritten.load();
        if (!r_.plan.bSAO) {
            if (r_.plan.bImageSAO && s.sessionNo == 1) CDWriterEx_SetImageCatalog(handle_, s.mcn);
            for (const myTrack& t : s.tracks) {
                if (quitting(st_)) {
                    o = Outcome::Cancelled;
                    break;
                }
                // What an image keeps beside the blocks that a drive takes from its cue sheet.
                const std::uint32_t pregapSound =
                    r_.plan.bImageSAO && t.pregapProducer ? t.pregapProducer->TotalBlocks() : 0;
                if (r_.plan.bImageSAO)
                    CDWriterEx_SetImageTrackCodes(handle_,
                                                  ImageTrackCodes{pregapSound, t.isrc, t.control, t.indexes});
                const tvx::Status ts = CDWriterEx_CreateTrack(
                    handle_, std::uint8_t(t.trackNo), std::uint8_t(t.writeMode), t.blockSize, t.pregap,
                    nullptr, r_.plan.bImageSAO ? t.startAddress : 0, t.control);
                if (ts != tvx::kNoErr) {
                    fail(ts);
                    return Outcome::Failed;
                }
                const std::uint32_t trackFrom = st_.sectorsWritten.load();
                o = writeBlocks(std::uint64_t(t.blockCount) + pregapSound, true);
                if (o == Outcome::Failed) return o;
                // Cancelled before its first block, the track was never begun on the disc: a
                // CLOSE TRACK would meet a track that does not exist.
                if (o == Outcome::Cancelled && toDrive() && st_.sectorsWritten.load() == trackFrom) break;
                {
                    std::lock_guard<std::mutex> g(r_.run.runLock);
                    // The next track starts with a full cache unless reading has ended, or the
                    // reader already waits for room (it could never set the flag again).
                    if (!r_.run.readerEnded && !cacheWantsDraining(r_)) r_.run.bCacheReady = false;
                }
                // A track left open spoils the disc also when the user cancelled: it is told.
                if (const tvx::Status cs = CDWriterEx_CloseTrack(handle_); cs != tvx::kNoErr) {
                    failClosing(cs);
                    return Outcome::Failed;
                }
                if (o == Outcome::Cancelled) break;
            }
        } else {
            std::uint64_t remaining = s.totalBlocks;
            if (r_.plan.bDVD) {
                remaining = remaining > kDVDPregap ? remaining - kDVDPregap : 0;
                if (profileTakesReserveTrack(r_.plan.dstProfile)) {
                    MMC_SenseData sense{};
                    if (MMC_ReserveTrack(r_.settings.dstDevice, std::uint32_t(remaining), &sense) !=
                        tvx::kNoErr) {
                        fail(kBP_ErrReserveTrack, &sense, true);
                        return Outcome::Failed;
                    }
                }
            }
            o = writeBlocks(remaining, false);
            if (o == Outcome::Failed) return o;
            if (o == Outcome::Done && toDrive() && !r_.plan.bDVD && !last)
                waitDriveCacheDrain(r_.settings.dstDevice, &st_.bForceQuit);
        }
        // Track at once, a session cancelled before anything of it was written holds nothing to
        // close: the disc stays as it was.
        if (o == Outcome::Cancelled && toDrive() && !r_.plan.bSAO &&
            st_.sectorsWritten.load() == writtenBefore)
            return o;
        st_.phase = kBP_PhaseClosing;
        st_.driveCacheUsage = 0;
        if (const tvx::Status cs = CDWriterEx_CloseSession(handle_); cs != tvx::kNoErr) {
            failClosing(cs);
            return Outcome::Failed;
        }
        // A cancelled session closed with part of its blocks is now the disc's last: what readers
        // find there is told with the result. Session at once a CD's drive keeps no such session.
        if (o == Outcome::Cancelled && toDrive() && (!r_.plan.bSAO || r_.plan.bDVD)) {
            std::lock_guard<std::mutex> g(r_.run.runLock);
            r_.run.cancelledSessionBlocks = st_.sectorsWritten.load() - writtenBefore;
        }
        return o;
    }

    // Writes `remaining` blocks from the cache.
    Outcome writeBlocks(std::uint64_t remaining, bool tao) {
        while (remaining > 0) {
            if (quitting(st_)) return Outcome::Cancelled;
            CacheBlock b;
            bool got = false, dry = false;
            {
                std::unique_lock<std::mutex> lock(r_.run.runLock);
                if (tao && r_.run.readerEnded) r_.run.bCacheReady = true;
                if (r_.run.bCacheReady || cacheWantsDraining(r_)) got = cache_.Popup_Data(&b) == tvx::kNoErr;
                if (!got) {
                    // Reading has ended and the cache is dry, yet blocks are still expected.
                    dry = r_.run.readerEnded && !quitting(st_) && cache_.WrittenBlocks() == 0;
                    if (!dry) {
                        r_.run.bCacheReady = false;
                        waitRun(r_, lock, [&] {
                            return r_.run.bCacheReady || (tao && r_.run.readerEnded) ||
                                   cacheWantsDraining(r_);
                        });
                    }
                }
            }
            if (dry) {
                fail(kBP_ErrNothingToBurn);
                return Outcome::Failed;
            }
            if (got) {
                const Outcome o = writeBuffer(b, tao, &remaining);
                if (o != Outcome::Done) return o;
            }
            if (toDrive()) st_.driveCacheUsage = getDriveCacheUsage(r_.settings.dstDevice);
        }
        return Outcome::Done;
    }

    Outcome writeBuffer(CacheBlock& b, bool tao, std::uint64_t* remaining) {
        if (b.blockSize == 0) {
            fail(kBP_ErrProducer);
            return Outcome::Failed;
        }
        const std::uint32_t n = b.dataBytes / b.blockSize;
        if (quitting(st_)) return Outcome::Cancelled;
        std::uint32_t written = 0;
        const tvx::Status s = CDWriterEx_WriteCDCounted(
            handle_, b.buffer, std::uint16_t(n), std::uint16_t(b.blockSize), &st_.bForceQuit, &written);
        const std::uint32_t done = st_.sectorsWritten.fetch_add(written) + written;
        if (const std::uint32_t stopAt = st_.quitAfterSectors.load(); stopAt != 0 && done >= stopAt)
            st_.bForceQuit.store(true, std::memory_order_release);
        if (s == tvx::kNoErr && done >= st_.totalSectors.load()) ignoreLateCancel();
        if (quitting(st_)) {
            if (s != tvx::kNoErr) {
                fail(s);
                return Outcome::Failed;
            }
            return Outcome::Cancelled;
        }
        cache_.Push_Empty(&b);
        st_.appCacheUsage = fillPercent(cache_, tao ? 100 : 200);
        *remaining -= std::min<std::uint64_t>(*remaining, n);
        {
            std::lock_guard<std::mutex> g(r_.run.runLock);
            r_.run.runCond.notify_all();
        }
        if (s != tvx::kNoErr) {
            fail(s);
            return Outcome::Failed;
        }
        return Outcome::Done;
    }

    // The end of the writer: sense of its error, the drive's last answer, the target closed.
    // What the write target noted (a speed the drive refused) goes into the run's log.
    void takeWriterNotes() {
        std::vector<std::string> notes;
        CDWriterEx_TakeNotes(handle_, &notes);
        addRunLog(r_, std::move(notes));
    }

    // A cancel that comes once the run's last block is written cancels nothing: the disc or image
    // is closed and checked as if it had not come, and the run's log says so.
    void ignoreLateCancel() {
        if (!quitting(st_) || failed_ || st_.errorCode.load() != 0 || lateCancel_) return;
        lateCancel_ = true;
        st_.bForceQuit.store(false, std::memory_order_release);
        addRunLog(r_, {"the cancel came too late: the last block was already written, and the burn was "
                       "completed"});
    }

    void finish() {
        if (whole_) ignoreLateCancel();
        if (handle_ != 0) {
            takeWriterNotes();
            if (failed_ && !senseKept_) {
                MMC_SenseData sense{};
                CDWriterEx_GetCurrentSense(handle_, &sense);
                std::lock_guard<std::mutex> g(r_.run.runLock);
                st_.curSense = sense;
            }
            if (toDrive()) waitFinalDiscInfo();
            // An image is marked whole only when every session of it was written.
            const tvx::Status s = whole_ ? CDWriterEx_CloseCD(handle_, 0) : CDWriterEx_AbandonCD(handle_);
            if (s != tvx::kNoErr) recordRunError(r_, s, nullptr, false);
            if (whole_ && s == tvx::kNoErr && !failed_) st_.bCompleted.store(true, std::memory_order_release);
            r_.run.writer = 0;
        }
        forceQuitRun(r_);
    }

    // The drive is asked at once: one that has its disc's state ready is not waited on. It is asked
    // again, a poll apart, only while it says it is still at its work (closing) or answers no
    // plausible block yet; a disc taken out ends the wait.
    void waitFinalDiscInfo() {
        tvx::Clock& clock = tvx::processClock();
        const tvx::Nanos giveUp = clock.monotonicNow() + kFinalGiveUp;
        while (!quitting(st_)) {
            std::array<std::uint8_t, 64> a;
            a.fill(0x01);
            MMC_SenseData answered{}, sense{};
            const tvx::Status s =
                MMC_GetDiscInfo(r_.settings.dstDevice, a.data(), std::uint16_t(a.size()), &answered);
            if (s == tvx::kNoErr && a[1] != 0 && a[3] != 0 && a[4] != 0 && a[9] == 0 && a[10] == 0) return;
            if (const tvx::Status end = MMC_WorkPollEnd(s, answered, kBW_ErrDiscInfoWait, &sense);
                end != tvx::kNoErr) {
                // The disc's state is not known: a run that went well so far does not end as one.
                if (!failed_) fail(end, &sense);
                return;
            }
            if (clock.monotonicNow() >= giveUp || !clock.sleepFor(kFinalPoll, &st_.bForceQuit)) return;
        }
    }

    myBP_Pack& r_;
    BP_RuntimeSharedData& st_;
    CacheMgr& cache_;
    std::uint32_t handle_ = 0;
    bool failed_ = false;
    bool senseKept_ = false;   // the error's sense came with it, not from the write target
    bool whole_ = false;       // every session was written
    bool lateCancel_ = false;  // a cancel came after the last block and was let go
};

// The source drive of a copy, while the reader reads it: a read-only drive's file systems are
// unmounted (its raw device is read), an authoring drive is held exclusively.
bool sourceDrive(const myBP_Pack& r) {
    return r.settings.srcDevice != kDC_NoDevice && r.settings.srcDevice != kDC_ImageDeviceRef;
}

tvx::Status holdSource(const myBP_Pack& r) {
    if (!sourceDrive(r)) return tvx::kNoErr;
    if (DC_MacX_IsPureReader(r.settings.srcDevice)) {
        DC_MacX_UnmountMedia(r.settings.srcDevice);
        return tvx::kNoErr;
    }
    return DC_LockDevice(r.settings.srcDevice, 1);
}

// After the last read: the authoring drive ejects its disc when asked and is let go; the read-only
// drive's disc is mounted again.
void releaseSource(const myBP_Pack& r) {
    if (!sourceDrive(r)) return;
    if (DC_MacX_IsPureReader(r.settings.srcDevice)) {
        DC_MacX_MountMedia(r.settings.srcDevice);
        return;
    }
    if (r.settings.bEjectSrcAfterRead) {
        MMC_SenseData sense{};
        MMC_LockDrive(r.settings.srcDevice, 0, &sense);
        MMC_Eject(r.settings.srcDevice, 0, &sense);
    }
    DC_LockDevice(r.settings.srcDevice, 0);
}

}  // namespace

bool cacheWantsDraining(const myBP_Pack& r) {
    return r.plan.cacheMgr && r.plan.cacheMgr->FreeBlocks() < 2 && r.plan.cacheMgr->WrittenBlocks() > 0;
}

std::int32_t runReadInThread(std::uint32_t ref) {
    auto r = findBurnRecord(ref);
    if (!r || r->sharedData == nullptr) return kBP_ErrNoRecord;
    BP_RuntimeSharedData& st = *r->sharedData;
    tvx::Status error = tvx::kNoErr;
    const MMC_SenseData* sense = nullptr;
    Reader reader(*r);
    if (!r->plan.cacheMgr || st.totalSectors.load() == 0) {
        forceQuitRun(*r);
        error = kBP_ErrNothingToBurn;
    } else {
        // A source another program took since the plan was made is not waited for block by block.
        if (holdSource(*r) == kDC_ErrNoExclusive) {
            forceQuitRun(*r);
            error = kDC_ErrNoExclusive;
        } else {
            error = reader.run();
            sense = reader.sense();
            releaseSource(*r);
        }
    }
    std::lock_guard<std::mutex> g(r->run.runLock);
    r->run.readerEnded = true;
    r->run.bCacheReady = true;
    if (error != tvx::kNoErr && st.errorCode.load() == 0) {
        st.errorCode = error;
        if (sense) st.curSense = *sense;
    }
    r->run.runCond.notify_all();
    return error;
}

std::int32_t runWriteInThread(std::uint32_t ref) {
    auto r = findBurnRecord(ref);
    if (!r || r->sharedData == nullptr || !r->plan.cacheMgr) {
        if (r && r->sharedData) {
            recordRunError(*r, kBP_ErrNoRecord, nullptr, true);
            forceQuitRun(*r);
        }
        return kBP_ErrNoRecord;
    }
    Writer(*r).run();
    std::lock_guard<std::mutex> g(r->run.runLock);
    r->run.writerEnded = true;
    r->run.runCond.notify_all();
    return r->sharedData->errorCode.load();
}

std::uint16_t getDriveCacheUsage(DC_DeviceRef drive) {
    std::array<std::uint8_t, 28> a{};
    MMC_SenseData sense{};
    std::uint8_t cdb[12] = {tvx::mmc::op::kReadBufferCapacity};  // MMC-5, 6.20
    cdb[8] = std::uint8_t(a.size());
    if (DC_ExecuteMMCCmd_Sync(drive, cdb, 12, a.data(), std::uint32_t(a.size()), kDC_DataIn,
                              kMMC_DefaultTimeoutMs, &sense) != tvx::kNoErr)
        return 0;
    return bufferFillPercent(a.data(), a.size());
}

tvx::Status waitDriveCacheDrain(DC_DeviceRef drive, const std::atomic<bool>* forceQuit) {
    MMC_SenseData sense{};
    MMC_SynchronizeCache(drive, &sense);
    tvx::Clock& clock = tvx::processClock();
    const tvx::Nanos giveUp = clock.monotonicNow() + kDrainGiveUp;
    std::uint32_t previous = 0xFFFFFFFFu;
    for (;;) {
        std::array<std::uint8_t, 12> a{};
        MMC_GetBufferCaps(drive, a.data(), std::uint32_t(a.size()), &sense);
        const std::uint32_t length = tvx::getBE32(&a[4]), blank = tvx::getBE32(&a[8]);
        if (blank == 0 && previous == 0) break;
        if (blank != 0 && (blank >= length || blank == previous)) break;
        previous = blank;
        if (clock.monotonicNow() >= giveUp) break;
        if (forceQuit && forceQuit->load(std::memory_order_acquire)) break;
        if (!clock.sleepFor(kDrainPoll, forceQuit)) break;
    }
    return tvx::kNoErr;
}
