/*
 * Keeps the burn sheet's switches and option flags in step, and turns a speed choice into a slider
 * position and a burning speed. Each toggle sets a switch and its flag together; the smart rules
 * override them from the facts about drive and disc, later rules winning over earlier ones. Speeds
 * and positions convert through WriteSpeed alone, so the slider and the offered list share one
 * scale.
 */
#include "GUI/DataModels/BurnOptionRules.h"

#include "engine/burn/profile/WriteSpeed.h"

void BurnOptionRules::applySmartRules(const BurnOptionFacts& facts) {
    BurnOptionSwitches& s = switches;
    if (s.smart.on) {
        s.underrun.enabled = s.sao.enabled = s.cdText.enabled = false;
        if (facts.burnProof) s.underrun.on = flags.bufferUnderRunOn = true;
    } else {
        s.underrun.enabled = s.sao.enabled = s.simulate.enabled = s.cdText.enabled = true;
    }
    if (!facts.burnProof) {
        s.underrun.enabled = false;
        s.underrun.on = flags.bufferUnderRunOn = false;
    }
    // Without a track list's verdict the flag keeps its earlier value. The box shows only if
    // CD-Text is on at this point, and stays visible when a later rule turns it off.
    if (facts.cdTextOfList) flags.useCDText = *facts.cdTextOfList;
    s.cdText.on = s.cdText.visible = flags.useCDText;
    if (facts.discIsDVD) {
        s.sao.enabled = false;
        s.sao.on = flags.useSAO = true;
        s.burnDiscOnReturn = true;
        s.burnSessionEnabled = false;
    } else {
        s.burnSessionEnabled = true;
    }
    // Runs after the DVD rule so it can undo it, and before the CD-Text rule: with useCDText
    // cleared here, that rule cannot turn session-at-once back on.
    if (facts.neverSessionAtOnce()) {
        s.sao.enabled = false;
        s.sao.on = flags.useSAO = false;
        // CD-Text is written only session at once: the box stays in sight, off, so the sheet
        // never promises texts the engine leaves out.
        s.cdText.enabled = false;
        s.cdText.on = flags.useCDText = false;
    }
    // Texts to write take session at once with them, whatever the window or the user chose before.
    if (flags.useCDText) s.sao.on = flags.useSAO = true;
    // A simulation on a disc without test write would write it.
    if (facts.isDrive && !facts.testWrite) {
        s.simulate.enabled = false;
        s.simulate.on = flags.simulateWrite = false;
    }
}

void BurnOptionRules::toggleSimulate(bool on) {
    switches.simulate.on = flags.simulateWrite = on;
}

void BurnOptionRules::toggleUnderrun(bool on) {
    switches.underrun.on = flags.bufferUnderRunOn = on;
}

void BurnOptionRules::toggleSAO(bool on) {
    switches.sao.on = flags.useSAO = on;
    if (!on) switches.cdText.on = flags.useCDText = false;
}

void BurnOptionRules::toggleCDText(bool on) {
    switches.cdText.on = flags.useCDText = on;
    if (on) switches.sao.on = flags.useSAO = true;
}

std::uint32_t speedOfPosition(int position) {
    return WriteSpeed::ofStep(position).factor();
}

int positionOfSpeed(int speed) {
    return WriteSpeed(std::uint16_t(speed)).step();
}

void applySpeedRules(SpeedChoice& c, SpeedSender sender, const SpeedFacts& facts) {
    // Moving the slider off the recommended position ends the recommendation; landing on that
    // position keeps it.
    if (sender == SpeedSender::Slider &&
        (c.recommendedSpeed < 0 || c.sliderValue != positionOfSpeed(c.recommendedSpeed)))
        c.recommendedOn = false;
    if (c.recommendedOn && facts.isDrive) {
        const auto offered = [&](int speed) {
            return facts.isSupportedSpeed && facts.isSupportedSpeed(speed);
        };
        // Off USB, a remembered speed is restored, and with none the slider's maximum is taken and
        // remembered. On USB, 6x is tried, then 4x, then the maximum; an empty isSupportedSpeed
        // leads to the maximum.
        if (!facts.usb) {
            if (c.recommendedSpeed < 0) {
                c.sliderValue = c.sliderMax;
                c.recommendedSpeed = int(speedOfPosition(c.sliderMax));
            } else {
                c.sliderValue = positionOfSpeed(c.recommendedSpeed);
            }
        } else if (offered(6)) {
            c.sliderValue = positionOfSpeed(6);
            c.recommendedSpeed = 6;
        } else if (offered(4)) {
            c.sliderValue = positionOfSpeed(4);
            c.recommendedSpeed = 4;
        } else {
            c.sliderValue = c.sliderMax;
            c.recommendedSpeed = int(speedOfPosition(c.sliderMax));
        }
    }
    // Snapping comes before the conversion, so the burning speed matches the final slider
    // position.
    if (facts.snap) c.sliderValue = facts.snap(c.sliderValue);
    c.burningSpeed = speedOfPosition(c.sliderValue);
}

std::vector<int> offeredSpeeds(std::uint32_t driveSpeedMask, bool writeOnce, int lowest, int highest) {
    std::vector<int> drive;
    for (int bit = 0; bit < 32; ++bit)
        if (driveSpeedMask & (1u << bit))
            drive.push_back(int(speedOfPosition(bit)));  // the sets share the scale
    int from = drive.empty() ? 0 : drive.front(), to = drive.empty() ? 0 : drive.back();
    if (!writeOnce && lowest != 0 && highest != 0) {
        from = lowest;
        to = highest;
    }
    std::vector<int> speeds;
    for (int s : drive)
        if (s >= from && s <= to) speeds.push_back(s);
    // Drive speeds 2, 4 and 8 with a range of 4 to 8 give 4 and 8; a range of 10 to 12 matches
    // none, so all three are returned.
    return speeds.empty() ? drive : speeds;
}
