/*
 * Builds MMC commands as zero-filled 12-byte blocks and runs them synchronously on one drive. The
 * builders place their fields, with multi-byte numbers big-endian, and pass the block to send(),
 * which may first put a readiness request ahead of it and then calls DC_ExecuteMMCCmd_Sync. The
 * second half reads status and sense together: small predicates tell a drive that is still coming
 * or working from a real failure, and the poll-end functions turn that into "go on" or a final
 * status. The two wait loops use these, one bounded by tries and the other by a deadline in
 * seconds.
 */
#include "engine/device/MMCCommands.h"

#include <array>
#include <chrono>

#include "engine/device/DeviceConnectionInternal.h"
#include "engine/device/MacXQueries.h"
#include "platform/core/ByteOrder.h"
#include "platform/core/Clock.h"
#include "platform/device/Mmc.h"

namespace {

namespace op = tvx::mmc::op;
using Cdb = std::array<std::uint8_t, 12>;

// Sends a builder's command, after what kMMC_ReadyRules sends ahead of it.
tvx::Status send(DC_DeviceRef device, const Cdb& cdb, void* buffer, std::uint32_t length,
                 DC_DataInOut direction, MMC_SenseData* sense,
                 std::uint32_t timeoutMs = kMMC_DefaultTimeoutMs) {
    // The requests sent ahead come back through this function, so a table rule that matched TEST
    // UNIT READY itself would recurse without end.
    const MMC_ReadyFirst first = MMC_ReadyFirstFor(cdb.data());
    if (first != MMC_ReadyFirst::Nothing) {
        // Thread-local, so commands running on other threads are not marked.
        dcSendingAheadOfCommand = true;
        tvx::Status ahead;
        if (first == MMC_ReadyFirst::OneTestUnitReady)
            ahead = MMC_TestUnitReady(device, sense);
        else  // A drive that answers the wait with an error still names itself and still ejects:
              // the command goes all the same, without waiting on for a drive that will not come.
            ahead = MMC_WaitUnitReady(device, kMMC_ReadyWaitTries, nullptr);
        // Cleared before the command itself goes out, so that only the requests ahead of it carry
        // the mark.
        dcSendingAheadOfCommand = false;
        // A drive another program holds was waited for once already: the command would only wait
        // for it again, and answer the same.
        if (ahead == kDC_ErrNoExclusive) {
            // The single test may have filled the caller's sense, while the wait was given none;
            // zeroing it makes both paths answer alike.
            if (sense) *sense = MMC_SenseData{};
            return ahead;
        }
    }
    // The block goes out as 12 bytes even for shorter commands; the unused tail stays zero.
    return DC_ExecuteMMCCmd_Sync(device, cdb.data(), std::uint8_t(cdb.size()), buffer, length, direction,
                                 timeoutMs, sense);
}

}  // namespace

// Reads bytes 0 and 4, so the block needs at least five bytes. The first matching rule wins, which
// makes the table's order count. Byte 4 tells commands of one opcode apart: a mask of 0x03 with
// value 0x02 would match the eject below (0x02) but not the load (0x03). A mask and value of 0
// match on the opcode alone.
MMC_ReadyFirst MMC_ReadyFirstFor(const std::uint8_t* cdb) {
    for (const MMC_ReadyRule& r : kMMC_ReadyRules)
        if (cdb[0] == r.opcode && (cdb[4] & r.byte4Mask) == r.byte4Value) return r.first;
    return MMC_ReadyFirst::Nothing;
}

tvx::Status MMC_TestUnitReady(DC_DeviceRef device, MMC_SenseData* sense) {
    return send(device, Cdb{op::kTestUnitReady}, nullptr, 0, kDC_NoData, sense);
}

// The command block has no length field here: `length` only sets how many bytes of the parameter
// list are transferred.
tvx::Status MMC_FormatUnit(DC_DeviceRef device, void* buffer, std::uint16_t length, MMC_SenseData* sense) {
    Cdb c{op::kFormatUnit, 0x11};  // FmtData, format code 1
    return send(device, c, buffer, length, kDC_DataOut, sense);
}

// The allocation length is a single byte, so one inquiry asks for at most 255 bytes.
tvx::Status MMC_Inquiry(DC_DeviceRef device, void* buffer, std::uint8_t length, MMC_SenseData* sense) {
    Cdb c{op::kInquiry};
    c[4] = length;
    return send(device, c, buffer, length, kDC_DataIn, sense);
}

// With `immediate` set the drive answers before the action has finished, so a 0 status then means
// accepted, not done. The same holds for eject and load.
tvx::Status MMC_StartUnit(DC_DeviceRef device, std::uint32_t immediate, MMC_SenseData* sense) {
    Cdb c{op::kStartStopUnit};
    c[1] = immediate ? 1 : 0;
    c[4] = 0x01;  // Start
    return send(device, c, nullptr, 0, kDC_NoData, sense);
}

tvx::Status MMC_Eject(DC_DeviceRef device, std::uint32_t immediate, MMC_SenseData* sense) {
    Cdb c{op::kStartStopUnit};
    c[1] = immediate ? 1 : 0;
    c[4] = 0x02;  // LoEj without Start: eject
    return send(device, c, nullptr, 0, kDC_NoData, sense);
}

tvx::Status MMC_Load(DC_DeviceRef device, std::uint32_t immediate, MMC_SenseData* sense) {
    Cdb c{op::kStartStopUnit};
    c[1] = immediate ? 1 : 0;
    c[4] = 0x03;  // LoEj with Start: load
    return send(device, c, nullptr, 0, kDC_NoData, sense);
}

tvx::Status MMC_LockDrive(DC_DeviceRef device, std::uint32_t prevent, MMC_SenseData* sense) {
    Cdb c{op::kPreventAllowMediumRemoval};
    c[4] = prevent ? 1 : 0;
    return send(device, c, nullptr, 0, kDC_NoData, sense);
}

tvx::Status MMC_ReadFormatCapacities(DC_DeviceRef device, void* buffer, std::uint16_t length,
                                     MMC_SenseData* sense) {
    Cdb c{op::kReadFormatCapacities};
    tvx::putBE16(&c[7], length);
    return send(device, c, buffer, length, kDC_DataIn, sense);
}

// The command counts blocks while the transfer counts bytes: 32 blocks of 2048 put 32 in the
// command and 65536 in the transfer length. The product must fit 32 bits. Writes get a timeout of
// their own instead of the default.
tvx::Status MMC_WriteSectors(DC_DeviceRef device, std::uint32_t lba, void* buffer, std::uint32_t blockSize,
                             std::uint16_t blockCount, MMC_SenseData* sense) {
    Cdb c{op::kWrite10};
    tvx::putBE32(&c[2], lba);
    tvx::putBE16(&c[7], blockCount);
    return send(device, c, buffer, blockSize * blockCount, kDC_DataOut, sense, kMMC_WriteTimeoutMs);
}

// Address and block count stay 0, which means the whole cache. The immediate bit is clear too, so
// the drive answers once the cache is on the disc.
tvx::Status MMC_SynchronizeCache(DC_DeviceRef device, MMC_SenseData* sense) {
    return send(device, Cdb{op::kSynchronizeCache}, nullptr, 0, kDC_NoData, sense);
}

tvx::Status MMC_GetTOC(DC_DeviceRef device, void* buffer, std::uint16_t length, std::uint8_t format,
                       std::uint8_t trackOrSession, std::uint32_t msf, MMC_SenseData* sense) {
    Cdb c{};
    tvx::mmc::placeCdb(c, tvx::mmc::readTocCdb(msf != 0, format, trackOrSession, length));
    return send(device, c, buffer, length, kDC_DataIn, sense);
}

tvx::Status MMC_GetConfiguration(DC_DeviceRef device, std::uint8_t rt, std::uint16_t startingFeature,
                                 void* buffer, std::uint16_t length, MMC_SenseData* sense) {
    Cdb c{};
    tvx::mmc::placeCdb(c, tvx::mmc::getConfigurationCdb(rt, startingFeature, length));
    return send(device, c, buffer, length, kDC_DataIn, sense);
}

tvx::Status MMC_GetDiscInfo(DC_DeviceRef device, void* buffer, std::uint16_t length, MMC_SenseData* sense) {
    Cdb c{};
    tvx::mmc::placeCdb(c, tvx::mmc::readDiscInformationCdb(length));
    return send(device, c, buffer, length, kDC_DataIn, sense);
}

tvx::Status MMC_GetTrackInfo(DC_DeviceRef device, std::uint8_t trackNumber, void* buffer,
                             std::uint16_t length, MMC_SenseData* sense) {
    Cdb c{};
    tvx::mmc::placeCdb(c, tvx::mmc::readTrackInformationCdb(1, trackNumber, length));
    return send(device, c, buffer, length, kDC_DataIn, sense);
}

// The size fills bytes 5 to 8, high byte first: 0x00012345 blocks become 00 01 23 45.
tvx::Status MMC_ReserveTrack(DC_DeviceRef device, std::uint32_t sizeInBlocks, MMC_SenseData* sense) {
    Cdb c{op::kReserveTrack};
    tvx::putBE32(&c[5], sizeInBlocks);
    return send(device, c, nullptr, 0, kDC_NoData, sense);
}

tvx::Status MMC_ModeSelect10(DC_DeviceRef device, std::uint16_t length, void* buffer, MMC_SenseData* sense) {
    Cdb c{op::kModeSelect10, 0x10};  // PF: page format
    tvx::putBE16(&c[7], length);
    return send(device, c, buffer, length, kDC_DataOut, sense);
}

// Both selectors are masked to their field widths, so stray high bits cannot spill into
// neighbouring fields: page code 0x6A asks for page 0x2A.
tvx::Status MMC_ModeSense10(DC_DeviceRef device, std::uint16_t pageCode, std::uint32_t pageControl,
                            std::uint16_t allocationLength, void* buffer, MMC_SenseData* sense) {
    Cdb c{};
    tvx::mmc::placeCdb(c, tvx::mmc::modeSense10Cdb(std::uint8_t(pageControl & 3),
                                                   std::uint8_t(pageCode & 0x3F), allocationLength));
    return send(device, c, buffer, allocationLength, kDC_DataIn, sense);
}

tvx::Status MMC_CloseSessionTrack(DC_DeviceRef device, std::uint8_t closeFunction, std::uint8_t trackNumber,
                                  std::uint32_t immediate, MMC_SenseData* sense) {
    Cdb c{op::kCloseTrackSession};
    c[1] = immediate ? 1 : 0;
    c[2] = closeFunction;
    c[5] = trackNumber;
    return send(device, c, nullptr, 0, kDC_NoData, sense);
}

// The command has room for 16 bits of length, but the transfer uses the full value; keep `length`
// below 65536 so the two agree.
tvx::Status MMC_GetBufferCaps(DC_DeviceRef device, void* buffer, std::uint32_t length, MMC_SenseData* sense) {
    Cdb c{op::kReadBufferCapacity};
    tvx::putBE16(&c[7], std::uint16_t(length));
    return send(device, c, buffer, length, kDC_DataIn, sense);
}

// The command's size field is 24 bits wide, so the sheet must stay below 16 MiB for it to match
// the transfer length.
tvx::Status MMC_SendCueSheet(DC_DeviceRef device, void* buffer, std::uint32_t length, MMC_SenseData* sense) {
    Cdb c{op::kSendCueSheet};
    tvx::putBE24(&c[6], length & 0xFFFFFF);
    return send(device, c, buffer, length, kDC_DataOut, sense);
}

// `byte1` goes in as given: the caller combines the blanking type and the immediate bit. The start
// address stays 0.
tvx::Status MMC_Blank(DC_DeviceRef device, std::uint8_t byte1, MMC_SenseData* sense) {
    Cdb c{op::kBlank};
    c[1] = byte1;
    return send(device, c, nullptr, 0, kDC_NoData, sense);
}

tvx::Status MMC_SetReadWriteSpeed(DC_DeviceRef device, std::uint16_t readSpeed, std::uint16_t writeSpeed,
                                  MMC_SenseData* sense) {
    Cdb c{op::kSetCdSpeed};
    tvx::putBE16(&c[2], readSpeed);
    tvx::putBE16(&c[4], writeSpeed);
    return send(device, c, nullptr, 0, kDC_NoData, sense);
}

// No length is passed: `descriptor` must point to a full st::kDescriptorSize bytes.
tvx::Status MMC_SetStreaming(DC_DeviceRef device, void* descriptor, MMC_SenseData* sense) {
    namespace st = tvx::mmc::streaming;
    Cdb c{op::kSetStreaming};
    c[st::kCdbType] = st::kTypePerformance;
    tvx::putBE16(&c[st::kCdbParameterLength], std::uint16_t(st::kDescriptorSize));
    return send(device, c, descriptor, std::uint32_t(st::kDescriptorSize), kDC_DataOut, sense);
}

// The answer has a fixed size, so `buffer` must hold at least 8 bytes.
tvx::Status MMC_ReadCapacity(DC_DeviceRef device, void* buffer, MMC_SenseData* sense) {
    return send(device, Cdb{op::kReadCapacity}, buffer, 8, kDC_DataIn, sense);
}

// `byte1` and `byte9` select which parts of each sector are returned, and so the bytes per block.
// The caller must make `length` match: 10 full sectors of 2352 bytes need 23520.
tvx::Status MMC_ReadCD(DC_DeviceRef device, std::uint8_t byte1, std::uint8_t byte9, std::uint32_t lba,
                       std::uint32_t blockCount, void* buffer, std::uint32_t length, MMC_SenseData* sense) {
    Cdb c{op::kReadCd};
    c[1] = byte1;
    tvx::putBE32(&c[2], lba);
    tvx::putBE24(&c[6], blockCount & 0xFFFFFF);
    c[9] = byte9;
    return send(device, c, buffer, length, kDC_DataIn, sense);
}

tvx::Status MMC_WriteContinue(DC_DeviceRef device, std::uint32_t /*lba: the drive continues where it is*/,
                              void* buffer, std::uint32_t blockSize, std::uint16_t blockCount,
                              MMC_SenseData* sense) {
    Cdb c{op::kWriteContinue};
    const std::uint32_t bytes = blockSize * blockCount;
    // Unlike WRITE(10), this command carries the length in bytes, not blocks: 16 blocks of 2048
    // put 32768 both here and in the transfer length.
    tvx::putBE32(&c[6], bytes);
    return send(device, c, buffer, bytes, kDC_DataOut, sense);
}

// The wide test, for a drive that is starting up: a unit attention, or "logical unit not ready"
// with whatever qualifier, counts as still coming. A missing disc does not.
bool driveStillComing(tvx::Status s, const MMC_SenseData& sense) {
    namespace mmc = tvx::mmc;
    if (s != kDC_ErrCheckCondition) return false;
    if (sense.key == mmc::key::kUnitAttention) return true;
    return sense.key == mmc::key::kNotReady && sense.code == mmc::asc::kLogicalUnitNotReady;
}

bool driveHasNoDisc(tvx::Status s, const MMC_SenseData& sense) {
    return s == kDC_ErrCheckCondition && sense.key == tvx::mmc::key::kNotReady &&
           sense.code == tvx::mmc::asc::kMediumNotPresent;
}

// Narrower than driveStillComing: the qualifier must name a format, an operation or a long write
// in progress. A drive that is merely becoming ready is not busy in this sense.
bool driveBusyWithOperation(tvx::Status s, const MMC_SenseData& sense) {
    namespace mmc = tvx::mmc;
    if (s != kDC_ErrCheckCondition || sense.key != mmc::key::kNotReady ||
        sense.code != mmc::asc::kLogicalUnitNotReady)
        return false;
    return sense.qualifier == mmc::asc::kQualFormatInProgress ||
           sense.qualifier == mmc::asc::kQualOperationInProgress ||
           sense.qualifier == mmc::asc::kQualLongWriteInProgress;
}

// False does not mean ready: an absent drive, a missing disc or a failed request also give false.
bool MMC_DriveIsBusy(DC_DeviceRef device) {
    // Asked as a question, which reaches a drive another program holds exclusively; as a command
    // of ours only while we hold it.
    MMC_SenseData sense{};
    tvx::Status s = DC_MacX_TestUnitReady(device, &sense);
    if (s == kDC_ErrAskByCommand) s = MMC_TestUnitReady(device, &sense);
    return driveBusyWithOperation(s, sense);
}

// Sits between the two tests above: it accepts a unit attention, the operations in progress and
// "becoming ready", but no other not-ready qualifier, so a wait on it ends where driveStillComing
// would go on.
bool driveStillAtWork(tvx::Status s, const MMC_SenseData& sense) {
    namespace mmc = tvx::mmc;
    if (s != kDC_ErrCheckCondition) return false;
    if (sense.key == mmc::key::kUnitAttention || driveBusyWithOperation(s, sense)) return true;
    return sense.key == mmc::key::kNotReady && sense.code == mmc::asc::kLogicalUnitNotReady &&
           sense.qualifier == mmc::asc::kQualBecomingReady;
}

namespace {

// kNoErr here means only that the poll has not failed: either `s` succeeded or the drive needs
// more time, and the caller must look at `s` to tell which. Otherwise the wait is over: the sense
// is handed out and a check condition becomes `named`, while other statuses pass through
// unchanged.
tvx::Status pollEnd(bool goesOn, tvx::Status s, const MMC_SenseData& answered, tvx::Status named,
                    MMC_SenseData* sense) {
    if (s == tvx::kNoErr || goesOn) return tvx::kNoErr;
    if (sense) *sense = answered;
    return s == kDC_ErrCheckCondition ? named : s;
}

}  // namespace

tvx::Status MMC_WaitPollEnd(tvx::Status s, const MMC_SenseData& answered, tvx::Status named,
                            MMC_SenseData* sense) {
    return pollEnd(driveStillComing(s, answered), s, answered, named, sense);
}

tvx::Status MMC_WorkPollEnd(tvx::Status s, const MMC_SenseData& answered, tvx::Status named,
                            MMC_SenseData* sense) {
    return pollEnd(driveStillAtWork(s, answered), s, answered, named, sense);
}

// Example with 3 tries: a unit attention, then "becoming ready", then success returns 0 on the
// third. When the tries run out the last status is returned as it came, not kBW_ErrReadyWait,
// which marks a sense that ended the wait early. With 0 tries nothing is asked, `sense` is left
// alone and kDC_ErrCheckCondition comes back.
tvx::Status MMC_WaitUnitReady(DC_DeviceRef device, std::uint32_t tries, MMC_SenseData* sense) {
    tvx::Status last = kDC_ErrCheckCondition;
    for (std::uint32_t i = 0; i < tries; ++i) {
        MMC_SenseData answered{};
        last = MMC_TestUnitReady(device, &answered);
        if (sense) *sense = answered;
        if (last == tvx::kNoErr) return last;
        // The tries follow each other at once, no wait: a drive without a disc is asked them all,
        // as an eject asks before it opens the tray.
        if (driveHasNoDisc(last, answered)) continue;
        // A missing disc would count as a failure here, which is why it is handled before this
        // call.
        if (const tvx::Status end = MMC_WaitPollEnd(last, answered, kBW_ErrReadyWait, sense);
            end != tvx::kNoErr)
            return end;
    }
    return last;
}

// Folds the status into 1 or 0, so the reason for a failure is lost; call MMC_WaitUnitReady where
// it matters.
int MMC_WaitTestUnitReady(DC_DeviceRef device, std::uint32_t tries) {
    return tries > 0 && MMC_WaitUnitReady(device, tries, nullptr) == tvx::kNoErr ? 1 : 0;
}

tvx::Status MMC_Util_WaitDiscInfoReady(DC_DeviceRef device, std::uint16_t seconds, MMC_SenseData* sense) {
    using namespace std::chrono;
    tvx::Clock& clock = tvx::processClock();
    const auto wholeSeconds = [&] {
        return duration_cast<std::chrono::seconds>(clock.monotonicNow()).count();
    };
    // The deadline counts whole clock seconds, so the real wait can be up to a second shorter.
    // Started at 10.7 with `seconds` 2, the deadline is 12: the drive is asked at about 10.7, 11.0
    // and 12.0, and the last answer stands. With 0 it is asked once.
    const std::int64_t deadline = wholeSeconds() + seconds;
    for (;;) {
        // Zeroed on each round, so the check below cannot see bytes left from an earlier answer.
        std::uint8_t info[64] = {};
        MMC_SenseData answered{};
        const tvx::Status s = MMC_GetDiscInfo(device, info, sizeof info, &answered);
        if (sense) *sense = answered;
        // Success alone is not enough; the answer must also look plausible. Bytes 0 and 1 are its
        // big-endian data length: 0x0020 passes, 0x0102 fails on its high byte. Byte 9 is the high
        // byte of the session count.
        if (s == tvx::kNoErr && info[0] == 0 && static_cast<std::int8_t>(info[1]) <= 64 && info[9] == 0)
            return s;
        if (const tvx::Status end = MMC_WorkPollEnd(s, answered, kBW_ErrDiscInfoWait, sense);
            end != tvx::kNoErr)
            return end;
        // Tested after the request, so the drive is asked at least once. The last status goes back
        // as it is, so 0 can also come with an answer that did not pass the check above.
        if (wholeSeconds() >= deadline) return s;
        // Sleep to the next whole second of the clock.
        const tvx::Nanos now = clock.monotonicNow();
        // Read after `now`, so `next` lies ahead of it even if the second turns in between, and
        // the pause is positive.
        const tvx::Nanos next = duration_cast<tvx::Nanos>(std::chrono::seconds(wholeSeconds() + 1));
        if (!DC_WaitStep(next - now)) return kDC_ErrStopped;
    }
}
