// The data outline's model: the layout's content tree as two columns (title with icon, size),
// one top-level row for the disc root, renames in place, and every drop onto the outline (moves
// inside it, copies from another window's outline, rows of the window's session table, files from
// other applications).
//
// An index's internal pointer is its FS_Node; it never leaves the process. Drags name nodes by ids
// this model issues and outlines by a 32-bit handle, and are taken only from widgets of this
// process carrying this process's token. Edits of the tree are bracketed by beginTreeChange() and
// reload(), which moves persistent indexes to their nodes' new places, so open rows stay open.
//
// Rows are made per folder when the view first asks for them (a folder it shows open), so a large
// layout costs the outline only the folders the user opens. A layout read from a document is shown
// before its sources were looked at: a thread checks them and their sizes fill in as they come; an
// edit first waits for the rest of that check.
#pragma once

#include <QAbstractItemModel>
#include <QIcon>
#include <QImage>
#include <QPointer>
#include <QSize>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "GUI/DataModels/DataFolderWalk.h"
#include "GUI/DataModels/LayoutNotifications.h"
#include "engine/content/FS_Tree.h"
#include "engine/content/SessionImport.h"
#include "platform/core/Status.h"

class QMimeData;

namespace tvx::gui {

// The user data of a data-tree node: plain data, freed by the tree with free(). The icon is a key
// into the model's icon cache.
struct DataNodeUserData {
    std::uint32_t icon;
};

// Frees the user data of an item and of every item below it, before they go: the tree frees a
// removed item's own record only, never those of the items under it or of the items of a tree
// that ends.
void releaseDataUserData(FS_Node* subtree);

class DataLayoutModel : public QAbstractItemModel {
    Q_OBJECT
  public:
    enum Column { NameColumn = 0, SizeColumn = 1 };

    explicit DataLayoutModel(QObject* parent = nullptr);
    ~DataLayoutModel() override;

    // ---- Item model ----
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDropActions() const override;
    Qt::DropActions supportedDragActions() const override;

    // ---- Nodes and rows ----
    FS_Node* nodeOf(const QModelIndex& index) const;  // null for an invalid index
    QModelIndex indexOf(FS_Node* node, int column = 0) const;
    std::uint32_t outlineHandle() const { return handle_; }
    // The object of every notification this model posts: the outline view.
    void setNotificationObject(const void* object) { notifyObject_ = object; }
    const void* notificationObject() const { return notifyObject_; }
    // The session table of the same window, whose drags this outline takes.
    void setSessionTable(QObject* table) { sessionTable_ = table; }
    // While the layout is in use (a burn reads the tree), every edit through the model is refused.
    void setInUse(bool inUse) { inUse_ = inUse; }
    bool inUse() const { return inUse_; }

    // Every edit of the tree goes between these two: the first before any node changes, reload()
    // after (also alone, when nothing changed).
    void beginTreeChange();
    void reload();

    // Takes over a tree whose sources are still to be looked at (`unchecked`, as the tree map
    // listed them) and shows it at once; a thread, begun from the event loop, looks at the sources,
    // whose results are given to the nodes on this thread as they come. sourcesChecked() follows
    // the last.
    void setUncheckedTreeData(FS_Tree* tree, std::vector<FS_Node*> unchecked);
    bool checkingSources() const { return check_ != nullptr; }
    // Waits for the rest of the check and gives every result to its node (before the tree is
    // edited or burned).
    void finishSourceCheck();

    // ---- Operations for the window ----
    FS_Tree* treeData() const { return tree_; }
    void setTreeData(FS_Tree* tree);  // takes it over; null or the held tree is ignored
    void setupNodeInfo(FS_Node* node);
    QImage iconImageOfSize(QSize size, const QString& path, FS_Node* node) const;
    void recursiveAddNodeChildren(const QString& path, FS_Node* folder);
    Status iterateFolder(const files::FileRef& folder, FS_Node* node);
    void recursiveAddNodeChildrenWithoutImport(FS_Node* source, FS_Node* parent);
    static QString bytesToString(std::uint64_t bytes);
    bool isDescendantOfNodeInArray(FS_Node* node, const std::vector<FS_Node*>& nodes) const;

    // ---- Drops (the outline view calls these with the drag's source widget) ----
    // target: the folder row the drop would go into; null for no row.
    bool validateDrop(const QMimeData* data, QObject* source, FS_Node* target) const;
    // Performs the drop; false when nothing of it could be taken.
    bool acceptDrop(const QMimeData* data, QObject* source, FS_Node* target);

    // The sessions of a drive (replaced in tests).
    using SessionReader = std::function<Status(DC_DeviceRef, TNC_ISO9660Session**, std::uint16_t*)>;
    void setSessionReader(SessionReader reader) { readSessions_ = std::move(reader); }

    // Imports one session as a folder of the disc root titled "<volume> (<Imported>)" with a
    // counter on clashes that runs on from *clash. The folder, or null when nothing was added.
    FS_Node* importSessionAsFolder(const TNC_ISO9660Session& session, int* clash);

    // Posts on the default centre with the notification object.
    void postNotification(const char* name) const;

    // The title of a dropped "/": the root file system's label, else the host name.
    static QString rootVolumeTitle();

  protected:
    // What a layout type takes beyond the data layout's everything (the MP3 layout screens by kind
    // and queues what it takes for encoding). A path dropped from outside (fromOutline false) or
    // copied from another window's outline.
    virtual bool takesDroppedPath(const std::string&, bool /*fromOutline*/) const { return true; }
    // Whether a drag of files from outside offers anything this layout takes.
    virtual bool takesAnyDroppedFile(const QMimeData*) const { return true; }
    // A file item that entered the tree from `path` (a drop, a copy or a folder walk).
    virtual void fileEntered(FS_Node*, const std::string& /*path*/) {}
    // The folder walks' screen; none: every entry.
    virtual const WalkScreen* walkScreen() const { return nullptr; }

  signals:
    void sourcesChecked();
    void deselectRequested();
    // A name typed in the outline was refused (empty or only spaces); the item keeps its own.
    void blankNameRefused();
    // A name typed in the outline is "." or "..", which stand for a folder itself and its parent;
    // the item keeps its own.
    void reservedNameRefused(const QString& name);
    // A name typed in the outline is another item's of the same folder; the item keeps its own.
    void takenNameRefused(const QString& name);
    // A name typed in the outline is the item's own in other letter case; the item keeps its own.
    void caseRenameRefused(const QString& name);
    void selectRequested(const std::vector<FS_Node*>& nodes);

  private:
    struct SourceCheckRun;
    void startSourceCheck();
    void applyCheckedSources();
    void stopSourceCheck();
    void beginLayoutChange();
    const std::vector<FS_Node*>& rowsOf(FS_Node* folder) const;
    bool isOwnOutline(QObject* source) const;
    DataLayoutModel* modelOfSource(QObject* source) const;
    std::vector<FS_Node*> resolveIds(const std::vector<std::uint64_t>& ids) const;
    std::uint64_t idFor(FS_Node* node) const;
    int rowOf(FS_Node* node) const;
    std::uint32_t iconKey(const QString& path, FS_Node* node) const;
    QIcon iconFor(const QString& path, FS_Node* node) const;

    bool dropMove(const QMimeData* data, FS_Node* target);
    bool dropCopy(const QMimeData* data, DataLayoutModel* from, FS_Node* target);
    bool dropSessions(const QMimeData* data, FS_Node* target);
    bool dropFiles(const QMimeData* data, FS_Node* target);
    void addWithInfo(FS_Node* node, FS_Node* target, std::vector<FS_Node*>* added);

    FS_Tree* tree_ = nullptr;
    std::uint32_t handle_;
    const void* notifyObject_ = this;
    QPointer<QObject> sessionTable_;
    bool inUse_ = false;
    bool changing_ = false;
    // Ids of the latest drag begun here (the dragged nodes), in both directions.
    mutable std::unordered_map<std::uint64_t, FS_Node*> idToNode_;
    mutable std::unordered_map<const FS_Node*, std::uint64_t> nodeToId_;
    mutable std::uint64_t nextId_ = 1;
    mutable std::vector<FS_Node*> draggedNodes_;
    // The children of each folder asked so far, in row order, and each one's row; cleared at each
    // reload.
    mutable std::unordered_map<const FS_Node*, std::vector<FS_Node*>> rows_;
    mutable std::unordered_map<const FS_Node*, int> rowCache_;
    mutable std::unordered_map<QString, std::uint32_t> iconKeys_;
    mutable std::vector<QIcon> icons_;
    SessionReader readSessions_;
    std::unique_ptr<SourceCheckRun> check_;
};

}  // namespace tvx::gui
