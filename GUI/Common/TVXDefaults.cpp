/*
 * Reads and writes the user's preferences as typed values over the standard preferences domain.
 * The readers ask the store and turn an absent value into false, 0 or an empty result; the setters
 * write the value and synchronise. Keys listed in a range table are clamped when read, and the MP3
 * readers put their own checks on top of the integer read. A read made before the defaults are
 * registered sees just what is stored, so registration has to come first.
 */
#include "GUI/Common/TVXDefaults.h"

#include <algorithm>
#include <string_view>

#include "platform/appkit/UserDefaults.h"

// These strings are the names the values are stored under: altering one cuts off what is already
// saved under the old name.
const char* const TVXTextColor = "Text Color Well";
const char* const TVXBorderColor = "Border Progress Color";
const char* const TVXFillColor = "Fill Progress Color";
const char* const TVXSkipSplashBoolKey = "Skip Splash Window Switch";
const char* const TVXNoPopUpDrawerKey = "No PopUp Drawer for Layout Switch";
const char* const TVXTestSrcSpeedKey = "Test Source Drive Speed";
const char* const TVXTestSrcPromptKey = "Test Source Drive Speed Prompt User";
const char* const TVXCacheSizeKey = "Cache Size Button";
const char* const TVXUseAllAvailableVolumesKey = "Use All Available Volumes Switch";
const char* const TVXArrayOfUnselectedDrivesKey = "Array of Unselected Drives";
const char* const TVXAudioSwapToHDKey = "Swap Audio Tracks To Harddrive";
const char* const TVXAcceptMP3OnlyKey = "Accept Only Mp3 Tracks";
const char* const TVXAutoRunMP3Key = "Autorun MP3 CD";
const char* const TVXMP3QualityKey = "MP3 Encoding: Quality Setting";
const char* const TVXMP3BitRateKey = "MP3 Encoding: Bitrate Setting";
const char* const TVXMP3ChannelKey = "MP3 Encoding: Channel Setting";
const char* const TVXMP3DefaultKey = "MP3 Encoding: Default Setting";
const char* const TVXDriveDatabaseURLKey = "Drive Database URL";
const char* const TVXDriveDatabaseCAFileKey = "Drive Database CA File";

namespace tvx::gui {

namespace {
prefs::PreferencesDomain& store() {
    return appkit::UserDefaults::standard();
}

// Integers that size memory or an encoder's work: a hand-edited or damaged file may hold anything,
// so what is read is held inside what the preferences panel offers.
struct IntRange {
    const char* key;
    std::int32_t min, max;
};
// A key without a row here is read as stored; giving another integer a range takes one more row.
const IntRange kIntRanges[] = {
    {TVXCacheSizeKey, kMinCacheSizeKB, kMaxCacheSizeKB},
};

// The key's text is compared, not its address. For the cache key 100 becomes 512 and 100000
// becomes 8192; any other key gets its value back unchanged.
std::int32_t clampToRange(const char* key, std::int32_t value) {
    for (const IntRange& r : kIntRanges)
        if (std::string_view(r.key) == key) return std::clamp(value, r.min, r.max);
    return value;
}
}  // namespace

// The source-prompt, unselected-drives and CA-file keys get no default here, so until something
// stores them they read as false, an empty list and an empty string.
void registerDefaults() {
    auto& d = store();
    d.registerRgba(TVXTextColor, {0, 0, 0, 1});
    d.registerRgba(TVXBorderColor, {1, 0, 0, 1});
    d.registerRgba(TVXFillColor, {0, 0, 1, 1});
    d.registerBool(TVXSkipSplashBoolKey, false);
    d.registerBool(TVXNoPopUpDrawerKey, false);
    d.registerBool(TVXTestSrcSpeedKey, true);
    d.registerInt(TVXCacheSizeKey, 2048);
    d.registerBool(TVXUseAllAvailableVolumesKey, true);
    d.registerBool(TVXAudioSwapToHDKey, true);
    d.registerBool(TVXAcceptMP3OnlyKey, false);
    d.registerBool(TVXAutoRunMP3Key, false);
    d.registerInt(TVXMP3QualityKey, 0);
    d.registerInt(TVXMP3BitRateKey, 128);
    d.registerInt(TVXMP3ChannelKey, 2);
    d.registerBool(TVXMP3DefaultKey, true);
    // The project has no download host yet: the address never resolves until one is set.
    d.registerString(TVXDriveDatabaseURLKey,
                     "https://torvane-x.invalid/pub/support/supporteddrivedb/Zava32.bdb");
}

bool boolDefault(const char* key) {
    return store().boolValue(key).value_or(false);
}
std::int32_t intDefault(const char* key) {
    const std::optional<std::int32_t> v = store().intValue(key);
    // The 0 for an absent value does not pass the clamp, so a ranged key that is neither stored
    // nor registered reads 0, below its minimum.
    return v ? clampToRange(key, *v) : 0;
}
prefs::Rgba colorDefault(const char* key) {
    return store().rgbaValue(key).value_or(prefs::Rgba{});
}
std::string stringDefault(const char* key) {
    return store().stringValue(key).value_or(std::string());
}
std::vector<std::string> stringArrayDefault(const char* key) {
    return store().stringArray(key).value_or(std::vector<std::string>{});
}

void setBoolDefault(const char* key, bool value) {
    store().setBool(key, value);
    store().synchronize();
}
// The value is stored as given, since the range is applied on reading: 100 under the cache key is
// kept as 100 and read as 512.
void setIntDefault(const char* key, std::int32_t value) {
    store().setInt(key, value);
    store().synchronize();
}
void setColorDefault(const char* key, const prefs::Rgba& value) {
    store().setRgba(key, value);
    store().synchronize();
}
void setStringArrayDefault(const char* key, const std::vector<std::string>& value) {
    store().setStringArray(key, value);
    store().synchronize();
}
void removeDefault(const char* key) {
    store().remove(key);
    store().synchronize();
}

int mp3Quality() {
    const int q = intDefault(TVXMP3QualityKey);
    // A value out of range falls back to 0 and not to the nearer end: 3 reads 0, not 2.
    return q >= 0 && q <= 2 ? q : 0;
}
// The key has no row in kIntRanges, so its limits are applied here: 0 gives 128, 16 gives 32, 500
// gives 320, and 130 passes as it is.
int mp3BitRate() {
    const int b = intDefault(TVXMP3BitRateKey);
    // A negative rate from a hand-edited file is no rate either; others are held to what the
    // encoder can make.
    return b <= 0 ? 128 : std::clamp(b, kMinMp3BitRate, kMaxMp3BitRate);
}
int mp3Channels() {
    const int c = intDefault(TVXMP3ChannelKey);
    return c == 1 || c == 2 ? c : 2;
}

}  // namespace tvx::gui
