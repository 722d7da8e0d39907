// The rules of the burn-options sheet, free of Qt: which switches are on, enabled and shown, the
// option flags they set, and the speed the slider stands for. The sheet copies the states onto
// its widgets after each rule.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

struct OptionSwitch {
    bool on = false;
    bool enabled = true;
    bool visible = true;
};

struct BurnOptionSwitches {
    OptionSwitch smart{true, true, true};
    OptionSwitch simulate;
    OptionSwitch underrun;
    OptionSwitch sao;
    OptionSwitch cdText{false, true, false};
    bool burnSessionEnabled = true;
    bool burnDiscOnReturn = false;  // Return is the burn-disc button's key
};

struct BurnOptionFlags {
    bool simulateWrite = false;
    bool bufferUnderRunOn = false;
    bool useSAO = false;
    bool useCDText = false;
};

// What the rules know about the destination and the layout.
struct BurnOptionFacts {
    bool isDrive = true;               // not the image writer
    bool burnProof = false;            // the drive protects against buffer underruns
    bool writeContinue = false;        // a drive written with WRITE CONTINUE: never session-at-once
    bool sessionAtOnce = true;         // false: the drive said it cannot write this CD session-at-once
    bool discIsDVD = false;            // disc information present and a DVD
    std::optional<bool> cdTextOfList;  // a track list's own CD-Text verdict (windows with a list)
    // The drive simulates a burn of the disc in it (its Test Write bit): false for a DVD+R, a DVD+RW,
    // a restricted-overwrite DVD-RW, which it would write, or a drive that offers none for its CD.
    bool testWrite = true;
    std::uint16_t profile = 0;  // the disc's MMC profile, as the drive tells it (0: not told)

    // The drive writes this disc track-at-once whatever is chosen, so writes no CD-Text: a WRITE
    // CONTINUE drive, or a CD the drive cannot write session-at-once (a DVD is always written at
    // once).
    bool neverSessionAtOnce() const { return isDrive && (writeContinue || (!sessionAtOnce && !discIsDVD)); }
};

class BurnOptionRules {
  public:
    BurnOptionSwitches switches;
    BurnOptionFlags flags;

    // The rules applied before the sheet is shown and by the smart switch. CD-Text left on keeps
    // session-at-once on; where session-at-once cannot be, both show off and disabled. Simulation
    // shows off and disabled where the drive has no test write for the disc.
    void applySmartRules(const BurnOptionFacts& facts);
    void toggleSimulate(bool on);
    void toggleUnderrun(bool on);
    // Session-at-once off takes CD-Text with it.
    void toggleSAO(bool on);
    // CD-Text on needs session-at-once.
    void toggleCDText(bool on);
};

// Who moved the speed: the window setting up the slider, the recommended switch, or the user
// moving the slider.
enum class SpeedSender { Setup, RecommendedSwitch, Slider };

struct SpeedChoice {
    int sliderValue = 0;  // position: half the speed in x, 0 standing for 1x
    int sliderMax = 0;
    int recommendedSpeed = -1;  // in x; -1 while none was chosen
    bool recommendedOn = true;
    std::uint32_t burningSpeed = 1;
};

struct SpeedFacts {
    bool isDrive = true;
    bool usb = false;
    std::function<bool(int speed)> isSupportedSpeed;  // offered for the medium
    std::function<int(int position)> snap;            // to an offered position; identity when empty
};

void applySpeedRules(SpeedChoice& choice, SpeedSender sender, const SpeedFacts& facts);

// The write speeds offered for a medium, lowest first: the drive's speeds (bit 0 of the mask 1x,
// bit n 2n x) within the medium's range. A write-once medium, or a range the medium does not give
// (0 to 0), leaves the drive's own; a range that excludes every speed of the drive too.
std::vector<int> offeredSpeeds(std::uint32_t driveSpeedMask, bool writeOnce, int lowest, int highest);
// The speed (x) of a slider position and the position of a speed, on the engine's one scale.
std::uint32_t speedOfPosition(int position);
int positionOfSpeed(int speed);
