#include "engine/burn/queries/DriveActions.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include "engine/burn/BurnProcess.h"
#include "engine/burn/ThreadCreator.h"
#include "engine/burn/answers/DiscAnswers.h"
#include "engine/burn/profile/DriveProfile.h"
#include "engine/burn/profile/DriveSpeed.h"
#include "engine/burn/profile/WriteSpeed.h"
#include "engine/burn/queries/DiscQueries.h"
#include "engine/burn/writers/DriveWriterSetup.h"
#include "engine/device/MMCCommands.h"
#include "engine/device/MacXQueries.h"
#include "platform/core/Clock.h"

namespace {

constexpr std::uint16_t kReadyWaitSeconds = 30;
constexpr std::uint16_t kMaxSpeed = tvx::mmc::speed::kDriveMaximum;
constexpr std::uint8_t kTOCFormatATIP = 4;
constexpr std::uint16_t kPageCapabilities = 0x2A;
constexpr std::uint16_t kSpeedListAnswerSize = 8 + 32 + 4 * 64;  // header, page 2A, 64 speeds

constexpr std::uint16_t kDiscInfoWaitSeconds = 1200;

bool isDVDProfile(std::uint16_t p) {
    return (p >= tvx::mmc::profile::kDVDROM && p <= tvx::mmc::profile::kDVDRWSequential) ||
           p == tvx::mmc::profile::kDVDPlusRW;
}

// A DVD+RW has no BLANK: it is erased by writing the blank session of a burn of its own. Answers
// when the burn threads have ended and the drive describes its disc again.
tvx::Status eraseByBlankWrite(DC_DeviceRef ref, MMC_SenseData* sense) {
    BP_RuntimeSharedData status;
    const std::uint32_t burn = BP_Create(kBP_KindBlank, &status);
    if (burn == 0) return tvx::kErrNoMemory;
    BP_Settings settings;
    settings.dstDevice = ref;
    settings.threadCreatorCB = TC_ThreadCreateCB;
    tvx::Status started = BP_SetSettings(burn, settings);
    if (started == tvx::kNoErr) started = BP_Burn(burn);
    if (started != tvx::kNoErr) {  // no thread runs
        BP_Delete(burn);
        return started;
    }
    // The threads store their done flags last (release); a timed wait looks at least every 100 ms.
    tvx::Clock& clock = tvx::processClock();
    std::mutex m;
    std::condition_variable cv;
    std::unique_lock<std::mutex> lock(m);
    while (!status.bReadThreadDone.load(std::memory_order_acquire) ||
           !status.bWriteThreadDone.load(std::memory_order_acquire))
        clock.waitOn(cv, lock, std::chrono::milliseconds(100));
    lock.unlock();
    const auto error = static_cast<tvx::Status>(static_cast<std::uint16_t>(status.errorCode.load() & 0xFFFF));
    if (error != tvx::kNoErr && sense) *sense = status.curSense;
    MMC_SenseData waitSense{};
    const tvx::Status waited = waitDiscInfoReady(ref, kDiscInfoWaitSeconds, &waitSense);
    BP_Delete(burn);
    if (error == tvx::kNoErr && waitErred(waited)) {
        if (sense) *sense = waitSense;
        return waited;
    }
    return error;
}

}  // namespace

tvx::Status GDT_Erase(DC_DeviceRef ref, std::uint8_t blankType, std::uint32_t, MMC_SenseData* sense) {
    if (const tvx::Status s = waitDeviceReady(ref, kReadyWaitSeconds, false, sense); waitErred(s)) return s;
    setDriveSpeed(ref, kMaxSpeed, kMaxSpeed);
    if (getCurrentProfile(ref) == tvx::mmc::profile::kDVDPlusRW) return eraseByBlankWrite(ref, sense);
    return MMC_Blank(ref, blankType, sense);
}

tvx::Status GDT_CheckErase(DC_DeviceRef ref, void* info, std::uint16_t length, bool* erasing,
                           MMC_SenseData* sense) {
    MMC_SenseData answered{};
    // As a command, never as the system's question: a drive gone is then told as such (-1171).
    const tvx::Status s = MMC_GetDiscInfo(ref, info, length, &answered);
    if (erasing) *erasing = s != tvx::kNoErr && driveStillAtWork(s, answered);
    return MMC_WorkPollEnd(s, answered, kBW_ErrDiscInfoWait, sense);
}

int GDT_TrayStatus(DC_DeviceRef ref) {
    std::uint8_t state = 0;
    if (DC_MacX_GetTrayState(ref, &state) != tvx::kNoErr) return -1;
    return state == 1 ? 1 : 0;
}

tvx::Status GDT_Eject(DC_DeviceRef ref, MMC_SenseData* sense) {
    waitDeviceReady(ref, kReadyWaitSeconds, true);
    DC_MacX_UnmountMedia(ref);
    if (DC_MacX_SetTrayState(ref, 1) == tvx::kNoErr) return tvx::kNoErr;
    DC_LockDevice(ref, 1);
    GDT_Unlock(ref, sense);
    const tvx::Status s = MMC_Eject(ref, 1, sense);
    DC_LockDevice(ref, 0);
    return s;
}

tvx::Status GDT_Load(DC_DeviceRef ref, MMC_SenseData* sense) {
    if (DC_MacX_SetTrayState(ref, 0) == tvx::kNoErr) return tvx::kNoErr;
    return MMC_Load(ref, 1, sense);
}

tvx::Status GDT_Lock(DC_DeviceRef ref, MMC_SenseData* sense) {
    return MMC_LockDrive(ref, 1, sense);
}

tvx::Status GDT_Unlock(DC_DeviceRef ref, MMC_SenseData* sense) {
    return MMC_LockDrive(ref, 0, sense);
}

tvx::Status GDT_ReserveDrive(DC_DeviceRef ref, std::uint32_t reserve) {
    return DC_LockDevice(ref, reserve);
}

// Media the drive can record: only these have write speeds to tell.
bool isRecordableProfile(std::uint16_t p) {
    return p == tvx::mmc::profile::kCDR || p == tvx::mmc::profile::kCDRW ||
           (p >= tvx::mmc::profile::kDVDRSequential && p <= tvx::mmc::profile::kDVDRDLJump) ||
           p == tvx::mmc::profile::kDVDPlusRW || p == tvx::mmc::profile::kDVDPlusR ||
           p == tvx::mmc::profile::kDVDPlusRDL;
}

bool isWriteOnceProfile(std::uint16_t p) {
    return p == tvx::mmc::profile::kCDR || p == tvx::mmc::profile::kDVDRSequential ||
           p == tvx::mmc::profile::kDVDRDLSequential || p == tvx::mmc::profile::kDVDRDLJump ||
           p == tvx::mmc::profile::kDVDPlusR || p == tvx::mmc::profile::kDVDPlusRDL;
}

// A recordable medium without a readable ATIP (every DVD has none) takes its range from the speeds
// the drive lists for it in page 2A. Answers `failed` when the medium is not recordable or the drive
// lists nothing.
tvx::Status speedsFromDriveList(DC_DeviceRef ref, tvx::Status failed, int* writeOnce, std::uint16_t* lowest,
                                std::uint16_t* highest, MMC_SenseData* sense) {
    const std::uint16_t profile = getCurrentProfile(ref);
    if (!isRecordableProfile(profile)) return failed;
    std::uint8_t page[kSpeedListAnswerSize] = {};
    MMC_SenseData scratch{};
    if (MMC_ModeSense10(ref, kPageCapabilities, 0, sizeof page, page, &scratch) != tvx::kNoErr) return failed;
    const std::vector<std::uint16_t> speeds = GDT_WriteSpeedsFromCapabilities(page, sizeof page);
    if (speeds.empty()) return failed;
    const BP_Medium medium = profile >= tvx::mmc::profile::kDVDROM ? BP_Medium::DVD : BP_Medium::CD;
    const auto [slowest, fastest] = std::minmax_element(speeds.begin(), speeds.end());
    auto factor = [&](std::uint16_t kbs) {
        return std::max<std::uint16_t>(1, WriteSpeed::ofKilobytesPerSecond(kbs, medium).factor());
    };
    if (writeOnce) *writeOnce = isWriteOnceProfile(profile) ? 1 : 0;
    if (lowest) *lowest = factor(*slowest);
    if (highest) *highest = factor(*fastest);
    if (sense) *sense = MMC_SenseData{};
    return tvx::kNoErr;
}

tvx::Status GDT_GetMediaSpeed(DC_DeviceRef ref, int* writeOnce, std::uint16_t* lowest, std::uint16_t* highest,
                              MMC_SenseData* sense) {
    // Asked for a window's speed menu before anyone chose to burn: questions only, so a drive another
    // program holds is neither unmounted nor waited for, and its speed is left as it is (the burn
    // sets the speed it writes at).
    const DC_QuestionsOnly questions;
    const bool dvd = isDVDProfile(getCurrentProfile(ref));
    std::uint8_t atip[kGDT_ATIPAnswerSize] = {};
    tvx::Status s = DC_MacX_ReadTOC(ref, 0, kTOCFormatATIP, 0, atip, sizeof atip, sense);
    if (s == kDC_ErrAskByCommand) {
        std::memset(atip, 0, sizeof atip);
        s = MMC_GetTOC(ref, atip, sizeof atip, kTOCFormatATIP, 0, 0, sense);
    }
    std::uint16_t low = 0, high = 0;
    if (s == tvx::kNoErr) s = GDT_SpeedRangeFromATIP(atip, writeOnce, &low, &high);
    if (s != tvx::kNoErr) return speedsFromDriveList(ref, s, writeOnce, lowest, highest, sense);
    MMC_SenseData scratch{};
    if (highest) {
        // The drive's fastest for this medium: the fastest speed page 2A lists for it, or the page's
        // own write speed where it lists none. Read as the page stands; no speed is set to learn it.
        std::uint8_t page[kSpeedListAnswerSize] = {};
        if (MMC_ModeSense10(ref, kPageCapabilities, 0, sizeof page, page, &scratch) == tvx::kNoErr) {
            const std::vector<std::uint16_t> listed = GDT_WriteSpeedsFromCapabilities(page, sizeof page);
            const int kbs = listed.empty() ? GDT_WriteSpeedFromCapabilities(page, sizeof page)
                                           : int(*std::max_element(listed.begin(), listed.end()));
            if (kbs >= 0) {
                const int x =
                    WriteSpeed::ofKilobytesPerSecond(std::uint32_t(kbs), dvd ? BP_Medium::DVD : BP_Medium::CD)
                        .factor();
                // The drive's speed widens the range; it never narrows what the ATIP allows.
                if (x >= high && x >= low) high = std::uint16_t(x);
            }
        }
    }
    if (lowest) *lowest = low;
    if (highest) *highest = high;
    return tvx::kNoErr;
}
