// What the burn engine asks of a destination drive before it plans or writes: the current MMC
// profile of its medium, and whether the drive takes the vendor WRITE CONTINUE command in place of
// WRITE(10). The disc queries share both.
#pragma once

#include <cstdint>
#include <string>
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

// What the disc of a profile is called in a sentence: "a CD-R", "a DVD+RW" ("a DVD" for a DVD of
// a profile without a name of its own here).
std::string profileMediumName(std::uint16_t profile);

// The feature whose Test Write bit tells whether the drive simulates a burn of a disc of this
// profile, written session at once or track at once: CD Mastering (0x002E) or CD Track at Once
// (0x002D) for a CD-R or CD-RW, DVD-R/-RW Write (0x002F) for a DVD-R, DVD-R DL or DVD-RW recorded
// sequentially. 0 for every other medium: a DVD+R, DVD+R DL, DVD+RW, DVD-RAM or restricted-
// overwrite DVD-RW has no test write, and its drive writes the disc whatever the bit says.
std::uint16_t testWriteFeature(std::uint16_t profile, bool sessionAtOnce);
// Whether the drive simulates a burn of the disc of `profile` in it, written as asked: No for a
// medium without test write, or when the drive's feature does not offer it. With profile 0 (the
// drive does not say it: one from before GET CONFIGURATION, or a bridge that filters the answer)
// only a CD known to be in it counts, its ATIP read (recordableCDProfile), and the drive's
// capabilities page (2Ah) answers for its test write. Unknown when the drive does not tell.
enum class TestWriteAnswer { Yes, No, Unknown };
TestWriteAnswer testWriteAnswer(DC_DeviceRef drive, std::uint16_t profile, bool sessionAtOnce);

// The profile of the recordable CD in a drive as its ATIP tells it (CD-R or CD-RW), asked through
// the system's interface or else by the command; 0 when the drive reads none (no disc, a DVD, a
// pressed CD).
std::uint16_t recordableCDProfile(DC_DeviceRef drive);

// True when an INQUIRY identity (vendor bytes 8-15, product bytes 16-31, as sent) names a drive of
// the WRITE CONTINUE model list.
bool isWriteContinueIdentity(std::string_view vendor, std::string_view product);

extern "C" {
// 1 when the drive is on the WRITE CONTINUE model list, 0 otherwise (also when INQUIRY fails).
std::uint32_t isSONYWriteContinueDrive(std::uint32_t drive);
}
