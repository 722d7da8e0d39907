// One disc copy's run, free of Qt: the settings it gives the engine and the write mode it takes on
// a CD writer, its road through a temporary image (the source read into an image the
// temporary-folder manager hands out, then that image written; the image deleted at every end),
// and the source-drive speed test. The copy window's burn flow starts it, ticks it on its timers
// and cancels it; a test drives it alone on simulated drives.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "GUI/DataModels/BurnAttempt.h"
#include "GUI/DataModels/BurnOptionRules.h"
#include "GUI/DataModels/BurnProcessApi.h"
#include "GUI/DataModels/CopyDecision.h"
#include "engine/burn/BurnProcess.h"
#include "engine/burn/answers/DiscAnswers.h"

class TempFolderMgr;

namespace tvx::gui {

// ---- What a copy gives the engine ----

// The burn process a copy creates: from a drive (0 or the image reader's reference: an image
// file) to the image writer or a drive.
std::uint32_t copyProcessKind(DC_DeviceRef source, bool toImage);
// A copy's settings: from `source` (the image reader with `sourceImage`, or a drive) to
// `destination`, with the options sheet's switches of `chosen` and the speed's share; the
// disc's format is the source's, whatever the window holds.
BP_Settings copySettings(const BP_Settings& chosen, DC_DeviceRef source, const std::string& sourceImage,
                         const BurnDestination& destination, std::uint32_t speed, std::uint32_t cacheKBPerX);

// ---- The write mode on a CD writer (the copy's option rules) ----

struct CopyWriteMode {
    // The engine writes the copy session at once; the switch shows that, out of reach.
    bool sessionAtOnce = true;
    // Track at once: why (a GUIMsgs key taking the losses) and what the copy loses (keys).
    const char* whyKey = nullptr;
    std::vector<const char*> lossKeys;
};
// `writer`: the copy's CD writer, 0 for none (the image writer, a DVD: no rule applies);
// `writeContinue`: the writer is of the WRITE CONTINUE models, which take copies track at once.
CopyWriteMode copyWriteMode(DC_DeviceRef writer, bool writeContinue, const GDT_DiscInfo* source);
// The sheet's session-at-once switch shows what the engine will do, out of the user's reach.
void fitCopyOptionRules(BurnOptionRules& rules, const CopyWriteMode& mode);

// ---- What the copy's plan will do otherwise than the source holds ----

struct CopyPlanWords {
    // The engine's notes, in its words, as tvx-burn prints them before a burn: codes the copy cannot
    // carry (ISRC, catalog number, flags), tracks padded to 4 s. Empty when there is nothing to say.
    std::vector<std::string> notes;
    // The plan refuses the copy: the engine's status (kNoErr when it plans it) and its sentence
    // naming what is at fault, empty when the status says it all. A drive another program holds
    // is no refusal of the plan: the burn waits for it.
    tvx::Status refusal = tvx::kNoErr;
    std::string refusalText;
};
// What the engine says of a copy with `settings` (its kind from copyProcessKind) before it runs.
// Plans the copy once, without writing and without taking a drive (BP_PlanBurn): nothing is
// unmounted, and a drive another program holds is not waited for; Burn does both.
CopyPlanWords copyPlanWords(std::uint32_t kind, const BP_Settings& settings);

// ---- The source-drive speed test ----

// One test's record, shared by its owner and the worker that reads (never kept by the worker alone).
struct SourceSpeedTest {
    DC_DeviceRef source = 0;
    std::int32_t tracks = 0;
    std::uint32_t totalSectorsToCheck = 0;
    std::atomic<bool> cancelled{false};
    std::atomic<std::uint32_t> percent{0};
    std::atomic<double> blocksPerX{0};  // read / elapsed seconds / 76; 0 while no time elapsed
    // Written by the worker before its end is told.
    std::uint64_t total = 0;
    double elapsedSeconds = 0;
};

// The test for a copy of `disc` read from `drive`; null when there is no track to read.
std::shared_ptr<SourceSpeedTest> planSourceSpeedTest(DC_DeviceRef drive, const GDT_DiscInfo& disc);
// The worker's body: reads the planned tracks, timing on the process clock, until the plan is read
// or the test is cancelled; `progressed` follows each read. The drive is released at the end.
void runSourceSpeedTest(SourceSpeedTest& test, const std::function<void()>& progressed);

// What the copy makes of a finished test.
struct SourceSpeedAnswer {
    SpeedTestOutcome outcome = SpeedTestOutcome::StartAtChosenSpeed;
    std::uint32_t blocksPerSecond = 0;  // 0: nothing measured
    int recommendedSpeed = 0;           // the speed to offer or take; 0 for none
};
// `promptPreference`: "Test Source Drive Speed Prompt User"; `isSupportedSpeed` the medium's speeds.
SourceSpeedAnswer answerSourceSpeedTest(const SourceSpeedTest& test, const GDT_DiscInfo& source, bool sao,
                                        std::uint32_t cacheMultiplier, std::uint32_t speed,
                                        int promptPreference,
                                        const std::function<bool(int)>& isSupportedSpeed);

// ---- The road through a temporary image ----

class CopyJob {
  public:
    // `temps` hands out the image and alone says what may be deleted.
    CopyJob(BurnProcessApi& api, TempFolderMgr* temps);
    // A read still running is stopped and its threads waited for; the image goes.
    ~CopyJob();
    CopyJob(const CopyJob&) = delete;
    CopyJob& operator=(const CopyJob&) = delete;

    // A run through an image of `disc`, read from `source`; `singleDrive`: the same drive then
    // takes the blank disc. The image is named first: false without room, and nothing is made.
    bool begin(DC_DeviceRef source, const GDT_DiscInfo& disc, bool singleDrive);
    // From `begin` to `end`: the read, the wait between the phases, the write.
    bool running() const { return !image_.empty(); }
    bool singleDrive() const { return singleDrive_; }
    // The drive the run read (the source chosen before it); 0 while none was read.
    DC_DeviceRef sourceBeforeImage() const { return readSource_; }
    const std::string& imagePath() const { return image_; }

    // The read into the image, writing its state into `attempt`'s status record (the job keeps the
    // attempt until the engine's threads are done with it): the copy's speed and protection; with
    // one drive the disc comes out once read. Whatever is not Started runs nothing; a start that
    // failed leaves its code in the attempt's status record.
    enum class ReadStart { Started, NotCreated, Failed };
    ReadStart startRead(const BurnAttemptPtr& attempt, std::uint32_t speed, std::uint32_t cacheKBPerX,
                        bool burnProof);
    bool reading() const { return readRef_ != 0; }
    struct ReadState {
        bool ended = false;      // both engine threads are done, the process gone
        bool cancelled = false;  // ended by cancelRead
        int percent = 0;         // while it runs
        std::int32_t code = 0;   // the engine's error; 0 when the disc was read
        MMC_SenseData sense{};
    };
    // One look at the read. A cancelled read ends once both engine threads are done.
    ReadState tickRead();
    void cancelRead() { cancelRead_ = true; }
    // The blocks the read could not take and wrote as silence, once (told with the copy's result,
    // after the run's end).
    std::vector<BP_UnreadTail> takeReadTails();

    // The run ends however it ends: a read still running is stopped for good, and the image (with
    // a cue sheet's companions) is deleted where the temporary-folder manager says it is ours.
    void end();

  private:
    void stopReadForGood();
    void deleteImage();

    BurnProcessApi& api_;
    TempFolderMgr* temps_;
    std::string image_;
    bool singleDrive_ = false;
    DC_DeviceRef source_ = 0;
    DC_DeviceRef readSource_ = 0;
    BurnAttemptPtr readAttempt_;
    std::uint32_t readRef_ = 0;
    bool cancelRead_ = false;
    std::vector<BP_UnreadTail> tails_;
};

}  // namespace tvx::gui
