#include "GUI/DataArea/DataLayoutModel.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QColor>
#include <QFileInfo>
#include <QMimeData>
#include <QMimeDatabase>
#include <QPainter>
#include <QStorageInfo>
#include <QStyle>
#include <QSysInfo>
#include <QUrl>
#include <atomic>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "GUI/DataModels/DataFolderWalk.h"
#include "GUI/DataModels/DragPayload.h"
#include "GUI/DataModels/LayoutTexts.h"
#include "GUI/DataModels/SizeTexts.h"
#include "engine/content/ContentTree.h"
#include "engine/content/FS_Node.h"
#include "engine/content/SourceCheck.h"
#include "platform/appkit/Strings.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/text/Text.h"

namespace tvx::gui {

namespace {

std::atomic<std::uint32_t> gNextHandle{1};

QByteArray payloadOf(const QMimeData* data, const char* type) {
    return data ? data->data(QString::fromLatin1(type)) : QByteArray();
}

// Those of `wanted` that are nodes of the tree, for telling live nodes from addresses of deleted
// ones: addresses are compared, never followed.
std::unordered_set<const FS_Node*> liveAmong(FS_Tree* tree,
                                             const std::unordered_set<const FS_Node*>& wanted) {
    std::unordered_set<const FS_Node*> live;
    if (!tree || !tree->GetRootNode() || wanted.empty()) return live;
    std::vector<FS_Node*> todo{tree->GetRootNode()};
    while (!todo.empty() && live.size() < wanted.size()) {
        FS_Node* n = todo.back();
        todo.pop_back();
        if (wanted.count(n)) live.insert(n);
        for (const auto& [title, child] : n->GetChildren()) todo.push_back(child);
    }
    return live;
}

QString trimmedVolumeName(const char* name) {
    return QString::fromUtf8(name).trimmed();
}

}  // namespace

struct DataLayoutModel::SourceCheckRun {
    SourceCheckRun(FS_Tree* tree, std::vector<FS_Node*> nodes) : check(tree, std::move(nodes)) {}
    FS_SourceCheck check;
    bool started = false;  // the check was begun (on its thread, or here)
    std::thread thread;
};

DataLayoutModel::DataLayoutModel(QObject* parent)
    : QAbstractItemModel(parent), tree_(initTree(nullptr)), handle_(gNextHandle++) {
    SetIsExpandedNode(GetRootTreeNode(tree_), true);
    readSessions_ = [](DC_DeviceRef drive, TNC_ISO9660Session** sessions, std::uint16_t* count) {
        return TNC_GetValidISOSessionInfo(drive, sessions, count);
    };
}

void releaseDataUserData(FS_Node* subtree) {
    if (!subtree) return;
    WalkAllNodeChildren(
        subtree, [](FS_Node* node, bool*, void*, std::uint16_t) { SetUserData(node, nullptr, true); },
        nullptr, nullptr);
    SetUserData(subtree, nullptr, true);
}

DataLayoutModel::~DataLayoutModel() {
    stopSourceCheck();
    releaseDataUserData(GetRootTreeNode(tree_));
    termTree(tree_);
}

// ---- Item model ----

QModelIndex DataLayoutModel::index(int row, int column, const QModelIndex& parent) const {
    if (row < 0 || column < 0 || column > SizeColumn || !tree_) return {};
    if (!parent.isValid()) return row == 0 ? createIndex(0, column, GetRootTreeNode(tree_)) : QModelIndex();
    FS_Node* folder = nodeOf(parent);
    if (!folder) return {};
    const std::vector<FS_Node*>& rows = rowsOf(folder);
    return std::size_t(row) < rows.size() ? createIndex(row, column, rows[std::size_t(row)]) : QModelIndex();
}

const std::vector<FS_Node*>& DataLayoutModel::rowsOf(FS_Node* folder) const {
    // Made when the view first asks for a row of the folder: when it shows the folder open.
    auto [it, made] = rows_.try_emplace(folder);
    if (made) {
        it->second.reserve(folder->GetNumberOfChildren());
        int row = 0;
        for (const auto& [title, child] : folder->GetChildren()) {
            it->second.push_back(child);
            rowCache_[child] = row++;
        }
    }
    return it->second;
}

QModelIndex DataLayoutModel::parent(const QModelIndex& child) const {
    FS_Node* node = nodeOf(child);
    if (!node || isRootNode(tree_, node)) return {};
    FS_Node* up = GetParentNode(node);
    if (!up) return {};
    return createIndex(rowOf(up), 0, up);
}

int DataLayoutModel::rowOf(FS_Node* node) const {
    if (!node->GetParent()) return 0;
    auto it = rowCache_.find(node);
    if (it != rowCache_.end()) return it->second;
    rowsOf(node->GetParent());
    it = rowCache_.find(node);
    return it != rowCache_.end() ? it->second : 0;
}

int DataLayoutModel::rowCount(const QModelIndex& parent) const {
    if (!tree_) return 0;
    if (!parent.isValid()) return 1;
    if (parent.column() != 0) return 0;
    return int(NumNodeChildren(tree_, nodeOf(parent)));
}

int DataLayoutModel::columnCount(const QModelIndex&) const {
    return 2;
}

bool DataLayoutModel::hasChildren(const QModelIndex& parent) const {
    if (!parent.isValid()) return true;
    return parent.column() == 0 && IsFolderNode(nodeOf(parent));
}

FS_Node* DataLayoutModel::nodeOf(const QModelIndex& index) const {
    return index.isValid() && index.model() == this ? static_cast<FS_Node*>(index.internalPointer())
                                                    : nullptr;
}

QModelIndex DataLayoutModel::indexOf(FS_Node* node, int column) const {
    if (!node) return {};
    return createIndex(rowOf(node), column, node);
}

QVariant DataLayoutModel::data(const QModelIndex& index, int role) const {
    FS_Node* node = nodeOf(index);
    if (!node) return {};
    if (index.column() == NameColumn) {
        switch (role) {
            case Qt::DisplayRole:
            case Qt::EditRole:
                return QString::fromUtf8(GetTitleNode(node));
            case Qt::DecorationRole: {
                auto* info = static_cast<DataNodeUserData*>(UsrData(node));
                if (!info && !inUse_) {
                    const_cast<DataLayoutModel*>(this)->setupNodeInfo(node);
                    info = static_cast<DataNodeUserData*>(UsrData(node));
                }
                if (info && info->icon < icons_.size()) return icons_[info->icon];
                return iconFor(QString::fromUtf8(GetFullPathNameNode(node)), node);
            }
            case Qt::ForegroundRole:
                return IsISO9660ImportItem(node) ? QColor(Qt::red) : QColor(Qt::black);
            default:
                return {};
        }
    }
    if (index.column() == SizeColumn) {
        if (role == Qt::DisplayRole) return bytesToString(dataSizeNode(node) + rsrcSizeNode(node));
        if (role == Qt::ForegroundRole) return QColor(Qt::blue);
    }
    return {};
}

bool DataLayoutModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    FS_Node* node = nodeOf(index);
    if (!node || role != Qt::EditRole || index.column() != NameColumn || inUse_) return false;
    const QByteArray text = value.toString().toUtf8();
    if (IsBlankTitle(text.toStdString())) {
        emit blankNameRefused();
        return false;
    }
    if (IsReservedTitle(text.toStdString())) {
        emit reservedNameRefused(QString::fromUtf8(text));
        return false;
    }
    bool changed = false;
    bool taken = false;
    bool caseOnly = false;
    if (text != QByteArray(GetTitleNode(node))) {
        beginTreeChange();
        const tvx::Status s = SetTitleNode(node, text.constData(), true);
        changed = s == kNoErr && text == QByteArray(GetTitleNode(node));
        // Another child of the folder has it, or the node itself in another letter case.
        const FS_Node* parent = GetParentNode(node);
        const auto holder = parent ? parent->GetChildren().find(text.toStdString()) : FS_NodeMap::iterator();
        const bool held = s == kFS_ErrTitleExists && parent && holder != parent->GetChildren().end();
        taken = held && holder->second != node;
        caseOnly = held && holder->second == node;
    }
    if (changed) {
        postNotification(kLayoutChangedNotification);
        if (isRootNode(tree_, node)) postNotification(kDataRootNodeChangedNotification);
    }
    emit deselectRequested();
    reload();
    if (taken) emit takenNameRefused(QString::fromUtf8(text));
    if (caseOnly) emit caseRenameRefused(QString::fromUtf8(text));
    return changed;
}

Qt::ItemFlags DataLayoutModel::flags(const QModelIndex& index) const {
    FS_Node* node = nodeOf(index);
    if (!node) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    if (inUse_) return f;
    f |= Qt::ItemIsDragEnabled;
    if (index.column() == NameColumn) f |= Qt::ItemIsEditable;
    if (IsFolderNode(node) && !IsShortcutNode(node)) f |= Qt::ItemIsDropEnabled;
    if (!IsFolderNode(node)) f |= Qt::ItemNeverHasChildren;
    return f;
}

QVariant DataLayoutModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    return section == NameColumn ? appkit::guiMsg("Name Column") : appkit::guiMsg("Size Column");
}

QStringList DataLayoutModel::mimeTypes() const {
    return {QString::fromLatin1(kDataOutlineDragType), QStringLiteral("text/uri-list"),
            QString::fromLatin1(kSessionTableDragType)};
}

std::uint64_t DataLayoutModel::idFor(FS_Node* node) const {
    auto it = nodeToId_.find(node);
    if (it != nodeToId_.end()) return it->second;
    const std::uint64_t id = nextId_++;
    nodeToId_[node] = id;
    idToNode_[id] = node;
    return id;
}

QMimeData* DataLayoutModel::mimeData(const QModelIndexList& indexes) const {
    // A new drag forgets the ids of the one before.
    idToNode_.clear();
    nodeToId_.clear();
    draggedNodes_.clear();
    NodeDrag drag;
    drag.token = processDragToken();
    drag.outline = handle_;
    for (const QModelIndex& i : indexes) {
        FS_Node* node = nodeOf(i);
        if (!node || i.column() != NameColumn) continue;
        draggedNodes_.push_back(node);
        drag.ids.push_back(idFor(node));
    }
    auto* mime = new QMimeData;
    const std::string bytes = encodeNodeDrag(drag);
    mime->setData(QString::fromLatin1(kDataOutlineDragType),
                  QByteArray(bytes.data(), qsizetype(bytes.size())));
    return mime;
}

Qt::DropActions DataLayoutModel::supportedDropActions() const {
    return Qt::MoveAction | Qt::CopyAction;
}

Qt::DropActions DataLayoutModel::supportedDragActions() const {
    return Qt::MoveAction;
}

// ---- Reloads ----

void DataLayoutModel::beginTreeChange() {
    finishSourceCheck();
    beginLayoutChange();
}

void DataLayoutModel::beginLayoutChange() {
    if (changing_) return;
    changing_ = true;
    emit layoutAboutToBeChanged();
}

void DataLayoutModel::reload() {
    beginLayoutChange();
    rows_.clear();
    rowCache_.clear();
    // Persistent indexes follow their nodes; those of nodes that went are dropped.
    const QModelIndexList from = persistentIndexList();
    std::unordered_set<const FS_Node*> held;
    for (const QModelIndex& i : from) held.insert(static_cast<const FS_Node*>(i.internalPointer()));
    const auto live = liveAmong(tree_, held);
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex& i : from) {
        auto* node = static_cast<FS_Node*>(i.internalPointer());
        to << (live.count(node) ? indexOf(node, i.column()) : QModelIndex());
    }
    changePersistentIndexList(from, to);
    changing_ = false;
    emit layoutChanged();
}

// ---- Operations for the window ----

void DataLayoutModel::setTreeData(FS_Tree* tree) {
    if (!tree || tree == tree_) return;
    stopSourceCheck();
    beginResetModel();
    releaseDataUserData(GetRootTreeNode(tree_));
    termTree(tree_);
    tree_ = tree;
    rows_.clear();
    rowCache_.clear();
    idToNode_.clear();
    nodeToId_.clear();
    draggedNodes_.clear();
    endResetModel();
}

void DataLayoutModel::setUncheckedTreeData(FS_Tree* tree, std::vector<FS_Node*> unchecked) {
    if (!tree || tree == tree_) return;
    setTreeData(tree);
    auto run = std::make_unique<SourceCheckRun>(tree, std::move(unchecked));
    if (run->check.Count() == 0) {
        run->check.Apply();  // makes the totals
        return;
    }
    check_ = std::move(run);
    // Begun from the event loop: by then the window that loads the tree has let the document's
    // stored map go, and the check's results never pile up on top of it.
    QMetaObject::invokeMethod(
        this, [this] { startSourceCheck(); }, Qt::QueuedConnection);
}

void DataLayoutModel::startSourceCheck() {
    SourceCheckRun* r = check_.get();
    if (!r || r->started) return;
    r->started = true;
    const auto handBack = [this] {
        // Dropped with the model; the thread is joined before the model goes.
        QMetaObject::invokeMethod(
            this, [this] { applyCheckedSources(); }, Qt::QueuedConnection);
    };
    // The checking threads outrun this one: what they hand over waits for the event loop a few
    // batches at most, not a large tree's every result at once.
    r->check.SetBound(2 * FS_SourceCheck::kThreads);
    try {
        r->thread = std::thread([r, handBack] { r->check.Run(nullptr, handBack); });
    } catch (const std::system_error&) {
        r->check.SetBound(0);  // made here, nothing applies while it runs
        r->check.Run();        // no thread to be had: the check is made here
        applyCheckedSources();
    }
}

void DataLayoutModel::applyCheckedSources() {
    if (!check_) return;
    const bool any = check_->check.Apply() > 0;
    const bool finished = check_->check.Finished();
    if (finished) {
        if (check_->thread.joinable()) check_->thread.join();
        check_.reset();
        // Icons were chosen before the sources were seen (a link shows as one only now).
        releaseDataUserData(GetRootTreeNode(tree_));
    }
    // Sizes changed on rows anywhere: the view draws what it shows again.
    if (any || finished) emit dataChanged(index(0, NameColumn), index(0, SizeColumn));
    if (finished) emit sourcesChecked();
}

void DataLayoutModel::finishSourceCheck() {
    if (!check_) return;
    if (!check_->started) {
        check_->started = true;
        check_->check.Run();  // not begun yet: made here
    }
    if (check_->thread.joinable()) {
        check_->check.SetBound(0);  // nothing is applied while this waits
        check_->thread.join();      // the thread ends with the last batch
    }
    applyCheckedSources();
}

void DataLayoutModel::stopSourceCheck() {
    if (!check_) return;
    check_->check.Stop();  // wakes threads waiting for batches to be applied
    if (check_->thread.joinable()) check_->thread.join();
    check_.reset();
}

void DataLayoutModel::setupNodeInfo(FS_Node* node) {
    if (!node) return;
    auto* info = static_cast<DataNodeUserData*>(std::malloc(sizeof(DataNodeUserData)));
    if (!info) return;
    info->icon = iconKey(QString::fromUtf8(GetFullPathNameNode(node)), node);
    SetUserData(node, info, true);
}

QIcon DataLayoutModel::iconFor(const QString& path, FS_Node* node) const {
    QStyle* style = QApplication::style();
    if (isRootNode(tree_, node)) return style->standardIcon(QStyle::SP_DriveCDIcon);
    const QIcon folder = style->standardIcon(QStyle::SP_DirIcon);
    if (IsFolderNode(node) && !IsShortcutNode(node)) return folder;
    if (IsISO9660ImportItem(node) || path == QLatin1String("-") || path.isEmpty()) {
        if (IsFolderNode(node)) return folder;
        const QMimeType type = QMimeDatabase().mimeTypeForFile(QString::fromUtf8(GetTitleNode(node)),
                                                               QMimeDatabase::MatchExtension);
        return QIcon::fromTheme(type.iconName(), style->standardIcon(QStyle::SP_FileIcon));
    }
    if (IsShortcutNode(node)) return style->standardIcon(QStyle::SP_FileLinkIcon);
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
    return QIcon::fromTheme(type.iconName(), style->standardIcon(QStyle::SP_FileIcon));
}

std::uint32_t DataLayoutModel::iconKey(const QString& path, FS_Node* node) const {
    // Icons are cached by kind: the disc, folders, shortcuts, and files by type.
    QString key;
    if (isRootNode(tree_, node))
        key = QStringLiteral("disc");
    else if (IsFolderNode(node) && !IsShortcutNode(node))
        key = QStringLiteral("folder");
    else if (IsShortcutNode(node))
        key = QStringLiteral("shortcut");
    else if (IsISO9660ImportItem(node) || path == QLatin1String("-") || path.isEmpty())
        key = QStringLiteral("ext:") +
              QMimeDatabase()
                  .mimeTypeForFile(QString::fromUtf8(GetTitleNode(node)), QMimeDatabase::MatchExtension)
                  .name();
    else
        key = QStringLiteral("type:") +
              QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension).name();
    auto it = iconKeys_.find(key);
    if (it != iconKeys_.end()) return it->second;
    const auto k = std::uint32_t(icons_.size());
    icons_.push_back(iconFor(path, node));
    iconKeys_[key] = k;
    return k;
}

QImage DataLayoutModel::iconImageOfSize(QSize size, const QString& path, FS_Node* node) const {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.drawPixmap(0, 0, iconFor(path, node).pixmap(size).scaled(size));
    return image;
}

void DataLayoutModel::recursiveAddNodeChildren(const QString& path, FS_Node* folder) {
    walkFolderByPath(tree_, path.toStdString(), folder, walkScreen());
}

Status DataLayoutModel::iterateFolder(const files::FileRef& folder, FS_Node* node) {
    return walkFolderByCatalog(tree_, folder, node, walkScreen());
}

void DataLayoutModel::recursiveAddNodeChildrenWithoutImport(FS_Node* source, FS_Node* parent) {
    copyWithoutImport(tree_, source, parent);
}

QString DataLayoutModel::bytesToString(std::uint64_t bytes) {
    return QString::fromStdString(::bytesToString(bytes, " "));
}

bool DataLayoutModel::isDescendantOfNodeInArray(FS_Node* node, const std::vector<FS_Node*>& nodes) const {
    for (FS_Node* n : nodes)
        if (IsDescendant(node, n)) return true;
    return false;
}

QString DataLayoutModel::rootVolumeTitle() {
    const QString label = QStorageInfo::root().name();
    return label.isEmpty() ? QSysInfo::machineHostName() : label;
}

void DataLayoutModel::postNotification(const char* name) const {
    NotificationCenter::defaultCenter().post(name, notifyObject_);
}

// ---- Drops ----

DataLayoutModel* DataLayoutModel::modelOfSource(QObject* source) const {
    auto* view = qobject_cast<QAbstractItemView*>(source);
    return view ? qobject_cast<DataLayoutModel*>(view->model()) : nullptr;
}

bool DataLayoutModel::isOwnOutline(QObject* source) const {
    return modelOfSource(source) == this;
}

std::vector<FS_Node*> DataLayoutModel::resolveIds(const std::vector<std::uint64_t>& ids) const {
    std::vector<FS_Node*> nodes;
    std::unordered_set<const FS_Node*> named;
    for (std::uint64_t id : ids)
        if (auto it = idToNode_.find(id); it != idToNode_.end()) named.insert(it->second);
    const auto live = liveAmong(tree_, named);
    for (std::uint64_t id : ids) {
        auto it = idToNode_.find(id);
        if (it != idToNode_.end() && live.count(it->second)) nodes.push_back(it->second);
    }
    return nodes;
}

bool DataLayoutModel::validateDrop(const QMimeData* data, QObject* source, FS_Node* target) const {
    if (inUse_ || !data) return false;
    if (!IsFolderNode(target) || IsShortcutNode(target)) return false;
    if (isOwnOutline(source) && data->hasFormat(QString::fromLatin1(kDataOutlineDragType))) {
        const QByteArray bytes = payloadOf(data, kDataOutlineDragType);
        const auto drag = decodeNodeDrag(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                         std::size_t(bytes.size()));
        if (!drag || drag->token != processDragToken() || drag->outline != handle_) return false;
        return !isDescendantOfNodeInArray(target, resolveIds(drag->ids));
    }
    if (!data->hasFormat(QString::fromLatin1(kDataOutlineDragType)) &&
        !data->hasFormat(QString::fromLatin1(kSessionTableDragType)) && data->hasUrls())
        return takesAnyDroppedFile(data);
    return true;
}

bool DataLayoutModel::acceptDrop(const QMimeData* data, QObject* source, FS_Node* target) {
    if (!validateDrop(data, source, target)) return false;
    if (isRootNode(tree_, target)) target = nullptr;  // the tree's calls take null as the root
    const bool privateNodes = data->hasFormat(QString::fromLatin1(kDataOutlineDragType));
    const bool privateRows = data->hasFormat(QString::fromLatin1(kSessionTableDragType));
    bool done = false;
    if (privateNodes && source) {
        if (isOwnOutline(source))
            done = dropMove(data, target);
        else if (DataLayoutModel* from = modelOfSource(source))
            done = dropCopy(data, from, target);
    } else if (privateRows && source) {
        if (source == sessionTable_.data()) done = dropSessions(data, target);
    } else if (!privateNodes && !privateRows && data->hasUrls()) {
        done = dropFiles(data, target);
    }
    reload();
    return done;
}

bool DataLayoutModel::dropMove(const QMimeData* data, FS_Node* target) {
    const QByteArray bytes = payloadOf(data, kDataOutlineDragType);
    const auto drag =
        decodeNodeDrag(reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size()));
    if (!drag || drag->token != processDragToken() || drag->outline != handle_) return false;
    beginTreeChange();
    for (FS_Node* node : resolveIds(drag->ids)) MoveTreeNode(tree_, node, target);
    postNotification(kLayoutChangedNotification);
    return true;
}

void DataLayoutModel::addWithInfo(FS_Node* node, FS_Node* target, std::vector<FS_Node*>* added) {
    if (AddTreeNode(tree_, node, target) != kNoErr) {
        termNode(node);
        return;
    }
    if (!target) setupNodeInfo(node);
    added->push_back(node);
}

bool DataLayoutModel::dropCopy(const QMimeData* data, DataLayoutModel* from, FS_Node* target) {
    const QByteArray bytes = payloadOf(data, kDataOutlineDragType);
    const auto drag =
        decodeNodeDrag(reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size()));
    if (!drag || drag->token != processDragToken() || drag->outline != from->outlineHandle()) return false;
    beginTreeChange();
    std::vector<FS_Node*> added;
    for (FS_Node* n : from->resolveIds(drag->ids)) {
        if (!IsISO9660ImportItem(n)) {
            const char* path = GetFullPathNameNode(n);
            if (path && !takesDroppedPath(path, true)) continue;
            FS_Node* node = initNode(path, GetTitleNode(n), nullptr, false);
            if (!IsValid(node) || !path || std::string(path) == "-" || isRootNode(from->treeData(), n)) {
                termNode(node);
                continue;
            }
            if (IsFolderNode(node)) {
                SetIsExpandedNode(node, true);
                recursiveAddNodeChildren(QString::fromUtf8(path), node);
            }
            const std::size_t before = added.size();
            addWithInfo(node, target, &added);
            if (added.size() > before && !IsFolderNode(node)) fileEntered(node, path);
            continue;
        }
        if (!IsFolderNode(n) || GetNumberOfChildren(n) == 0) continue;
        // An imported folder: its items that are not from the session, and the drop ends here.
        FS_Node* folder = initNode(nullptr, GetTitleNode(n), nullptr, false);
        recursiveAddNodeChildrenWithoutImport(n, folder);
        if (GetNumberOfChildren(folder) == 0 || AddTreeNode(tree_, folder, target) != kNoErr) {
            termNode(folder);
        } else {
            postNotification(kFilesAddedNotification);
            postNotification(kLayoutChangedNotification);
        }
        return true;
    }
    if (!added.empty()) emit selectRequested(added);
    postNotification(kFilesAddedNotification);
    postNotification(kLayoutChangedNotification);
    return true;
}

FS_Node* DataLayoutModel::importSessionAsFolder(const TNC_ISO9660Session& session, int* clash) {
    FS_Tree* imported = nullptr;
    if (TNC_ISO9660SessionToFSTree(&session, &imported) != kNoErr || !imported) return nullptr;
    FS_Node* folder = GetRootTreeNode(imported);
    const QString name = trimmedVolumeName(GetTreeTitle(imported));
    RemoveTreeNode(imported, folder, false);
    termTree(imported);
    const QString mark = appkit::guiMsg("Imported String");
    SetTitleNode(folder, QStringLiteral("%1 (%2)").arg(name, mark).toUtf8().constData(), true);
    beginTreeChange();
    Status s = AddTreeNode(tree_, folder, nullptr);
    while (s == kFS_ErrTitleExists) {
        ++*clash;
        SetTitleNode(folder, QStringLiteral("%1 (%2)%3").arg(name, mark).arg(*clash).toUtf8().constData(),
                     true);
        s = AddTreeNode(tree_, folder, nullptr);
    }
    if (s != kNoErr) {
        termNode(folder);
        return nullptr;
    }
    setupNodeInfo(folder);
    return folder;
}

bool DataLayoutModel::dropSessions(const QMimeData* data, FS_Node*) {
    const QByteArray bytes = payloadOf(data, kSessionTableDragType);
    const auto drag = decodeSessionDrag(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                        std::size_t(bytes.size()));
    // Only rows of this window's own table.
    if (!drag || drag->token != processDragToken() || drag->outline != handle_) return false;
    TNC_ISO9660Session* sessions = nullptr;
    std::uint16_t count = 0;
    if (readSessions_(drag->drive, &sessions, &count) != kNoErr) {
        std::free(sessions);
        return false;
    }
    int clash = 0;
    for (std::int32_t row : drag->rows) {
        if (row < 0 || row >= count) continue;
        if (!importSessionAsFolder(sessions[row], &clash)) continue;
        postNotification(kFilesAddedNotification);
        postNotification(kLayoutChangedNotification);
    }
    std::free(sessions);
    return true;
}

bool DataLayoutModel::dropFiles(const QMimeData* data, FS_Node* target) {
    beginTreeChange();
    std::vector<FS_Node*> added;
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile()) continue;
        std::string path = QFileInfo(url.toLocalFile()).absoluteFilePath().toStdString();
        std::string title;
        if (path == "/") {
            title = rootVolumeTitle().toStdString();
        } else {
            if (isSymLinkPath(path)) path = linkTargetPath(path);
            if (path.empty()) continue;
            while (path.size() > 1 && path.back() == '/') path.pop_back();
            title = text::titleFromFileName(path.substr(path.rfind('/') + 1));
        }
        if (!takesDroppedPath(path, false)) continue;
        files::FileRef ref;
        if (files::makeRefFromPath(path, &ref) != kPlatformOK) continue;
        FS_Node* node = initNodeByFSRef(&ref, title.c_str(), nullptr, nullptr);
        if (!IsValid(node)) {
            termNode(node);
            continue;
        }
        if (IsFolderNode(node) && !IsShortcutNode(node)) {
            SetIsExpandedNode(node, true);
            iterateFolder(ref, node);
        }
        const std::size_t before = added.size();
        addWithInfo(node, target, &added);
        if (added.size() > before && (!IsFolderNode(node) || IsShortcutNode(node))) fileEntered(node, path);
    }
    if (!added.empty()) emit selectRequested(added);
    postNotification(kFilesAddedNotification);
    postNotification(kLayoutChangedNotification);
    return true;
}

}  // namespace tvx::gui
