// Names of the SCSI MMC commands, features, mode pages and sense codes the project sends, answers
// or reads, and the few CDBs that more than one place builds. The engine's command builders, its
// queries, the Linux back-end, the scripted target and the simulated drive all use these names; a
// raw opcode or sense triple elsewhere is the exception and says why.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/core/ByteOrder.h"
#include "platform/device/Scsi.h"

namespace tvx::mmc {

// Operation codes (SPC and MMC command sets).
namespace op {
inline constexpr std::uint8_t kTestUnitReady = 0x00;
inline constexpr std::uint8_t kRequestSense = 0x03;
inline constexpr std::uint8_t kFormatUnit = 0x04;
inline constexpr std::uint8_t kInquiry = 0x12;
inline constexpr std::uint8_t kStartStopUnit = 0x1B;
inline constexpr std::uint8_t kPreventAllowMediumRemoval = 0x1E;
inline constexpr std::uint8_t kReadFormatCapacities = 0x23;
inline constexpr std::uint8_t kReadCapacity = 0x25;
inline constexpr std::uint8_t kRead10 = 0x28;
inline constexpr std::uint8_t kWrite10 = 0x2A;
inline constexpr std::uint8_t kSynchronizeCache = 0x35;
inline constexpr std::uint8_t kReadSubChannel = 0x42;
inline constexpr std::uint8_t kReadTocPmaAtip = 0x43;
inline constexpr std::uint8_t kReadHeader = 0x44;
inline constexpr std::uint8_t kGetConfiguration = 0x46;
inline constexpr std::uint8_t kGetEventStatusNotification = 0x4A;
inline constexpr std::uint8_t kReadDiscInformation = 0x51;
inline constexpr std::uint8_t kReadTrackInformation = 0x52;
inline constexpr std::uint8_t kReserveTrack = 0x53;
inline constexpr std::uint8_t kSendOpcInformation = 0x54;
inline constexpr std::uint8_t kModeSelect10 = 0x55;
inline constexpr std::uint8_t kModeSense10 = 0x5A;
inline constexpr std::uint8_t kCloseTrackSession = 0x5B;
inline constexpr std::uint8_t kReadBufferCapacity = 0x5C;
inline constexpr std::uint8_t kSendCueSheet = 0x5D;
inline constexpr std::uint8_t kBlank = 0xA1;
inline constexpr std::uint8_t kRead12 = 0xA8;
inline constexpr std::uint8_t kGetPerformance = 0xAC;
inline constexpr std::uint8_t kReadDvdStructure = 0xAD;
inline constexpr std::uint8_t kSetStreaming = 0xB6;
inline constexpr std::uint8_t kSetCdSpeed = 0xBB;
inline constexpr std::uint8_t kReadCd = 0xBE;
// Vendor-specific: writes continuing where the drive stands, taken by one vendor's drives.
inline constexpr std::uint8_t kWriteContinue = 0xE1;
}  // namespace op

// READ TOC/PMA/ATIP response formats (MMC, READ TOC/PMA/ATIP command).
namespace toc {
inline constexpr std::uint8_t kFormattedToc = 0x00;
inline constexpr std::uint8_t kMultiSessionInfo = 0x01;
inline constexpr std::uint8_t kRawToc = 0x02;
inline constexpr std::uint8_t kAtip = 0x04;
inline constexpr std::uint8_t kCdText = 0x05;
inline constexpr std::uint8_t kLeadOutTrack = 0xAA;  // track number of the lead-out
}  // namespace toc

// Feature numbers (MMC, GET CONFIGURATION feature list).
namespace feature {
inline constexpr std::uint16_t kProfileList = 0x0000;
inline constexpr std::uint16_t kCore = 0x0001;
inline constexpr std::uint16_t kRemovableMedium = 0x0003;
inline constexpr std::uint16_t kRandomReadable = 0x0010;
inline constexpr std::uint16_t kMultiRead = 0x001D;
inline constexpr std::uint16_t kCdRead = 0x001E;
inline constexpr std::uint16_t kDvdRead = 0x001F;
inline constexpr std::uint16_t kRandomWritable = 0x0020;
inline constexpr std::uint16_t kIncrementalStreamingWritable = 0x0021;
inline constexpr std::uint16_t kFormattable = 0x0023;
inline constexpr std::uint16_t kDvdPlusRw = 0x002A;
inline constexpr std::uint16_t kDvdPlusR = 0x002B;
inline constexpr std::uint16_t kRigidRestrictedOverwrite = 0x002C;
inline constexpr std::uint16_t kCdTrackAtOnce = 0x002D;
inline constexpr std::uint16_t kCdMastering = 0x002E;
inline constexpr std::uint16_t kDvdMinusRWrite = 0x002F;
inline constexpr std::uint16_t kPowerManagement = 0x0100;
inline constexpr std::uint16_t kTimeout = 0x0105;
inline constexpr std::uint16_t kRealTimeStreaming = 0x0107;
}  // namespace feature

// Profiles (MMC, GET CONFIGURATION: the current profile says what medium a drive holds).
namespace profile {
inline constexpr std::uint16_t kCDROM = 0x08;
inline constexpr std::uint16_t kCDR = 0x09;
inline constexpr std::uint16_t kCDRW = 0x0A;
inline constexpr std::uint16_t kDVDROM = 0x10;
inline constexpr std::uint16_t kDVDRSequential = 0x11;
inline constexpr std::uint16_t kDVDRAM = 0x12;
inline constexpr std::uint16_t kDVDRWRestricted = 0x13;
inline constexpr std::uint16_t kDVDRWSequential = 0x14;
inline constexpr std::uint16_t kDVDRDLSequential = 0x15;
inline constexpr std::uint16_t kDVDRDLJump = 0x16;
inline constexpr std::uint16_t kDVDPlusRW = 0x1A;
inline constexpr std::uint16_t kDVDPlusR = 0x1B;
inline constexpr std::uint16_t kDVDPlusRWDL = 0x2A;
inline constexpr std::uint16_t kDVDPlusRDL = 0x2B;
inline constexpr std::uint16_t kBDRE = 0x43;
}  // namespace profile

// The write parameters page (0x05): the write type (byte 2, bits 3-0) and the data block type of
// a track (byte 4), which also says how many bytes a block carries.
namespace write {
inline constexpr std::uint8_t kTrackAtOnce = 1;
inline constexpr std::uint8_t kSessionAtOnce = 2;
}  // namespace write
namespace block {
inline constexpr std::uint8_t kRaw = 0;          // 2352 bytes: audio
inline constexpr std::uint8_t kMode1 = 8;        // 2048 bytes
inline constexpr std::uint8_t kMode2 = 9;        // 2336 bytes
inline constexpr std::uint8_t kMode2Form1 = 10;  // 2048 bytes (2336 with sub-headers, session at once)
inline constexpr std::uint8_t kMode2Form2 = 12;  // 2324 bytes
inline constexpr std::uint8_t kMode2Mixed = 13;  // 2332 bytes
}  // namespace block

// Session formats (the disc type of a session: READ TOC/PMA/ATIP point A0, the write parameters
// page byte 8, READ DISC INFORMATION byte 8).
namespace session {
inline constexpr std::uint8_t kCDDAOrCDROM = 0x00;
inline constexpr std::uint8_t kCDI = 0x10;
inline constexpr std::uint8_t kCDROMXA = 0x20;
}  // namespace session

// Mode pages (MMC, mode parameters).
namespace page {
inline constexpr std::uint8_t kReadWriteErrorRecovery = 0x01;
inline constexpr std::uint8_t kWriteParameters = 0x05;
inline constexpr std::uint8_t kCapabilities = 0x2A;  // CD/DVD capabilities and mechanical status
inline constexpr std::uint8_t kVendorJustLink = 0x30;
inline constexpr std::uint8_t kAllPages = 0x3F;
inline constexpr std::uint8_t kCodeMask = 0x3F;
inline constexpr std::uint8_t kParametersSavable = 0x80;  // PS bit of a page's first byte
// Page control field of MODE SENSE.
inline constexpr std::uint8_t kCurrentValues = 0;
inline constexpr std::uint8_t kChangeableValues = 1;
inline constexpr std::uint8_t kDefaultValues = 2;
inline constexpr std::uint8_t kSavedValues = 3;
}  // namespace page

// Speeds as drives take and report them: kilobytes (1000 bytes) a second. 1x of a CD moves 75
// blocks of 2352 bytes a second (176.4 kB/s); 1x of a DVD is 1385 kB/s.
namespace speed {
inline constexpr std::uint32_t kCDOneXBytesPerSecond = 176400;
inline constexpr std::uint32_t kDVDOneXBytesPerSecond = 1385000;
inline constexpr std::uint16_t kDriveMaximum = 0xFFFF;  // SET CD SPEED: the drive's fastest
}  // namespace speed

// SET STREAMING (MMC): CDB byte 8 the type, bytes 9-10 the parameter list length; type 0 sends one
// performance descriptor, whose read and write speeds are size (kB) per time (ms) over the extent
// from the start to the end LBA.
namespace streaming {
inline constexpr std::size_t kCdbType = 8;
inline constexpr std::size_t kCdbParameterLength = 9;
inline constexpr std::uint8_t kTypePerformance = 0x00;
inline constexpr std::size_t kDescriptorSize = 28;
inline constexpr std::size_t kFlags = 0;  // WRC bits 4-3, RDD bit 2, Exact bit 1, RA bit 0
inline constexpr std::uint8_t kRestoreDefaults = 0x04;
inline constexpr std::size_t kStartLba = 4;
inline constexpr std::size_t kEndLba = 8;
inline constexpr std::size_t kReadSize = 12;
inline constexpr std::size_t kReadTime = 16;
inline constexpr std::size_t kWriteSize = 20;
inline constexpr std::size_t kWriteTime = 24;
}  // namespace streaming

// Sense keys (SPC, sense key descriptions).
namespace key {
inline constexpr std::uint8_t kNoSense = 0x0;
inline constexpr std::uint8_t kRecoveredError = 0x1;
inline constexpr std::uint8_t kNotReady = 0x2;
inline constexpr std::uint8_t kMediumError = 0x3;
inline constexpr std::uint8_t kHardwareError = 0x4;
inline constexpr std::uint8_t kIllegalRequest = 0x5;
inline constexpr std::uint8_t kUnitAttention = 0x6;
}  // namespace key

// Additional sense codes and qualifiers that are combined with a changing part.
namespace asc {
inline constexpr std::uint8_t kLogicalUnitNotReady = 0x04;
inline constexpr std::uint8_t kMediumNotPresent = 0x3A;
inline constexpr std::uint8_t kQualBecomingReady = 0x01;        // with kLogicalUnitNotReady
inline constexpr std::uint8_t kQualFormatInProgress = 0x04;     // with kLogicalUnitNotReady
inline constexpr std::uint8_t kQualOperationInProgress = 0x07;  // with kLogicalUnitNotReady
inline constexpr std::uint8_t kQualLongWriteInProgress = 0x08;  // with kLogicalUnitNotReady
inline constexpr std::uint8_t kQualTrayClosed = 0x01;           // with kMediumNotPresent
inline constexpr std::uint8_t kQualTrayOpen = 0x02;             // with kMediumNotPresent
inline constexpr std::uint8_t kSenseKeySpecificValid = 0x80;    // SKSV bit of sense byte 15
}  // namespace asc

// A sense triple: key, additional sense code, qualifier.
struct SenseCode {
    std::uint8_t key = 0, asc = 0, ascq = 0;
    friend constexpr bool operator==(SenseCode, SenseCode) = default;
};

// The sense triples the project reports or looks for (SPC, additional sense codes).
namespace sense {
inline constexpr SenseCode kNone{key::kNoSense, 0x00, 0x00};
inline constexpr SenseCode kBecomingReady{key::kNotReady, asc::kLogicalUnitNotReady, asc::kQualBecomingReady};
inline constexpr SenseCode kNoMediumTrayClosed{key::kNotReady, asc::kMediumNotPresent, asc::kQualTrayClosed};
inline constexpr SenseCode kNoMediumTrayOpen{key::kNotReady, asc::kMediumNotPresent, asc::kQualTrayOpen};
inline constexpr SenseCode kIncompatibleMediumInstalled{key::kNotReady, 0x30, 0x00};
inline constexpr SenseCode kWriteError{key::kMediumError, 0x0C, 0x00};
inline constexpr SenseCode kLossOfStreaming{key::kMediumError, 0x0C, 0x09};  // write error
inline constexpr SenseCode kUnrecoveredReadError{key::kMediumError, 0x11, 0x00};
inline constexpr SenseCode kLecUncorrectable{key::kMediumError, 0x11, 0x05};
inline constexpr SenseCode kParameterListLengthError{key::kIllegalRequest, 0x1A, 0x00};
inline constexpr SenseCode kInvalidCommandOperationCode{key::kIllegalRequest, 0x20, 0x00};
inline constexpr SenseCode kLbaOutOfRange{key::kIllegalRequest, 0x21, 0x00};
inline constexpr SenseCode kInvalidAddressForWrite{key::kIllegalRequest, 0x21, 0x02};
inline constexpr SenseCode kInvalidFieldInCdb{key::kIllegalRequest, 0x24, 0x00};
inline constexpr SenseCode kInvalidFieldInParameterList{key::kIllegalRequest, 0x26, 0x00};
inline constexpr SenseCode kCommandSequenceError{key::kIllegalRequest, 0x2C, 0x00};
inline constexpr SenseCode kCurrentProgramAreaEmpty{key::kIllegalRequest, 0x2C, 0x04};
inline constexpr SenseCode kCannotWriteIncompatibleFormat{key::kIllegalRequest, 0x30, 0x05};
inline constexpr SenseCode kCannotFormatIncompatibleMedium{key::kIllegalRequest, 0x30, 0x06};
inline constexpr SenseCode kCannotReadIncompatibleFormat{key::kIllegalRequest, 0x30, 0x02};
inline constexpr SenseCode kSavingParametersNotSupported{key::kIllegalRequest, 0x39, 0x00};
inline constexpr SenseCode kMediumRemovalPrevented{key::kIllegalRequest, 0x53, 0x02};
inline constexpr SenseCode kEndOfUserAreaOnTrack{key::kIllegalRequest, 0x63, 0x00};
inline constexpr SenseCode kIllegalModeForTrack{key::kIllegalRequest, 0x64, 0x00};
inline constexpr SenseCode kSessionFixationIncompleteTrack{key::kIllegalRequest, 0x72, 0x03};
inline constexpr SenseCode kEmptyOrPartialReservedTrack{key::kIllegalRequest, 0x72, 0x04};
inline constexpr SenseCode kNoMoreTrackReservations{key::kIllegalRequest, 0x72, 0x05};
inline constexpr SenseCode kMediumMayHaveChanged{key::kUnitAttention, 0x28, 0x00};
}  // namespace sense

// Fills `r` as CHECK CONDITION with the fixed-format sense of `code`.
inline void setCheckCondition(device::ScsiResult& r, SenseCode code) {
    device::setCheckCondition(r, code.key, code.asc, code.ascq);
}

// The 10-byte CDBs built in more than one place; unused bytes are zero.
using Cdb10 = std::array<std::uint8_t, 10>;

// READ TOC/PMA/ATIP: MSF addresses or LBAs, response format, first track or session, allocation.
inline Cdb10 readTocCdb(bool msf, std::uint8_t format, std::uint8_t trackOrSession,
                        std::uint16_t allocation) {
    Cdb10 c{op::kReadTocPmaAtip};
    c[1] = msf ? 0x02 : 0x00;
    c[2] = format & 0x0F;
    c[6] = trackOrSession;
    putBE16(&c[7], allocation);
    return c;
}

// MODE SENSE(10) of one page with the given page control.
inline Cdb10 modeSense10Cdb(std::uint8_t pageControl, std::uint8_t pageCode, std::uint16_t allocation) {
    Cdb10 c{op::kModeSense10};
    c[2] = std::uint8_t(((pageControl & 3) << 6) | (pageCode & page::kCodeMask));
    putBE16(&c[7], allocation);
    return c;
}

inline Cdb10 readDiscInformationCdb(std::uint16_t allocation) {
    Cdb10 c{op::kReadDiscInformation};
    putBE16(&c[7], allocation);
    return c;
}

// READ TRACK INFORMATION: address type 0 (LBA), 1 (track) or 2 (session) in byte 1.
inline Cdb10 readTrackInformationCdb(std::uint8_t addressType, std::uint32_t lbaOrNumber,
                                     std::uint16_t allocation) {
    Cdb10 c{op::kReadTrackInformation, addressType};
    putBE32(&c[2], lbaOrNumber);
    putBE16(&c[7], allocation);
    return c;
}

// GET CONFIGURATION: the RT field as given, the starting feature, allocation.
inline Cdb10 getConfigurationCdb(std::uint8_t rt, std::uint16_t startingFeature, std::uint16_t allocation) {
    Cdb10 c{op::kGetConfiguration, rt};
    putBE16(&c[2], startingFeature);
    putBE16(&c[7], allocation);
    return c;
}

// Copies a built CDB to the front of a longer CDB array (the rest stays as it is).
template <std::size_t N>
void placeCdb(std::array<std::uint8_t, N>& dst, const Cdb10& cdb) {
    static_assert(N >= 10);
    std::memcpy(dst.data(), cdb.data(), cdb.size());
}

}  // namespace tvx::mmc
