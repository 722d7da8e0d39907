// The audio area of the windows with a track list (audio CD, mixed-mode and CD Extra): the window's
// side of its editing area (counts, copies of CD tracks, the MP3 conversion's end), the disc title,
// and the track list's keys of the layout document.
#include <QCheckBox>
#include <QEvent>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstdlib>

#include "GUI/BaseLayout/AudioEditingArea.h"
#include "GUI/BaseLayout/BaseLayoutWinCtlr.h"
#include "GUI/BaseLayout/Mp3EncoderWindowController.h"
#include "GUI/DataModels/DeviceListManager.h"
#include "GUI/ReusableComponents/Outlets.h"
#include "GUI/TVXDefaults.h"
#include "engine/content/ContentTree.h"
#include "engine/content/TreeMaps.h"
#include "platform/appkit/Alert.h"

namespace tvx::gui {

namespace {

// Ahead of the document's own close handling: a close asked during CD-track copies stops them after
// the track in hand; the document still refuses while they run.
class CloseWatcher : public QObject {
  public:
    CloseWatcher(QObject* parent, std::function<void()> closing)
        : QObject(parent), closing_(std::move(closing)) {}
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Close) closing_();
        return false;
    }

  private:
    std::function<void()> closing_;
};

}  // namespace

AudioEditingArea* BaseLayoutWinCtlr::makeAudioArea(QWidget* parent) {
    auto* area = new AudioEditingArea(traits_, parent);
    area->setManagedByController();
    area->setDiscCDText(&discCDText_);
    audioArea_ = area;
    if (area->freeField()) {
        destinationFreeField_ = area->freeField();
        connect(area, &AudioEditingArea::totalsChanged, this, [this] { showSizeAgainstFree(); });
    }
    connect(area->swapSwitch(), &QCheckBox::toggled, this,
            [this] { audioArea_->ALtoggleSwapToHDMode(audioArea_->swapSwitch()->isChecked()); });
    area->setMp3Converter([this](std::vector<audio::Mp3EncodeItem> items) {
        mp3Encoder_->startEncodingFileForAudioConversion(std::move(items), window());
        updateControlStates();
    });
    connect(area, &AudioEditingArea::audioSwappingChanged, this, [this](bool finished) {
        if (finished && closeWhenCopiesEnd_ && window()) window()->close();
    });
    return area;
}

QWidget* BaseLayoutWinCtlr::makeAudioPane(QWidget* parent) {
    auto* pane = outlet(new QWidget(parent), "audioPane", appkit::guiMsg("Track Mode CDDA"));
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(0, 0, 0, 0);
    auto* titleRow = new QFormLayout;
    audioTitleField_ = outletField(pane, "audioTitleField", "Disc Title Label");
    audioTitleField_->setPlaceholderText(appkit::guiMsg("Audio CD Title"));
    titleRow->addRow(appkit::guiMsg("Disc Title Label"), audioTitleField_);
    column->addLayout(titleRow);
    column->addWidget(makeAudioArea(pane), 1);
    connect(audioTitleField_, &QLineEdit::textEdited, this,
            [this] { audioArea_->model()->postLayoutChanged(); });
    return pane;
}

void BaseLayoutWinCtlr::setUpAudioArea() {
    AudioTableView* table = audioArea_->table();
    connect(table, &QAbstractItemView::doubleClicked, this, [this] { doubleAudioAction(); });
    connect(table, &QAbstractItemView::clicked, this, [this] { audioArea_->singleAudioAction(); });
    audioArea_->removeButton()->setEnabled(false);
    audioArea_->convertButton()->setEnabled(false);
    audioArea_->swapSwitch()->setChecked(boolDefault(TVXAudioSwapToHDKey));
    audioArea_->ALtoggleSwapToHDMode(audioArea_->swapSwitch()->isChecked());
    window()->installEventFilter(new CloseWatcher(this, [this] { audioCloseRequested(); }));
}

bool BaseLayoutWinCtlr::audioBusy() const {
    return audioArea_ && audioArea_->model()->busy();
}

void BaseLayoutWinCtlr::audioCloseRequested() {
    if (!audioArea_ || audioArea_->audioSwappingFinished()) return;
    audioArea_->model()->setWindowIsClosing(true);
    closeWhenCopiesEnd_ = true;
}

FS_List* BaseLayoutWinCtlr::ALgetAudioListRef() const {
    return audioArea_ ? audioArea_->model()->listData() : nullptr;
}

void BaseLayoutWinCtlr::ALupdateAudioTrackInfo() {
    if (!audioArea_) return;
    audioArea_->setDataTotalSize(totalSize_);
    audioArea_->ALupdateAudioTrackInfo();
    totalFrames_ = std::int32_t(audioArea_->totalFrames());
    // A data half shows the whole disc's total too.
    if (totalSizeTextField_ && audioArea_->totalSizeField() &&
        totalSizeTextField_ != audioArea_->totalSizeField())
        totalSizeTextField_->setText(audioArea_->totalSizeField()->text());
}

void BaseLayoutWinCtlr::ALrefreshAudio() {
    ALupdateAudioTrackInfo();
}

void BaseLayoutWinCtlr::ALStopAudioPlaying() {
    if (audioArea_) audioArea_->ALStopAudioPlaying();
}

// The end of a conversion to MP3, reported by this window's encoding sheet.
void BaseLayoutWinCtlr::ALMP3ConvertFinished(const Notification& note) {
    if (!isWindowLoaded() || !window() || note.sender != window()) return;
    const audio::Mp3EncodeResult r = mp3Encoder_->lastResult();
    updateControlStates();
    if (audioArea_) audioArea_->table()->clearSelection();
    if (!r.cancelled && !r.failed && r.numEncoded > 0) {
        auto* alert = new appkit::Alert(window());
        alert->setMessageKey("Audio Convert Success");
        alert->setButtonKeys({QStringLiteral("OK")});
        alert->beginSheet(window());
    } else if (r.failed) {
        refuseMp3Encoding(r);
    }
}

void BaseLayoutWinCtlr::audioSwapStarted() {
    audioSwappingFinished_ = false;
    updateControlStates();
}

void BaseLayoutWinCtlr::audioSwapFinished() {
    // One worker ended; the burn button comes back only when none of this window runs.
    audioSwappingFinished_ = !audioArea_ || audioArea_->audioSwappingFinished();
    if (!audioSwappingFinished_) return;
    if (audioArea_) audioArea_->table()->clearSelection();
    updateDriveStatusField(g_updatedDeviceList ? g_updatedDeviceList->statusOfDevice(dstDriveRef_)
                                               : kDriveReady);
}

void BaseLayoutWinCtlr::doubleAudioAction() {
    // A double click in the Pause column edits the pause, not the CD-Text.
    if (audioArea_->table()->currentIndex().column() == AudioLayoutModel::PauseColumn) return;
    audioArea_->doubleAudioAction();
}

// ---- The track list's keys ----

void BaseLayoutWinCtlr::loadTracks(const LayoutFileIO& record) {
    if (const auto map = record.FSListMap(); map && !map->empty()) {
        FS_List* list = nullptr;
        if (TNC_ListMapToFSList(map->data(), std::uint32_t(map->size()), &list) == 0 && list &&
            !audioArea_->ALloadNewAudioList(list))
            termList(list);
    }
    // After the list: the track texts land on the loaded tracks.
    setCdText(record.CdTextEntries());
    audioTitleField_->setText(QString::fromStdString(record.Title().value_or(std::string())));
}

void BaseLayoutWinCtlr::saveTracks(LayoutFileIO& record) {
    void* buf = nullptr;
    std::uint32_t len = 0;
    static const char kNone = 0;
    TNC_FSListToListMap(ALgetAudioListRef(), &buf, &len);
    record.SetFSListMap(buf ? buf : &kNone, buf ? len : 0);
    std::free(buf);
    record.SetCDTextEntries(getCDTextAsDictionary());
    record.SetTitle(audioTitleField_->text().toUtf8().constData());
}

void BaseLayoutWinCtlr::keepOtherKeys(LayoutFileIO& record) const {
    // What the record held that this window does not edit (keys of other programs too) goes back.
    const LayoutFileIO* read = firstLayoutFile_.get();
    if (!read || !read->hasDictionary()) return;
    for (const std::string& key : read->keys())
        if (!record.hasKey(key.c_str()) && key.rfind("Destination ", 0) != 0)
            record.copyItem(*read, key.c_str());
}

}  // namespace tvx::gui
