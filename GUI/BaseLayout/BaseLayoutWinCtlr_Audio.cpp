// Audio list editing, preview, conversion and the CD-Text sheet of the audio-bearing windows: the
// controller's handlers hand each step to the window's audio editing area.
#include <QCheckBox>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QTableView>

#include "GUI/BaseLayout/AudioEditingArea.h"
#include "GUI/BaseLayout/BaseLayoutWinCtlr.h"
#include "GUI/BaseLayout/Mp3EncoderWindowController.h"
#include "GUI/DataModels/CDTextFields.h"
#include "GUI/DataModels/DeviceListManager.h"
#include "platform/appkit/Alert.h"

namespace tvx::gui {

AudioEditingArea* BaseLayoutWinCtlr::makeAudioArea(QWidget* parent) {
    auto* area = new AudioEditingArea(currentLayoutType, parent);
    area->setManagedByController();
    area->setDiscCDText(&CDTDiscCDText);
    audioArea = area;
    audioLayoutView = area->table();
    movieViewObject = area->preview();
    convertButton = area->convertButton();
    addAudioTrackButton = area->addButton();
    removeAudioTrackButton = area->removeButton();
    audioOptionsButton = area->optionsButton();
    numAudioTracksField = area->countField();
    totalTimeField = area->timeField();
    if (area->totalSizeField()) totalSizeTextField = area->totalSizeField();
    Audio_Option_SwapToHardDriveSwitch = area->swapSwitch();
    connect(area->swapSwitch(), &QCheckBox::toggled, this,
            [this] { ALtoggleSwapToHDMode(audioArea->swapSwitch()); });
    area->setMp3Converter([this](std::vector<audio::Mp3EncodeItem> items) {
        if (Mp3EncoderWindowController* encoder = mp3Encoder()) {
            encoder->startEncodingFileForAudioConversion(std::move(items), window());
        }
    });
    connect(area, &AudioEditingArea::audioSwappingChanged, this, [this](bool finished) {
        if (finished && closeWhenCopiesEnd_ && window()) window()->close();
    });
    return area;
}

bool BaseLayoutWinCtlr::audioBusy() const {
    return audioArea && audioArea->model()->busy();
}

void BaseLayoutWinCtlr::audioCloseRequested() {
    if (!audioArea || audioArea->audioSwappingFinished()) return;
    audioArea->model()->setWindowIsClosing(true);
    closeWhenCopiesEnd_ = true;
}

void BaseLayoutWinCtlr::ALtooManyAudioTracks(const Notification&) {
    if (audioArea) audioArea->showTooManyTracksAlert();
}

void BaseLayoutWinCtlr::ALupdateAudioTrackInfo(const Notification*) {
    if (!audioArea) return;
    audioArea->setDataTotalSize(totalSize);
    audioArea->ALupdateAudioTrackInfo();
    numTracks = std::int16_t(audioArea->numTracks());
    totalTimeInSeconds = std::int32_t(audioArea->totalFrames());
    // A data half shows the whole disc's total too.
    if (totalSizeTextField && audioArea->totalSizeField() &&
        totalSizeTextField != audioArea->totalSizeField())
        totalSizeTextField->setText(audioArea->totalSizeField()->text());
}

void BaseLayoutWinCtlr::ALrefreshAudio() {
    ALupdateAudioTrackInfo(nullptr);
}

// The end of a conversion to MP3, reported by this window's encoding sheet.
void BaseLayoutWinCtlr::ALMP3ConvertFinished(const Notification& note) {
    Mp3EncoderWindowController* encoder = mp3Encoder();
    if (!isWindowLoaded() || !window() || note.sender != window() || !encoder) return;
    const audio::Mp3EncodeResult r = encoder->lastResult();
    if (audioLayoutView) audioLayoutView->clearSelection();
    if (!r.cancelled && !r.failed && r.numEncoded > 0) {
        windowIsSmall = false;
        auto* alert = new appkit::Alert(window());
        alert->setMessageKey("Audio Convert Success");
        alert->setButtonKeys({QStringLiteral("OK")});
        alert->beginSheet(window());
    } else if (r.failed) {
        refuseBurn("MP3 Encoding Failed", "Failed MP3 Encoding");
    }
}

void BaseLayoutWinCtlr::audioSwapStarted(const Notification&) {
    if (layoutBurnOptionsButton) layoutBurnOptionsButton->setEnabled(false);
    audioSwappingFinished = false;
}

void BaseLayoutWinCtlr::audioSwapFinished(const Notification&) {
    // One worker ended; the burn button comes back only when none of this window runs.
    audioSwappingFinished = !audioArea || audioArea->audioSwappingFinished();
    if (!audioSwappingFinished) return;
    if (audioLayoutView) audioLayoutView->clearSelection();
    DeviceListManager* list = g_updatedDeviceList;
    const std::uint32_t status = list ? list->statusOfDevice(dstDriveRef) : kDriveReady;
    updateDriveStatusField(status);
}

void BaseLayoutWinCtlr::invalidAudioFile(const Notification&) {
    if (audioArea) audioArea->showInvalidFilesAlert();
}

void BaseLayoutWinCtlr::ALtoggleSwapToHDMode(QObject*) {
    if (!audioArea) return;
    swapAudioToHD = audioArea->swapSwitch()->isChecked();
    audioArea->ALtoggleSwapToHDMode(swapAudioToHD);
}

void BaseLayoutWinCtlr::singleAudioAction() {
    if (audioArea) audioArea->singleAudioAction();
}

void BaseLayoutWinCtlr::doubleAudioAction() {
    if (!audioArea) return;
    // A double click in the Pause column edits the pause, not the CD-Text.
    if (audioLayoutView && audioLayoutView->currentIndex().column() == AudioLayoutModel::PauseColumn) return;
    audioArea->doubleAudioAction();
}

void BaseLayoutWinCtlr::ALStopAudioPlaying() {
    if (audioArea) audioArea->ALStopAudioPlaying();
}

bool BaseLayoutWinCtlr::checkForCDText() {
    std::vector<AudioCDText*> tracks;
    if (audioArea)
        for (int i = 0; i < audioArea->model()->rowCount(); ++i)
            if (AudioTrackUserData* rec = audioArea->model()->recordAt(i)) tracks.push_back(&rec->cdText);
    useCDText = gui::checkForCDText(CDTDiscCDText, tracks);
    return useCDText;
}

bool BaseLayoutWinCtlr::ALloadNewAudioList(FS_List* list) {
    if (!audioArea || !list) return false;
    return audioArea->ALloadNewAudioList(list);
}

FS_List* BaseLayoutWinCtlr::ALgetAudioListRef() {
    return audioArea ? audioArea->model()->listData() : nullptr;
}

}  // namespace tvx::gui
