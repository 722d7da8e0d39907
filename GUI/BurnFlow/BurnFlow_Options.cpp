// The burn-options sheet's side in the window: the rules of its switches (BurnOptionRules) applied
// to what it shows, its speed moves, its two burn buttons and its Cancel.
#include <QComboBox>
#include <QPushButton>
#include <QStringList>

#include "GUI/BurnFlow/BurnFlow.h"
#include "GUI/BurnFlow/BurnOptionsSheet.h"
#include "GUI/DataModels/DeviceListManager.h"
#include "GUI/Destination/DestinationBar.h"
#include "engine/burn/answers/DiscAnswers.h"
#include "engine/burn/profile/DriveProfile.h"
#include "engine/device/DeviceConnection.h"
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

void BurnFlow::setCDBurnKeys() {
    const LayoutTraits& traits = host_.traits();
    setBurnButtonKeys(ctrlKey(traits.burnDiscKey), ctrlKey(traits.burnSessionKey));
    if (traits.burnDiscKey)
        optionsSheet_->makeBurnSessionDefault();
    else
        optionsSheet_->makeBurnDiscDefault();
}

void BurnFlow::showOptionsSheet() {
    // What the sheet offers is asked of the destination without taking it: nothing is unmounted and
    // no other program's hold is waited for before Burn.
    const DC_QuestionsOnly questions;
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
    for (ContentPart* part : parts_) part->clearSelection();
    optionsSheet_->dismiss();
}

QString BurnFlow::optionsNotice() {
    const QString cdText = cdTextNotice();
    if (!optionFacts_.isDrive || optionFacts_.testWrite) return cdText;
    // Why Simulate Burn is off and cannot be chosen: the medium has no test write at all, or this
    // drive offers none for it.
    const QString medium = QString::fromStdString(profileMediumName(optionFacts_.profile));
    const QString why =
        testWriteFeature(optionFacts_.profile, true) == 0
            ? appkit::formatString(appkit::guiMsg("No Simulation Without Test Write"), {medium})
            : appkit::formatString(appkit::guiMsg("No Simulation By This Drive"), {medium});
    return cdText.isEmpty() ? why : why + QStringLiteral("\n") + cdText;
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
    // Asked of the drive for the CD in it (a CD-RW writer may take CD-Rs at once and CD-RWs not);
    // a drive that does not answer is left to the burn, which tells what it could not do.
    if (f.isDrive && !f.writeContinue && !f.discIsDVD)
        f.sessionAtOnce = sessionAtOnceAnswer(dst) != SessionAtOnceAnswer::No;
    if (host_.traits().trackList) f.cdTextOfList = checkForCDText();
    // Asked without taking the drive; one that does not answer is left to the burn, which refuses
    // a simulation its disc cannot take before anything is written.
    if (f.isDrive && getCurrentProfile(dst, &f.profile) == tvx::kNoErr)
        f.testWrite = testWriteAnswer(dst, f.profile, f.discIsDVD || settings_.bSAO) != TestWriteAnswer::No;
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
    optionsSheet_->showRefusal(optionsRefusal());
}

// The options sheet's notes on what the burn does otherwise than the layout shows, each part's own.
// Empty when there is nothing to say.
QString BurnFlow::cdTextNotice() {
    const DC_DeviceRef dst = attempt_ ? attempt_->destination().ref : bar_.ref();
    BurnNoteFacts f;
    f.toDrive = isDrive(dst);
    f.disc = bar_.discInfo();
    f.noSessionAtOnce = optionFacts_.neverSessionAtOnce();
    f.cdTextSwitch = optionsSheet_->switches().cdText;
    f.encodeCDText = settings_.bEncodeCDText;
    f.shortTracks = &shortTracks_;
    QStringList lines;
    if (f.encodeCDText && cdTextOntoAnAppendedSession())
        lines << appkit::guiMsg("No CD-Text On A Disc With A Session");
    for (const ContentPart* part : parts_) lines << part->optionNotes(f);
    return lines.join(QStringLiteral("\n"));
}

bool BurnFlow::cdTextOntoAnAppendedSession() const {
    const GDT_DiscInfo* disc = bar_.discInfo();
    return optionFacts_.isDrive && optionFacts_.cdTextOfList.value_or(false) && disc && !disc->isDVD &&
           disc->discStatus == 2 && disc->tracks > 0;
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
    optionFacts_ = optionFacts();
    optionRules_.applySmartRules(optionFacts_);
    applyOptionRules();
}

void BurnFlow::optionSwitchClicked(int which) {
    using Switch = BurnOptionsSheet::Switch;
    const DC_QuestionsOnly questions;  // the rules ask the drive again, as the sheet's opening did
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
    settings_.bEncodeCDText = false;
    for (ContentPart* part : parts_)
        settings_.bEncodeCDText = part->prepareCDText() || settings_.bEncodeCDText;
    return settings_.bEncodeCDText;
}

}  // namespace tvx::gui
