// The press and the burn start of the layouts without steps of their own. A window with a track list
// takes its list (no track still being copied) and a data half that holds something, and only a
// writable CD (a blank one for the mixed-mode and CD Extra discs) or an image file; a data window
// starts its burn in the window's order.
#include <QKeySequence>
#include <QLineEdit>

#include "GUI/BurnFlow/BurnFlow.h"
#include "GUI/Destination/DestinationBar.h"
#include "engine/burn/answers/DiscAnswers.h"
#include "engine/burn/profile/DriveProfile.h"
#include "engine/content/ContentTree.h"

namespace tvx::gui {

bool BurnFlow::pressContent(QObject*) {
    return pressParts();
}

void BurnFlow::startBurn(QObject* sender) {
    startParts(sender);
}

bool BurnFlow::pressParts() {
    if (parts_.empty()) return false;
    const std::uint32_t kind = burnKind();
    if (kind != kBP_KindData) {
        // A mixed-mode or CD Extra disc is written whole: only a blank CD takes it.
        return pressAudio(AudioPressRules{kind, kind != kBP_KindAudio});
    }
    for (ContentPart* part : parts_)
        if (!part->checkContent()) return false;
    return beginDataAttempt();
}

void BurnFlow::startParts(QObject* sender) {
    const BurnAttemptPtr a = attempt_;
    if (!a) return;
    takeCloseDiscMethod(sender);
    readCachePreference();
    const std::uint32_t ref = createBurnProcess(burnKind());
    if (ref == 0) return;
    giveSettings(ref, settingsFor(*a));
    startProgress();
    startBurnProcess();
}

bool BurnFlow::pressAudio(const AudioPressRules& rules) {
    // The list first, then the tree.
    for (ContentPart* part : parts_)
        if (!part->checkContent()) return false;
    const bool withData = rules.kind != kBP_KindAudio;
    const FileCheckKind check = withData ? FileCheckKind::ListThenTree : FileCheckKind::List;
    const GDT_DiscInfo* discInfo = bar_.discInfo();
    if (!discInfo && bar_.ref() == kImageWriterRef) {
        // No options sheet follows: the option rules (the CD-Text decision among them) apply now.
        applySmartSwitch();
        beginImageAttempt(check);
        return true;
    }
    if (!discInfo) return false;
    const GDT_DiscInfo& disc = *discInfo;
    const char* title = nullptr;
    const char* message = nullptr;
    // The engine's own rule for an audio CD: a CD takes it, no DVD of any kind (a DVD+R among them).
    if (disc.isDVD || !profileTakesAudioCD(getCurrentProfile(bar_.ref()))) {
        title = "DVD Media Not Supported";
        message = "Insert Writable CD";
    } else if (disc.discStatus == 1) {
        title = "Media Is Closed";
        message = "Insert Writable Media";
    } else if (rules.blankOnly && disc.discStatus == 2) {
        title = "Media Not Blank";
        message = "Insert Blank Media";
    }
    if (title) {
        host_.refuseBurn(title, message);
        bar_.eject();
        return false;
    }
    offerSpeedsForMedium(disc);
    setCDBurnKeys();
    return beginDriveAttempt(check);
}

}  // namespace tvx::gui
