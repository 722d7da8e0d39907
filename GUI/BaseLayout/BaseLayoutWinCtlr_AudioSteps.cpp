// The press and the burn start of the windows with a track list: the list must hold tracks none of
// which is still being copied, a data half must hold something, and only a writable CD (a blank
// one for the mixed-mode and CD Extra discs) or an image file is taken.
#include <QKeySequence>
#include <QLineEdit>

#include "GUI/BaseLayout/AudioBurnSetup.h"
#include "GUI/BaseLayout/AudioEditingArea.h"
#include "GUI/BaseLayout/BaseLayoutWinCtlr.h"
#include "GUI/BaseLayout/BurnSetterCalls.h"
#include "engine/burn/answers/DiscAnswers.h"
#include "engine/burn/process/ThreadCreator.h"
#include "engine/content/ContentTree.h"

namespace tvx::gui {

bool BaseLayoutWinCtlr::checkTracks(const char* emptyMessageKey) {
    if (!audioArea_ || audioArea_->model()->rowCount() == 0) {
        refuseBurn("No Audio Tracks Selected", emptyMessageKey);
        return false;
    }
    if (audioArea_->model()->anyBusyTrack() || !audioArea_->audioSwappingFinished()) {
        // A track still being copied would burn from a file not yet whole.
        refuseBurn("Audio Tracks Still Copying", "Wait For Audio Tracks");
        return false;
    }
    return true;
}

bool BaseLayoutWinCtlr::pressAudioBurn(QObject* sender, const AudioPressRules& rules) {
    if (!checkTracks(rules.emptyListMessageKey)) return false;
    const bool withData = rules.kind != kBP_KindAudio;
    if (withData) {
        std::uint32_t items = 0;
        {
            FS_ContentGuard hold(&contentLock_);
            items = NumNodes(DLgetDataTreeRef());
        }
        if (items == 0) {
            refuseBurn("No Data Selected", "Select Data");
            return false;
        }
    }
    const FileCheckKind check = withData ? FileCheckKind::ListThenTree : FileCheckKind::List;
    if (!discInfo_ && dstDriveRef_ == kImageWriterRef) {
        // No options sheet follows: the option rules (the CD-Text decision among them) apply now.
        BSToggleSmartSwitch();
        beginImageAttempt(check);
        return true;
    }
    if (!discInfo_) return false;
    const GDT_DiscInfo& disc = *discInfo_;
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
        refuseBurn(title, message);
        BSeject(sender);
        return false;
    }
    offerSpeedsForMedium(disc);
    setBurnButtonKeys(ctrlKey(traits_.burnDiscKey), ctrlKey(traits_.burnSessionKey));
    return beginDriveAttempt(check);
}

void BaseLayoutWinCtlr::startAudioBurn(QObject* sender, std::uint32_t kind) {
    const BurnAttemptPtr a = burnAttempt_;
    if (!a) return;
    takeCloseDiscMethod(sender);
    validateBurningOptions();
    const std::uint32_t ref = createBurnProcess(kind);
    if (ref == 0) return;
    // The burn takes the destination and the settings the attempt was accepted with.
    AudioBurnSettings s;
    s.kind = kind;
    s.writer = a->destination().ref;
    if (kind != kBP_KindAudio) s.tree = DLgetDataTreeRef();
    s.list = ALgetAudioListRef();
    s.simulate = settings_.simulateWrite;
    s.imagePath = a->destination().imagePath;
    s.closeDiscMethod = settings_.closeDiscMethod;
    s.speed = settings_.burningSpeed;
    s.format = a->settings().formatType;
    s.cacheKB = settings_.cacheMultiplier * settings_.burningSpeed;
    s.xa = a->settings().useCDXAFormat;
    s.appleExt = settings_.useAppleExt;
    s.identifiers = isoIdentifiers();
    s.sao = settings_.useSAO;
    s.burnProof = settings_.bufferUnderRunOn;
    s.threadCreator = TC_ThreadCreateCB;
    s.discText = &discCDText_;
    s.encodeCDText = settings_.useCDText;
    applyAudioBurnSettings(burnSetterCalls(), ref, s);
    startProgress();
    startBurnProcess();
}

}  // namespace tvx::gui
