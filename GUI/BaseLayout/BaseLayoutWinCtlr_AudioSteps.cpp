// The press and the burn start of the windows with a track list: the list must hold tracks none of
// which is still being copied, a data half must hold something, and only a writable CD (a blank
// one for the mixed-mode and CD Extra discs) or an image file is taken.
#include <QKeySequence>
#include <QLineEdit>

#include "GUI/BaseLayout/AudioEditingArea.h"
#include "GUI/BaseLayout/BaseLayoutWinCtlr.h"
#include "engine/burn/answers/DiscAnswers.h"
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
    giveBurnSettings(ref, burnSettingsFor(*a, kind != kBP_KindAudio, true));
    startProgress();
    startBurnProcess();
}

}  // namespace tvx::gui
