// The user-preference keys of Torvane X, their registered defaults and typed access. Every reader
// and writer names a key by its constant. Writers store and synchronise at once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/prefs/PreferencesDomain.h"

extern const char* const TVXTextColor;
extern const char* const TVXBorderColor;
extern const char* const TVXFillColor;
extern const char* const TVXSkipSplashBoolKey;
extern const char* const TVXNoPopUpDrawerKey;
extern const char* const TVXTestSrcSpeedKey;
extern const char* const TVXTestSrcPromptKey;
extern const char* const TVXCacheSizeKey;
extern const char* const TVXUseAllAvailableVolumesKey;
extern const char* const TVXArrayOfUnselectedDrivesKey;
extern const char* const TVXAudioSwapToHDKey;
extern const char* const TVXAcceptMP3OnlyKey;
extern const char* const TVXAutoRunMP3Key;
extern const char* const TVXMP3QualityKey;
extern const char* const TVXMP3BitRateKey;
extern const char* const TVXMP3ChannelKey;
extern const char* const TVXMP3DefaultKey;
// Where the drive-database updater downloads from (https only), and the CA file it trusts instead
// of the system's (absent: the system's trust).
extern const char* const TVXDriveDatabaseURLKey;
extern const char* const TVXDriveDatabaseCAFileKey;

namespace tvx::gui {

// The burn cache the panel offers, in KB per 1x of write speed; a stored value outside reads as
// the nearer end.
inline constexpr std::int32_t kMinCacheSizeKB = 512;
inline constexpr std::int32_t kMaxCacheSizeKB = 8192;
// The constant bit rates of MPEG-1 Layer III the encoder takes, in kbit/s.
inline constexpr int kMinMp3BitRate = 32;
inline constexpr int kMaxMp3BitRate = 320;

// Registers the defaults in the in-memory layer (never written).
void registerDefaults();

// Typed reads: the stored value, else the registered default, else NO / 0 / none. Integers with a
// range ("Cache Size Button") read inside it.
bool boolDefault(const char* key);
std::int32_t intDefault(const char* key);
prefs::Rgba colorDefault(const char* key);
std::vector<std::string> stringArrayDefault(const char* key);
std::string stringDefault(const char* key);

void setBoolDefault(const char* key, bool value);
void setIntDefault(const char* key, std::int32_t value);
void setColorDefault(const char* key, const prefs::Rgba& value);
void setStringArrayDefault(const char* key, const std::vector<std::string>& value);
void removeDefault(const char* key);

// The MP3 encoder's settings as the encoder takes them: quality 0..2 (else 0), bit rate in kbit/s
// (0 or less reads 128, others held to 32..320), channels 1 or 2 (else 2).
int mp3Quality();
int mp3BitRate();
int mp3Channels();

}  // namespace tvx::gui
