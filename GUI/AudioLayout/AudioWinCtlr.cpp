#include "GUI/AudioLayout/AudioWinCtlr.h"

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
#include "engine/content/ContentTree.h"
#include "engine/content/TreeMaps.h"
#include "platform/appkit/Alert.h"
#include "platform/appkit/Strings.h"

namespace tvx::gui {

namespace audiolayout {

void loadTracks(BaseLayoutWinCtlr& c, const LayoutFileIO& record) {
    if (const auto map = record.FSListMap(); map && !map->empty()) {
        FS_List* list = nullptr;
        if (TNC_ListMapToFSList(map->data(), std::uint32_t(map->size()), &list) == 0 && list &&
            !c.ALloadNewAudioList(list))
            termList(list);
    }
    // After the list: the track texts land on the loaded tracks.
    c.setCdText(record.CdTextEntries());
    if (c.audioTitleField)
        c.audioTitleField->setText(QString::fromStdString(record.Title().value_or(std::string())));
}

void saveTracks(BaseLayoutWinCtlr& c, LayoutFileIO& record) {
    void* buf = nullptr;
    std::uint32_t len = 0;
    static const char kNone = 0;
    TNC_FSListToListMap(c.ALgetAudioListRef(), &buf, &len);
    record.SetFSListMap(buf ? buf : &kNone, buf ? len : 0);
    std::free(buf);
    record.SetCDTextEntries(c.getCDTextAsDictionary());
    record.SetTitle(c.audioTitleField ? c.audioTitleField->text().toUtf8().constData() : "");
}

void keepOtherKeys(const BaseLayoutWinCtlr& c, LayoutFileIO& record) {
    // What the record held that this window does not edit (keys of other programs too) goes back.
    const LayoutFileIO* read = c.firstLayoutFile.get();
    if (!read || !read->hasDictionary()) return;
    for (const std::string& key : read->keys())
        if (!record.hasKey(key.c_str()) && key.rfind("Destination ", 0) != 0)
            record.copyItem(*read, key.c_str());
}

bool checkTracks(BaseLayoutWinCtlr& c) {
    const char* title = nullptr;
    const char* message = nullptr;
    if (!c.audioArea || c.audioArea->model()->rowCount() == 0) {
        title = "No Audio Tracks Selected";
        message = "Select Audio Track";
    } else if (c.audioArea->model()->anyBusyTrack() || !c.audioArea->audioSwappingFinished()) {
        // A track still being copied would burn from a file not yet whole.
        title = "Audio Tracks Still Copying";
        message = "Wait For Audio Tracks";
    }
    if (!title) return true;
    auto* alert = new appkit::Alert(c.window());
    alert->setMessageKey(title);
    alert->setInformativeKey(message);
    alert->setButtonKeys({"OK"});
    alert->beginSheet(c.window());
    return false;
}

void watchCloseForCopies(BaseLayoutWinCtlr* c) {
    // Ahead of the document's own close handling: a close asked during CD-track copies stops
    // them after the track in hand; the document still refuses while they run.
    class Filter : public QObject {
      public:
        explicit Filter(BaseLayoutWinCtlr* c) : QObject(c), c_(c) {}
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Close && watched == c_->window()) c_->audioCloseRequested();
            return false;
        }

      private:
        BaseLayoutWinCtlr* c_;
    };
    if (c->window()) c->window()->installEventFilter(new Filter(c));
}

}  // namespace audiolayout

AudioWinCtlr::AudioWinCtlr() {
    m_awoke = false;
    useSAO = true;
    currentLayoutType = kLayoutTypeAudio;
}

AudioWinCtlr::~AudioWinCtlr() {
    ALStopAudioPlaying();
}

QWidget* AudioWinCtlr::makeLayoutArea(QWidget* parent) {
    auto* pane = new QWidget(parent);
    pane->setObjectName("layoutContentArea");
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(0, 0, 0, 0);
    auto* titleRow = new QFormLayout;
    audioTitleField = new QLineEdit(pane);
    audioTitleField->setObjectName("audioTitleField");
    audioTitleField->setPlaceholderText(appkit::guiMsg("Audio CD Title"));
    titleRow->addRow(appkit::guiMsg("Disc Title Label"), audioTitleField);
    column->addLayout(titleRow);
    column->addWidget(makeAudioArea(pane), 1);
    connect(audioTitleField, &QLineEdit::textEdited, this, [this] {
        if (audioArea) audioArea->model()->postLayoutChanged();
    });
    return pane;
}

void AudioWinCtlr::awakeFromNib() {
    if (m_awoke) return;
    m_awoke = true;
    BaseLayoutWinCtlr::awakeFromNib();
    audiolayout::watchCloseForCopies(this);
    if (firstLayoutFile) loadLayout(*firstLayoutFile);
    if (BScdTextSwitch) {
        BScdTextSwitch->setEnabled(true);
        BScdTextSwitch->show();
    }
    if (convertButton) convertButton->setEnabled(false);
    ALrefreshAudio();
}

void AudioWinCtlr::loadLayout(const LayoutFileIO& record) {
    audiolayout::loadTracks(*this, record);
    restoreDestination(record);
    ALrefreshAudio();
}

void AudioWinCtlr::saveLayout(LayoutFileIO& record) {
    audiolayout::saveTracks(*this, record);
    audiolayout::keepOtherKeys(*this, record);
    saveDestination(record);
}

QString AudioWinCtlr::windowTitleForDocumentDisplayName(const QString& name) const {
    return appkit::formatString(appkit::guiMsg("Window Title Format"),
                                {appkit::guiMsg("Audio CD Title"), name});
}

void AudioWinCtlr::BSToggleSmartSwitch(QObject* sender) {
    if (BSsmartSwitch && BSsmartSwitch->isChecked()) {
        if (BSsaoSwitch) BSsaoSwitch->setChecked(true);
        useSAO = true;
    }
    checkForCDText();
    BaseLayoutWinCtlr::BSToggleSmartSwitch(sender);
}

bool AudioWinCtlr::BSburnDisc(QObject* sender) {
    ALStopAudioPlaying();
    if (!audiolayout::checkTracks(*this)) return false;
    return BaseLayoutWinCtlr::BSburnDisc(sender);
}

}  // namespace tvx::gui
