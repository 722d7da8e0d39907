// The capability record of a drive: defaults for every drive, replaced by the drive's record in the
// supported-drive database. The program reads only bSAO, bBurnProof and the four speed sets; the
// other fields are carried from the database unread.
#pragma once

#include <cstdint>

// A speed set: bit 0 offers 1x, bit n (1 to 31) offers 2n x.
struct DC_DeviceCap {
    std::uint8_t bAdapterNum;
    std::uint8_t bSCSI_ID;
    std::uint8_t bLUN;
    std::uint16_t wDriveType;
    std::uint16_t wBaseModel;
    std::uint8_t bReadCDDA;
    std::uint8_t bSwapCDDA;
    std::uint8_t bReadSubChannel;
    std::uint8_t bValueInBCD;
    std::uint8_t bReWritable;
    std::uint8_t bTAO;
    std::uint8_t bDAO;
    std::uint8_t bVPW;
    std::uint8_t bFPW;
    std::uint8_t bRawDAO;
    std::uint8_t bSAO;  // 1: session-at-once writing
    std::uint32_t dwCDRSpeedFlag;
    std::uint32_t dwRWSpeedFlag;
    std::uint8_t bOnlyWrite10;
    std::uint8_t bBurnProof;  // bit 0 BURN-Proof, bit 1 JustLink
    std::uint32_t dwReserved1;
    std::uint32_t dwReserved2;
    std::uint32_t dwDVDRSpeedFlag;
    std::uint32_t dwDVDRWSpeedFlag;
    std::uint16_t wNotInSupportedList;  // also known as wReserved1
    std::uint16_t wDisableJustSpeed;
    std::uint16_t wOverburn;
    std::uint16_t wHAIType;
    std::uint8_t bCDText;
    std::uint8_t bWriteSubChannel;
    std::uint8_t bAESpeed;
    std::uint8_t bBUNFormat;
    std::int32_t signature;  // never set

    bool operator==(const DC_DeviceCap&) const = default;
};

inline constexpr std::uint8_t kBurnProofBit = 0x01;
inline constexpr std::uint8_t kJustLinkBit = 0x02;

// The capabilities every drive starts from: 1x to 12x on CD (0x77), 1x on DVD, BURN-Proof,
// session-at-once.
inline constexpr DC_DeviceCap kDefaultDeviceCap = {
    .bAdapterNum = 0,
    .bSCSI_ID = 0,
    .bLUN = 0,
    .wDriveType = 0,
    .wBaseModel = 0,
    .bReadCDDA = 1,
    .bSwapCDDA = 1,
    .bReadSubChannel = 1,
    .bValueInBCD = 1,
    .bReWritable = 1,
    .bTAO = 1,
    .bDAO = 1,
    .bVPW = 0,
    .bFPW = 0,
    .bRawDAO = 1,
    .bSAO = 1,
    .dwCDRSpeedFlag = 119,
    .dwRWSpeedFlag = 119,
    .bOnlyWrite10 = 0,
    .bBurnProof = 1,
    .dwReserved1 = 0,
    .dwReserved2 = 0,
    .dwDVDRSpeedFlag = 1,
    .dwDVDRWSpeedFlag = 1,
    .wNotInSupportedList = 0,
    .wDisableJustSpeed = 0,
    .wOverburn = 1,
    .wHAIType = 0,
    .bCDText = 1,
    .bWriteSubChannel = 0,
    .bAESpeed = 0,
    .bBUNFormat = 0,
    .signature = 0,
};
