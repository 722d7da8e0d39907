#include "GUI/AudioArea/AudioEditingArea.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QSortFilterProxyModel>
#include <QVBoxLayout>

#include "GUI/AudioArea/AudioConvertCommand.h"
#include "GUI/AudioArea/CDTextSheet.h"
#include "GUI/Common/TVXDefaults.h"
#include "GUI/DataModels/LayoutTexts.h"
#include "GUI/DataModels/SizeTexts.h"
#include "engine/content/ContentTree.h"
#include "platform/appkit/Alert.h"
#include "platform/appkit/Strings.h"
#include "platform/appkit/UserDefaults.h"

namespace tvx::gui {

namespace {

AudioEditingArea::FilesAnswerer& addPanelAnswerer() {
    static AudioEditingArea::FilesAnswerer answerer;
    return answerer;
}

// The add panel lists the audio kinds and files without an extension.
class AudioFileFilter : public QSortFilterProxyModel {
  public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

  protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
        auto* fs = qobject_cast<QFileSystemModel*>(sourceModel());
        if (!fs) return true;
        const QModelIndex i = fs->index(row, 0, parent);
        const QFileInfo info = fs->fileInfo(i);
        return info.isDir() || info.suffix().isEmpty() ||
               AudioLayoutModel::isAcceptedAudioPath(info.fileName());
    }
};

QPushButton* button(const char* name, const char* key, QWidget* parent) {
    auto* b = new QPushButton(appkit::guiMsg(key), parent);
    b->setObjectName(name);
    b->setAccessibleName(b->text());
    return b;
}

}  // namespace

void AudioEditingArea::setAddPanelAnswerer(FilesAnswerer answerer) {
    addPanelAnswerer() = std::move(answerer);
}

AudioEditingArea::AudioEditingArea(const LayoutTraits& traits, QWidget* parent,
                                   AudioLayoutModel::Services services)
    : QWidget(parent),
      combinedTotal_(traits.combinedTotal),
      combinedTotalAsTime_(traits.combinedTotalAsTime),
      model_(new AudioLayoutModel(this, std::move(services))),
      table_(new AudioTableView(this)),
      preview_(new AudioPreviewView(this)),
      add_(button("addAudioTrackButton", "Add Tracks Button", this)),
      remove_(button("removeAudioTrackButton", "Remove Tracks Button", this)),
      convert_(button("convertButton", "Convert Button", this)),
      options_(button("audioOptionsButton", "Audio Options Button", this)),
      drawer_(new QFrame(this)),
      swap_(new QCheckBox(appkit::guiMsg("Swap To Hard Drive Option"), drawer_)),
      count_(new QLabel("0", this)),
      time_(new QLabel("0:00", this)) {
    setObjectName("audioEditingArea");
    table_->setModel(model_);
    model_->setNotificationObject(table_);
    table_->horizontalHeader()->setSectionResizeMode(AudioLayoutModel::TitleColumn, QHeaderView::Stretch);
    for (int c : {int(AudioLayoutModel::TrackColumn), int(AudioLayoutModel::PauseColumn),
                  int(AudioLayoutModel::LengthColumn)})
        table_->horizontalHeader()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    table_->setIconSize(QSize(16, 16));

    drawer_->setObjectName("audioOptionsDrawer");
    drawer_->setFrameShape(QFrame::StyledPanel);
    swap_->setObjectName("Audio_Option_SwapToHardDriveSwitch");
    swap_->setAccessibleName(swap_->text());
    table_->setAccessibleName(appkit::guiMsg("Track Mode CDDA"));
    preview_->setAccessibleName(appkit::guiMsg("Preview"));
    auto* drawerLayout = new QVBoxLayout(drawer_);
    drawerLayout->addWidget(swap_);
    drawerLayout->addStretch(1);
    drawer_->setVisible(false);
    // As wide as its switch's text, no wider.
    drawer_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);

    count_->setObjectName("numAudioTracksField");
    count_->setAccessibleName(appkit::guiMsg("Tracks Label"));
    time_->setObjectName("totalTimeField");
    time_->setAccessibleName(appkit::guiMsg("Total Time Label"));
    auto* totals = new QHBoxLayout;
    auto* countLabel = new QLabel(appkit::guiMsg("Tracks Label"), this);
    auto* timeLabel = new QLabel(appkit::guiMsg("Total Time Label"), this);
    totals->addWidget(countLabel);
    totals->addWidget(count_);
    totals->addSpacing(16);
    totals->addWidget(timeLabel);
    if (!traits.dataTree) {
        // "76:00 of 79:57 free" reads as one line: one blank's width between its two labels.
        free_ = new QLabel(this);
        free_->setObjectName("destinationFreeField");
        free_->setAccessibleName(appkit::guiMsg("Free"));
        auto* sizeLine = new QHBoxLayout;
        sizeLine->setSpacing(free_->fontMetrics().horizontalAdvance(QLatin1Char(' ')));
        sizeLine->addWidget(time_);
        sizeLine->addWidget(free_);
        totals->addLayout(sizeLine);
    } else {
        totals->addWidget(time_);
    }
    totals->addStretch(1);
    if (combinedTotal_) {
        totalSize_ = new QLabel(this);
        totalSize_->setObjectName("totalSizeTextField");
        totalSize_->setAccessibleName(appkit::guiMsg("Total"));
        totals->addWidget(totalSize_);
    }

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(add_);
    buttons->addWidget(remove_);
    buttons->addWidget(convert_);
    buttons->addStretch(1);
    buttons->addWidget(options_);

    auto* main = new QVBoxLayout;
    main->setContentsMargins(0, 0, 0, 0);
    main->addWidget(table_, 1);
    main->addLayout(totals);
    main->addWidget(preview_);
    main->addLayout(buttons);
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addLayout(main, 1);
    outer->addWidget(drawer_);

    remove_->setEnabled(false);
    convert_->setEnabled(false);
    connect(add_, &QPushButton::clicked, this, &AudioEditingArea::addAudioTrack);
    connect(model_, &QAbstractItemModel::dataChanged, this, &AudioEditingArea::totalsChanged);  // a pause set
    connect(remove_, &QPushButton::clicked, this, &AudioEditingArea::removeAudioTrack);
    connect(convert_, &QPushButton::clicked, this, &AudioEditingArea::convert);
    connect(options_, &QPushButton::clicked, this, &AudioEditingArea::toggleAudioOptions);
    connect(swap_, &QCheckBox::toggled, this, &AudioEditingArea::toggleSwapToHDMode);
    clickConnection_ =
        connect(table_, &AudioTableView::audioClicked, this, &AudioEditingArea::singleAudioAction);
    connect(table_, &AudioTableView::audioDoubleClicked, this, &AudioEditingArea::doubleAudioAction);
    connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &AudioEditingArea::selectionChanged);
    connect(model_, &AudioLayoutModel::copiesChanged, this, [this](int running) {
        if (running > 0) stopAudioPlaying();
        updateControls();
        emit audioSwappingChanged(running == 0);
    });

    const bool swapOn = appkit::UserDefaults::standard().boolValue(TVXAudioSwapToHDKey).value_or(true);
    swap_->setChecked(swapOn);
    model_->setCopyToHDOn(swapOn);
    subscribe();
    refreshAudio();
}

AudioEditingArea::~AudioEditingArea() {
    for (auto t : tokens_) NotificationCenter::defaultCenter().removeObserver(t);
    model_->setWindowIsClosing(true);
}

QWidget* AudioEditingArea::sheetWindow() const {
    return window();
}

void AudioEditingArea::subscribe() {
    auto& nc = NotificationCenter::defaultCenter();
    tokens_.push_back(nc.addObserver(kTracksAddedNotification, table_,
                                     [this](const Notification&) { updateAudioTrackInfo(); }));
    tokens_.push_back(nc.addObserver(kAudioTooManyTracksNotification, table_, [this](const Notification&) {
        showAlert("Too Many Tracks Title", "Too Many Tracks");
    }));
    tokens_.push_back(nc.addObserver(kInvalidAudioFileDroppedNotification, table_,
                                     [this](const Notification&) { showInvalidFilesAlert(); }));
}

void AudioEditingArea::setManagedByController() {
    for (auto t : tokens_) NotificationCenter::defaultCenter().removeObserver(t);
    tokens_.clear();
    disconnect(clickConnection_);
}

void AudioEditingArea::showInvalidFilesAlert() {
    // One alert for every unusable file of one choice or drop, naming them.
    QStringList names;
    for (const QString& p : model_->lastInvalidFiles()) names << QFileInfo(p).fileName();
    showAlert("Invalid Audio Track(s)", "Audio Tracks Will NOT Be Added", names.join("\n"));
}

void AudioEditingArea::showAlert(const char* title, const char* message, const QString& informative) {
    auto* alert = new appkit::Alert(sheetWindow());
    alert->setMessageKey(title);
    alert->setTexts(appkit::guiMsg(title), informative.isEmpty()
                                               ? appkit::guiMsg(message)
                                               : appkit::guiMsg(message) + "\n\n" + informative);
    alert->setProperty("tvxInformativeKey", message);
    alert->setButtonKeys({"OK"});
    alert->beginSheet(sheetWindow());
}

void AudioEditingArea::setLayoutInUse(bool inUse) {
    inUse_ = inUse;
    table_->setEditingAllowed(!inUse);
    table_->setEditTriggers(inUse ? QAbstractItemView::NoEditTriggers
                                  : QAbstractItemView::SelectedClicked | QAbstractItemView::DoubleClicked);
    if (inUse) stopAudioPlaying();
    updateControls();
}

void AudioEditingArea::updateControls() {
    const std::vector<int> rows = table_->selectedRowList();
    add_->setEnabled(!inUse_);
    swap_->setEnabled(!inUse_);
    bool removable = !rows.empty();
    if (rows.size() == 1)
        if (auto* rec = model_->recordAt(rows.front()); rec && rec->bBusy) removable = false;
    remove_->setEnabled(!inUse_ && removable);
    convert_->setEnabled(!inUse_ && !rows.empty() && audioSwappingFinished());
    preview_->setEnabled(!inUse_ && audioSwappingFinished());
}

// ---- adding and removing ----

void AudioEditingArea::addAudioTrack() {
    if (inUse_) return;
    if (addPanelAnswerer()) {
        addChosenFiles(addPanelAnswerer()());
        return;
    }
    auto* panel = new QFileDialog(sheetWindow(), appkit::guiMsg("Add Tracks Panel Title"), QDir::homePath());
    panel->setObjectName("addAudioTracksPanel");
    panel->setOption(QFileDialog::DontUseNativeDialog, true);
    panel->setFileMode(QFileDialog::ExistingFiles);
    panel->setProxyModel(new AudioFileFilter(panel));
    panel->setWindowModality(Qt::WindowModal);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    connect(panel, &QFileDialog::filesSelected, this, &AudioEditingArea::addChosenFiles);
    connect(panel, &QFileDialog::rejected, this, &AudioEditingArea::refreshAudio);
    panel->open();
}

void AudioEditingArea::addChosenFiles(const QStringList& paths) {
    if (!paths.isEmpty() && !inUse_) {
        QStringList files;
        for (const QString& p : paths)
            if (!QFileInfo(p).isDir()) files << p;
        model_->addFiles(files, -1);
    }
    refreshAudio();
}

void AudioEditingArea::removeAudioTrack() {
    convert_->setEnabled(false);
    stopAudioPlaying();
    remove_->setEnabled(false);
    if (inUse_) return;
    const std::vector<int> rows = table_->selectedRowList();
    table_->clearSelection();
    if (!rows.empty() && model_->removeRowsOf(rows)) model_->postLayoutChanged();
    table_->clearSelection();
    updateAudioTrackInfo();
}

void AudioEditingArea::toggleAudioOptions() {
    drawer_->setVisible(!drawer_->isVisible());
}

void AudioEditingArea::toggleSwapToHDMode(bool on) {
    model_->setCopyToHDOn(on);
    // Loading the window shows the setting; only a change of it is the user's and is written.
    auto& d = appkit::UserDefaults::standard();
    if (d.boolValue(TVXAudioSwapToHDKey).value_or(true) == on) return;
    d.setBool(TVXAudioSwapToHDKey, on);
    d.synchronize();
}

bool AudioEditingArea::loadNewAudioList(FS_List* list) {
    if (!list) return false;
    bool trimmed = false;
    while (list->SizeOfList() > std::uint32_t(kMaxAudioTracks)) {
        list->Delete(std::uint16_t(list->SizeOfList() - 1));
        trimmed = true;
    }
    if (!model_->setListData(list)) return false;
    updateAudioTrackInfo();
    if (trimmed) showTooManyTracksAlert();
    return true;
}

// ---- counting ----

void AudioEditingArea::setDataTotalSize(std::uint64_t bytes) {
    dataBytes_ = bytes;
    refreshAudio();
}

void AudioEditingArea::updateAudioTrackInfo() {
    numTracks_ = model_->rowCount();
    totalFrames_ = model_->totalFrames();
    refreshAudio();
}

void AudioEditingArea::refreshAudio() {
    count_->setText(numTracks_ < 1 ? QString("0") : QString::number(numTracks_));
    time_->setText(QString::fromStdString(frameToTime(totalFrames_)));
    table_->viewport()->update();
    emit totalsChanged();
    if (!totalSize_) return;
    QString total;
    if (combinedTotalAsTime_)
        total = QString::fromStdString(
            frameToTime(std::uint64_t(combinedFrames(std::int64_t(dataBytes_), std::int64_t(totalFrames_)))));
    else
        total = QString::fromStdString(::bytesToString(
            std::uint64_t(combinedBytes(std::int64_t(dataBytes_), std::int64_t(totalFrames_))), " "));
    totalSize_->setText(
        appkit::formatString(appkit::guiMsg("Total Format"), {appkit::guiMsg("Total"), total}));
}

// ---- selection and preview ----

void AudioEditingArea::selectionChanged() {
    const std::vector<int> rows = table_->selectedRowList();
    if (rows.size() == 1) {
        const AudioTrackUserData* rec = model_->recordAt(rows.front());
        if (rec && rec->bBusy) {
            stopAudioPlaying();
        } else if (!inUse_ && audioSwappingFinished()) {
            // A selection that gets no source also clears the view.
            if (!preview_->load(QString::fromStdString(model_->pathAt(rows.front())))) stopAudioPlaying();
        }
    } else if (rows.size() > 1) {
        stopAudioPlaying();
    }
    updateControls();
}

void AudioEditingArea::singleAudioAction() {
    const std::vector<int> rows = table_->selectedRowList();
    if (preview_->hasLoaded() && rows.size() == 1 && audioSwappingFinished() && !inUse_) {
        const AudioTrackUserData* rec = model_->recordAt(rows.front());
        if (rec && !rec->bBusy &&
            QString::fromStdString(model_->pathAt(rows.front())) == preview_->loadedPath()) {
            convert_->setEnabled(true);
            if (!preview_->isShowing()) preview_->showLoaded();
            return;
        }
    }
    if (rows.empty()) convert_->setEnabled(false);
    stopAudioPlaying();
}

void AudioEditingArea::stopAudioPlaying() {
    preview_->stopPreview();
}

// ---- CD-Text and conversion ----

void AudioEditingArea::doubleAudioAction() {
    const std::vector<int> rows = table_->selectedRowList();
    stopAudioPlaying();
    if (inUse_ || !audioSwappingFinished() || rows.empty() || !model_->recordAt(rows.front())) return;
    auto* sheet = new CDTextSheet(this, rows.front());
    cdTextSheet_ = sheet;
    connect(sheet, &CDTextSheet::typed, this, &AudioEditingArea::cdTextTyped);
    emit cdTextSheetOpened();
    appkit::presentSheet(sheetWindow(), sheet);
}

void AudioEditingArea::commitCDText() {
    if (cdTextSheet_ && cdTextSheet_->isVisible()) cdTextSheet_->commit();
}

void AudioEditingArea::convert() {
    const std::vector<int> rows = table_->selectedRowList();
    if (rows.empty() || inUse_ || !audioSwappingFinished()) return;
    stopAudioPlaying();
    std::vector<std::string> sources;
    for (int r : rows) sources.push_back(model_->pathAt(r));
    auto* command = new AudioConvertCommand(this, sources);
    connect(command, &AudioConvertCommand::finished, this, [this] {
        table_->clearSelection();
        updateControls();
    });
    command->start();
}

}  // namespace tvx::gui
