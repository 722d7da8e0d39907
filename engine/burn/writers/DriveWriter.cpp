#include "engine/burn/writers/DriveWriter.h"

#include <chrono>
#include <optional>

#include "engine/burn/BurnStatus.h"
#include "engine/burn/answers/DriveAnswers.h"
#include "engine/burn/profile/DriveProfile.h"
#include "engine/burn/profile/DriveSpeed.h"
#include "engine/burn/profile/WriteSpeed.h"
#include "engine/burn/writers/DriveWriterSetup.h"
#include "engine/burn/writers/WriterInterface.h"
#include "engine/device/MMCCommands.h"
#include "platform/core/ByteOrder.h"
#include "platform/core/Clock.h"
#include "platform/device/Mmc.h"

namespace {

// Write Parameters page (MMC-5, 7.5.4) bits the writer sets.
constexpr std::uint8_t kBUFE = 0x40;
constexpr std::uint8_t kTestWrite = 0x10;
constexpr std::uint8_t kMultiSessionNext = 0xC0;  // byte 3 bits 7-6 = 3
constexpr std::uint8_t kTrackModeData = 4;
// An audio track's control bits: pre-emphasis, digital copy permitted, four channels.
constexpr std::uint8_t kAudioControlBits = 0x0B;
// The drive is still busy with earlier work (2/04/04, 2/04/07, 2/04/08: format, operation or long
// write in progress): the one refusal a WRITE is repeated after. Anything else will not change.
bool stillBusy(const MMC_SenseData& s) {
    return s.key == tvx::mmc::key::kNotReady && s.code == 0x04 &&
           (s.qualifier == 0x04 || s.qualifier == 0x07 || s.qualifier == 0x08);
}
constexpr std::uint16_t kSessionWaitSeconds = 120;
constexpr std::uint16_t kCloseWaitSeconds = 500;

bool knownMode(std::uint8_t mode) {
    namespace block = tvx::mmc::block;
    return mode == block::kRaw || mode == block::kMode1 || mode == block::kMode2 ||
           mode == block::kMode2Form1 || mode == block::kMode2Form2 || mode == block::kMode2Mixed;
}

std::uint8_t writeTypeByte(const myBurnEng_Pack& w, std::uint8_t byte2, std::uint8_t type) {
    byte2 = std::uint8_t((byte2 & ~(kBUFE | kTestWrite | 0x0F)) | type);
    if (w.bTestWrite) byte2 |= kTestWrite;
    if (w.burnProofType == 1 && w.bBurnProof) byte2 |= kBUFE;
    return byte2;
}

// The tray as it was before the writer locked it: free to open.
void unlockTray(myBurnEng_Pack& w) {
    if (!w.bTrayLocked) return;
    MMC_SenseData sense{};
    MMC_LockDrive(w.deviceRef, 0, &sense);
    w.bTrayLocked = false;
}

}  // namespace

std::uint32_t device_CDWriterEx_CreateCD(const CDWriterEx_Options& options, MMC_SenseData* refusal,
                                         tvx::Status* why) {
    if (refusal) *refusal = MMC_SenseData{};
    if (why) *why = kBP_ErrOpenTarget;
    const DC_DeviceRef device = options.deviceRef;
    if (device == kDC_NoDevice) return 0;
    const std::uint16_t writeSpeed = options.writeSpeed;
    auto w = std::make_shared<myBurnEng_Pack>();
    w->deviceRef = device;
    w->bTestWrite = options.testWrite;
    w->bSAO = !options.trackAtOnce;
    w->bCloseDisc = options.closeDisc;
    w->bBurnProof = options.burnProof;
    w->burnProofType = options.burnProofType;
    w->totalSessionCount = options.sessionCount;
    MMC_SenseData sense{};
    // A drive another program holds was waited for once by the ready check: it is not waited for
    // again, and the refusal says why.
    const tvx::Status ready = MMC_TestUnitReady(device, &sense);
    const tvx::Status taken =
        ready == kDC_ErrNoExclusive || ready == kDC_ErrStopped ? ready : DC_LockDevice(device, 1);
    if (taken != tvx::kNoErr) {
        // A stop that ended the wait for the drive is told as such.
        if (why) *why = taken == kDC_ErrStopped ? kDC_ErrStopped : tvx::Status(kDC_ErrNoExclusive);
        return 0;
    }
    // Locked before anything that writes or sets a write up; a drive that cannot lock its tray is
    // written all the same.
    MMC_SenseData lockSense{};
    w->bTrayLocked = MMC_LockDrive(device, 1, &lockSense) == tvx::kNoErr;
    auto fail = [&] {
        if (refusal) *refusal = w->curSense;
        unlockTray(*w);
        DC_LockDevice(device, 0);
        return 0u;
    };
    w->profile = getCurrentProfile(device);
    w->bDVD = isDVDWriteProfile(w->profile);
    setupBufferUnderrunType(device, w.get());
    const std::uint16_t kBps =
        WriteSpeed(writeSpeed).kilobytesPerSecond(w->bDVD ? BP_Medium::DVD : BP_Medium::CD);
    const DriveSpeedResult speed = setDriveSpeed(device, tvx::mmc::speed::kDriveMaximum, kBps);
    if (std::string note = driveSpeedNote(speed, kBps); !note.empty()) w->notes.push_back(std::move(note));
    ModePage page;
    if (readModePage(device, kPageWriteParameters, kPageControlDefault, &page, &w->curSense) != tvx::kNoErr)
        return fail();
    const std::uint8_t type = w->bSAO ? tvx::mmc::write::kSessionAtOnce : tvx::mmc::write::kTrackAtOnce;
    page[2] = std::uint8_t(type | (w->bTestWrite ? kTestWrite : 0));
    if (w->burnProofType == 1 && w->bBurnProof) page[2] |= kBUFE;
    if (w->burnProofType == 2) SetupJustLink(device, w->bBurnProof);
    page[3] = kMultiSessionNext | kTrackModeData;
    if (w->profile == tvx::mmc::profile::kDVDPlusRW) {
        const std::uint8_t byte2 = page[2];
        page[2] = 0;
        MMC_SenseData discarded{};
        writeModePage(device, &page, &discarded);
        formatDVDPlusRW(device, false);
        page[2] = byte2;
    }
    if (writeModePage(device, &page, &w->curSense) != tvx::kNoErr) return fail();
    w->bWriteContinue = isSONYWriteContinueDrive(device) != 0;
    return addWriter(std::move(w));
}

tvx::Status device_CDWriterEx_CloseCD(std::uint32_t handle) {
    auto w = findWriter(handle);
    if (!w) return tvx::kErrBadArgument;
    // The drive's write parameters go back to its defaults.
    ModePage page;
    MMC_SenseData sense{};
    if (readModePage(w->deviceRef, kPageWriteParameters, kPageControlDefault, &page, &sense) == tvx::kNoErr)
        writeModePage(w->deviceRef, &page, &sense);
    unlockTray(*w);
    removeWriter(handle);
    return tvx::kNoErr;
}

tvx::Status device_CDWriterEx_CreateSession(std::uint32_t handle, std::uint8_t sessionFormat,
                                            std::uint8_t firstTrackMode, std::int32_t startAddress,
                                            const void* cueSheet, std::uint32_t cueSheetLength) {
    auto w = findWriter(handle);
    if (!w) return tvx::kErrBadArgument;
    const DC_DeviceRef d = w->deviceRef;
    ++w->curSessionCount;
    if (const tvx::Status s = waitDiscInfoReady(d, kSessionWaitSeconds, &w->curSense); waitErred(s)) return s;
    ModePage page;
    if (const tvx::Status s = readModePage(d, kPageWriteParameters, kPageControlDefault, &page, &w->curSense);
        s != tvx::kNoErr)
        return s;
    const bool last = w->curSessionCount == w->totalSessionCount;
    const bool noNext = last && w->bCloseDisc;
    if (!w->bSAO) {
        page[2] = writeTypeByte(*w, page[2], tvx::mmc::write::kTrackAtOnce);
        page[3] = std::uint8_t((firstTrackMode != 0 ? kTrackModeData : 0) | (noNext ? 0 : kMultiSessionNext));
        if (sessionFormat == tvx::mmc::session::kCDDAOrCDROM || sessionFormat == tvx::mmc::session::kCDI ||
            sessionFormat == tvx::mmc::session::kCDROMXA)
            page[8] = sessionFormat;
        if (knownMode(firstTrackMode)) page[4] = firstTrackMode;
        if (firstTrackMode == 0) {
            page[15] = 150;
        } else {
            page[14] = 0;
            page[15] = 0;
        }
    } else {
        page[2] = writeTypeByte(*w, page[2], tvx::mmc::write::kSessionAtOnce);
        const bool single = noNext || (w->bWriteContinue && firstTrackMode != 0);
        page[3] = std::uint8_t((page[3] & 0x3F) | (single ? 0 : kMultiSessionNext));
    }
    if (const tvx::Status s = writeModePage(d, &page, &w->curSense); s != tvx::kNoErr) return s;
    w->nextWritableAddress = startAddress;
    if (w->bSAO && !w->bDVD) {
        if (cueSheet == nullptr || cueSheetLength == 0) return tvx::kErrBadArgument;
        MMC_SenseData sense{};
        if (MMC_SendCueSheet(d, const_cast<void*>(cueSheet), cueSheetLength, &sense) != tvx::kNoErr) {
            w->curSense = sense;
            return kBW_ErrWrite;
        }
        w->nextWritableAddress -= 150;
    } else if (w->bSAO) {
        // A DVD's session goes into its incomplete track, where the plan found its next writable
        // address (0 on a blank disc).
        w->nextWritableAddress = startAddress;
    }
    return tvx::kNoErr;
}

tvx::Status device_CDWriterEx_CreateTrack(std::uint32_t handle, std::uint8_t trackNumber,
                                          std::uint8_t trackMode, std::uint16_t pregap,
                                          std::uint8_t control) {
    auto w = findWriter(handle);
    if (!w) return tvx::kErrBadArgument;
    const DC_DeviceRef d = w->deviceRef;
    ModePage page;
    if (const tvx::Status s = readModePage(d, kPageWriteParameters, kPageControlCurrent, &page, &w->curSense);
        s != tvx::kNoErr)
        return s;
    // The track mode is the Q sub-channel's control nibble (MMC-5, 7.5.4.6): the data bit, or an
    // audio track's own bits.
    page[3] =
        std::uint8_t((page[3] & 0xF0) | (trackMode != 0 ? kTrackModeData : (control & kAudioControlBits)));
    if (knownMode(trackMode)) page[4] = trackMode;
    const std::uint16_t pause = trackMode == 0 ? pregap : 0;
    page[14] = std::uint8_t(pause >> 8);
    page[15] = std::uint8_t(pause);
    if (const tvx::Status s = writeModePage(d, &page, &w->curSense); s != tvx::kNoErr) return s;
    // Without the next writable address the track has no place: writing at any other would spoil
    // what the disc holds.
    std::int32_t nwa = 0;
    if (const tvx::Status s = getNextWriteAddr(d, &nwa, &w->curSense); s != tvx::kNoErr) return s;
    w->nextWritableAddress = nwa;
    w->curTrackNumber = trackNumber;
    return tvx::kNoErr;
}

namespace {

// The drive's buffer goes to the disc.
tvx::Status flush(myBurnEng_Pack& w) {
    MMC_SenseData sense{};
    if (MMC_SynchronizeCache(w.deviceRef, &sense) != tvx::kNoErr) {
        w.curSense = sense;
        return kBW_ErrFlush;
    }
    return tvx::kNoErr;
}

// Whether the disc reports a track closed (neither blank nor still writable: no next writable
// address) after its close; nullopt when the drive does not say. Media written at random keep a
// writable track and are not asked.
std::optional<bool> trackClosed(const myBurnEng_Pack& w, std::uint8_t track) {
    namespace profile = tvx::mmc::profile;
    if (w.profile == profile::kDVDPlusRW || w.profile == profile::kDVDRWRestricted) return std::nullopt;
    std::uint8_t answer[36] = {};
    MMC_SenseData sense{};
    TrackSummary t;
    if (MMC_GetTrackInfo(w.deviceRef, track, answer, sizeof answer, &sense) != tvx::kNoErr ||
        !parseTrackSummary(answer, sizeof answer, &t))
        return std::nullopt;
    return !t.nextWritableValid && !(answer[6] & 0x40);
}

// Whether the disc reports its last session closed (READ DISC INFORMATION: the state of the last
// session is not "incomplete"); nullopt when the drive does not say. A medium written at random
// reads as complete whether or not its close (the end of its format) was carried out.
std::optional<bool> sessionClosed(const myBurnEng_Pack& w) {
    namespace profile = tvx::mmc::profile;
    if (w.profile == profile::kDVDPlusRW || w.profile == profile::kDVDRWRestricted) return std::nullopt;
    std::uint8_t answer[34] = {};
    MMC_SenseData sense{};
    if (MMC_GetDiscInfo(w.deviceRef, answer, sizeof answer, &sense) != tvx::kNoErr) return std::nullopt;
    if (tvx::getBE16(answer) < 2) return std::nullopt;
    return ((answer[2] >> 2) & 0x03) != 1;
}

// A close judged by what the disc reports after it, not by the command's status alone: real drives
// differ on a CLOSE of what the flush already closed (a track-at-once CD track, a disc-at-once
// DVD-R), some refusing it. A refused close of what the disc reports closed is no failure; a close
// the disc reports still open is one, with the drive's sense of its refusal (none if it said GOOD).
// When the drive does not tell, the close's own status decides.
tvx::Status judgeClose(myBurnEng_Pack& w, bool refused, const MMC_SenseData& sense,
                       std::optional<bool> closed) {
    if (closed ? *closed : !refused) return tvx::kNoErr;
    w.curSense = refused ? sense : MMC_SenseData{};
    return kBW_ErrClose;
}

}  // namespace

tvx::Status device_CDWriterEx_CloseTrack(std::uint32_t handle) {
    auto w = findWriter(handle);
    if (!w) return tvx::kErrBadArgument;
    if (w->bSAO) return tvx::kNoErr;
    if (const tvx::Status s = flush(*w); s != tvx::kNoErr) return s;
    MMC_SenseData sense{};
    const bool refused = MMC_CloseSessionTrack(w->deviceRef, 1, w->curTrackNumber, 0, &sense) != tvx::kNoErr;
    return judgeClose(*w, refused, sense, trackClosed(*w, w->curTrackNumber));
}

namespace {
tvx::Status sendPacketTail(const std::shared_ptr<myBurnEng_Pack>& w);
}  // namespace

tvx::Status device_CDWriterEx_CloseSession(std::uint32_t handle) {
    auto w = findWriter(handle);
    if (!w) return tvx::kErrBadArgument;
    // A CD written session at once is closed by the drive itself once its cache has reached the disc
    // (the cue sheet told it the lead-out): a CLOSE SESSION after it meets a finished disc. A step
    // that fails leaves the rest undone: closing what was never recorded would only hide it.
    const bool sendsClose = !(w->bSAO && !w->bDVD);
    tvx::Status s = sendPacketTail(w);
    if (s == tvx::kNoErr && w->bSAO) s = flush(*w);
    MMC_SenseData closeSense{};
    // A DVD+R keeps its session open for more after a plain close (function 2); one that takes
    // no further session is finalized (function 6, MMC CLOSE TRACK/SESSION).
    const bool finalizePlusR = w->profile == tvx::mmc::profile::kDVDPlusR && w->bCloseDisc &&
                               w->curSessionCount == w->totalSessionCount;
    const bool refused =
        s == tvx::kNoErr && sendsClose &&
        MMC_CloseSessionTrack(w->deviceRef, finalizePlusR ? 6 : 2, 0, 1, &closeSense) != tvx::kNoErr;
    MMC_SenseData sense{};
    const tvx::Status waited = waitDiscInfoReady(w->deviceRef, kCloseWaitSeconds, &sense);
    if (s != tvx::kNoErr) return s;
    // A disc whose state cannot be read after the close: that is the failure to tell.
    if (waitErred(waited)) {
        w->curSense = sense;
        return waited;
    }
    return judgeClose(*w, refused, closeSense, sessionClosed(*w));
}

namespace {

// Sends `blockCount` blocks from the writer's next writable address on, in commands of up to 64 kB
// (whole packets of 16 blocks, of 2048 bytes); *written counts those the drive took.
tvx::Status sendBlocks(const std::shared_ptr<myBurnEng_Pack>& w, const void* buffer, std::uint32_t blockCount,
                       std::uint16_t blockSize, const std::atomic<bool>* abortFlag, std::uint32_t* written) {
    tvx::Clock& clock = tvx::processClock();
    const std::uint32_t perCommand = std::max<std::uint32_t>(1, 65536u / blockSize);
    auto* data = static_cast<std::uint8_t*>(const_cast<void*>(buffer));
    std::uint32_t remaining = blockCount;
    const bool writeContinue = w->bSAO && w->bWriteContinue;
    while (remaining > 0) {
        const std::uint16_t n = std::uint16_t(std::min(remaining, perCommand));
        const tvx::Nanos giveUp = clock.monotonicNow() + std::chrono::seconds(kWriteRetrySeconds);
        MMC_SenseData sense{};
        tvx::Status s;
        for (;;) {
            sense = MMC_SenseData{};
            const std::uint32_t lba = std::uint32_t(w->nextWritableAddress);
            s = writeContinue ? MMC_WriteContinue(w->deviceRef, lba, data, blockSize, n, &sense)
                              : MMC_WriteSectors(w->deviceRef, lba, data, blockSize, n, &sense);
            // Recovered errors arrive as successes; only a drive still busy is asked again.
            if (s == tvx::kNoErr || s == kDC_ErrNoDevice || !stillBusy(sense)) break;
            if (abortFlag->load(std::memory_order_acquire) || clock.monotonicNow() >= giveUp) break;
            // A drive still busy (2/04/08 long write in progress) gets a moment before the next try.
            clock.sleepFor(std::chrono::milliseconds(kWriteRetryPauseMs), abortFlag);
            if (abortFlag->load(std::memory_order_acquire)) {
                sense = MMC_SenseData{};  // the last attempt: one more, then no retry
                s = writeContinue ? MMC_WriteContinue(w->deviceRef, lba, data, blockSize, n, &sense)
                                  : MMC_WriteSectors(w->deviceRef, lba, data, blockSize, n, &sense);
                break;
            }
        }
        if (s != tvx::kNoErr) {
            w->curSense = sense;
            // The drive refused the WRITE: -1191 with its sense (all zero when it gave none). A
            // command that never reached the drive, or a drive gone, keeps the device layer's code.
            return s == kDC_ErrCheckCondition ? kBW_ErrWrite : s;
        }
        w->nextWritableAddress += n;
        data += std::size_t(n) * blockSize;
        remaining -= n;
        if (written) *written += n;
    }
    return tvx::kNoErr;
}

constexpr std::uint32_t kPacketBlocks = 16;

bool takesWholePacketsOnly(const myBurnEng_Pack& w) {
    return w.profile == tvx::mmc::profile::kDVDRWRestricted;
}

// The blocks of a packet not yet whole, padded with zeros to the packet's end (as growisofs
// pads its last one): the end of a session.
tvx::Status sendPacketTail(const std::shared_ptr<myBurnEng_Pack>& w) {
    if (w->packetTail.empty()) return tvx::kNoErr;
    constexpr std::size_t kBlock = 2048;
    const std::size_t held = (w->packetTail.size() + kBlock - 1) / kBlock;
    w->packetTail.resize((held + kPacketBlocks - 1) / kPacketBlocks * kPacketBlocks * kBlock, 0);
    const std::atomic<bool> never{false};
    std::uint32_t sent = 0;
    const tvx::Status s = sendBlocks(w, w->packetTail.data(), std::uint32_t(w->packetTail.size() / kBlock),
                                     kBlock, &never, &sent);
    w->packetTail.clear();
    return s;
}

}  // namespace

tvx::Status device_CDWriterEx_WriteCD(std::uint32_t handle, const void* buffer, std::uint16_t blockCount,
                                      std::uint16_t blockSize, const std::atomic<bool>* abortFlag,
                                      std::uint32_t* written) {
    if (written) *written = 0;
    auto w = findWriter(handle);
    if (!w || abortFlag == nullptr || blockSize == 0 || (buffer == nullptr && blockCount > 0))
        return tvx::kErrBadArgument;
    if (!takesWholePacketsOnly(*w) || blockSize != 2048)
        return sendBlocks(w, buffer, blockCount, blockSize, abortFlag, written);
    // Whole packets go at once; what is left of the last waits for the next blocks, or the close.
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    const std::size_t before = w->packetTail.size() / blockSize;
    w->packetTail.insert(w->packetTail.end(), bytes, bytes + std::size_t(blockCount) * blockSize);
    const std::uint32_t held = std::uint32_t(w->packetTail.size() / blockSize);
    const std::uint32_t whole = held / kPacketBlocks * kPacketBlocks;
    std::uint32_t sent = 0;
    const tvx::Status s = sendBlocks(w, w->packetTail.data(), whole, blockSize, abortFlag, &sent);
    w->packetTail.erase(w->packetTail.begin(), w->packetTail.begin() + std::ptrdiff_t(sent) * blockSize);
    if (written) *written = s == tvx::kNoErr ? blockCount : std::uint32_t(sent > before ? sent - before : 0);
    return s;
}
