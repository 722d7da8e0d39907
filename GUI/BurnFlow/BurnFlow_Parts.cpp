// The press and the burn start of the layouts without steps of their own. A window with a track list
// takes its list (no track still being copied) and a data half that holds something, and only a
// writable CD (a blank one for the mixed-mode and CD Extra discs) or an image file; a data window
// starts its burn in the window's order.
#include <QKeySequence>
#include <QLineEdit>

#include "GUI/AudioArea/AudioArea.h"
#include "GUI/BurnFlow/BurnFlow.h"
#include "GUI/DataArea/DataArea.h"
#include "GUI/Destination/DestinationBar.h"
#include "engine/burn/answers/DiscAnswers.h"
#include "engine/content/ContentTree.h"

namespace tvx::gui {

bool BurnFlow::pressContent(QObject*) {
    return pressParts();
}

void BurnFlow::startBurn(QObject* sender) {
    startParts(sender);
}

bool BurnFlow::pressParts() {
    if (!audio_) return data_ && data_->checkContent() && beginDataAttempt();
    AudioPressRules rules;
    rules.kind = std::uint32_t(host_.traits().typeCode);
    // A mixed-mode or CD Extra disc is written whole: only a blank CD takes it.
    rules.blankOnly = data_ != nullptr;
    return pressAudio(rules);
}

void BurnFlow::startParts(QObject* sender) {
    if (audio_)
        startAudio(sender, std::uint32_t(host_.traits().typeCode));
    else
        startData(sender);
}

bool BurnFlow::pressAudio(const AudioPressRules& rules) {
    // The list first, then the tree.
    for (ContentPart* part : {static_cast<ContentPart*>(audio_), static_cast<ContentPart*>(data_)})
        if (part && !part->checkContent()) return false;
    const bool withData = data_ != nullptr;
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
    if (disc.isDVD) {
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
    setBurnButtonKeys(ctrlKey(host_.traits().burnDiscKey), ctrlKey(host_.traits().burnSessionKey));
    return beginDriveAttempt(check);
}

void BurnFlow::startAudio(QObject* sender, std::uint32_t kind) {
    const BurnAttemptPtr a = attempt_;
    if (!a) return;
    takeCloseDiscMethod(sender);
    readCachePreference();
    const std::uint32_t ref = createBurnProcess(kind);
    if (ref == 0) return;
    giveSettings(ref, settingsFor(*a, kind != kBP_KindAudio, true));
    startProgress();
    startBurnProcess();
}

void BurnFlow::startData(QObject* sender) {
    const BurnAttemptPtr a = attempt_;
    if (!a) return;
    takeCloseDiscMethod(sender);
    readCachePreference();
    const std::uint32_t ref = createBurnProcess(kBP_KindData);
    if (ref == 0) return;
    giveSettings(ref, settingsFor(*a, true, false));
    startProgress();
    startBurnProcess();
}

}  // namespace tvx::gui
