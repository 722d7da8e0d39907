// One item of a layout: a file or folder of a data layout, or one track of an audio layout.
//
// A folder owns its children in an array sorted by title, ordered case-insensitively (CharCompare).
// A node has one owner: it is attached by the call that says whether it could (AddChild,
// FS_Tree::Add, initNode), never by its constructor.
// Deleting a node deletes the subtree below it (take it out of its parent first); user data is
// freed only by RemoveChild with deletion and SetUserData with freeOld.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/content/ContentStatus.h"
#include "engine/content/ImportSource.h"
#include "platform/files/Files.h"

class FS_Node;

// True for a title no item can carry as its name: empty, or only spaces (ASCII white space and the
// no-break space). Such a name shows as nothing in a listing and the file systems cannot hold it.
bool IsBlankTitle(std::string_view title);
// True for "." and "..": every file system and every reader takes them for a folder itself and the
// folder above it, so an item named so would stand for one of those, or be lost.
bool IsReservedTitle(std::string_view title);
// The title for an item that came with a reserved one (a layout document, an earlier session): each
// dot becomes "_" ("." "_", ".." "__"), as characters a format cannot hold become "_". Any other
// title comes back as it is.
std::string UnreservedTitle(std::string_view title);
// Gives a node titled "." or ".." the first title of UnreservedTitle, then of it with a "~k"
// counter, that no sibling holds, keeping its place in its parent. Answers the new title, or ""
// when the title is not reserved (nothing changes then).
std::string FS_RenameReserved(FS_Node* node);

// The walk callback: setting *stop asks the walk to end. Depth counts from 1 for the children of
// the node the walk starts at (0 when the walk has no depth counter).
using FS_WalkProc = void (*)(FS_Node* node, bool* stop, void* ctx, std::uint16_t depth);

// Title order: byte by byte as signed chars through the C locale's toupper (a-z as A-Z), so case
// never tells titles apart and bytes 0x80 and above sort before ASCII; a prefix sorts first.
struct CharCompare {
    static bool nocase_compare(char a, char b);  // a sorts before b
    bool operator()(std::string_view a, std::string_view b) const;
};

// A folder's children in title order (CharCompare), one title each: a sorted array of the nodes,
// each keyed by its own title. Iterating gives (title, node) pairs by value, the title a view of
// the node's own; `find` and `count` look a title up in any case. Children come in title order from
// a document or a folder's listing, so most are placed at the end.
class FS_NodeMap {
  public:
    using value_type = std::pair<std::string_view, FS_Node*>;
    class iterator {
      public:
        using iterator_category = std::input_iterator_tag;
        using value_type = FS_NodeMap::value_type;
        using difference_type = std::ptrdiff_t;
        using reference = value_type;
        struct Arrow {
            value_type pair;
            const value_type* operator->() const { return &pair; }
        };
        using pointer = Arrow;

        iterator() = default;
        explicit iterator(FS_Node* const* at) : at_(at) {}
        value_type operator*() const;
        Arrow operator->() const { return Arrow{**this}; }
        iterator& operator++() {
            ++at_;
            return *this;
        }
        iterator operator++(int) {
            iterator was = *this;
            ++at_;
            return was;
        }
        bool operator==(const iterator& other) const = default;

      private:
        friend class FS_NodeMap;
        FS_Node* const* at_ = nullptr;
    };
    using const_iterator = iterator;

    iterator begin() const { return iterator(nodes_.data()); }
    iterator end() const { return iterator(nodes_.data() + nodes_.size()); }
    std::size_t size() const { return nodes_.size(); }
    bool empty() const { return nodes_.empty(); }
    iterator find(std::string_view title) const;
    std::size_t count(std::string_view title) const { return find(title) != end() ? 1 : 0; }
    // The children in title order.
    const std::vector<FS_Node*>& nodes() const { return nodes_; }

  private:
    friend class FS_Node;
    // Places the node by its title; false when a child of that title (in any case) is there.
    bool insert(FS_Node* node);
    void erase(iterator it) { nodes_.erase(nodes_.begin() + (it.at_ - nodes_.data())); }
    std::vector<FS_Node*>::const_iterator lowerBound(std::string_view title) const;
    std::vector<FS_Node*> nodes_;
};

// What a layout document stores of one item (the tree and list maps).
struct FS_StoredItem {
    std::string_view title;  // empty: "Untitled"
    std::string_view path;   // the source, when hasSource
    bool hasSource = false;
    bool folder = true;
    bool expanded = false;
};

class FS_Node {
  public:
    // A node is made on its own and attached by whoever makes it (AddChild, FS_Tree::Add, initNode),
    // which is told whether the parent took it. The parent argument of the constructors stays only
    // so that calls written with a null parent read as before; it takes nothing else.
    //
    // From a source path. Without a path: a folder, valid, with no source (a user's folder or a
    // root). With link, a symbolic link at the end of the path is the item itself.
    FS_Node(const char* path, const char* title, std::nullptr_t parent, bool link);
    // As the path constructor, for an item met while walking a folder: `folder` is the followed
    // reference of the walked folder, `entry` the item's entry in its listing (listFolderEntries)
    // and `path` a path naming the item. Same node, fewer system calls.
    FS_Node(const tvx::files::FileRef& folder, const tvx::files::FolderEntry& entry, const char* path,
            const char* title, std::nullptr_t parent, bool link);
    // A folder (an imported one when importItem; imported items start visible).
    FS_Node(const char* title, std::nullptr_t parent, bool importItem);
    // A file imported from an earlier session: its forks are at these ISO 9660 blocks already. It
    // starts visible; the import sets the hidden flag its record had.
    FS_Node(const char* title, std::nullptr_t parent, std::uint32_t lbnData, std::uint32_t lbnRsrc);
    // From a file reference; info may be null. IsValid() tells whether the reference resolved.
    FS_Node(const tvx::files::FileRef* ref, const char* title, std::nullptr_t parent,
            const tvx::files::CatalogInfo* info);
    // An item read back from a layout document: a source path it has is kept unchecked
    // (SetUncheckedPath), for a check to look at.
    explicit FS_Node(const FS_StoredItem& item);
    ~FS_Node();
    FS_Node(const FS_Node&) = delete;
    FS_Node& operator=(const FS_Node&) = delete;

    // ---- Tree operations ----
    // 0, kErrBadArgument (null, this node itself or one of its ancestors, or a node that has a parent:
    // a node has one owner, take it out of its parent first), kFS_ErrTitleExists (a child of that
    // title exists).
    tvx::Status AddChild(FS_Node* child);
    // 0, kErrBadArgument, kFS_ErrChildNotFound. With deleteIt the child's user data is freed and the child
    // (and its subtree) deleted; without it the child is left without a parent, the caller's to place
    // or delete.
    tvx::Status RemoveChild(FS_Node* child, bool deleteIt);
    // Deletes the whole subtree below this node (user data not freed). Totals are kept. 0.
    tvx::Status RemoveChildren();
    // Visits the subtree below this node (not the node itself). 0, kErrBadArgument (no proc and no depth),
    // kFS_ErrWalkStopped (stopped). A post-order procedure may remove the child it is given.
    tvx::Status WalkAllChildren(FS_WalkProc proc, void* ctx, std::uint16_t* depth, bool preOrder);
    // Recomputes a folder's counts and byte totals from its subtree; files get their sizes in
    // blocks (whole multiples of blockSize, in bytes). blockSize 0 is taken as 1.
    tvx::Status CollectAndSetFolderSize(std::uint32_t blockSize);
    // The titles from below the root down to this node, joined by "\" ("" for a root).
    std::string RelativePathToMe() const;

    // The index-th child in title order, null when out of range.
    FS_Node* GetChildNodeAtIndex(std::uint32_t index) const;
    std::uint32_t GetNumberOfChildren() const { return static_cast<std::uint32_t>(children_.size()); }
    const FS_NodeMap& GetChildren() const { return children_.map(); }
    // The child of that title (case-insensitive), or null.
    FS_Node* FindChild(const char* title) const;
    FS_Node* GetParent() const { return parent_; }
    tvx::Status SetParent(FS_Node* parent) {
        parent_ = parent;
        return 0;
    }  // links upward only
    // True when other is this node or one of its ancestors.
    bool IsDescendant(const FS_Node* other) const;

    // ---- Properties ----
    // Without inParent: kErrBadArgument for a null or empty title. With inParent (a name a user gives):
    // kErrBadArgument for null, a blank title (IsBlankTitle) or "." and ".." (IsReservedTitle),
    // kFS_ErrTitleExists when the parent holds that title (also the node's own title or one differing
    // in case).
    tvx::Status SetTitle(const char* title, bool inParent);
    const char* GetTitle() const { return title_.c_str(); }
    // The name for formats that keep letter case (Joliet): the item's own name when a folder walk
    // gave it a counter title beside a sibling differing only in letter case, else the title.
    // Setting the title again forgets it.
    const char* CaseKeptTitle() const {
        return extra().caseKept.empty() ? title_.c_str() : extra().caseKept.c_str();
    }
    void SetCaseKeptTitle(std::string title);
    // 1 when the path resolves. The node is reset first (keeping its place in the tree, its link
    // flag and its user data) and keeps the path text even when it does not resolve.
    bool SetFullPathName(const char* path);
    // As SetFullPathName(path), from what an ItemChecker found for the path; a node taken as a
    // link resolves the path itself.
    bool SetCheckedPath(const char* path, tvx::PlatformStatus status, const tvx::files::FileRef& ref,
                        const tvx::files::CatalogInfo& info);
    // Keeps the path as the node's source without looking at it: the node stands as one whose source
    // is gone until a check (SetCheckedPath) finds it.
    void SetUncheckedPath(const char* path);
    // The source path; made from the file reference when none is set ("-" when there is none).
    const char* GetFullPathName();
    bool SetPropertiesByFSRef(const tvx::files::FileRef* ref, const tvx::files::CatalogInfo* info);
    // Brings the node back to its initial state (see the implementation for what is kept).
    void Reset(bool keepLinks);

    bool IsFolder() const { return folder_; }
    void SetFolder(bool f) { folder_ = f; }
    bool IsExpanded() const { return expanded_; }
    void SetExpanded(bool e) { expanded_ = e; }
    void SetExpandedNode(bool e) { expanded_ = e; }
    bool IsShortcut() const { return shortcut_; }
    bool IsVisible() const { return !invisible_; }
    bool IsInvisible() const { return invisible_; }  // invisible in the Finder, or nothing could be read
    // An item imported from a disc keeps the hidden flag its record had there.
    void SetInvisible(bool invisible) { invisible_ = invisible; }
    bool IsValid() const { return valid_; }
    bool IsLink() const { return link_; }  // the source is a symbolic link taken as itself

    std::uint64_t dataSize() const { return dataSize_; }
    void SetDataSize(std::uint64_t v) { dataSize_ = v; }
    // Resource forks are rare here: their sizes are kept with what few items carry.
    std::uint64_t rsrcSize() const { return extra().rsrcSize; }
    void SetRsrcSize(std::uint64_t v) {
        if (v || extra_) extraToWrite().rsrcSize = v;
    }
    std::uint64_t dataSizeInBlock() const { return dataSizeInBlock_; }
    void SetDataSizeInBlock(std::uint64_t v) { dataSizeInBlock_ = v; }
    std::uint64_t rsrcSizeInBlock() const { return extra().rsrcSizeInBlock; }
    void SetRsrcSizeInBlock(std::uint64_t v) {
        if (v || extra_) extraToWrite().rsrcSizeInBlock = v;
    }
    std::uint32_t Subfolders() const { return children_.subfolders(); }
    void SetSubfolders(std::uint32_t v) { children_.setCounts(v, children_.subfiles()); }
    std::uint32_t Subfiles() const { return children_.subfiles(); }
    void SetSubfiles(std::uint32_t v) { children_.setCounts(children_.subfolders(), v); }

    // Local calendar dates (tm_sec..tm_wday filled, the rest 0). Setters ignore null.
    std::tm creationDate() const;
    void SetCreationDate(const std::tm* d);
    std::tm modifiedDate() const;
    void SetModifiedDate(const std::tm* d);
    // The same instants as Unix time: what the image builders write, in any zone.
    std::int64_t creationUnix() const { return created_; }
    std::int64_t modifiedUnix() const { return modified_; }
    void SetCreationUnix(std::int64_t t) { created_ = t; }
    void SetModifiedUnix(std::int64_t t) { modified_ = t; }
    // The zone an item of an earlier session had its dates recorded in, in quarter hours east of
    // GMT: a later session writes them back in that zone, as they were. False for any other item.
    bool RecordedZone(int* quarters) const {
        if (quarters) *quarters = extra().zone;
        return extra().hasZone;
    }
    void SetRecordedZone(int quarters) {
        Extra& e = extraToWrite();
        e.zone = static_cast<std::int8_t>(quarters);
        e.hasZone = true;
    }

    std::uint32_t HFS_fileType() const { return extra().fileType; }
    void Set_HFS_fileType(std::uint32_t v) {
        if (v || extra_) extraToWrite().fileType = v;
    }
    std::uint32_t HFS_creatorType() const { return extra().creator; }
    void Set_HFS_creatorType(std::uint32_t v) {
        if (v || extra_) extraToWrite().creator = v;
    }
    std::uint16_t HFS_finderFlags() const { return extra().finderFlags; }
    void Set_HFS_finderFlags(std::uint16_t v) {
        if (v || extra_) extraToWrite().finderFlags = v;
    }

    std::uint32_t GetISO9660LBN_Data() const { return extra().lbnData; }
    void SetISO9660LBN_Data(std::uint32_t v) {
        if (v || extra_) extraToWrite().lbnData = v;
    }
    std::uint32_t GetISO9660LBN_Rsrc() const { return extra().lbnRsrc; }
    void SetISO9660LBN_Rsrc(std::uint32_t v) {
        if (v || extra_) extraToWrite().lbnRsrc = v;
    }
    bool IsISO9660ImportItem() const { return importItem_; }
    void SetISO9660ImportItem(bool v) { importItem_ = v; }
    // The disc an imported item was read from (shared by every item of one import); null for an
    // item that names none.
    const std::shared_ptr<const TNC_ImportSource>& ImportSource() const { return extra().importSource; }
    void SetImportSource(std::shared_ptr<const TNC_ImportSource> source) {
        if (source || extra_) extraToWrite().importSource = std::move(source);
    }
    std::int16_t GetPauseLength() const { return extra().pause; }
    void SetPauseLength(std::int16_t v) {
        if (v || extra_) extraToWrite().pause = v;
    }
    // A null reference until the source path resolved.
    const tvx::files::FileRef* GetFSRef() const;

    void* UsrData() const { return extra().userData; }
    void SetUserData(void* data, bool freeOld);

    // Counts of the children (recursive: the whole subtree). Only a folder counts anything. 0.
    tvx::Status GetChildrenInfo(std::uint32_t* folders, std::uint32_t* files, std::uint64_t* dataSize,
                                std::uint64_t* rsrcSize, bool recursive);

  private:
    // A node's children and the counts of its subtree, made with the first child: most items of a
    // layout are files, which hold none. Answers as an empty map and counts of 0 without them.
    class ChildMap {
      public:
        using iterator = FS_NodeMap::iterator;
        const FS_NodeMap& map() const { return m_ ? m_->map : none(); }
        const std::vector<FS_Node*>& nodes() const { return map().nodes(); }
        iterator begin() const { return map().begin(); }
        iterator end() const { return map().end(); }
        iterator find(std::string_view title) const { return map().find(title); }
        std::size_t count(std::string_view title) const { return map().count(title); }
        std::size_t size() const { return map().size(); }
        bool insert(FS_Node* node) {
            if (!m_) m_ = std::make_unique<Kids>();
            return m_->map.insert(node);
        }
        void erase(iterator it) { m_->map.erase(it); }  // an iterator of a child found
        // Keeps the children `keep` answers true for, in order: one pass however many go. `keep`
        // may delete a child it answers false for.
        template <typename Keep>
        void keepOnly(Keep keep) {
            if (m_) std::erase_if(m_->map.nodes_, [&](FS_Node* n) { return !keep(n); });
        }
        void clear() { m_.reset(); }
        // The children go; the counts stay.
        std::vector<FS_Node*> take() {
            std::vector<FS_Node*> r;
            if (m_) r.swap(m_->map.nodes_);
            return r;
        }
        std::uint32_t subfolders() const { return m_ ? m_->subfolders : 0; }
        std::uint32_t subfiles() const { return m_ ? m_->subfiles : 0; }
        void setCounts(std::uint32_t folders, std::uint32_t files) {
            if (!m_ && folders == 0 && files == 0) return;
            if (!m_) m_ = std::make_unique<Kids>();
            m_->subfolders = folders;
            m_->subfiles = files;
        }

      private:
        struct Kids {
            FS_NodeMap map;
            std::uint32_t subfolders = 0;  // of the whole subtree
            std::uint32_t subfiles = 0;
        };
        static const FS_NodeMap& none();  // what a node without children answers
        std::unique_ptr<Kids> m_;
    };

    // What few items carry, kept beside the node so that the many plain files and folders of a
    // large layout stay small.
    struct Extra {
        std::string caseKept;      // empty unless a walk renamed the item for a case twin
        std::string fullPath;      // only when the given path differs from the reference's path
        void* userData = nullptr;  // an audio track's CD-Text
        std::uint64_t rsrcSize = 0;
        std::uint64_t rsrcSizeInBlock = 0;
        std::uint32_t fileType = 0;
        std::uint32_t creator = 0;
        std::uint16_t finderFlags = 0;
        std::int16_t pause = 0;
        std::int8_t zone = 0;  // RecordedZone
        bool hasZone = false;
        std::uint32_t lbnData = 0;
        std::uint32_t lbnRsrc = 0;
        std::shared_ptr<const TNC_ImportSource> importSource;
    };
    static const Extra kNoExtra;
    const Extra& extra() const { return extra_ ? *extra_ : kNoExtra; }
    Extra& extraToWrite();

    void construct(const char* title);
    tvx::Status setTitle(const char* title, bool inParent);
    void takeFrom(const class FS_FileWrapper& w);
    bool setSource(const char* path, const tvx::files::FileRef* folder, const tvx::files::FolderEntry* entry);
    void resetForSource(const char* path);
    bool adoptSource(const char* path, class FS_FileWrapper& w);
    // The path given for the source where it is not the reference's own (see the implementation).
    const std::string& givenPath() const;
    void setGivenPath(std::string_view path);
    void clearGivenPath();
    // The reference, or a null one for none; the path given stays.
    void setRef(const tvx::files::FileRef& ref);
    friend class FS_Tree;
    friend class FS_NodeMap;

    FS_Node* parent_ = nullptr;
    std::unique_ptr<Extra> extra_;
    std::string title_;
    // While resolved_ is false only ref_.path is set: the path given, which names nothing yet.
    tvx::files::FileRef ref_;
    std::uint64_t dataSize_ = 0;
    std::uint64_t dataSizeInBlock_ = 0;
    std::int64_t created_ = 0;  // Unix time
    std::int64_t modified_ = 0;
    ChildMap children_;
    bool folder_ : 1 = true;
    bool expanded_ : 1 = false;
    bool shortcut_ : 1 = false;
    bool invisible_ : 1 = true;
    bool valid_ : 1 = true;
    bool link_ : 1 = false;
    bool importItem_ : 1 = false;
    bool resolved_ : 1 = false;
};

inline FS_NodeMap::value_type FS_NodeMap::iterator::operator*() const {
    return {(*at_)->title_, *at_};
}
