// The window's content parts: which the window's kind holds, their panes in its layout area, what
// they tell each other through the window (the data half's bytes in the audio half's total, the
// disc's total in the data half, the size against the destination's room), their keys of the layout
// document, and the shares of the press and the burn's start the window takes from them.
#include <QLabel>
#include <QMainWindow>
#include <QTabWidget>
#include <QVBoxLayout>

#include "GUI/AudioArea/AudioArea.h"
#include "GUI/AudioArea/AudioEditingArea.h"
#include "GUI/AudioArea/AudioLayoutModel.h"
#include "GUI/AudioArea/Mp3EncoderWindowController.h"
#include "GUI/DataArea/DataArea.h"
#include "GUI/DataArea/DataLayoutModel.h"
#include "GUI/DataArea/DataOptionsDrawer.h"
#include "GUI/DataModels/LayoutTexts.h"
#include "GUI/DataModels/SizeTexts.h"
#include "GUI/Destination/DestinationBar.h"
#include "GUI/ReusableComponents/MyOutlineView.h"
#include "GUI/ReusableComponents/Outlets.h"
#include "GUI/Window/LayoutWindow.h"
#include "engine/content/ContentTree.h"
#include "platform/appkit/Alert.h"
#include "platform/appkit/Strings.h"

namespace tvx::gui {

namespace {

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

}  // namespace

DataArea* LayoutWindow::makeDataArea() {
    return new DataArea(*this, this);
}

std::vector<ContentPart*> LayoutWindow::contentParts() const {
    // The tracks first: the press checks the list before the tree.
    std::vector<ContentPart*> parts;
    if (audio_) parts.push_back(audio_);
    if (data_) parts.push_back(data_);
    return parts;
}

QWidget* LayoutWindow::makeDataPane(QWidget* parent) {
    return data_ ? data_->makePane(parent) : new QWidget(parent);
}

QWidget* LayoutWindow::makeAudioPane(QWidget* parent) {
    if (!audio_) return new QWidget(parent);
    QWidget* pane = audio_->makePane(parent);
    AudioEditingArea* area = audio_->editingArea();
    if (area->freeField())
        connect(area, &AudioEditingArea::totalsChanged, this, [this] { showSizeAgainstFree(); });
    area->setMp3Converter([this](std::vector<audio::Mp3EncodeItem> items) {
        mp3Encoder_->startEncodingFileForAudioConversion(std::move(items), window());
        updateControlStates();
    });
    return pane;
}

QWidget* LayoutWindow::makeLayoutArea(QWidget* parent) {
    if (!data_ || !audio_) {
        QWidget* pane = data_ ? makeDataPane(parent) : makeAudioPane(parent);
        if (data_) {
            auto* area = new QWidget(parent);
            auto* v = new QVBoxLayout(area);
            v->setContentsMargins(0, 0, 0, 0);
            v->addWidget(pane, 1);
            pane = area;
        }
        pane->setObjectName(QStringLiteral("layoutContentArea"));
        return pane;
    }
    // A data half and an audio half: two tabs of one tab view.
    auto* area = new QWidget(parent);
    area->setObjectName(QStringLiteral("layoutContentArea"));
    auto* v = new QVBoxLayout(area);
    v->setContentsMargins(0, 0, 0, 0);
    auto* tabs = outlet(new QTabWidget(area), traits_.tabViewName, appkit::guiMsg(traits_.titleKey));
    // The audio area first: the data pane's combined total is then the window's outlet.
    QWidget* audio = makeAudioPane(tabs);
    audio->setObjectName(QStringLiteral("Audio"));
    auto* data = outlet(new QWidget(tabs), "Data", appkit::guiMsg("Track Data"));
    auto* dv = new QVBoxLayout(data);
    dv->setContentsMargins(0, 0, 0, 0);
    dv->addWidget(makeDataPane(data), 1);
    if (traits_.audioTabFirst) {
        tabs->addTab(audio, appkit::guiMsg("Track Mode CDDA"));
        tabs->addTab(data, appkit::guiMsg("Track Data"));
    } else {
        tabs->addTab(data, appkit::guiMsg("Track Data"));
        tabs->addTab(audio, appkit::guiMsg("Track Mode CDDA"));
    }
    connect(tabs, &QTabWidget::currentChanged, this, [this, tabs](int index) {
        QWidget* page = tabs->widget(index);
        if (!page) return;
        if (page->objectName() == QLatin1String("Audio")) {
            data_->closeDrawer();
        } else if (page->objectName() == QLatin1String("Data")) {
            audio_->stopPlaying();
            if (auto* drawer =
                    audio_->editingArea()->findChild<QWidget*>(QStringLiteral("audioOptionsDrawer")))
                drawer->hide();
        }
    });
    v->addWidget(tabs, 1);
    return area;
}

DataLayoutModel* LayoutWindow::dataModel() const {
    return data_ ? data_->model() : nullptr;
}

MyOutlineView* LayoutWindow::dataView() const {
    return data_ ? data_->view() : nullptr;
}

FS_Tree* LayoutWindow::dataTree() const {
    return data_ ? data_->tree() : nullptr;
}

void LayoutWindow::refreshData() {
    if (data_) data_->refresh();
}

void LayoutWindow::refreshAudio() {
    if (!audio_) return;
    audio_->updateTotals(data_ ? data_->totalSize() : 0);
    // A data half shows the whole disc's total too.
    QLabel* combined = data_ ? data_->combinedTotalField() : nullptr;
    if (combined && audio_->totalSizeField() && combined != audio_->totalSizeField())
        combined->setText(audio_->totalSizeField()->text());
}

void LayoutWindow::contentChanged() {
    if (QLabel* combined = data_ ? data_->combinedTotalField() : nullptr) {
        const std::int64_t bytes = std::int64_t(data_->totalSize());
        const std::int32_t frames = audio_ ? audio_->totalFrames() : 0;
        const QString total = traits_.combinedTotalAsTime
                                  ? qs(frameToTime(std::uint64_t(combinedFrames(bytes, frames))))
                                  : qs(bytesToString(std::uint64_t(combinedBytes(bytes, frames)), " "));
        combined->setText(appkit::formatString(QStringLiteral("%@: %@"), {appkit::guiMsg("Total"), total}));
    }
    refreshAudio();
    showSizeAgainstFree();
}

void LayoutWindow::showSizeAgainstFree() {
    // The data pane's line where the window has one, else the audio area's.
    QLabel* field = data_ ? data_->freeField() : audio_ ? audio_->freeField() : nullptr;
    if (!field) return;
    const std::optional<std::uint64_t> free = bar_->freeBytes();
    field->setVisible(free.has_value());
    if (!free) return;
    bool over = false;
    QString room;
    if (!data_ && audio_) {
        // An audio CD is measured in blocks with its pauses, and its room told as playing time.
        const std::uint64_t freeBlocks = *free / kDiscBlockBytes;
        over = audio_->editingArea()->model()->discBlocks() > freeBlocks;
        room = qs(frameToTime(freeBlocks * 588));
    } else {
        // A layout with an audio half is measured with its audio, as the total shows it.
        const std::uint64_t bytes = data_->totalSize();
        const std::uint64_t size =
            data_->combinedTotalField()
                ? std::uint64_t(combinedBytes(std::int64_t(bytes), audio_ ? audio_->totalFrames() : 0))
                : bytes;
        over = size > *free;
        room = qs(bytesToString(*free));
    }
    field->setText(appkit::formatString(appkit::guiMsg(over ? "Size Over Free" : "Size Of Free"), {room}));
    QPalette look = field->parentWidget()->palette();
    if (over) look.setColor(QPalette::WindowText, Qt::red);
    field->setPalette(look);
}

// ---- The layout document's keys ----

void LayoutWindow::loadLayout(const LayoutFileIO& record) {
    loadParts(record);
}

void LayoutWindow::saveLayout(LayoutFileIO& record) {
    saveParts(record);
}

void LayoutWindow::loadParts(const LayoutFileIO& record) {
    if (data_) data_->load(record);
    if (audio_) audio_->load(record);
    restoreDestination(record, data_ != nullptr);
    refreshAudio();
}

void LayoutWindow::saveParts(LayoutFileIO& record) {
    if (data_) data_->save(record);
    if (audio_) {
        audio_->save(record);
        keepOtherKeys(record);
    }
    saveDestination(record);
}

void LayoutWindow::keepOtherKeys(LayoutFileIO& record) const {
    // What the record held that this window does not edit (keys of other programs too) goes back.
    const LayoutFileIO* read = firstLayoutFile_.get();
    if (!read || !read->hasDictionary()) return;
    for (const std::string& key : read->keys())
        if (!record.hasKey(key.c_str()) && key.rfind("Destination ", 0) != 0)
            record.copyItem(*read, key.c_str());
}

QString LayoutWindow::whyItemsCannotBeStored() const {
    return data_ ? data_->whyItemsCannotBeStored() : QString();
}

// ---- The audio area's runs ----

// The end of a conversion to MP3, reported by this window's encoding sheet.
void LayoutWindow::mp3ConvertFinished(const Notification& note) {
    if (!isWindowLoaded() || !window() || note.sender != window()) return;
    const audio::Mp3EncodeResult r = mp3Encoder_->lastResult();
    updateControlStates();
    if (audio_) audio_->clearSelection();
    if (!r.cancelled && !r.failed && r.numEncoded > 0) {
        auto* alert = new appkit::Alert(window());
        alert->setIcon(QMessageBox::Information);  // news, not a warning
        alert->setMessageKey("Audio Convert Success");
        alert->setButtonKeys({QStringLiteral("OK")});
        alert->beginSheet(window());
    } else if (r.failed) {
        Mp3EncoderWindowController::showFailure(window(), r);
    }
}

void LayoutWindow::audioSwapStarted() {
    if (audio_) audio_->swapStarted();
    updateControlStates();
}

void LayoutWindow::audioSwapFinished() {
    // One worker ended; the burn button comes back only when none of this window runs.
    if (audio_ && audio_->swapFinished()) bar_->showStatus();
}

}  // namespace tvx::gui
