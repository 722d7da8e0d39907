// The burn-options sheet's side in the window: the rules of its switches (BurnOptionRules) applied
// to what it shows, its speed moves, its two burn buttons and its Cancel.
#include <QComboBox>
#include <QPushButton>
#include <QStringList>

#include "GUI/AudioArea/AudioArea.h"
#include "GUI/AudioArea/AudioEditingArea.h"
#include "GUI/BurnFlow/BurnFlow.h"
#include "GUI/BurnFlow/BurnOptionsSheet.h"
#include "GUI/DataArea/DataArea.h"
#include "GUI/DataModels/CDTextFields.h"
#include "GUI/DataModels/DeviceListManager.h"
#include "GUI/Destination/DestinationBar.h"
#include "GUI/ReusableComponents/MyOutlineView.h"
#include "engine/burn/answers/DiscAnswers.h"
#include "engine/burn/audio/AudioTrackUserData.h"
#include "engine/burn/process/DPM_CDText.h"
#include "engine/content/ContentTree.h"
#include "platform/appkit/Strings.h"

namespace tvx::gui {

namespace {

bool isDrive(DC_DeviceRef ref) {
    return ref != kImageWriterRef && ref != 0;
}

}  // namespace

void BurnFlow::connectOptionsSheet() {
    using Switch = BurnOptionsSheet::Switch;
    connect(optionsSheet_, &BurnOptionsSheet::switchClicked, this,
            [this](Switch s) { optionSwitchClicked(int(s)); });
    connect(optionsSheet_, &BurnOptionsSheet::speedMovedByHand, this,
            [this] { updateSpeed(int(SpeedSender::Slider)); });
    connect(optionsSheet_, &BurnOptionsSheet::recommendedClicked, this,
            [this] { updateSpeed(int(SpeedSender::RecommendedSwitch)); });
    connect(optionsSheet_, &BurnOptionsSheet::burnClicked, this, [this](QPushButton* b) { startBurn(b); });
}

void BurnFlow::setBurnButtonKeys(const QKeySequence& disc, const QKeySequence& session) {
    optionsSheet_->setBurnKeys(disc, session);
}

void BurnFlow::showOptionsSheet() {
    if (attempt_) attempt_->setState(BurnAttemptState::Options);
    applySmartSwitch();
    optionsSheet_->present();
    applyOptionRules();  // the session button's state is the rules', not the opening's
}

void BurnFlow::cancelOptions() {
    const DC_DeviceRef dst = attempt_ ? attempt_->destination().ref : bar_.ref();
    end();
    announceStatus(dst, kDriveReady);
    bar_.popUp()->setEnabled(true);
    backAtRest();
    for (ContentPart* part : contentParts()) part->clearSelection();
    optionsSheet_->dismiss();
}

QString BurnFlow::optionsNotice() {
    return cdTextNotice();
}

void BurnFlow::offerDriveSwitches(bool burnProof, bool sessionAtOnce) {
    optionsSheet_->setAvailable(BurnOptionsSheet::Switch::Underrun, burnProof);
    optionsSheet_->setAvailable(BurnOptionsSheet::Switch::SAO, sessionAtOnce);
}

void BurnFlow::chooseSessionAtOnce() {
    optionsSheet_->setOn(BurnOptionsSheet::Switch::SAO, true);
    settings_.bSAO = true;
}

BurnOptionFacts BurnFlow::optionFacts() {
    BurnOptionFacts f;
    const DC_DeviceRef dst = attempt_ ? attempt_->destination().ref : bar_.ref();
    f.isDrive = isDrive(dst);
    if (g_updatedDeviceList && f.isDrive) {
        const int index = g_updatedDeviceList->getIndexOfDeviceByRef(dst);
        f.burnProof = g_updatedDeviceList->driveSupportBurnProof(index);
        f.writeContinue = g_updatedDeviceList->isSONYWriteContinueDrive(dst);
    }
    f.discIsDVD = bar_.discInfo() && bar_.discInfo()->isDVD;
    if (host_.traits().trackList) f.cdTextOfList = checkForCDText();
    return f;
}

// The rules' states onto the sheet and into the window's flags.
void BurnFlow::applyOptionRules() {
    fitOptionRules(optionRules_);
    optionsSheet_->showSwitches(optionRules_.switches);
    settings_.bSimulate = optionRules_.flags.simulateWrite;
    settings_.bBurnProof = optionRules_.flags.bufferUnderRunOn;
    settings_.bSAO = optionRules_.flags.useSAO;
    settings_.bEncodeCDText = optionRules_.flags.useCDText;
    optionsSheet_->showNotice(optionsNotice());
}

// The options sheet's notes on what the burn does otherwise than the layout shows: CD-Text cut to
// fit or not written, texts whose characters CD-Text lacks, tracks padded to 4 s, and an appended
// DVD session that leaves the earlier one's files out. Empty when there is nothing to say.
QString BurnFlow::cdTextNotice() {
    QStringList lines;
    const DC_DeviceRef dst = attempt_ ? attempt_->destination().ref : bar_.ref();
    if (host_.traits().trackList) {
        // A mixed-mode disc's data track comes first and takes a string of its own.
        const std::uint16_t leading = host_.traits().kind == LayoutKind::MixedMode ? 1 : 0;
        static const char* const kFieldKeys[] = {"CDTextTitle Column", "CDTextPerformer Column",
                                                 "CDTextSongWriter Column", "CDTextComposer Column",
                                                 "CDTextArranger Column"};
        const auto fieldName = [&](std::uint16_t track, std::uint8_t packType) {
            const QString field = appkit::guiMsg(kFieldKeys[(packType - 0x80) % 5]);
            return track == 0 ? appkit::formatString(QStringLiteral("%@ %@"), {appkit::guiMsg("Disc"), field})
                              : appkit::formatString(QStringLiteral("%@ %d %@"),
                                                     {appkit::guiMsg("CDTextTrack Column"),
                                                      (long long)(track - leading), field});
        };
        const OptionSwitch cdText = optionsSheet_->switches().cdText;
        if (cdText.visible && !cdText.on && isDrive(dst) && g_updatedDeviceList &&
            g_updatedDeviceList->isSONYWriteContinueDrive(dst)) {
            lines << appkit::guiMsg("No CD-Text Without Session At Once");
        } else if (settings_.bEncodeCDText && cdText.on) {
            const std::vector<CDTextCut> cuts = cdTextCutsOfList(audioList(), audio_->discCDText(), leading);
            QStringList names;
            for (const CDTextCut& c : cuts) names << fieldName(c.track, c.packType);
            if (!names.isEmpty())
                lines << appkit::formatString(appkit::guiMsg("CD-Text Will Be Cut"),
                                              {names.join(QStringLiteral(", "))});
            // Characters ISO 8859-1 lacks are written as '?': each such text, as it will read.
            for (const CDTextChange& c : cdTextChangesOfList(audioList(), audio_->discCDText(), leading))
                lines << appkit::formatString(appkit::guiMsg("CD-Text Will Change"),
                                              {fieldName(c.track, c.packType), QString::fromStdString(c.text),
                                               QString::fromStdString(c.written)});
        }
        // Tracks shorter than a CD track may be: the sizing learned them in track order, by their
        // files; a file listed twice is matched in turn.
        FS_List* list = audioList();
        const std::uint32_t n = list ? SizeOfList(list) : 0;
        std::uint32_t next = 0;  // the list entry after the last matched
        for (const BP_ShortTrack& t : shortTracks_) {
            std::uint32_t i = next;
            while (i < n && !(NodeAtIndex(list, std::uint16_t(i)) &&
                              t.path == NodeAtIndex(list, std::uint16_t(i))->GetFullPathName()))
                ++i;
            if (i >= n) continue;
            next = i + 1;
            lines << appkit::formatString(
                appkit::guiMsg("Track Padded To Four Seconds"),
                {(long long)(i + 1), QString::fromStdString(t.path.substr(t.path.rfind('/') + 1)),
                 t.soundBlocks / 75.0});
        }
    }
    // A disc's earlier session is not imported by itself: a new session without its items leaves
    // them out of what the disc shows.
    const GDT_DiscInfo* disc = bar_.discInfo();
    if (data_ && isDrive(dst) && disc && GDT_HoldsEarlierData(*disc) &&
        !HoldsISOImportItems(dataTree() ? dataTree()->GetRootNode() : nullptr))
        lines << appkit::guiMsg("Earlier Session Not Shown");
    return lines.join(QStringLiteral("\n"));
}

void BurnFlow::applySmartSwitch() {
    using Switch = BurnOptionsSheet::Switch;
    // The smart choice of session-at-once is the window's: on for audio and copies, off for data.
    if (optionsSheet_->isOn(Switch::Smart)) {
        optionsSheet_->setOn(Switch::SAO, host_.traits().smartMeansSAO);
        settings_.bSAO = host_.traits().smartMeansSAO;
    }
    // Each rule starts from what the user sees.
    optionRules_.switches = optionsSheet_->switches();
    optionRules_.flags = {settings_.bSimulate, settings_.bBurnProof, settings_.bSAO, settings_.bEncodeCDText};
    optionRules_.applySmartRules(optionFacts());
    applyOptionRules();
}

void BurnFlow::optionSwitchClicked(int which) {
    using Switch = BurnOptionsSheet::Switch;
    const Switch s = Switch(which);
    if (s == Switch::Smart) {
        applySmartSwitch();
        return;
    }
    optionRules_.switches = optionsSheet_->switches();
    optionRules_.flags = {settings_.bSimulate, settings_.bBurnProof, settings_.bSAO, settings_.bEncodeCDText};
    const bool on = optionsSheet_->isOn(s);
    switch (s) {
        case Switch::Simulate:
            optionRules_.toggleSimulate(on);
            settings_.bSimulate = optionRules_.flags.simulateWrite;
            return;
        case Switch::Underrun:
            optionRules_.toggleUnderrun(on);
            settings_.bBurnProof = optionRules_.flags.bufferUnderRunOn;
            return;
        case Switch::SAO:
            optionRules_.toggleSAO(on);
            break;
        case Switch::CDText:
            optionRules_.toggleCDText(on);
            break;
        case Switch::Smart:
            break;
    }
    applyOptionRules();
}

bool BurnFlow::checkForCDText() {
    std::vector<AudioCDText*> tracks;
    if (!audio_) return settings_.bEncodeCDText = false;
    const AudioLayoutModel* model = audio_->editingArea()->model();
    for (int i = 0; i < model->rowCount(); ++i)
        if (AudioTrackUserData* rec = model->recordAt(i)) tracks.push_back(&rec->cdText);
    settings_.bEncodeCDText = gui::checkForCDText(audio_->discCDText(), tracks);
    return settings_.bEncodeCDText;
}

}  // namespace tvx::gui
