// The burn-process record and its plan, shared by the parts of the burn engine (preparation,
// planning, cue sheets, the two threads) and by their tests. Not for the windows.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/burn/BurnProcess.h"
#include "engine/burn/imagefile/KCDImageFile.h"
#include "engine/burn/process/CacheMgr.h"
#include "engine/filesystems/DPM_Base.h"

// A burn type is kind | route (BurnProcess.h). Kinds 6 to 9 take a track list and plan nothing:
// preparation then finds no blocks.
inline constexpr std::uint32_t kBP_KindMask = 0xFF;
inline constexpr std::uint32_t kBP_RouteMask = 0xFF00;
inline constexpr std::uint32_t kBP_KindListOnlyFirst = 6;
inline constexpr std::uint32_t kBP_KindListOnlyLast = 9;
inline constexpr bool isListOnlyKind(std::uint32_t kind) {
    return kind >= kBP_KindListOnlyFirst && kind <= kBP_KindListOnlyLast;
}

// One planned track (a value record of its session).
struct myTrack {
    std::uint16_t trackNo = 0;
    std::uint16_t writeMode = 0;  // MMC data block type
    std::uint16_t blockSize = 0;
    std::uint16_t pregap = 0;
    std::uint8_t bData = 0;
    std::uint8_t bISO = 0;
    std::int32_t startAddress = 0;
    std::uint32_t blockCount = 0;
    DPM_Base* producer = nullptr;  // owned by the plan
    // The sound a copied audio track's pregap holds (its source's blocks just before INDEX 01), where
    // it holds any; owned by the plan. Session at once and into a .cue it is written in the pregap;
    // where a copy cannot keep it there, planning moves it into a track's blocks and clears this.
    DPM_Base* pregapProducer = nullptr;
    // A copied audio track's control bits beside the data bit (pre-emphasis 0x1, digital copy
    // permitted 0x2, four channels 0x8), its ISRC and its index points after INDEX 01 (in blocks
    // from its first block), as its source gives them.
    std::uint8_t control = 0;
    std::string isrc;
    std::vector<std::uint32_t> indexes;
};

// One planned session.
struct mySession {
    std::uint16_t sessionNo = 0;
    std::uint16_t sessionFormat = 0;  // 0x00, 0x10, 0x20
    std::uint32_t totalBlocks = 0;    // the blocks of the producers the reader reads for it
    std::vector<myTrack> tracks;
    std::int32_t startAddress = 0;
    std::uint32_t leadOutStart = 0xFFFFFFFFu;
    // Read by the reader of a session-at-once plan, in writing order; none track-at-once.
    std::optional<std::vector<DPM_Base*>> producers;
    std::vector<std::uint8_t> cueSheet;
    // The catalog number a copy's first session carries (13 digits), as its source gives it.
    std::string mcn;
};

// What preparation makes of the settings: the plan (read-only during the run), the decisions it
// took and what it learned of the source and the destination.
struct BurnPlanState {
    bool bPrepared = false;
    // Session at once and closing, as planned: the caller's choice until the destination or the
    // burn's kind decides otherwise (an image file is written session at once and closed).
    bool bSAO = false;
    bool bCloseDisc = false;
    std::unique_ptr<CDImageFile> srcImageFile;  // a copy's open source image; its producers read it
    struct FreeDeleter {
        void operator()(void* p) const { std::free(p); }
    };
    // The raw CD-Text block: the caller's (BP_SetCDTextInfo) until planning builds or reads one.
    std::unique_ptr<void, FreeDeleter> cdTextData;
    std::uint32_t cdTextSize = 0;
    bool bDVD = false;
    std::uint16_t dstProfile = 0;
    std::unique_ptr<CacheMgr> cacheMgr;
    std::vector<mySession> sessions;
    std::vector<std::unique_ptr<DPM_Base>> ownedProducers;  // every producer of the plan, once
    bool bImageSAO = false;
    // Why planning refused the burn, for the caller (BP_GetPlanRefusal); empty when it did not.
    std::string planRefusal;
    // What the plan writes otherwise than its source holds (BP_GetPlanNotes), told before the run.
    std::vector<std::string> planNotes;
    // A data session added to a disc that holds sessions: its number, and the disc's last data
    // session before it (0 when none) with its first block, whose files stay there whatever
    // becomes of the new one (BP_GetCancelledAppend).
    std::uint16_t appendedSession = 0;
    std::uint16_t earlierDataSession = 0;
    std::uint32_t earlierDataStart = 0;

    BurnPlanState() = default;
    BurnPlanState(const BurnPlanState&) = delete;
    BurnPlanState& operator=(const BurnPlanState&) = delete;
    ~BurnPlanState();

    // Takes ownership of a producer for the plan and answers it.
    DPM_Base* own(std::unique_ptr<DPM_Base> producer);
    void clearPlan();
};

// What the two threads share while the run lasts; the fields marked so are guarded by the run lock.
struct BurnRunState {
    std::uint32_t writer = 0;  // the writer handle, the writer thread's own
    std::mutex runLock;
    std::condition_variable runCond;
    bool bCacheReady = false;         // under runLock
    bool readerEnded = false;         // under runLock
    bool writerEnded = false;         // under runLock
    bool burnStarted = false;         // BP_Burn was called
    std::vector<std::string> runLog;  // under runLock
    // The item the source failed on and why, from the failing producer; under runLock.
    DPM_Refusal sourceFailure;
    // The blocks written of a session a cancel closed once it had begun on the disc; under runLock.
    std::uint32_t cancelledSessionBlocks = 0;
};

// The burn-process record: the caller's settings, the plan made of them and the run's state. The
// settings are written by the caller's thread before the run and only read after; preparation
// writes the plan, the threads the run.
struct myBP_Pack {
    BP_Settings settings;
    BurnPlanState plan;
    BurnRunState run;
    std::uint32_t burnType = 0;
    BP_RuntimeSharedData* sharedData = nullptr;

    std::uint32_t kind() const { return burnType & kBP_KindMask; }
    std::uint32_t route() const { return burnType & kBP_RouteMask; }
    bool toImage() const { return settings.dstDevice == kDC_ImageDeviceRef; }
};

// The record behind a reference (null when unknown or deleted). Threads keep their share, so the
// last of them frees a record deleted while it ran.
std::shared_ptr<myBP_Pack> findBurnRecord(std::uint32_t ref);

// Stores an error of the run: the writer's replace any other (`writer` true), the reader's and
// the creator's only when none is recorded. Takes the run lock; the sense may be null.
void recordRunError(myBP_Pack& record, tvx::Status code, const MMC_SenseData* sense, bool writer);
// Keeps what a failing producer says of the item at fault (the first failure only: later ones
// are its consequences). Takes the run lock.
void recordSourceFailure(myBP_Pack& record, const DPM_Refusal& why);
// Sets bForceQuit and wakes every waiter.
void forceQuitRun(myBP_Pack& record);
// Adds lines to the run's log (takes the run lock).
void addRunLog(myBP_Pack& record, std::vector<std::string> lines);
