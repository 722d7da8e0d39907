#include "engine/burn/writers/DriveWriterSetup.h"

#include <chrono>
#include <string>

#include "engine/burn/answers/DriveAnswers.h"
#include "engine/burn/writers/WriterInterface.h"
#include "engine/device/MMCCommands.h"
#include "engine/device/SenseTexts.h"
#include "platform/core/ByteOrder.h"
#include "platform/core/Clock.h"

namespace {

constexpr std::uint8_t kBUFE = 0x40;  // page 05 byte 2 bit 6
constexpr std::uint8_t kFormatTypeDVDPlusRW = 0x26;
constexpr std::size_t kFormatListBuffer = 4 + 255;  // header + the longest capacity list
constexpr std::uint8_t kCapacityNoMedium = 3;
constexpr std::uint8_t kCapacityFormatted = 2;
constexpr std::uint16_t kFormatWaitSeconds = 1200;
constexpr std::uint16_t kNWAWaitSeconds = 180;

// Sleeps a second between polls until `poll` answers true or `seconds` have passed; false when a
// stop of the thread (DC_StopScope) ended the wait first.
template <class Poll>
bool pollEverySecond(std::uint16_t seconds, Poll poll) {
    tvx::Clock& clock = tvx::processClock();
    const tvx::Nanos deadline = clock.monotonicNow() + std::chrono::seconds(seconds);
    while (!poll()) {
        if (clock.monotonicNow() > deadline) return true;
        if (!DC_WaitStep(std::chrono::seconds(1))) return false;
    }
    return true;
}

}  // namespace

tvx::Status readModePage(DC_DeviceRef drive, std::uint8_t pageCode, std::uint32_t pageControl, ModePage* page,
                         MMC_SenseData* sense) {
    page->bytes.fill(0);
    const tvx::Status s = MMC_ModeSense10(drive, pageCode, pageControl, std::uint16_t(page->bytes.size()),
                                          page->bytes.data(), sense);
    if (s != tvx::kNoErr) return s;
    if (!locateModePage(page->bytes.data(), page->bytes.size(), pageCode, &page->offset, &page->listLength))
        return tvx::kErrBadArgument;
    return tvx::kNoErr;
}

tvx::Status writeModePage(DC_DeviceRef drive, ModePage* page, MMC_SenseData* sense) {
    // The mode data length is reserved in MODE SELECT (SPC-3, 7.4.3).
    page->bytes[0] = page->bytes[1] = 0;
    return MMC_ModeSelect10(drive, page->listLength, page->bytes.data(), sense);
}

tvx::Status setupBufferUnderrunType(DC_DeviceRef drive, myBurnEng_Pack* w) {
    if (w == nullptr || drive == kDC_NoDevice || drive == kDC_ImageDeviceRef || w->burnProofType == 0)
        return tvx::kNoErr;
    ModePage page;
    MMC_SenseData sense{};
    tvx::Status s = readModePage(drive, kPageWriteParameters, kPageControlDefault, &page, &sense);
    if (s == tvx::kNoErr) {
        page[2] |= kBUFE;
        s = writeModePage(drive, &page, &sense);
    }
    if (s == tvx::kNoErr) s = readModePage(drive, kPageWriteParameters, kPageControlCurrent, &page, &sense);
    if (s == tvx::kNoErr && (page[2] & kBUFE)) {
        w->burnProofType = 1;
        return tvx::kNoErr;
    }
    // A drive refusing BUFE would refuse every write-parameters page carrying it: fall back, and
    // keep what the drive said for the run's log.
    const std::string refusal = s == tvx::kNoErr
                                    ? std::string("The drive did not keep buffer underrun protection (BUFE)")
                                    : "The drive refused buffer underrun protection (BUFE: MODE SELECT " +
                                          SCS_OutcomeText(s, sense) + ")";
    if (SetupJustLink(drive, true) == 1) {
        w->burnProofType = 2;
        if (w->bBurnProof) w->notes.push_back(refusal + "; the burn is protected through JustLink instead.");
    } else {
        w->burnProofType = 0;
        if (w->bBurnProof)
            w->notes.push_back(refusal + " and offers no JustLink; the disc is written without protection.");
        w->bBurnProof = false;
    }
    return tvx::kNoErr;
}

int SetupJustLink(DC_DeviceRef drive, bool on) {
    ModePage page;
    MMC_SenseData sense{};
    if (readModePage(drive, kPageJustLink, kPageControlCurrent, &page, &sense) != tvx::kNoErr) return 0;
    const bool offered = (page[2] & 1) != 0;
    if (!offered) return on ? 0 : 1;
    page[3] = std::uint8_t(on ? (page[3] | 1) : (page[3] & ~1));
    return writeModePage(drive, &page, &sense) == tvx::kNoErr ? 1 : 0;
}

tvx::Status formatDVDPlusRW(DC_DeviceRef drive, bool full) {
    std::uint8_t list[kFormatListBuffer] = {};
    MMC_SenseData sense{};
    tvx::Status s = MMC_ReadFormatCapacities(drive, list, 12, &sense);
    if (s != tvx::kNoErr) return s;
    std::uint8_t type = 0;
    if (!currentCapacityType(list, 12, &type)) return tvx::kNoErr;
    if (type == kCapacityNoMedium || (type == kCapacityFormatted && !full)) return tvx::kNoErr;
    const std::uint16_t length = std::uint16_t(list[3] + 4);
    std::fill(std::begin(list), std::end(list), 0);
    s = MMC_ReadFormatCapacities(drive, list, length, &sense);
    if (s != tvx::kNoErr) return s;
    std::size_t at = 0;
    if (!findFormatDescriptor(list, sizeof list, kFormatTypeDVDPlusRW, &at)) return tvx::kNoErr;
    // FORMAT UNIT parameter list (MMC-5, 6.5.3): a header 00 02 00 08 (Immed, one descriptor)
    // followed by the capacity descriptor as the drive offered it.
    std::uint8_t parameters[12];
    parameters[0] = 0x00;
    parameters[1] = 0x02;
    parameters[2] = 0x00;
    parameters[3] = 0x08;
    std::copy(list + at, list + at + 8, parameters + 4);
    if (full) {
        tvx::putBE32(&parameters[4], 0);
        parameters[11] = 1;
    }
    const tvx::Status formatStatus = MMC_FormatUnit(drive, parameters, sizeof parameters, &sense);
    if (s = waitDiscInfoReady(drive, kFormatWaitSeconds, &sense); waitErred(s)) return s;
    MMC_CloseSessionTrack(drive, 0, 0, 0, &sense);
    if (s = waitDiscInfoReady(drive, kFormatWaitSeconds, &sense); waitErred(s)) return s;
    MMC_CloseSessionTrack(drive, 2, 0, 0, &sense);
    if (s = waitDiscInfoReady(drive, kFormatWaitSeconds, &sense); waitErred(s)) return s;
    return formatStatus;
}

tvx::Status getNextWriteAddr(DC_DeviceRef drive, std::int32_t* address, MMC_SenseData* sense) {
    if (drive == kDC_NoDevice) return tvx::kErrBadArgument;
    std::uint8_t answer[28] = {};
    MMC_SenseData local{};
    MMC_SenseData* sp = sense ? sense : &local;
    *sp = MMC_SenseData{};
    if (const tvx::Status waited = waitDiscInfoReady(drive, kNWAWaitSeconds, sp); waitErred(waited))
        return waited;
    const tvx::Status s = MMC_GetTrackInfo(drive, 0xFF, answer, sizeof answer, sp);
    if (s != tvx::kNoErr) return s;
    if (sp->key != 0 || sp->code != 0 || sp->qualifier != 0) return -1;
    if (address) *address = std::int32_t(tvx::getBE32(&answer[8]));  // Track Start Address
    return tvx::kNoErr;
}

tvx::Status waitDiscInfoReady(DC_DeviceRef drive, std::uint16_t seconds, MMC_SenseData* sense) {
    tvx::Status last = -1, erred = tvx::kNoErr;
    const bool heard = pollEverySecond(seconds, [&] {
        std::uint8_t answer[256] = {};
        MMC_SenseData answered{};
        last = MMC_GetDiscInfo(drive, answer, sizeof answer, &answered);
        erred = MMC_WorkPollEnd(last, answered, kBW_ErrDiscInfoWait, sense);
        return erred != tvx::kNoErr || (last == tvx::kNoErr && answer[0] == 0 && answer[9] == 0);
    });
    if (!heard) return kDC_ErrStopped;
    return erred != tvx::kNoErr ? erred : last;
}

tvx::Status waitDeviceReady(DC_DeviceRef drive, std::uint16_t seconds, bool noMediumIsReady,
                            MMC_SenseData* sense) {
    tvx::Status last = -1, erred = tvx::kNoErr;
    const bool heard = pollEverySecond(seconds, [&] {
        MMC_SenseData answered{};
        last = MMC_TestUnitReady(drive, &answered);
        if (last != tvx::kNoErr && noMediumIsReady && answered.code == tvx::mmc::asc::kMediumNotPresent)
            last = tvx::kNoErr;
        erred = MMC_WaitPollEnd(last, answered, kBW_ErrReadyWait, sense);
        return erred != tvx::kNoErr || last == tvx::kNoErr;
    });
    if (!heard) return kDC_ErrStopped;
    return erred != tvx::kNoErr ? erred : last;
}
