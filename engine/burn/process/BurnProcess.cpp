/*
 * Keeps the table of burn records and carries out the calls that act on one through its number. A
 * caller gets the number from BP_Create, fills in settings with the setters, and BP_Burn prepares
 * the plan if that is not done yet and starts a reader and a writer thread on it. The record holds
 * settings, plan and run state. The caller's own status structure carries progress, the error
 * code, the quit flag and the done flags, and has to live until the run ends. Fields both threads
 * touch, such as the run log and the source failure, are guarded by runLock. Getters then turn
 * plan and run state into plain values, and the text functions word them for the user.
 */
#include "engine/burn/BurnProcess.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <thread>

#include "engine/burn/BurnStatus.h"
#include "engine/burn/process/BurnPreparation.h"
#include "engine/burn/process/BurnProcessInternal.h"
#include "engine/burn/process/BurnThreads.h"
#include "engine/burn/producers/DPM_Audio_Base.h"
#include "engine/device/MMCCommands.h"
#include "platform/core/HandleTable.h"
#include "platform/core/Log.h"

namespace {

// Never destroyed: a run's threads may still look a record up while the program's static storage
// goes (an exit() from elsewhere).
tvx::HandleTable<myBP_Pack>& records() {
    static auto* table = new tvx::HandleTable<myBP_Pack>;
    return *table;
}

// The longest a run is waited for when the drives are about to go: the writer closes what it
// must, and a drive may take its longest command to answer.
constexpr std::chrono::milliseconds kEndBeforeDrivesLimit{2 * kMMC_WriteTimeoutMs};

// One run whose threads still work as the drives are about to go (the program exits, its display
// went away): it ends as a cancel ends it, the drive finishing or closing what it must, and this
// returns once its threads have ended, so nothing they use goes before them.
void endRunBeforeDrivesGo(std::uint32_t ref) {
    // Holding this shared pointer keeps the record alive through the waits below, even if
    // BP_Delete takes it out of the table meanwhile.
    auto r = findBurnRecord(ref);
    if (!r || r->sharedData == nullptr) return;
    {
        // The lock is held for this test only: forceQuitRun below takes runLock itself, and a
        // std::mutex locked twice by one thread would hang.
        std::lock_guard<std::mutex> g(r->run.runLock);
        if (!r->run.burnStarted || (r->run.readerEnded && r->run.writerEnded)) return;
    }
    // The threads run, or never could start: the caller's status record lives until the run ends.
    BP_RuntimeSharedData& st = *r->sharedData;
    // A start that BP_Burn refused sets burnStarted and the done flags but neither readerEnded nor
    // writerEnded, so it passes the test above; the status record has to be asked as well.
    if (st.ended()) return;
    tvx::logf(tvx::LogLevel::Warn,
              "burn %u still runs as the drives are about to go: stopping it as a cancel does", ref);
    forceQuitRun(*r);
    // One deadline serves both waits below, so a run that uses most of it in the first has only
    // the rest for the second.
    const auto deadline = std::chrono::steady_clock::now() + kEndBeforeDrivesLimit;
    {
        // A thread that could not start never says so through the run: its done flag does.
        std::unique_lock<std::mutex> g(r->run.runLock);
        while (!(r->run.readerEnded && r->run.writerEnded) && !st.ended() &&
               std::chrono::steady_clock::now() < deadline)
            r->run.runCond.wait_for(g, std::chrono::milliseconds(100));
    }
    // Both entries have returned; what is left of each thread is a moment: the done flag its end
    // stores last.
    while (!st.ended() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Giving up is only logged: the program's end is not held back any longer by a drive that does
    // not answer.
    if (!st.ended())
        tvx::logf(tvx::LogLevel::Warn, "burn %u did not end within %lld s of its cancel", ref,
                  static_cast<long long>(
                      std::chrono::duration_cast<std::chrono::seconds>(kEndBeforeDrivesLimit).count()));
}

// Runs are ended one after the other, each with a full time limit of its own. The handles are a
// list taken beforehand; one deleted since is simply not found and skipped.
void endRunsBeforeDrivesGo() {
    for (std::uint32_t ref : records().handles()) endRunBeforeDrivesGo(ref);
}

// A path is kept whole; one of 64 KB or more is refused.
constexpr std::size_t kMaxPathBytes = 65535;

// Runs `set` on the record; `nullCode` when there is none.
template <class F>
tvx::Status withRecord(std::uint32_t ref, tvx::Status nullCode, F set) {
    // The pointer lives until `set` has returned, so a BP_Delete from another thread cannot free
    // the record in the middle of a change.
    auto r = findBurnRecord(ref);
    if (!r) return nullCode;
    return set(*r);
}

// Stores one field of the record's settings; `nullCode` when there is no record.
template <class T, class V>
tvx::Status setField(std::uint32_t ref, tvx::Status nullCode, T BP_Settings::*field, V value) {
    // The field is named by a member pointer, and T and V are deduced apart, so the value may be
    // of another type as long as it can be assigned to the field.
    return withRecord(ref, nullCode, [&](myBP_Pack& r) {
        r.settings.*field = value;
        return tvx::kNoErr;
    });
}

// The same for a field that takes no zero (a device) or null (a tree or list): refused.
template <class T, class V>
tvx::Status setGivenField(std::uint32_t ref, T BP_Settings::*field, V value) {
    return withRecord(ref, tvx::kErrBadArgument, [&](myBP_Pack& r) {
        // A refused value leaves the field as it was, so this route cannot unset a device, tree or
        // list once given.
        if (!value) return tvx::kErrBadArgument;
        r.settings.*field = value;
        return tvx::kNoErr;
    });
}

tvx::Status setPath(std::uint32_t ref, const char* path, std::string BP_Settings::*field) {
    auto r = findBurnRecord(ref);
    if (!r || path == nullptr) return tvx::kErrBadArgument;
    // strnlen looks at 65536 bytes at most, one more than is allowed, which is enough to tell too
    // long from just fitting: a path of 65535 bytes gives 65535 and is kept, a longer one gives
    // 65536 and is refused however far it goes on.
    const std::size_t n = ::strnlen(path, kMaxPathBytes + 1);
    if (n > kMaxPathBytes) return tvx::kErrBadArgument;
    // The new string is built before it is moved into the field, so running out of memory leaves
    // the old path in place. The exception is turned into a status here because the callers are
    // extern "C" functions.
    try {
        r->settings.*field = std::string(path, n);
    } catch (const std::bad_alloc&) {
        return tvx::kErrNoMemory;
    }
    return tvx::kNoErr;
}

}  // namespace

// BP_Create runs this on the caller's structure before the record can be found by its number. Done
// flags, a quit flag or an error code left from an earlier run would otherwise be taken for this
// one's.
void BP_RuntimeSharedData::clear() {
    phase = 0;
    rserved = 0;
    totalSectors = 0;
    sectorsWritten = 0;
    sectorsRead = 0;
    driveCacheSize = 0;
    driveCacheUsage = 0;
    appCacheSize = 0;
    appCacheUsage = 0;
    bForceQuit = false;
    actualBurnSpeed = 0;
    bReadThreadDone = false;
    bWriteThreadDone = false;
    readThreadRef = 0;
    writeThreadRef = 0;
    errorCode = 0;
    curSense = MMC_SenseData{};
    quitAfterSectors = 0;
    bCompleted = false;
}

BurnPlanState::~BurnPlanState() {
    clearPlan();
}

// Takes over the producer and gives back a plain pointer for the tracks to use. It stays good
// while the list grows, since only the owning pointers move, and ends with clearPlan.
DPM_Base* BurnPlanState::own(std::unique_ptr<DPM_Base> producer) {
    ownedProducers.push_back(std::move(producer));
    return ownedProducers.back().get();
}

// Sessions go first because their tracks hold plain pointers to the producers; in this order no
// track is left pointing at a freed one.
void BurnPlanState::clearPlan() {
    sessions.clear();
    ownedProducers.clear();
}

std::shared_ptr<myBP_Pack> findBurnRecord(std::uint32_t ref) {
    // 0 is what BP_Create returns on failure, so it never names a record.
    if (ref == 0) return nullptr;
    return records().find(ref);
}

void recordRunError(myBP_Pack& record, tvx::Status code, const MMC_SenseData* sense, bool writer) {
    BP_RuntimeSharedData* status = record.sharedData;
    if (status == nullptr || code == tvx::kNoErr) return;
    std::lock_guard<std::mutex> g(record.run.runLock);
    // The writer's error wins. A reader's error is stored only while none is there, but a writer's
    // replaces whatever it finds: if the reader fails first and the writer after it, the writer's
    // code stays; the other way round the reader's is dropped. Test and store share one lock, so a
    // writer's error cannot slip in between and be overwritten.
    if (!writer && status->errorCode.load() != 0) return;
    status->errorCode.store(code);
    if (sense) status->curSense = *sense;
}

void recordSourceFailure(myBP_Pack& record, const DPM_Refusal& why) {
    if (why.empty()) return;
    std::lock_guard<std::mutex> g(record.run.runLock);
    // Only the first reason is kept; later ones are ignored, as they may just follow from it.
    if (record.run.sourceFailure.empty()) record.run.sourceFailure = why;
}

void addRunLog(myBP_Pack& record, std::vector<std::string> lines) {
    if (lines.empty()) return;
    // One lock spans the whole batch, so lines given in one call stay together in the log even
    // when both threads report at once.
    std::lock_guard<std::mutex> g(record.run.runLock);
    for (std::string& line : lines) record.run.runLog.push_back(std::move(line));
}

void forceQuitRun(myBP_Pack& record) {
    // The flag is stored before the lock is taken and the waiters are woken. A thread that tests
    // the flag under runLock then either sees it or is already asleep when the notify comes;
    // without the lock it could miss the wake-up between its test and its sleep. The caller must
    // not hold runLock.
    if (record.sharedData) record.sharedData->bForceQuit.store(true, std::memory_order_release);
    std::lock_guard<std::mutex> g(record.run.runLock);
    record.run.runCond.notify_all();
}

extern "C" {

std::uint32_t BP_Create(std::uint32_t type, BP_RuntimeSharedData* status) {
    if (status == nullptr) return 0;
    std::shared_ptr<myBP_Pack> r;
    try {
        r = std::make_shared<myBP_Pack>();
    } catch (const std::bad_alloc&) {
        return 0;
    }
    r->burnType = type;
    // The status structure is borrowed, not copied: the caller keeps owning it, and the record and
    // its threads write to it through this pointer.
    r->sharedData = status;
    status->clear();
    status->phase = kBP_PhasePreparing;
    // Added last, when the record is fully set up, because from here on other threads can find it.
    // The caller gets the number, or 0 from the failures above.
    return records().add(std::move(r));
}

void BP_Delete(std::uint32_t ref) {
    if (ref == 0) return;
    // Taken out of the table first, so no later call finds the record, while `r` keeps it alive to
    // the end of this function.
    auto r = records().remove(ref);
    if (!r) return;
    BP_RuntimeSharedData* status = r->sharedData;
    // A record that never started, or whose two threads have both stored their done flags, has
    // nothing to stop and is simply let go. This does not wait for running threads, so the status
    // structure must stay valid after the call until they are done.
    if (r->run.burnStarted && status &&
        !(status->bReadThreadDone.load(std::memory_order_acquire) &&
          status->bWriteThreadDone.load(std::memory_order_acquire))) {
        // The threads keep their share of the record; the last of them frees it.
        tvx::logf(tvx::LogLevel::Warn, "burn %u deleted while its threads run; stopping them", ref);
        forceQuitRun(*r);
    }
}

tvx::Status BP_SetDstImageFilePath(std::uint32_t ref, const char* path) {
    return setPath(ref, path, &BP_Settings::dstImagePath);
}

tvx::Status BP_SetSrcImageFilePath(std::uint32_t ref, const char* path) {
    return setPath(ref, path, &BP_Settings::srcImagePath);
}

tvx::Status BP_SetSrcDevice(std::uint32_t ref, std::uint32_t deviceRef) {
    return setGivenField(ref, &BP_Settings::srcDevice, deviceRef);
}

tvx::Status BP_SetDstDevice(std::uint32_t ref, std::uint32_t deviceRef) {
    return setGivenField(ref, &BP_Settings::dstDevice, deviceRef);
}

tvx::Status BP_SetDataTree(std::uint32_t ref, FS_Tree* tree) {
    return setGivenField(ref, &BP_Settings::dataTree, tree);
}

tvx::Status BP_SetAudioList(std::uint32_t ref, FS_List* list) {
    return setGivenField(ref, &BP_Settings::audioList, list);
}

tvx::Status BP_SetWriteSpeed(std::uint32_t ref, std::uint32_t speed) {
    return withRecord(ref, tvx::kErrBadArgument, [&](myBP_Pack& r) {
        // Only the low 16 bits count, and they are tested before the cast: 0x10008 is stored as 8,
        // while 0x10000 would become 0 and is refused.
        if ((speed & 0xFFFF) == 0) return tvx::kErrBadArgument;
        r.settings.writeSpeed = WriteSpeed(std::uint16_t(speed));
        return tvx::kNoErr;
    });
}

tvx::Status BP_SetBurnProof(std::uint32_t ref, bool on) {
    return setField(ref, tvx::kErrBadArgument, &BP_Settings::bBurnProof, on);
}

tvx::Status BP_SetSimulate(std::uint32_t ref, bool on) {
    return setField(ref, tvx::kErrBadArgument, &BP_Settings::bSimulate, on);
}

tvx::Status BP_SetEraseBeforeBurn(std::uint32_t ref, std::uint32_t a, std::uint32_t b) {
    return withRecord(ref, tvx::kErrBadArgument, [&](myBP_Pack& r) {
        r.settings.eraseSettings[0] = a;
        r.settings.eraseSettings[1] = b;
        return tvx::kNoErr;
    });
}

tvx::Status BP_SetCloseDisc(std::uint32_t ref, bool on) {
    return setField(ref, tvx::kErrBadArgument, &BP_Settings::bCloseDisc, on);
}

tvx::Status BP_SetCDTextInfo(std::uint32_t ref, const void* raw, std::uint32_t size) {
    return withRecord(ref, tvx::kErrBadArgument, [&](myBP_Pack& r) {
        // The bytes are copied, so the caller may free its buffer at once. They go into the plan
        // rather than the settings, so a later BP_SetSettings does not replace them, and if the
        // copy cannot be made the earlier ones remain.
        if (raw == nullptr || size == 0) return tvx::kErrBadArgument;
        void* copy = std::malloc(size);
        if (copy == nullptr) return tvx::kErrNoMemory;
        std::memcpy(copy, raw, size);
        r.plan.cdTextData.reset(copy);
        r.plan.cdTextSize = size;
        return tvx::kNoErr;
    });
}

tvx::Status BP_SetDataDiscFormat(std::uint32_t ref, std::uint32_t format) {
    return withRecord(ref, tvx::kErrBadArgument, [&](myBP_Pack& r) {
        // The low half must not be zero, but unlike the write speed the whole value is kept:
        // 0x20001 is passed on with its upper bits, 0x20000 is refused.
        if ((format & 0xFFFF) == 0) return tvx::kErrBadArgument;
        r.settings.dataDiscFormat = DataFormat(format);
        return tvx::kNoErr;
    });
}

tvx::Status BP_SetSAO(std::uint32_t ref, bool on) {
    return setField(ref, tvx::kErrBadArgument, &BP_Settings::bSAO, on);
}

tvx::Status BP_SetErrorCallback(std::uint32_t ref, BP_ErrorCallback callback) {
    // From here on the setters answer a missing record with kBP_ErrNoRecord, where those above
    // give kErrBadArgument.
    return setField(ref, kBP_ErrNoRecord, &BP_Settings::errorCB, callback);
}

tvx::Status BP_SetProgressCallback(std::uint32_t ref, BP_ProgressCallback callback) {
    return setField(ref, kBP_ErrNoRecord, &BP_Settings::progressCB, callback);
}

tvx::Status BP_SetInsertBlankDiscCallback(std::uint32_t ref, BP_InsertBlankDiscCallback callback) {
    return setField(ref, kBP_ErrNoRecord, &BP_Settings::insertBlankDiscCB, callback);
}

tvx::Status BP_SetThreadCreatorCallback(std::uint32_t ref, BP_ThreadCreatorProc creator) {
    return setField(ref, kBP_ErrNoRecord, &BP_Settings::threadCreatorCB, creator);
}

tvx::Status BP_SetExpectCacheSize(std::uint32_t ref, std::uint32_t kilobytes) {
    return withRecord(ref, kBP_ErrNoRecord, [&](myBP_Pack& r) {
        // The wish is kept in the status structure, not in the settings. BP_SetSettings writes its
        // own expectCacheKB to the same place, so the later of the two calls decides.
        r.sharedData->appCacheSize = kilobytes;
        return tvx::kNoErr;
    });
}

tvx::Status BP_SetISO9660_XA(std::uint32_t ref, bool on) {
    return setField(ref, kBP_ErrNoRecord, &BP_Settings::bXA, on);
}

tvx::Status BP_SetISO9660_AppendAppleExt(std::uint32_t ref, bool on) {
    return setField(ref, kBP_ErrNoRecord, &BP_Settings::bAppleExt, on);
}

tvx::Status BP_SetISO9660_Identifiers(std::uint32_t ref, const char* volumeSet, const char* system,
                                      const char* publisher, const char* preparer) {
    return withRecord(ref, kBP_ErrNoRecord, [&](myBP_Pack& r) {
        // All four are replaced together and null becomes an empty string, so passing null clears
        // an identifier instead of leaving it unchanged.
        r.settings.isoIdentifiers = {volumeSet ? volumeSet : "", system ? system : "",
                                     publisher ? publisher : "", preparer ? preparer : ""};
        return tvx::kNoErr;
    });
}

tvx::Status BP_SetDiscAudio_CDText(std::uint32_t ref, const AudioCDText* text) {
    return withRecord(ref, kBP_ErrNoRecord, [&](myBP_Pack& r) {
        if (text == nullptr) return tvx::kErrBadArgument;
        r.settings.discCDText = *text;
        return tvx::kNoErr;
    });
}

tvx::Status BP_SetEncodeCDText(std::uint32_t ref, bool on) {
    return setField(ref, kBP_ErrNoRecord, &BP_Settings::bEncodeCDText, on);
}

tvx::Status BP_SetEjectSrcAfterFinishRead(std::uint32_t ref, bool on) {
    return setField(ref, kBP_ErrNoRecord, &BP_Settings::bEjectSrcAfterRead, on);
}

tvx::Status BP_SetKeepPartialImage(std::uint32_t ref, bool on) {
    return withRecord(ref, kBP_ErrNoRecord, [&](myBP_Pack& r) {
        r.settings.bKeepPartialImage = on;
        return tvx::kNoErr;
    });
}

tvx::Status BP_SetBurnProofType(std::uint32_t ref, std::uint32_t type) {
    return setField(ref, kBP_ErrNoRecord, &BP_Settings::burnProofType, type);
}

tvx::Status BP_Burn(std::uint32_t ref) {
    auto r = findBurnRecord(ref);
    if (!r) return kBP_ErrNoRecord;
    if (r->run.burnStarted) return kBP_ErrNoRecord;  // a record runs once
    BP_RuntimeSharedData* status = r->sharedData;
    // A run that cannot start ends at once in the status record, as any failed run does.
    auto endWith = [&](tvx::Status code) {
        // A refused start uses the record up too: another BP_Burn on it gets kBP_ErrNoRecord, and
        // a new attempt needs a new record.
        r->run.burnStarted = true;
        std::int32_t none = 0;
        // The code is stored only if no error is there yet, so a more exact one already recorded
        // during preparation survives. The caller still gets `code` as the return value.
        status->errorCode.compare_exchange_strong(none, code);
        status->bForceQuit.store(true, std::memory_order_release);
        // No thread will run to store these, so they are stored here; a caller that waits for both
        // done flags would otherwise wait forever.
        status->bReadThreadDone.store(true, std::memory_order_release);
        status->bWriteThreadDone.store(true, std::memory_order_release);
        return code;
    };
    // A caller may prepare beforehand, to look at the short tracks or plan notes, and then burns
    // that very plan; otherwise it is prepared now.
    if (!r->plan.bPrepared) {
        const tvx::Status s = BP_PrepareBurn(ref, nullptr, nullptr);
        if (s != tvx::kNoErr) return endWith(s);
    }
    // The writer of a DVD always writes session at once; a track-at-once DVD plan cannot run.
    if (r->plan.bDVD && !r->plan.bSAO && !r->plan.bImageSAO) return endWith(kBP_ErrSettings);
    // The reader fills at most all buffers but one: fewer than two can move nothing.
    if (!r->plan.cacheMgr || r->plan.cacheMgr->TotalBlocks() < 2) return endWith(tvx::kErrNoMemory);
    r->plan.bPrepared = true;
    // Set before the threads are asked for, because BP_Delete and the handler for the program's
    // end go by this flag to tell whether there is anything to stop.
    r->run.burnStarted = true;
    status->phase = kBP_PhaseFilling;
    // However the program ends, its runs end before the drives they write to go.
    DC_AddTermHandler(endRunsBeforeDrivesGo);
    // Each thread is given the record's number, not a pointer. The creator's answer is not looked
    // at, and kNoErr below says only that the threads were asked for: how the burn went is read
    // from the status structure.
    r->settings.threadCreatorCB(1, runReadInThread, status, ref);
    r->settings.threadCreatorCB(2, runWriteInThread, status, ref);
    return tvx::kNoErr;
}

}  // extern "C"

std::vector<BP_ShortTrack> BP_GetShortTracks(std::uint32_t ref) {
    std::vector<BP_ShortTrack> tracks;
    auto r = findBurnRecord(ref);
    if (!r) return tracks;
    // An image's plan numbers its tracks from 0; the disc they make numbers them from 1.
    const std::uint16_t onDisc = r->toImage() ? 1 : 0;
    // The cast gives null for a track that is not audio and for one without a producer, so both
    // drop out. An audio track is short when its sound fills fewer blocks than the plan gives it:
    // 225 blocks of sound in a track of 300 are listed as 225. Before preparation there are no
    // sessions and the list is empty.
    for (const mySession& s : r->plan.sessions)
        for (const myTrack& t : s.tracks)
            if (const auto* audio = dynamic_cast<const DPM_Audio_Base*>(t.producer))
                if (audio->SoundBlocks() < t.blockCount)
                    tracks.push_back(
                        {std::uint16_t(t.trackNo + onDisc), audio->Path(), audio->SoundBlocks()});
    return tracks;
}

std::string BP_ShortTrackText(const BP_ShortTrack& track) {
    char seconds[32];
    // A CD plays 75 blocks a second, so 290 blocks give 3.9 s and the 4 s minimum is 300 blocks.
    // Dividing by 75.0 keeps the fraction that whole numbers would lose.
    std::snprintf(seconds, sizeof seconds, "%.1f", track.soundBlocks / 75.0);
    return "track " + std::to_string(track.track) + " (" + track.path + ") lasts " + seconds +
           " s: it is padded with silence to 4 s, the shortest a CD track may be";
}

std::vector<std::string> BP_GetPlanNotes(std::uint32_t ref) {
    auto r = findBurnRecord(ref);
    return r ? r->plan.planNotes : std::vector<std::string>{};
}

std::vector<BP_UnreadTail> BP_GetUnreadTails(std::uint32_t ref) {
    std::vector<BP_UnreadTail> tails;
    auto r = findBurnRecord(ref);
    if (!r) return tails;
    // The counts come from the producers themselves, so this has to be asked before BP_Delete;
    // afterwards the number finds nothing and the list is empty.
    for (const mySession& s : r->plan.sessions)
        for (const myTrack& t : s.tracks)
            if (t.producer && t.producer->UnreadBlocks() > 0)
                tails.push_back({t.trackNo, t.producer->UnreadBlocks()});
    return tails;
}

std::string BP_UnreadTailText(const BP_UnreadTail& tail) {
    const bool one = tail.blocks == 1;
    return std::to_string(tail.blocks) + (one ? " block" : " blocks") + " at the end of track " +
           std::to_string(tail.track) + " could not be read and " + (one ? "was" : "were") +
           " written as silence";
}

BP_CancelledAppend BP_GetCancelledAppend(std::uint32_t ref) {
    BP_CancelledAppend c;
    auto r = findBurnRecord(ref);
    // Session 0 in the answer means there is nothing to tell, and BP_CancelledAppendText gives an
    // empty text for it. That covers a plan that appends nothing and, below, a run with no
    // cancelled blocks.
    if (!r || r->plan.appendedSession == 0 || r->plan.sessions.empty()) return c;
    std::lock_guard<std::mutex> g(r->run.runLock);
    if (r->run.cancelledSessionBlocks == 0) return c;
    // The appended session is the last one in the plan.
    const mySession& s = r->plan.sessions.back();
    c.session = r->plan.appendedSession;
    c.start = std::uint32_t(s.startAddress);
    c.written = r->run.cancelledSessionBlocks;
    c.planned = r->sharedData ? r->sharedData->totalSectors.load() : 0;
    // The first track's producer tells how many blocks its directories take; 0 stands for not
    // known, also when there is no track or no producer.
    const std::uint32_t directories =
        s.tracks.empty() || !s.tracks.front().producer ? 0 : s.tracks.front().producer->DirectoryBlocks();
    // Files show once the directories are fully written. With 200 directory blocks, 350 written
    // give Files and 150 give Nothing; with 0 the outcome is Unknown, tested first because any
    // count would pass as enough.
    c.shows = directories == 0           ? BP_CancelledAppend::Shows::Unknown
              : c.written >= directories ? BP_CancelledAppend::Shows::Files
                                         : BP_CancelledAppend::Shows::Nothing;
    c.earlierSession = r->plan.earlierDataSession;
    c.earlierStart = r->plan.earlierDataStart;
    return c;
}

std::string BP_CancelledAppendText(const BP_CancelledAppend& c) {
    if (c.session == 0) return {};
    std::string text = "the disc now ends with session " + std::to_string(c.session) + " (from block " +
                       std::to_string(c.start) + "), closed after " + std::to_string(c.written) + " of its " +
                       std::to_string(c.planned) + " blocks";
    switch (c.shows) {
        case BP_CancelledAppend::Shows::Files:
            text +=
                ": a reader opens a disc's last session and lists this burn's files there, but cannot read "
                "those whose blocks were not written";
            break;
        case BP_CancelledAppend::Shows::Nothing:
            text +=
                ", too few for its file system: a reader opens a disc's last session and finds no files "
                "there, the earlier ones no longer showing";
            break;
        case BP_CancelledAppend::Shows::Unknown:
            text +=
                ": a reader opens a disc's last session, whose files are not all there, and may find none";
            break;
    }
    // With no earlier data session there is nothing to point the user to, so the text ends without
    // the advice below.
    if (c.earlierSession == 0) return text;
    // The start block is what both mount and osirrox take as sbsector, so the same number serves
    // the sentence and the two options.
    const std::string n = std::to_string(c.earlierSession), at = std::to_string(c.earlierStart);
    return text + ". The files the disc showed before are still in session " + n + " (from block " + at +
           "): a reader given that session reaches them (mount -o sbsector=" + at +
           ", osirrox -load sbsector " + at + "), and the Import of session " + n +
           " in a data window's Sessions tab brings them into a new session";
}

BP_SourceFailure BP_GetSourceFailure(std::uint32_t ref) {
    auto r = findBurnRecord(ref);
    if (!r) return {};
    // Item and reason are copied under one lock, so they belong to the same failure even while the
    // reader is still running.
    std::lock_guard<std::mutex> g(r->run.runLock);
    return {r->run.sourceFailure.item, r->run.sourceFailure.reason};
}

std::string BP_SourceFailureText(const BP_SourceFailure& failure) {
    // A failure not tied to one item has only its reason, without a leading colon.
    if (failure.item.empty()) return failure.reason;
    return failure.item + ": " + failure.reason;
}

tvx::Status BP_SetSettings(std::uint32_t ref, const BP_Settings& settings) {
    return withRecord(ref, kBP_ErrNoRecord, [&](myBP_Pack& r) {
        // The limits match those of the single setters for speed, format and path length. Devices,
        // trees and lists are not tested here, so zero or null passes, which the single setters
        // refuse.
        if (settings.writeSpeed.factor() == 0 || settings.dataDiscFormat.code() == 0 ||
            settings.srcImagePath.size() > kMaxPathBytes || settings.dstImagePath.size() > kMaxPathBytes)
            return tvx::kErrBadArgument;
        try {
            // This replaces every setting, callbacks included, so whatever single setters stored
            // before is lost; call it first and the single setters after it.
            r.settings = settings;
            r.sharedData->appCacheSize = settings.expectCacheKB;
        } catch (const std::bad_alloc&) {
            return tvx::kErrNoMemory;
        }
        return tvx::kNoErr;
    });
}

tvx::Status BP_GetPlanRefusal(std::uint32_t ref, std::string* text) {
    return withRecord(ref, kBP_ErrNoRecord, [&](myBP_Pack& r) {
        // BP_Burn and BP_PrepareBurn return just a code; the wording of a refusal is fetched here,
        // from the record that a refused start leaves in the table.
        if (text == nullptr) return tvx::kErrBadArgument;
        *text = r.plan.planRefusal;
        return tvx::kNoErr;
    });
}

tvx::Status BP_GetRunLog(std::uint32_t ref, std::vector<std::string>* lines) {
    return withRecord(ref, kBP_ErrNoRecord, [&](myBP_Pack& r) {
        if (lines == nullptr) return tvx::kErrBadArgument;
        // The threads may be adding lines, so the copy is made under the lock. During a run it
        // holds the lines so far, and as the log is not emptied, a later call returns them again.
        std::lock_guard<std::mutex> g(r.run.runLock);
        *lines = r.run.runLog;
        return tvx::kNoErr;
    });
}
