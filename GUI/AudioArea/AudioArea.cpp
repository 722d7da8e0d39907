// The audio area: the disc title above the editing area, the copies of CD tracks, the press's check
// of the list and the track list's keys of the layout document.
#include "GUI/AudioArea/AudioArea.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstdlib>

#include "GUI/AudioArea/AudioEditingArea.h"
#include "GUI/Common/TVXDefaults.h"
#include "GUI/DataModels/CDTextFields.h"
#include "GUI/ReusableComponents/Outlets.h"
#include "engine/content/ContentTree.h"
#include "engine/content/TreeMaps.h"
#include "platform/appkit/Alert.h"
#include "platform/appkit/Document.h"

namespace tvx::gui {

AudioArea::AudioArea(LayoutHost& host, QObject* parent) : QObject(parent), host_(host) {}

QWidget* AudioArea::makePane(QWidget* parent) {
    auto* pane = outlet(new QWidget(parent), "audioPane", appkit::guiMsg("Track Mode CDDA"));
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(0, 0, 0, 0);
    auto* titleRow = new QFormLayout;
    titleField_ = outletField(pane, "audioTitleField", "Disc Title Label");
    titleField_->setPlaceholderText(appkit::guiMsg("Audio CD Title"));
    titleRow->addRow(appkit::guiMsg("Disc Title Label"), titleField_);
    column->addLayout(titleRow);
    area_ = new AudioEditingArea(host_.traits(), pane);
    area_->setManagedByController();
    area_->setDiscCDText(&discCDText_);
    connect(area_->swapSwitch(), &QCheckBox::toggled, this,
            [this] { area_->toggleSwapToHDMode(area_->swapSwitch()->isChecked()); });
    connect(area_, &AudioEditingArea::audioSwappingChanged, this, [this](bool finished) {
        if (finished) copiesStoppedForClose();
    });
    // The window shows itself changed while the CD-Text sheet's texts differ from the layout's.
    connect(area_, &AudioEditingArea::cdTextSheetOpened, this, [this] {
        editedBeforeCDText_ = host_.hostDocument() && host_.hostDocument()->isDocumentEdited();
    });
    connect(area_, &AudioEditingArea::cdTextTyped, this, [this](bool differs) {
        if (appkit::Document* document = host_.hostDocument())
            document->setDocumentEdited(editedBeforeCDText_ || differs);
    });
    column->addWidget(area_, 1);
    connect(titleField_, &QLineEdit::textEdited, this, [this](const QString& text) {
        titleTyped(text);
        area_->model()->postLayoutChanged();
    });
    return pane;
}

void AudioArea::setUp() {
    AudioTableView* table = area_->table();
    connect(table, &QAbstractItemView::doubleClicked, this, [this] { doubleClick(); });
    connect(table, &QAbstractItemView::clicked, this, [this] { area_->singleAudioAction(); });
    area_->removeButton()->setEnabled(false);
    area_->convertButton()->setEnabled(false);
    area_->swapSwitch()->setChecked(boolDefault(TVXAudioSwapToHDKey));
    area_->toggleSwapToHDMode(area_->swapSwitch()->isChecked());
}

bool AudioArea::busy() const {
    return area_ && area_->model()->busy();
}

bool AudioArea::converting() const {
    return area_ && area_->model()->converting();
}

// ---- A close during copies of CD tracks ----

bool AudioArea::stopCopiesThenClose(std::function<void()> close) {
    if (!area_ || area_->audioSwappingFinished()) return false;
    closeAfterCopies_ = std::move(close);
    if (closingAlert_) return true;
    area_->model()->setWindowIsClosing(true);
    // The window says what it does while the track in hand is finished; Cancel takes the close back.
    QMainWindow* window = host_.hostWindow();
    auto* alert = new appkit::Alert(window);
    alert->setObjectName(QStringLiteral("closingAlert"));
    alert->setIcon(QMessageBox::Information);
    alert->setMessageKey("Closing After Copy Message", {window->windowTitle().remove(QStringLiteral("[*]"))});
    alert->setInformativeKey("Closing After Copy Info");
    alert->setButtonKeys({QStringLiteral("Cancel")});
    closingAlert_ = alert;
    alert->beginSheet(window, [this](int) {
        if (!closeAfterCopies_) return;  // the copies ended: the window closes
        closeAfterCopies_ = {};
        if (area_) area_->model()->setWindowIsClosing(false);
    });
    return true;
}

void AudioArea::copiesStoppedForClose() {
    if (!closeAfterCopies_) return;
    const std::function<void()> close = std::move(closeAfterCopies_);
    closeAfterCopies_ = {};
    if (closingAlert_) closingAlert_->done(0);
    close();
}

void AudioArea::commitEditing() {
    if (area_) area_->commitCDText();
}

FS_List* AudioArea::list() const {
    return area_ ? area_->model()->listData() : nullptr;
}

void AudioArea::updateTotals(std::uint64_t dataBytes) {
    if (!area_) return;
    area_->setDataTotalSize(dataBytes);
    area_->updateAudioTrackInfo();
    totalFrames_ = std::int32_t(area_->totalFrames());
}

QLabel* AudioArea::totalSizeField() const {
    return area_ ? area_->totalSizeField() : nullptr;
}

QLabel* AudioArea::freeField() const {
    return area_ ? area_->freeField() : nullptr;
}

void AudioArea::swapStarted() {
    swappingFinished_ = false;
}

bool AudioArea::swapFinished() {
    // One worker ended; the list is free again only when none runs.
    swappingFinished_ = !area_ || area_->audioSwappingFinished();
    if (swappingFinished_ && area_) area_->table()->clearSelection();
    return swappingFinished_;
}

void AudioArea::clearSelection() {
    if (area_) area_->table()->clearSelection();
}

void AudioArea::setInUse(bool on) {
    if (on) {
        titleWasEnabled_ = titleField_->isEnabled();
        titleField_->setEnabled(false);
    } else {
        titleField_->setEnabled(titleWasEnabled_);
    }
    // The table, buttons, CD-Text sheet, preview and pauses follow too.
    area_->setLayoutInUse(on);
}

bool AudioArea::checkContent() {
    // A mixed-mode or CD Extra disc asks for audio and data together.
    const char* emptyMessageKey = host_.traits().dataTree ? "Select Audio Data" : "Select Audio Track";
    if (!area_ || area_->model()->rowCount() == 0) {
        host_.refuseBurn("No Audio Tracks Selected", emptyMessageKey);
        return false;
    }
    if (area_->model()->anyBusyTrack() || !area_->audioSwappingFinished()) {
        // A track still being copied would burn from a file not yet whole.
        host_.refuseBurn("Audio Tracks Still Copying", "Wait For Audio Tracks");
        return false;
    }
    return true;
}

void AudioArea::stopPlaying() {
    if (area_) area_->stopAudioPlaying();
}

void AudioArea::doubleClick() {
    // A double click in the Pause column edits the pause, not the CD-Text.
    if (area_->table()->currentIndex().column() == AudioLayoutModel::PauseColumn) return;
    area_->doubleAudioAction();
}

// ---- The disc title ----

// The title typed above the list is the album's name a user expects on the disc: it is the disc's
// CD-Text title while the CD-Text sheet gives the disc no title of its own (the burn's "-" for an
// empty field counts as none). A title typed in the sheet stays the disc's.
void AudioArea::titleTyped(const QString& text) {
    const std::string title = cdTextFieldText(discCDText_, CDTextField::Title);
    if (title.empty() || title == "-" || title == cutAtCharacter(titleFollowed_, kCDTextMaxBytes))
        storeCDTextField(discCDText_, CDTextField::Title, text.toStdString());
    titleFollowed_ = text.toStdString();
}

// ---- The track list's keys ----

void AudioArea::load(const LayoutFileIO& record) {
    if (const auto map = record.FSListMap(); map && !map->empty()) {
        FS_List* list = nullptr;
        if (TNC_ListMapToFSList(map->data(), std::uint32_t(map->size()), &list) == 0 && list &&
            !area_->loadNewAudioList(list))
            termList(list);
    }
    // After the list: the track texts land on the loaded tracks.
    setCdText(record.CdTextEntries());
    titleField_->setText(QString::fromStdString(record.Title().value_or(std::string())));
    titleFollowed_.clear();
    titleTyped(titleField_->text());
}

void AudioArea::save(LayoutFileIO& record) {
    void* buf = nullptr;
    std::uint32_t len = 0;
    static const char kNone = 0;
    TNC_FSListToListMap(list(), &buf, &len);
    record.SetFSListMap(buf ? buf : &kNone, buf ? len : 0);
    std::free(buf);
    record.SetCDTextEntries(cdTextDictionary());
    record.SetTitle(titleField_->text().toUtf8().constData());
}

}  // namespace tvx::gui
