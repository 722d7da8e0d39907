#include "GUI/MP3CDLayout/Mp3WinCtlr.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "GUI/AudioArea/Mp3EncoderWindowController.h"
#include "GUI/Common/TVXDefaults.h"
#include "GUI/DataArea/DataArea.h"
#include "GUI/DataModels/DeviceListManager.h"
#include "GUI/ReusableComponents/MyOutlineView.h"
#include "GUI/ReusableComponents/Outlets.h"
#include "engine/burn/answers/DiscAnswers.h"
#include "engine/content/ContentTree.h"
#include "platform/appkit/Alert.h"
#include "platform/appkit/Strings.h"

namespace tvx::gui {

namespace {

// The MP3 layout's data area: its model keeps the queue of files to encode, and the add and remove
// buttons keep that queue right.
class Mp3DataArea : public DataArea {
  public:
    Mp3DataArea(LayoutHost& host, QObject* parent, std::function<void()> added)
        : DataArea(host, parent), added_(std::move(added)) {}

  protected:
    DataLayoutModel* makeModel() override { return new Mp3LayoutModel(this); }
    void addPath(const QString& path) override {
        mp3Model()->addMp3ItemFromPath(path);
        added_();
    }
    void removeNodes(const std::vector<FS_Node*>& nodes) override {
        Mp3LayoutModel* model = mp3Model();
        if (!model->inUse()) model->removeMp3Nodes(nodes);
    }

  private:
    Mp3LayoutModel* mp3Model() const { return qobject_cast<Mp3LayoutModel*>(model()); }

    std::function<void()> added_;
};

}  // namespace

Mp3WinCtlr::Mp3WinCtlr() : LayoutWindow(layoutTraits(LayoutKind::MP3)) {}

Mp3WinCtlr::~Mp3WinCtlr() {
    if (encodedToken_) NotificationCenter::defaultCenter().removeObserver(encodedToken_);
    if (addedToken_) NotificationCenter::defaultCenter().removeObserver(addedToken_);
    // Our temporary MP3s go with the window; a user's file never.
    if (Mp3LayoutModel* model = mp3Model()) model->cleanEncodedFiles();
}

DataArea* Mp3WinCtlr::makeDataArea() {
    return new Mp3DataArea(*this, this, [this] { leaveOutUnreadable(); });
}

Mp3LayoutModel* Mp3WinCtlr::mp3Model() const {
    return qobject_cast<Mp3LayoutModel*>(dataModel());
}

QWidget* Mp3WinCtlr::makeLayoutArea(QWidget* parent) {
    auto* area = new QWidget(parent);
    area->setObjectName(QStringLiteral("layoutContentArea"));
    auto* v = new QVBoxLayout(area);
    v->setContentsMargins(0, 0, 0, 0);
    auto* switches = new QHBoxLayout;
    mp3FilterSwitch_ = outletCheckBox(area, "mp3FilterSwitch", "MP3 Only Switch");
    createAutorunMP3CD_ = outletCheckBox(area, "createAutorunMP3CD", "Autorun MP3 CD Switch");
    switches->addWidget(mp3FilterSwitch_);
    switches->addWidget(createAutorunMP3CD_);
    switches->addStretch(1);
    v->addLayout(switches);
    v->addWidget(makeDataPane(area), 1);
    return area;
}

void Mp3WinCtlr::setUpLayout() {
    // Only the user's own click is a setting to keep; opening a window writes nothing.
    connect(mp3FilterSwitch_, &QCheckBox::clicked, this, [this] {
        setBoolDefault(TVXAcceptMP3OnlyKey, mp3FilterSwitch_->isChecked());
        filterMp3();
    });
    connect(createAutorunMP3CD_, &QCheckBox::clicked, this, [this] { createAutoRunMP3(); });
    encodedToken_ = NotificationCenter::defaultCenter().addObserver(
        kMp3FinishedEncodingNotification, nullptr, [this](const Notification& n) { mp3EncodingFinished(n); });
    addedToken_ = NotificationCenter::defaultCenter().addObserver(
        kFilesAddedNotification, dataView(), [this](const Notification&) { leaveOutUnreadable(); });
    mp3FilterSwitch_->setChecked(boolDefault(TVXAcceptMP3OnlyKey));
    createAutorunMP3CD_->setChecked(boolDefault(TVXAutoRunMP3Key));
    filterMp3();
}

void Mp3WinCtlr::loadLayout(const LayoutFileIO& record) {
    loadParts(record);
    // The document's non-MP3 files are queued again, as added files are.
    if (Mp3LayoutModel* model = mp3Model()) model->updateMp3Tree();
    leaveOutUnreadable();
    refreshData();
}

void Mp3WinCtlr::leaveOutUnreadable() {
    Mp3LayoutModel* model = mp3Model();
    const std::vector<std::string> titles = model ? model->leaveOutUnreadable() : std::vector<std::string>{};
    if (titles.empty()) return;
    // A folder of pictures would make a note taller than the screen: the first few, then a count.
    constexpr std::size_t kNamed = 10;
    QStringList names;
    for (std::size_t i = 0; i < titles.size() && i < kNamed; ++i) names << QString::fromStdString(titles[i]);
    if (titles.size() > kNamed)
        names << appkit::formatString(appkit::guiMsg("Not Audio Files More"),
                                      {static_cast<long long>(titles.size() - kNamed)});
    auto* alert = new appkit::Alert(window());
    alert->setMessageKey("Not Audio Files Left Out");
    alert->setTexts(alert->text(), names.join(QLatin1Char('\n')));
    alert->setButtonKeys({QStringLiteral("OK")});
    alert->beginSheet(window());
    refreshData();
}

void Mp3WinCtlr::saveLayout(LayoutFileIO& record) {
    // Saved at rest: each queued item names the user's file.
    saveParts(record);
}

void Mp3WinCtlr::filterMp3() {
    const bool on = mp3FilterSwitch_->isChecked();
    mp3Model()->setMp3FilterOn(on);
    refreshData();
}

void Mp3WinCtlr::createAutoRunMP3() {
    setBoolDefault(TVXAutoRunMP3Key, createAutorunMP3CD_->isChecked());
}

void Mp3WinCtlr::layoutInUseChanged(bool inUse) {
    mp3FilterSwitch_->setEnabled(!inUse);
}

void Mp3WinCtlr::backAtRest() {
    Mp3LayoutModel* model = mp3Model();
    if (!model) return;
    model->beginTreeChange();
    if (!model->atRest()) model->swapDictWithTree(false);
    model->reload();
    if (model->isAutorunMP3CD()) model->deleteAutoRunMP3CDNodes();
    refreshData();
}

void Mp3WinCtlr::setPreparing(bool on) {
    const DC_DeviceRef dst = destinationRef();
    if (dst != kDC_NoDevice && dst != kDC_ImageDeviceRef && g_updatedDeviceList) {
        g_updatedDeviceList->updateStatus(dst, on ? kDriveBusy : kDriveReady);
        NotificationCenter::defaultCenter().post(kDeviceStatusChangedNotification);
    }
    destinationPopUp()->setEnabled(!on);
}

bool Mp3WinCtlr::pressBurn(QObject* sender) {
    Mp3LayoutModel* model = mp3Model();
    if (sender) {
        // No attempt lives here (the press refuses while one does): a prepared layout left by an
        // attempt that never began (an image path not confirmed) comes back to rest first.
        if (!model->atRest()) backAtRest();
        model->swapDictWithTree(true);
    }
    if (!model->nodesToEncode().empty()) {
        setPreparing(true);
        mp3Encoder()->startEncodingFile(model->encodeJob(), Mp3LayoutModel::temporaryFolders(), window());
        return true;
    }
    if (!dataArea()->checkContent()) {
        backAtRest();
        return false;
    }
    if (discInfo() && discInfo()->isDVD) {
        refuseBurn("DVD Media Not Supported", "Insert Writable CD");
        eject();
        backAtRest();
        return false;
    }
    if (createAutorunMP3CD_->isChecked()) model->createAutoRunMP3CDNodes();
    if (!flow().beginDataAttempt()) {
        backAtRest();
        return false;
    }
    return true;
}

void Mp3WinCtlr::startDiscBurn(QObject* sender) {
    flow().startData(sender);
}

void Mp3WinCtlr::mp3EncodingFinished(const Notification& note) {
    if (!isWindowLoaded() || note.sender != window()) return;
    Mp3LayoutModel* model = mp3Model();
    const audio::Mp3EncodeResult r = mp3Encoder()->lastResult();
    setPreparing(false);
    if (!r.cancelled && !r.failed && r.numEncoded > 0) {
        model->clearNodesArray();
        model->beginTreeChange();
        model->refreshQueuedNodes();
        model->reload();
        flow().press(nullptr);
    } else {
        if (r.failed) refuseMp3Encoding(r);
        backAtRest();
    }
    refreshData();
}

}  // namespace tvx::gui
