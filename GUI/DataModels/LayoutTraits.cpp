#include "GUI/DataModels/LayoutTraits.h"

namespace tvx::gui {

namespace {

// Joliet names over ISO 9660, the format of mixed-mode, CD Extra and MP3 discs.
constexpr std::uint32_t kJoliet = 0x200;

LayoutTraits data() {
    LayoutTraits t;
    t.kind = LayoutKind::Data;
    t.typeCode = 1;
    t.dataTree = t.formatChoice = t.dataOptions = t.sessionImport = true;
    t.burnDiscKey = 'D';
    return t;
}

LayoutTraits audio() {
    LayoutTraits t;
    t.kind = LayoutKind::Audio;
    t.typeCode = 2;
    t.titleKey = "Audio CD Title";
    t.documentType = "Audio CD";
    t.extension = "tvxa";
    t.trackList = true;
    t.startSAO = true;
    t.offersCDText = t.smartMeansSAO = true;
    t.burnSessionKey = 'S';  // an appendable CD takes the tracks as a new session
    return t;
}

LayoutTraits audioAndData(LayoutKind kind) {
    LayoutTraits t;
    t.kind = kind;
    t.dataTree = t.trackList = true;
    t.formatChoice = t.dataOptions = t.combinedTotal = true;
    t.startFormat = kJoliet;
    t.offersCDText = t.smartMeansSAO = true;
    return t;
}

LayoutTraits mixedMode() {
    LayoutTraits t = audioAndData(LayoutKind::MixedMode);
    t.typeCode = 3;
    t.titleKey = "Mixed Mode CD Title";
    t.documentType = "Mixed CD";
    t.extension = "tvxm";
    t.tabViewName = "mixedModeTabView";
    t.burnSessionKey = 'S';
    return t;
}

LayoutTraits cdExtra() {
    LayoutTraits t = audioAndData(LayoutKind::CDExtra);
    t.typeCode = 4;
    t.titleKey = "CD Extra CD Title";
    t.documentType = "CD Extra";
    t.extension = "tvxe";
    t.combinedTotalAsTime = true;
    t.tabViewName = "cdExtraTabView";
    t.audioTabFirst = true;
    t.xaFixed = t.startXA = true;
    t.burnDiscKey = 'D';
    return t;
}

LayoutTraits mp3() {
    LayoutTraits t;
    t.kind = LayoutKind::MP3;
    t.typeCode = 5;
    t.titleKey = "MP3 CD Title";
    t.documentType = "MP3 CD";
    t.extension = "tvx3";
    t.dataTree = true;
    t.startFormat = kJoliet;
    t.formatForced = true;
    t.burnDiscKey = 'D';
    return t;
}

LayoutTraits cdCopy() {
    LayoutTraits t;
    t.kind = LayoutKind::CDCopy;
    t.typeCode = 10;
    t.titleKey = "CD Copy Title";
    t.documentType = "CD Copy";
    t.extension = "tvxc";
    t.startSAO = true;
    t.smartMeansSAO = true;
    return t;
}

}  // namespace

const LayoutTraits& layoutTraits(LayoutKind kind) {
    static const LayoutTraits all[] = {data(), audio(), mixedMode(), cdExtra(), mp3(), cdCopy()};
    return all[static_cast<int>(kind)];
}

}  // namespace tvx::gui
