// Pure readers of the drive answers the burn engine acts on. Drive answers are outside input:
// every reader checks the length it is given and the ranges a disc can hold, and answers false
// for anything else.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/device/DeviceConnection.h"
#include "engine/device/MMCCommands.h"  // driveStillComing, for the waits of the windows
#include "platform/core/Status.h"

// READ DISC INFORMATION (MMC-5, 6.22.3.1) reduced to what planning needs.
struct DiscSummary {
    std::uint8_t firstTrack = 0;
    std::uint8_t discType = 0;
    std::uint8_t status = 0;    // 0 empty, 1 appendable, 2 complete, 3 other
    bool countsKnown = false;   // sessions and tracks are set
    std::uint8_t sessions = 0;  // closed sessions
    std::uint8_t tracks = 0;    // recorded tracks
    bool blank = false;
};
// Valid when bytes 9 and 10 are 0 (fewer than 256 sessions and tracks), the first track lies in
// 1..99, the last track is not below it and the sessions are at most 99.
bool parseDiscSummary(const std::uint8_t* answer, std::size_t length, DiscSummary* out);

// The lead-in start of the last session (bytes 17-19, MSF) as a frame number: only 90:00:00 to
// 99:59:74, the range a blank CD-R/RW's ATIP can give.
bool parseLeadInStart(const std::uint8_t* answer, std::size_t length, std::int32_t* frame);

// READ TRACK INFORMATION (MMC-5, 6.27.3.1): a 28- or 36-byte answer (byte 1 0x1A or 0x22) whose
// byte 4 is 0.
struct TrackSummary {
    std::uint32_t start = 0;
    std::uint32_t nextWritable = 0;
    std::uint32_t size = 0;
    std::uint8_t mode = 0;
    std::uint8_t dataMode = 0;
    bool nextWritableValid = false;  // the NWA_V bit
};
bool parseTrackSummary(const std::uint8_t* answer, std::size_t length, TrackSummary* out);

// Where a mode page begins in a MODE SENSE(10) answer held in `bufferSize` bytes (MMC-5, 7.2):
// behind the 8-byte header and the block descriptors. The page's first 16 bytes must lie within
// the buffer and the bytes the drive gave (all of a shorter page), the parameter list sent back
// (mode data length + 2) within the buffer, and the page must carry `pageCode`.
bool locateModePage(const std::uint8_t* answer, std::size_t bufferSize, std::uint8_t pageCode,
                    std::size_t* pageOffset, std::uint16_t* parameterListLength);

// READ FORMAT CAPACITIES (MMC-5, 6.24.3): the type of the current capacity descriptor (byte 8
// bits 1-0), and the offset of the first formattable descriptor of `formatType` (its 8 bytes lie
// within the capacity list and the buffer). False when none.
bool currentCapacityType(const std::uint8_t* answer, std::size_t length, std::uint8_t* type);
bool findFormatDescriptor(const std::uint8_t* answer, std::size_t bufferSize, std::uint8_t formatType,
                          std::size_t* descriptorOffset);

// READ BUFFER CAPACITY (MMC-5, 6.20): the fill of the drive's buffer in percent, 0..100; 0 when
// the answer is short or the buffer length is 0.
std::uint16_t bufferFillPercent(const std::uint8_t* answer, std::size_t length);

// GET CONFIGURATION (MMC-5, 5.2): the current profile of the feature header (bytes 6-7), given when
// the answer holds the header and its data length (bytes 0-3) covers the profile.
bool parseCurrentProfile(const std::uint8_t* answer, std::size_t length, std::uint16_t* profile);

// One feature descriptor of a GET CONFIGURATION answer: its version, persistent and current bits,
// and its additional data (within the answer).
struct FeatureDescriptor {
    std::uint8_t version = 0;
    bool persistent = false;
    bool current = false;
    const std::uint8_t* data = nullptr;
    std::size_t dataLength = 0;
};
// Finds feature `code` by walking the descriptors behind the 8-byte header, as far as the header's
// data length and the bytes given both reach. False when it is not there or a descriptor is cut.
bool findFeature(const std::uint8_t* answer, std::size_t length, std::uint16_t code, FeatureDescriptor* out);

// True when the answer holds the CD Mastering feature (0x002E), current, with session at once
// offered (the SAO bit of its first data byte).
bool cdMasteringOffersSessionAtOnce(const std::uint8_t* answer, std::size_t length);

// True when the answer holds feature `code`, current, with its Test Write bit set (bit 2 of its
// first data byte): CD Track at Once (0x002D), CD Mastering (0x002E) and DVD-R/-RW Write (0x002F)
// carry one (MMC-5, 5.3.24 to 5.3.26). No other writing feature has it.
bool featureOffersTestWrite(const std::uint8_t* answer, std::size_t length, std::uint16_t code);

// READ TOC/PMA/ATIP format 4 (MMC-5, 6.26.3.6): true when the answer holds the ATIP of a
// recordable CD, which no other disc carries: its data length covers the descriptor's first 12
// bytes, the bits fixed at 1 (byte 4 bit 7, byte 6 bit 7) are set, and the lead-in starts where a
// CD's does (minute 80 to 99). *rewritable is the disc-type bit (byte 6 bit 6: CD-RW).
bool parseATIPDisc(const std::uint8_t* answer, std::size_t length, bool* rewritable);

// MODE SENSE(10) of page 2Ah (MMC-3, 5.5.10): true when the drive says it writes a CD-R (a CD-RW
// when `rewritable`) and test-writes it (page byte 3 bits 0 or 1, and bit 2), what a drive from
// before GET CONFIGURATION tells of itself.
bool capabilitiesOfferCDTestWrite(const std::uint8_t* answer, std::size_t bufferSize, bool rewritable);

// Standard INQUIRY data (SPC-3, 6.4.2): the peripheral device type (bits 4-0 of byte 0), the
// vendor (bytes 8-15), product (16-31) and revision (32-35) as sent, blanks included. False when
// the answer is shorter than 36 bytes or a text byte is not printable ASCII.
struct InquiryIdentity {
    std::uint8_t deviceType = 0;
    char vendor[9] = {};
    char product[17] = {};
    char revision[5] = {};
};
bool parseInquiry(const std::uint8_t* answer, std::size_t length, InquiryIdentity* out);
