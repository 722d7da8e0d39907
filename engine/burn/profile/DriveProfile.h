// What the burn engine asks of a destination drive before it plans or writes: the current MMC
// profile of its medium, and whether the drive takes the vendor WRITE CONTINUE command in place of
// WRITE(10). The disc queries share both.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/device/DeviceConnection.h"
#include "platform/device/Mmc.h"  // the profiles

// The drive's current profile (GET CONFIGURATION header bytes 6-7), 0 when it cannot be read. Asked
// through the platform's interface first and as a command of our own while the drive is held.
std::uint16_t getCurrentProfile(DC_DeviceRef drive);
// The same with the status of the question: kDC_ErrNoExclusive tells a drive another program
// holds (the profile then 0), so the caller can say so at once.
tvx::Status getCurrentProfile(DC_DeviceRef drive, std::uint16_t* profile);

// Profiles the engine writes as a DVD: 0x11 to 0x1A, and DVD+R (0x1B). DVD-ROM is read only.
bool isDVDWriteProfile(std::uint16_t profile);
// Whether a disc of this profile takes an audio CD (audio, Mixed Mode, CD Extra, a copy with audio
// tracks): a CD does, a DVD of any kind does not. The windows and the engine refuse by this one
// rule.
bool profileTakesAudioCD(std::uint16_t profile);
// Sequentially recorded DVD media, the only ones that take RESERVE TRACK (MMC-5, 6.31); DVD+RW,
// DVD-RAM and restricted overwrite are written from address 0.
bool profileTakesReserveTrack(std::uint16_t profile);
// Media written at random, over whatever they hold (DVD+RW, DVD-RAM, DVD-RW in restricted
// overwrite): never "not blank" to a burn that writes from their first block.
bool profileWrittenOver(std::uint16_t profile);

// Whether the drive writes the CD in it session at once: its CD Mastering feature (0x002E) is
// current and offers session at once (MMC-5, 5.3.25). Unknown when GET CONFIGURATION fails (the
// drive refuses it, or it never reaches the drive): a copy then falls back to track at once, and
// says so.
enum class SessionAtOnceAnswer { Yes, No, Unknown };
SessionAtOnceAnswer sessionAtOnceAnswer(DC_DeviceRef drive);
// True only for a Yes.
bool writesSessionAtOnce(DC_DeviceRef drive);

// True when an INQUIRY identity (vendor bytes 8-15, product bytes 16-31, as sent) names a drive of
// the WRITE CONTINUE model list.
bool isWriteContinueIdentity(std::string_view vendor, std::string_view product);

extern "C" {
// 1 when the drive is on the WRITE CONTINUE model list, 0 otherwise (also when INQUIRY fails).
std::uint32_t isSONYWriteContinueDrive(std::uint32_t drive);
}
