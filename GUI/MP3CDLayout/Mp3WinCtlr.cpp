#include "GUI/MP3CDLayout/Mp3WinCtlr.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "GUI/BaseLayout/EraseController.h"
#include "GUI/BaseLayout/Mp3EncoderWindowController.h"
#include "GUI/DataModels/DeviceListManager.h"
#include "GUI/ReusableComponents/MyOutlineView.h"
#include "GUI/TVXDefaults.h"
#include "engine/burn/queries/DiscAnswers.h"
#include "engine/content/ContentTree.h"
#include "platform/appkit/HoverTracker.h"
#include "platform/appkit/Panels.h"
#include "platform/appkit/Strings.h"

namespace tvx::gui {

Mp3WinCtlr::Mp3WinCtlr() {
    currentLayoutType = kLayoutTypeMP3;
    formatType = kMp3DiscFormat;
}

Mp3WinCtlr::~Mp3WinCtlr() {
    if (encodedToken_) NotificationCenter::defaultCenter().removeObserver(encodedToken_);
    // Our temporary MP3s go with the window; a user's file never.
    if (Mp3LayoutModel* model = mp3Model()) model->cleanEncodedFiles();
}

Mp3LayoutModel* Mp3WinCtlr::mp3Model() const {
    return qobject_cast<Mp3LayoutModel*>(dataModel());
}

QWidget* Mp3WinCtlr::makeLayoutArea(QWidget* parent) {
    QWidget* area = DataWinCtlr::makeLayoutArea(parent);
    auto* switches = new QHBoxLayout;
    mp3FilterSwitch = new QCheckBox(appkit::guiMsg("MP3 Only Switch"), area);
    mp3FilterSwitch->setObjectName(QStringLiteral("mp3FilterSwitch"));
    createAutorunMP3CD = new QCheckBox(appkit::guiMsg("Autorun MP3 CD Switch"), area);
    createAutorunMP3CD->setObjectName(QStringLiteral("createAutorunMP3CD"));
    switches->addWidget(mp3FilterSwitch);
    switches->addWidget(createAutorunMP3CD);
    switches->addStretch(1);
    static_cast<QVBoxLayout*>(area->layout())->insertLayout(0, switches);
    return area;
}

void Mp3WinCtlr::awakeFromNib() {
    if (m_awoke) return;
    m_awoke = true;
    BaseLayoutWinCtlr::awakeFromNib();
    setUpDataArea();
    // The add and remove buttons of an MP3 layout keep its queue right.
    disconnect(addDataTrackButton, &QPushButton::clicked, this, nullptr);
    disconnect(removeDataTrackButton, &QPushButton::clicked, this, nullptr);
    connect(addDataTrackButton, &QPushButton::clicked, this, [this] {
        appkit::PanelRequest request;
        request.directory = QDir::homePath();
        request.filesOrFolders = true;
        appkit::runPanel(window(), request, [this](const QString& path) { DLopenMp3PanelDidEnd(path); });
    });
    connect(removeDataTrackButton, &QPushButton::clicked, this, [this] { DLremoveMp3Item(); });
    // The MP3 window has no options drawer: its disc format is fixed.
    if (dataOptionsButton) dataOptionsButton->hide();
    connect(mp3FilterSwitch, &QCheckBox::clicked, this, [this] { filterMp3(); });
    connect(createAutorunMP3CD, &QCheckBox::clicked, this, [this] { createAutoRunMP3(); });
    encodedToken_ = NotificationCenter::defaultCenter().addObserver(
        kMp3FinishedEncodingNotification, nullptr, [this](const Notification& n) { mp3EncodingFinished(n); });
    mp3FilterSwitch->setChecked(boolDefault(TVXAcceptMP3OnlyKey));
    createAutorunMP3CD->setChecked(boolDefault(TVXAutoRunMP3Key));
    filterMp3();
    if (firstLayoutFile) loadLayout(*firstLayoutFile);
    DLrefreshData();
}

void Mp3WinCtlr::loadLayout(const LayoutFileIO& record) {
    loadDataRecord(record, false);
    // The document's non-MP3 files are queued again, as added files are.
    if (Mp3LayoutModel* model = mp3Model()) model->updateMp3Tree();
    DLrefreshData();
}

void Mp3WinCtlr::saveLayout(LayoutFileIO& record) {
    // Saved at rest: each queued item names the user's file.
    saveDataRecord(record, false);
}

void Mp3WinCtlr::filterMp3() {
    const bool on = mp3FilterSwitch && mp3FilterSwitch->isChecked();
    if (Mp3LayoutModel* model = mp3Model()) model->setMp3FilterOn(on);
    setBoolDefault(TVXAcceptMP3OnlyKey, on);
    DLrefreshData();
}

void Mp3WinCtlr::createAutoRunMP3() {
    setBoolDefault(TVXAutoRunMP3Key, createAutorunMP3CD && createAutorunMP3CD->isChecked());
}

void Mp3WinCtlr::DLopenMp3PanelDidEnd(const QString& path) {
    Mp3LayoutModel* model = mp3Model();
    if (path.isEmpty() || !model) return;
    theFilePath = path;
    model->addMp3ItemFromPath(path);
    dataLayoutView->expand(model->index(0, 0));
    DLrefreshData();
}

void Mp3WinCtlr::DLremoveMp3Item() {
    Mp3LayoutModel* model = mp3Model();
    if (!model || model->inUse()) return;
    std::vector<FS_Node*> nodes;
    for (const QModelIndex& i : allSelectedItems(dataLayoutView)) nodes.push_back(model->nodeOf(i));
    dataLayoutView->clearSelection();
    model->removeMp3Nodes(nodes);
    removeDataTrackButton->setEnabled(false);
    DLrefreshData();
}

void Mp3WinCtlr::restoreMP3RestState() {
    Mp3LayoutModel* model = mp3Model();
    if (!model) return;
    model->beginTreeChange();
    if (!model->atRest()) model->swapDictWithTree(false);
    model->reload();
    if (model->isAutorunMP3CD()) model->deleteAutoRunMP3CDNodes();
    DLrefreshData();
}

void Mp3WinCtlr::setPreparing(bool on) {
    if (dstDriveRef != kDC_NoDevice && dstDriveRef != kDC_ImageDeviceRef && g_updatedDeviceList) {
        g_updatedDeviceList->updateStatus(dstDriveRef, on ? kDriveBusy : kDriveReady);
        NotificationCenter::defaultCenter().post(kDeviceStatusChangedNotification);
    }
    if (layoutDstDriveButton) layoutDstDriveButton->setEnabled(!on);
}

bool Mp3WinCtlr::BSburnDisc(QObject* sender) {
    Mp3LayoutModel* model = mp3Model();
    if (!model) return false;
    if (mp3OptionsDrawer) mp3OptionsDrawer->close();
    if (mp3Encoder() && mp3Encoder()->running()) return false;
    if (!BaseLayoutWinCtlr::BSburnDisc(sender)) {
        if (!sender) restoreMP3RestState();  // the second pass found the drive unusable
        return false;
    }
    if (sender) {
        // No attempt lives here (the base refuses while one does): a prepared layout left by an
        // attempt that never began (an image path not confirmed) comes back to rest first.
        if (!model->atRest()) restoreMP3RestState();
        model->swapDictWithTree(true);
    }
    if (!model->nodesToEncode().empty()) {
        Mp3EncoderWindowController* encoder = mp3Encoder();
        if (!encoder) {
            restoreMP3RestState();
            return false;
        }
        setPreparing(true);
        encoder->startEncodingFile(model->encodeJob(), Mp3LayoutModel::temporaryFolders(), window());
        return true;
    }
    if (!checkContent()) {
        restoreMP3RestState();
        return false;
    }
    if (discInfo && discInfo->isDVD) {
        refuseBurn("DVD Media Not Supported", "Insert Writable CD");
        BSeject(sender);
        restoreMP3RestState();
        return false;
    }
    if (createAutorunMP3CD && createAutorunMP3CD->isChecked()) model->createAutoRunMP3CDNodes();
    if (!beginDataAttempt(sender)) {
        restoreMP3RestState();
        return false;
    }
    return true;
}

void Mp3WinCtlr::mp3EncodingFinished(const Notification& note) {
    if (!isWindowLoaded() || note.sender != window()) return;
    Mp3LayoutModel* model = mp3Model();
    Mp3EncoderWindowController* encoder = mp3Encoder();
    if (!model || !encoder) return;
    const audio::Mp3EncodeResult r = encoder->lastResult();
    setPreparing(false);
    if (!r.cancelled && !r.failed && r.numEncoded > 0) {
        model->clearNodesArray();
        model->beginTreeChange();
        model->refreshQueuedNodes();
        model->reload();
        BSburnDisc(nullptr);
    } else {
        if (r.failed) refuseBurn("MP3 Encoding Failed", "Failed MP3 Encoding");
        restoreMP3RestState();
    }
    DLrefreshData();
}

}  // namespace tvx::gui
