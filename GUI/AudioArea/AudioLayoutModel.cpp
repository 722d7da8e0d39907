#include "GUI/AudioArea/AudioLayoutModel.h"

#include <sys/stat.h>

#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QMimeData>
#include <QPointer>
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "GUI/DataModels/CDTextFields.h"
#include "GUI/DataModels/DeviceListManager.h"
#include "GUI/DataModels/DragPayload.h"
#include "GUI/DataModels/LayoutTexts.h"
#include "GUI/DataModels/TempFolderMgr.h"
#include "engine/burn/audio/AudioFileReader.h"
#include "engine/burn/queries/DiscQueries.h"
#include "engine/content/ContentTree.h"
#include "platform/appkit/RepeatingTimer.h"
#include "platform/appkit/Strings.h"
#include "platform/core/Log.h"
#include "platform/files/FileCopy.h"
#include "platform/notify/NotificationCenter.h"

namespace tvx::gui {

namespace {

constexpr int kMaxFolderDepth = 32;

std::uint32_t nextModelHandle() {
    static std::uint32_t handle = 0;
    return ++handle;
}

std::map<const AudioLayoutModel*, std::uint32_t>& modelHandles() {
    static std::map<const AudioLayoutModel*, std::uint32_t> handles;
    return handles;
}

std::uint64_t frameCountOf(const char* path) {
    MP3Reader* r = initAudioForCD(path);
    const std::uint64_t frames = isValidAudioFile(r) ? GetMP3FrameCount(r) : 0;
    termAudio(r);
    return frames;
}

bool isPlayable(const QString& path) {
    MP3Reader* r = initAudio(path.toUtf8().constData());
    const bool ok = isValidAudioFile(r) != 0;
    termAudio(r);
    return ok;
}

QString lastComponent(const QString& path) {
    const int slash = path.lastIndexOf('/');
    return slash < 0 ? path : path.mid(slash + 1);
}

QString extensionAsWritten(const QString& path) {
    const QString name = lastComponent(path);
    const int dot = name.lastIndexOf('.');
    return dot <= 0 ? QString() : name.mid(dot + 1);
}

}  // namespace

// The worker of one source drive: its queue and its thread.
struct AudioLayoutModel::Worker {
    std::shared_ptr<CDTrackCopyQueue> queue = std::make_shared<CDTrackCopyQueue>();
    std::unique_ptr<appkit::Worker> thread;
};

// What one drop carries from step to step: copy queues not yet handed over, innermost last.
struct AudioLayoutModel::DropState {
    std::vector<std::pair<DC_DeviceRef, std::vector<CDTrackCopyRequest>>> queues;
    std::set<std::pair<dev_t, ino_t>> walkPath;
    bool stopped = false;
};

namespace {
std::function<AudioLayoutModel::Services()>& servicesForTests() {
    static std::function<AudioLayoutModel::Services()> make;
    return make;
}
}  // namespace

void AudioLayoutModel::setServicesForTests(std::function<Services()> make) {
    servicesForTests() = std::move(make);
}

AudioLayoutModel::Services AudioLayoutModel::defaultServices() {
    if (servicesForTests()) return servicesForTests()();
    Services s;
    s.isPathOnCD = [](const std::string& path, DC_DeviceRef* drive) {
        return GDT_IsPathFromCDROM(path.c_str(), drive) != 0;
    };
    // The temporary folder's hand-out comes with the layout window's core.
    s.tempFileFor = [](std::uint64_t bytes) {
        // The manager makes the name ours (an exclusive placeholder); the copy goes beside it with
        // the track's extension, created exclusively as well.
        if (!tmpFolderMgr) return std::string();
        return tmpFolderMgr->getTempFilePathBySize(bytes).value_or(std::string());
    };
    s.copy = files::copyFileChecked;
    s.setDriveStatus = [](DC_DeviceRef drive, std::uint16_t status) {
        if (g_updatedDeviceList) g_updatedDeviceList->updateStatus(drive, status);
        NotificationCenter::defaultCenter().post(kDeviceStatusChangedNotification);
    };
    return s;
}

AudioLayoutModel::AudioLayoutModel(QObject* parent, Services services)
    : QAbstractTableModel(parent), services_(std::move(services)), list_(std::make_unique<FS_List>()) {
    icons_.emplace_back();
    modelHandles()[this] = nextModelHandle();
}

AudioLayoutModel::~AudioLayoutModel() {
    closing_.store(true, std::memory_order_release);
    workers_.clear();  // each joins its thread: the list outlives every request
    // Ending workers and the commands running on this table go before the counters they use.
    qDeleteAll(children());
    modelHandles().erase(this);
    freeRecords();
}

void AudioLayoutModel::freeRecords() {
    for (std::uint32_t i = 0; i < list_->SizeOfList(); ++i)
        list_->NodeAtIdx(std::uint16_t(i))->SetUserData(nullptr, true);
}

void AudioLayoutModel::postLayoutChanged() const {
    post(kLayoutChangedNotification);
}

void AudioLayoutModel::post(const char* name) const {
    NotificationCenter::defaultCenter().post(name, notifyObject_);
}

bool AudioLayoutModel::setListData(FS_List* list) {
    if (!list) return false;
    if (!workers_.empty()) return false;
    beginResetModel();
    freeRecords();
    list_.reset(list);
    ids_.clear();
    for (std::uint32_t i = 0; i < list_->SizeOfList(); ++i) setupNodeInfo(list_->NodeAtIdx(std::uint16_t(i)));
    endResetModel();
    return true;
}

bool AudioLayoutModel::anyBusyTrack() const {
    for (int i = 0; i < rowCount(); ++i)
        if (auto* r = recordAt(i); r && r->bBusy) return true;
    return false;
}

FS_Node* AudioLayoutModel::nodeAt(int row) const {
    if (row < 0 || row >= rowCount()) return nullptr;
    return list_->NodeAtIdx(std::uint16_t(row));
}

AudioTrackUserData* AudioLayoutModel::recordAt(int row) const {
    FS_Node* n = nodeAt(row);
    return n ? static_cast<AudioTrackUserData*>(n->UsrData()) : nullptr;
}

std::string AudioLayoutModel::pathAt(int row) const {
    FS_Node* n = nodeAt(row);
    return n ? std::string(GetFullPathNameNode(n)) : std::string();
}

std::uint64_t AudioLayoutModel::totalFrames() const {
    std::uint64_t total = 0;
    for (int i = 0; i < rowCount(); ++i)
        if (auto* r = recordAt(i)) total += r->frameCount;
    return total;
}

std::uint64_t AudioLayoutModel::discBlocks() const {
    constexpr std::uint64_t kFramesPerBlock = 588, kBlocksPerSecond = 75, kFirstPregap = 150;
    std::uint64_t blocks = 0;
    for (int i = 0; i < rowCount(); ++i) {
        const AudioTrackUserData* r = recordAt(i);
        if (!r) continue;
        const std::int16_t pause = GetPauseLength(nodeAt(i));
        blocks += i == 0 ? kFirstPregap : std::uint64_t(std::max<std::int16_t>(pause, 0)) * kBlocksPerSecond;
        blocks += (std::uint64_t(r->frameCount) + kFramesPerBlock - 1) / kFramesPerBlock;
    }
    return blocks;
}

int AudioLayoutModel::rowOf(const FS_Node* node) const {
    return list_->IndexOfNodeInList(node);
}

QString AudioLayoutModel::displayTitle(const char* title) {
    const QString t = QString::fromUtf8(title ? title : "");
    const int dot = t.lastIndexOf('.');
    return dot > 0 ? t.left(dot) : t;
}

QString AudioLayoutModel::trackTitle(int row) const {
    FS_Node* node = nodeAt(row);
    if (!node) return {};
    const auto* rec = static_cast<const AudioTrackUserData*>(node->UsrData());
    if (rec && rec->cdText.cdTextTitle[0])
        return QString::fromStdString(cdTextFieldText(rec->cdText, CDTextField::Title));
    return displayTitle(GetTitleNode(node));
}

void AudioLayoutModel::listEdited() {
    beginResetModel();
    std::unordered_map<const FS_Node*, std::uint64_t> kept;
    for (int i = 0; i < rowCount(); ++i) {
        FS_Node* n = nodeAt(i);
        if (auto it = ids_.find(n); it != ids_.end()) kept.insert(*it);
        // A track pointed at another file is as long as that file.
        if (auto* rec = recordAt(i); rec && !rec->bBusy)
            rec->frameCount =
                std::uint32_t(std::min<std::uint64_t>(frameCountOf(GetFullPathNameNode(n)), UINT32_MAX));
    }
    ids_.swap(kept);
    endResetModel();
}

void AudioLayoutModel::titlesChanged() {
    if (rowCount() > 0) emit dataChanged(index(0, TitleColumn), index(rowCount() - 1, TitleColumn));
}

QString AudioLayoutModel::frameToTime(std::uint64_t frames) {
    return QString::fromStdString(gui::frameToTime(frames));
}

bool AudioLayoutModel::isAcceptedAudioPath(const QString& path) {
    static const QStringList accepted = {"wav", "mp3", "cda", "cdda", "aif", "aiff"};
    return accepted.contains(extensionAsWritten(path).toLower());
}

std::uint32_t AudioLayoutModel::iconIndexFor(const std::string& path) {
    const QFileInfo info(QString::fromStdString(path));
    const std::string key = info.suffix().toLower().toStdString();
    if (auto it = iconKeys_.find(key); it != iconKeys_.end()) return it->second;
    QIcon icon = QFileIconProvider().icon(info);
    if (icon.isNull()) icon = QIcon::fromTheme("audio-x-generic");
    if (icon.isNull()) icon = QIcon(":/FSIconImage-Default");
    std::uint32_t index = 0;
    if (!icon.isNull()) {
        index = std::uint32_t(icons_.size());
        icons_.push_back(icon);
    }
    iconKeys_[key] = index;
    return index;
}

QIcon AudioLayoutModel::iconOf(const AudioTrackUserData* record) const {
    if (!record || record->iconIndex >= icons_.size()) return {};
    return icons_[record->iconIndex];
}

void AudioLayoutModel::setupNodeInfo(FS_Node* node) {
    auto* rec = static_cast<AudioTrackUserData*>(std::calloc(1, sizeof(AudioTrackUserData)));
    if (!rec) return;
    node->SetPauseLength(kDefaultPauseSeconds);
    const char* path = GetFullPathNameNode(node);
    rec->frameCount = std::uint32_t(std::min<std::uint64_t>(frameCountOf(path), UINT32_MAX));
    rec->iconIndex = iconIndexFor(path);
    rec->bBusy = 0;
    node->SetUserData(rec, true);
}

void AudioLayoutModel::attachWaitingRecord(FS_Node* node, const std::string& iconPath) {
    auto* rec = static_cast<AudioTrackUserData*>(std::calloc(1, sizeof(AudioTrackUserData)));
    if (!rec) return;
    node->SetPauseLength(kDefaultPauseSeconds);
    rec->iconIndex = iconIndexFor(iconPath);
    rec->bBusy = 1;
    node->SetUserData(rec, true);
}

// ---- the table ----

int AudioLayoutModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(list_->SizeOfList());
}

int AudioLayoutModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant AudioLayoutModel::data(const QModelIndex& index, int role) const {
    FS_Node* node = nodeAt(index.row());
    if (!node) return {};
    const auto* rec = static_cast<const AudioTrackUserData*>(node->UsrData());
    switch (index.column()) {
        case TrackColumn:
            if (role == Qt::DisplayRole) return QString::number(index.row() + 1);
            if (role == Qt::TextAlignmentRole) return int(Qt::AlignCenter);
            break;
        case TitleColumn:
            if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return trackTitle(index.row());
            if (role == Qt::DecorationRole && rec) return iconOf(rec);
            break;
        case PauseColumn:
            if (role == Qt::DisplayRole) return QString::number(node->GetPauseLength());
            if (role == Qt::EditRole) return int(node->GetPauseLength());
            if (role == Qt::ToolTipRole) return appkit::guiMsg("Pause Column Tip");
            if (role == Qt::TextAlignmentRole) return int(Qt::AlignCenter);
            break;
        case LengthColumn:
            if (role == Qt::DisplayRole && rec) return frameToTime(rec->frameCount);
            if (role == Qt::TextAlignmentRole) return int(Qt::AlignRight | Qt::AlignVCenter);
            break;
        default:
            break;
    }
    return {};
}

bool AudioLayoutModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || index.column() != PauseColumn) return false;
    FS_Node* node = nodeAt(index.row());
    bool ok = false;
    const int pause = value.toInt(&ok);
    if (!node || !ok || pause < 0 || pause > 10) return false;
    if (pause == node->GetPauseLength()) return true;
    node->SetPauseLength(std::int16_t(pause));
    emit dataChanged(index, index);
    post(kLayoutChangedNotification);
    return true;
}

Qt::ItemFlags AudioLayoutModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::ItemIsDropEnabled;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
    if (index.column() == PauseColumn) f |= Qt::ItemIsEditable;
    return f;
}

QVariant AudioLayoutModel::headerData(int section, Qt::Orientation o, int role) const {
    if (o == Qt::Horizontal && role == Qt::ToolTipRole && section == PauseColumn)
        return appkit::guiMsg("Pause Column Tip");
    if (o != Qt::Horizontal || role != Qt::DisplayRole) return {};
    static const char* keys[] = {"Track Column", "Title Column", "Pause Column", "Length Column"};
    return section >= 0 && section < ColumnCount ? appkit::guiMsg(keys[section]) : QVariant();
}

QStringList AudioLayoutModel::mimeTypes() const {
    return {"text/uri-list", kAudioTracksMimeType};
}

// ---- ids and drag payloads ----

std::uint64_t AudioLayoutModel::idOf(const FS_Node* node) const {
    auto [it, added] = ids_.try_emplace(node, nextId_);
    if (added) ++nextId_;
    return it->second;
}

FS_Node* AudioLayoutModel::nodeById(std::uint64_t id) const {
    for (int i = 0; i < rowCount(); ++i) {
        FS_Node* n = nodeAt(i);
        if (auto it = ids_.find(n); it != ids_.end() && it->second == id) return n;
    }
    return nullptr;
}

QMimeData* AudioLayoutModel::mimeDataForRows(const std::vector<int>& rows) const {
    NodeDrag drag;
    drag.token = processDragToken();
    drag.outline = modelHandles().at(this);
    for (int r : rows)
        if (FS_Node* n = nodeAt(r)) drag.ids.push_back(idOf(n));
    const std::string bytes = encodeNodeDrag(drag);
    auto* data = new QMimeData;
    data->setData(kAudioTracksMimeType, QByteArray(bytes.data(), qsizetype(bytes.size())));
    return data;
}

std::vector<std::uint64_t> AudioLayoutModel::idsFromPayload(const QMimeData* data,
                                                            const AudioLayoutModel& source) {
    std::vector<std::uint64_t> ids;
    if (!data || !data->hasFormat(kAudioTracksMimeType)) return ids;
    const QByteArray bytes = data->data(kAudioTracksMimeType);
    const auto drag =
        decodeNodeDrag(reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size()));
    auto it = modelHandles().find(&source);
    if (!drag || drag->token != processDragToken() || it == modelHandles().end() ||
        drag->outline != it->second || drag->ids.size() > std::size_t(kMaxAudioTracks))
        return ids;
    for (std::uint64_t id : drag->ids)
        if (source.nodeById(id)) ids.push_back(id);
    return ids;
}

// ---- adding ----

bool AudioLayoutModel::limitReached(DropState& st) {
    if (rowCount() < kMaxAudioTracks) return false;
    st.stopped = true;
    return true;
}

void AudioLayoutModel::addOne(const QString& path, const QString& title, int place,
                              std::vector<CDTrackCopyRequest>& queue, DC_DeviceRef& drive, DropState&) {
    if (!isAcceptedAudioPath(path)) return;
    if (!isPlayable(path)) {
        invalid_ << path;
        return;
    }
    std::string trackPath = path.toStdString();
    std::optional<CDTrackCopyRequest> request;
    DC_DeviceRef found = 0;
    if (copyToHD_ && services_.isPathOnCD && services_.isPathOnCD(trackPath, &found)) {
        drive = found;
        struct stat st {};
        const std::string temp = ::lstat(trackPath.c_str(), &st) == 0 && services_.tempFileFor
                                     ? services_.tempFileFor(std::uint64_t(st.st_size))
                                     : std::string();
        if (!temp.empty()) {
            const std::string dest = temp + "." + extensionAsWritten(path).toStdString();
            request = CDTrackCopyRequest{title.toStdString(), trackPath, dest, 0};
            trackPath = dest;
        }
    }
    FS_Node* node = initNode(trackPath.c_str(), title.toUtf8().constData(), nullptr, false);
    if (!node) return;
    const int row = place < 0 || place >= rowCount() ? rowCount() : place;
    beginInsertRows({}, row, row);
    if (row == rowCount())
        list_->Append(node);
    else
        list_->Insert(std::uint16_t(row), node);
    if (request && services_.isPathOnCD(request->source, nullptr)) {
        attachWaitingRecord(node, request->destination);
        request->nodeId = idOf(node);
        queue.push_back(*request);
    } else {
        setupNodeInfo(node);
    }
    endInsertRows();
}

bool AudioLayoutModel::walkFolder(const QString& folder, DropState& st, int depth) {
    struct stat fst {};
    if (depth > kMaxFolderDepth || ::stat(folder.toUtf8().constData(), &fst) != 0) return true;
    const auto key = std::make_pair(fst.st_dev, fst.st_ino);
    if (!st.walkPath.insert(key).second) return true;  // a link back to a folder on our path
    st.queues.emplace_back(0, std::vector<CDTrackCopyRequest>{});
    const std::size_t mine = st.queues.size() - 1;
    const QStringList names = QDir(folder).entryList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    bool go = true;
    for (const QString& name : names) {
        if (name.startsWith("._")) continue;  // AppleDouble companions
        const QString path = folder == "/" ? "/" + name : folder + "/" + name;
        if (QFileInfo(path).isDir()) {
            if (!(go = walkFolder(path, st, depth + 1))) break;
        } else if (isAcceptedAudioPath(path)) {
            if (limitReached(st)) {
                go = false;
                break;
            }
            addOne(path, name, -1, st.queues[mine].second, st.queues[mine].first, st);
        }
    }
    st.walkPath.erase(key);
    if (go) {
        auto q = std::move(st.queues[mine]);
        st.queues.erase(st.queues.begin() + std::ptrdiff_t(mine));
        if (copyToHD_ && !q.second.empty()) startCopies(std::move(q.second), q.first);
    }
    return go;
}

void AudioLayoutModel::finishDrop(DropState& st, bool stopped) {
    for (auto& [drive, queue] : st.queues)
        if (copyToHD_ && !queue.empty()) startCopies(std::move(queue), drive);
    st.queues.clear();
    if (!invalid_.isEmpty()) post(kInvalidAudioFileDroppedNotification);
    post(kTracksAddedNotification);
    post(kLayoutChangedNotification);
    if (stopped) post(kAudioTooManyTracksNotification);
}

bool AudioLayoutModel::addFiles(const QStringList& paths, int row) {
    invalid_.clear();
    if (rowCount() >= kMaxAudioTracks) {
        post(kAudioTooManyTracksNotification);
        return false;
    }
    DropState st;
    st.queues.emplace_back(0, std::vector<CDTrackCopyRequest>{});  // the drop's own queue, first
    int placed = 0;
    for (const QString& path : paths) {
        if (limitReached(st)) break;
        if (QFileInfo(path).isDir()) {
            if (!walkFolder(path, st, 0)) break;
            continue;
        }
        const int before = rowCount();
        const int place = row < 0 || row + placed >= rowCount() ? -1 : row + placed;
        addOne(path, lastComponent(path), place, st.queues[0].second, st.queues[0].first, st);
        if (rowCount() > before) ++placed;
    }
    finishDrop(st, st.stopped);
    return !st.stopped;
}

bool AudioLayoutModel::moveRows(std::vector<int> rows, int row, std::vector<int>* selected) {
    if (rowCount() >= kMaxAudioTracks) {
        post(kAudioTooManyTracksNotification);
        return false;
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    std::vector<FS_Node*> nodes;
    bool anyAbove = false;
    if (row < 0 || row > rowCount()) row = rowCount();
    for (int r : rows) {
        if (FS_Node* n = nodeAt(r)) {
            nodes.push_back(n);
            anyAbove = anyAbove || r < row;
        }
    }
    beginResetModel();
    int d = row;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        list_->Move(nodes[i], std::uint16_t(d));
        if (!anyAbove) ++d;
    }
    endResetModel();
    if (selected) {
        selected->clear();
        for (FS_Node* n : nodes) selected->push_back(rowOf(n));
        std::sort(selected->begin(), selected->end());
    }
    post(kTracksAddedNotification);
    post(kLayoutChangedNotification);
    return true;
}

bool AudioLayoutModel::copyTracksFrom(const AudioLayoutModel& source, const std::vector<std::uint64_t>& ids,
                                      int row, std::vector<int>* selected) {
    if (rowCount() >= kMaxAudioTracks) {
        post(kAudioTooManyTracksNotification);
        return false;
    }
    if (row < 0 || row > rowCount()) row = rowCount();
    std::vector<FS_Node*> added;
    bool stopped = false;
    for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
        if (rowCount() >= kMaxAudioTracks) {
            stopped = true;
            break;
        }
        FS_Node* from = source.nodeById(*it);
        if (!from) continue;
        FS_Node* node = initNode(GetFullPathNameNode(from), GetTitleNode(from), nullptr, false);
        if (!node) continue;
        beginInsertRows({}, row, row);
        if (row >= rowCount())
            list_->Append(node);
        else
            list_->Insert(std::uint16_t(row), node);
        setupNodeInfo(node);
        endInsertRows();
        added.push_back(node);
    }
    if (selected) {
        selected->clear();
        for (FS_Node* n : added) selected->push_back(rowOf(n));
        std::sort(selected->begin(), selected->end());
    }
    post(kTracksAddedNotification);
    post(kLayoutChangedNotification);
    if (stopped) post(kAudioTooManyTracksNotification);
    return !stopped;
}

bool AudioLayoutModel::removeRowsOf(std::vector<int> rows) {
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    bool removed = false;
    for (int r : rows) {
        AudioTrackUserData* rec = recordAt(r);
        if (!nodeAt(r) || (rec && rec->bBusy)) continue;
        beginRemoveRows({}, r, r);
        FS_Node* n = nodeAt(r);
        ids_.erase(n);
        n->SetUserData(nullptr, true);
        list_->Delete(std::uint16_t(r));
        endRemoveRows();
        removed = true;
    }
    return removed;
}

// ---- copies from a CD ----

namespace {

// Hands each step of a worker to the model on the main thread, in order; dropped when the model
// is gone.
class HandBackSteps : public CDTrackCopySteps {
  public:
    HandBackSteps(AudioLayoutModel* model, std::function<void(const CDTrackCopyRequest&)> starting,
                  std::function<void(const CDTrackCopyRequest&, PlatformStatus)> finished,
                  std::function<void(bool)> ended)
        : model_(model),
          starting_(std::move(starting)),
          finished_(std::move(finished)),
          ended_(std::move(ended)) {}
    void copyStarting(const CDTrackCopyRequest& r) override {
        appkit::handBack(model_, [f = starting_, r] { f(r); });
    }
    void copyFinished(const CDTrackCopyRequest& r, PlatformStatus s) override {
        appkit::handBack(model_, [f = finished_, r, s] { f(r, s); });
    }
    void workerEnded(bool closing) override {
        appkit::handBack(model_, [f = ended_, closing] { f(closing); });
    }

  private:
    AudioLayoutModel* model_;
    std::function<void(const CDTrackCopyRequest&)> starting_;
    std::function<void(const CDTrackCopyRequest&, PlatformStatus)> finished_;
    std::function<void(bool)> ended_;
};

QString phaseTitle(const char* key, const std::string& title) {
    return appkit::formatString(appkit::guiMsg("Track Copy Phase Format"),
                                {appkit::guiMsg(key), QString::fromStdString(title)});
}

}  // namespace

void AudioLayoutModel::startCopies(std::vector<CDTrackCopyRequest> queue, DC_DeviceRef drive) {
    post(kAudioSwappingStartingNotification);
    if (services_.setDriveStatus) services_.setDriveStatus(drive, kDriveBusy);
    for (const auto& r : queue) {
        if (FS_Node* n = nodeById(r.nodeId)) {
            SetTitleNode(n, phaseTitle("Waiting", r.title).toUtf8().constData(), false);
            const int row = rowOf(n);
            emit dataChanged(index(row, TitleColumn), index(row, TitleColumn));
        }
    }
    auto it = workers_.find(drive);
    if (it != workers_.end() && it->second->queue->append(queue)) return;
    if (it != workers_.end()) {
        // That worker has found its queue empty and is ending: it is no longer this drive's.
        it->second->thread.release()->deleteLater();
        workers_.erase(it);
    }
    auto w = std::make_unique<Worker>();
    w->queue->append(queue);
    w->thread = std::make_unique<appkit::Worker>(this, copyThreads_);
    auto queuePtr = w->queue;
    auto steps = std::make_shared<HandBackSteps>(
        this, [this](const CDTrackCopyRequest& r) { copyStarting(r); },
        [this](const CDTrackCopyRequest& r, PlatformStatus s) { copyFinished(r, s); },
        [this, drive, queuePtr](bool closing) { workerEnded(drive, queuePtr, closing); });
    DriveCopyCounter::shared().workerStarted(drive);
    appkit::Worker* thread = w->thread.get();
    workers_[drive] = std::move(w);
    emit copiesChanged(runningCopies());
    thread->start([queuePtr, steps, copy = services_.copy, closing = &closing_] {
        runCDTrackCopy(*queuePtr, *closing, *steps, copy);
    });
}

void AudioLayoutModel::copyStarting(const CDTrackCopyRequest& r) {
    FS_Node* n = nodeById(r.nodeId);
    if (!n) return;
    SetTitleNode(n, phaseTitle("Copying", r.title).toUtf8().constData(), false);
    const int row = rowOf(n);
    emit dataChanged(index(row, TitleColumn), index(row, TitleColumn));
}

void AudioLayoutModel::copyFinished(const CDTrackCopyRequest& r, PlatformStatus result) {
    FS_Node* n = nodeById(r.nodeId);
    if (!n) return;
    SetTitleNode(n, r.title.c_str(), false);
    if (result != kPlatformOK) {
        // Read from the CD when burning instead; nothing of the copy is left on disk.
        logf(LogLevel::Warn, "track %s stays on its CD", r.source.c_str());
        SetFullPathNameNode(n, r.source.c_str());
    }
    setupNodeInfo(n);
    const int row = rowOf(n);
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
    post(kTracksAddedNotification);
}

void AudioLayoutModel::setWindowIsClosing(bool closing) {
    closing_.store(closing, std::memory_order_release);
    if (closing) return;
    std::map<DC_DeviceRef, std::vector<CDTrackCopyRequest>> left;
    left.swap(leftWaiting_);
    for (auto& [drive, requests] : left) startCopies(std::move(requests), drive);
}

void AudioLayoutModel::workerEnded(DC_DeviceRef drive, const std::shared_ptr<CDTrackCopyQueue>& queue,
                                   bool closing) {
    // The worker leaves the count first: whoever hears "finished" sees whether others still run.
    auto it = workers_.find(drive);
    if (it != workers_.end() && it->second->queue == queue) {
        it->second->thread.release()->deleteLater();
        workers_.erase(it);
    }
    // Stopped for a close: the tracks it never copied still wait, for a close taken back.
    std::vector<CDTrackCopyRequest> left;
    if (closing) {
        for (const CDTrackCopyRequest& r : queue->items()) {
            FS_Node* n = nodeById(r.nodeId);
            const auto* rec = n ? static_cast<const AudioTrackUserData*>(n->UsrData()) : nullptr;
            if (rec && rec->bBusy) left.push_back(r);
        }
    }
    if (!closing) post(kAudioSwappingFinishedNotification);
    if (DriveCopyCounter::shared().workerEnded(drive) && services_.setDriveStatus)
        services_.setDriveStatus(drive, kDriveReady);
    if (!left.empty()) {
        if (closing_.load(std::memory_order_acquire)) {
            auto& waiting = leftWaiting_[drive];
            waiting.insert(waiting.end(), left.begin(), left.end());
        } else {
            startCopies(std::move(left), drive);  // the close was taken back meanwhile
        }
    }
    emit copiesChanged(runningCopies());
}

}  // namespace tvx::gui
