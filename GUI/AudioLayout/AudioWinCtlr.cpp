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
#include "engine/burn/queries/DiscAnswers.h"
#include "engine/burn/threads/ThreadCreator.h"
#include "engine/content/ContentTree.h"
#include "engine/content/TreeMaps.h"
#include "platform/appkit/Alert.h"
#include "platform/appkit/Strings.h"

namespace tvx::gui {

namespace audiolayout {

QWidget* makeAudioPane(BaseLayoutWinCtlr& c, QWidget* parent) {
    auto* pane = new QWidget(parent);
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(0, 0, 0, 0);
    auto* titleRow = new QFormLayout;
    c.audioTitleField = new QLineEdit(pane);
    c.audioTitleField->setObjectName("audioTitleField");
    c.audioTitleField->setPlaceholderText(appkit::guiMsg("Audio CD Title"));
    titleRow->addRow(appkit::guiMsg("Disc Title Label"), c.audioTitleField);
    column->addLayout(titleRow);
    column->addWidget(c.makeAudioArea(pane), 1);
    QObject::connect(c.audioTitleField, &QLineEdit::textEdited, &c, [&c] {
        if (c.audioArea) c.audioArea->model()->postLayoutChanged();
    });
    return pane;
}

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

bool checkTracks(BaseLayoutWinCtlr& c, const char* emptyMessageKey) {
    if (!c.audioArea || c.audioArea->model()->rowCount() == 0) {
        c.refuseBurn("No Audio Tracks Selected", emptyMessageKey);
        return false;
    }
    if (c.audioArea->model()->anyBusyTrack() || !c.audioArea->audioSwappingFinished()) {
        // A track still being copied would burn from a file not yet whole.
        c.refuseBurn("Audio Tracks Still Copying", "Wait For Audio Tracks");
        return false;
    }
    return true;
}

bool pressBurn(BaseLayoutWinCtlr& c, QObject* sender, const BurnPressRules& rules) {
    c.ALStopAudioPlaying();
    if (!c.BaseLayoutWinCtlr::BSburnDisc(&c)) return false;
    if (!checkTracks(c, rules.emptyListMessageKey)) return false;
    const bool withData = rules.kind != kBP_KindAudio;
    if (withData) {
        std::uint32_t items = 0;
        {
            FS_ContentGuard hold(&c.contentLock());
            items = NumNodes(c.DLgetDataTreeRef());
        }
        if (items == 0) {
            c.refuseBurn("No Data Selected", "Select Data");
            return false;
        }
    }
    const FileCheckKind check = withData ? FileCheckKind::ListThenTree : FileCheckKind::List;
    if (!c.discInfo && c.dstDriveRef == kImageWriterRef) {
        // No options sheet follows: the option rules (the CD-Text decision among them) apply now.
        c.BSToggleSmartSwitch(sender);
        c.beginImageAttempt(check);
        return true;
    }
    if (!c.discInfo) return false;
    const GDT_DiscInfo& disc = *c.discInfo;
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
        c.refuseBurn(title, message);
        c.BSeject(sender);
        return false;
    }
    c.setupSpeedForMedium(disc);
    if (c.BSrecommendedSwitch) c.BSrecommendedSwitch->setChecked(true);
    c.BSupdateSpeed(nullptr);  // the recommendation applies at once
    c.setBurnButtonKeys(rules.burnDiscKey, rules.burnSessionKey);
    return c.beginDriveAttempt(check);
}

AudioBurnSettings burnSettings(BaseLayoutWinCtlr& c, std::uint32_t kind) {
    AudioBurnSettings s;
    s.kind = kind;
    s.writer = c.dstDriveRef;
    if (kind != kBP_KindAudio) s.tree = c.DLgetDataTreeRef();
    s.list = c.ALgetAudioListRef();
    s.simulate = c.simulateWrite;
    s.imagePath = c.cdImageWriterPath.toStdString();
    s.closeDiscMethod = c.closeDiscMethod;
    s.speed = c.burningSpeed;
    s.format = c.formatType;
    s.cacheKB = c.cacheMultiplier * c.burningSpeed;
    s.xa = c.useCDXAFormat;
    s.appleExt = c.useAppleExt;
    s.sao = c.useSAO;
    s.burnProof = c.bufferUnderRunOn;
    s.threadCreator = TC_ThreadCreateCB;
    s.discText = &c.CDTDiscCDText;
    s.encodeCDText = c.useCDText;
    return s;
}

void startBurn(BaseLayoutWinCtlr& c, QObject* sender, std::uint32_t kind) {
    const BurnAttemptPtr a = c.currentAttempt();
    if (!a) return;
    if (sender && sender != &c && !a->destination().isImageWriter())
        c.closeDiscMethod = sender->property("tag").toInt() == 1 ? 1 : 2;
    if (!c.validateBurningOptions()) return;
    const std::uint32_t ref = c.createBurnProcess(kind);
    if (ref == 0) return;
    // The burn takes the destination and the settings the attempt was accepted with.
    AudioBurnSettings s = burnSettings(c, kind);
    s.writer = a->destination().ref;
    s.imagePath = a->destination().imagePath;
    s.format = a->settings().formatType;
    s.xa = a->settings().useCDXAFormat;
    AudioBurnSetterCalls calls;
    applyAudioBurnSettings(calls, ref, s);
    c.BaseLayoutWinCtlr::BSstartDiscBurn(&c);
    c.startBurnProcess();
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
    QWidget* pane = audiolayout::makeAudioPane(*this, parent);
    pane->setObjectName("layoutContentArea");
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
    // An audio CD is burned session-at-once unless the user turns it off.
    if (BSsaoSwitch) BSsaoSwitch->setChecked(useSAO);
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
    audiolayout::BurnPressRules rules;
    rules.kind = kBP_KindAudio;
    // An appendable CD takes the tracks as a new session: Ctrl+S burns it.
    rules.burnSessionKey = QKeySequence(Qt::CTRL | Qt::Key_S);
    return audiolayout::pressBurn(*this, sender, rules);
}

void AudioWinCtlr::BSstartDiscBurn(QObject* sender) {
    audiolayout::startBurn(*this, sender, kBP_KindAudio);
}

}  // namespace tvx::gui
