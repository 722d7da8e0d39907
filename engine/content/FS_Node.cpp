/*
 * Builds and maintains a tree of disc items, each with a title, sizes, dates and perhaps a source
 * on the file system. Children sit in a list sorted by their own titles without regard to ASCII
 * case, so a listed node has to leave the list before its title changes. A source given by path
 * comes in through FS_FileWrapper: the node is reset, the wrapper resolves the item, and
 * adoptSource copies its reference and properties. resolved_ decides where the given path is
 * stored. Folder totals are up to date only after CollectAndSetFolderSize.
 */
#include "engine/content/FS_Node.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "engine/content/FS_FileWrapper.h"
#include "platform/core/Clock.h"
#include "platform/text/Text.h"

using namespace tvx;

// ---- Title order ----

namespace {
// toupper of the C locale on a signed char: only a-z change; bytes 0x80 and above stay negative.
inline int upperC(char c) {
    const int v = static_cast<signed char>(c);
    return (v >= 'a' && v <= 'z') ? v - ('a' - 'A') : v;
}
}  // namespace

bool CharCompare::nocase_compare(char a, char b) {
    return upperC(a) < upperC(b);
}

// The first byte that differs after raising a-z decides; if there is none, the shorter title comes
// first, so "Track" precedes "track 1". Bytes of 0x80 and above are negative and sort before
// ASCII. Two titles of which neither is less count as the same title.
bool CharCompare::operator()(std::string_view a, std::string_view b) const {
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        const int x = upperC(a[i]);
        const int y = upperC(b[i]);
        if (x != y) return x < y;
    }
    return a.size() < b.size();
}

// ---- Construction ----

const FS_Node::Extra FS_Node::kNoExtra{};

const FS_NodeMap& FS_Node::ChildMap::none() {
    static const FS_NodeMap empty;
    return empty;
}

// Needs nodes_ sorted by CharCompare. Answers the first node whose title is not less than the
// wanted one, which is also the place to insert it.
std::vector<FS_Node*>::const_iterator FS_NodeMap::lowerBound(std::string_view title) const {
    return std::lower_bound(nodes_.begin(), nodes_.end(), title,
                            [](const FS_Node* n, std::string_view t) { return CharCompare()(n->title_, t); });
}

FS_NodeMap::iterator FS_NodeMap::find(std::string_view title) const {
    const auto at = lowerBound(title);
    // lowerBound rules out a smaller title; if the wanted one is not smaller either, the two match
    // apart from case: "README" finds "Readme".
    if (at == nodes_.end() || CharCompare()(title, (*at)->title_)) return end();
    return iterator(nodes_.data() + (at - nodes_.begin()));
}

bool FS_NodeMap::insert(FS_Node* node) {
    const std::string_view title = node->title_;
    // Children mostly come in title order: then the place is the end.
    if (nodes_.empty() || CharCompare()(nodes_.back()->title_, title)) {
        nodes_.push_back(node);
        return true;
    }
    // This cannot be the end: the last title was just found not less than the new one, so the
    // dereference below needs no check.
    const auto at = lowerBound(title);
    if (!CharCompare()(title, (*at)->title_)) return false;  // that title, in some case
    nodes_.insert(at, node);
    return true;
}

namespace {
const files::FileRef kNullRef{};
}  // namespace

// Extra is made on the first write. SetUserData, SetCaseKeptTitle and setGivenPath test extra_
// beforehand, so that no block is made just to hold an empty value.
FS_Node::Extra& FS_Node::extraToWrite() {
    if (!extra_) extra_ = std::make_unique<Extra>();
    return *extra_;
}

void FS_Node::construct(const char* title) {
    // Reset comes first because it clears parent_, which leaves SetTitle no list to key anew. A
    // null or empty title is refused there and title_ stays as it was.
    Reset(false);
    SetTitle(title, false);
}

FS_Node::FS_Node(const char* path, const char* title, std::nullptr_t, bool link) {
    construct(title);
    // Set after construct, whose Reset(false) clears it, and before the path is resolved, which
    // reads it.
    link_ = link;
    if (path) valid_ = SetFullPathName(path);
}

FS_Node::FS_Node(const files::FileRef& folder, const files::FolderEntry& entry, const char* path,
                 const char* title, std::nullptr_t, bool link) {
    construct(title);
    link_ = link;
    if (path) valid_ = setSource(path, &folder, &entry);
}

FS_Node::FS_Node(const char* title, std::nullptr_t, bool importItem) {
    construct(title);
    importItem_ = importItem;
    if (importItem) invisible_ = false;  // as the disc shows it, until its record says otherwise
}

FS_Node::FS_Node(const char* title, std::nullptr_t, std::uint32_t lbnData, std::uint32_t lbnRsrc) {
    construct(title);
    SetISO9660LBN_Data(lbnData);
    SetISO9660LBN_Rsrc(lbnRsrc);
    folder_ = false;
    importItem_ = true;
    invisible_ = false;
}

FS_Node::FS_Node(const files::FileRef* ref, const char* title, std::nullptr_t,
                 const files::CatalogInfo* info) {
    construct(title);
    valid_ = ref != nullptr && SetPropertiesByFSRef(ref, info);
}

FS_Node::FS_Node(const FS_StoredItem& item)
    : title_(item.title.empty() ? std::string_view("Untitled") : item.title), folder_(item.folder) {
    // As a node made without a path and then given its unchecked source, in one step: a document
    // of many items makes many of these.
    created_ = modified_ = processClock().wallSeconds();
    // An unresolved node keeps its given path in ref_.path, the same place setGivenPath would use.
    if (item.hasSource) ref_.path.assign(item.path);
    expanded_ = item.folder && item.expanded;
}

FS_Node::~FS_Node() {
    // Deletes the subtree below without recursion, so a deep tree cannot exhaust the stack.
    std::vector<FS_Node*> doomed = children_.take();
    while (!doomed.empty()) {
        FS_Node* n = doomed.back();
        doomed.pop_back();
        const std::vector<FS_Node*>& kids = n->children_.nodes();
        doomed.insert(doomed.end(), kids.begin(), kids.end());
        // The children are on doomed by now; left in the list as well, they would be deleted a
        // second time by the destructor of n.
        n->children_.clear();
        delete n;
    }
}

// With keepLinks the node keeps its parent, children, counts, folder state and link flag, which is
// how a source is replaced in place. Without it the node becomes a lone, empty folder. The user
// data pointer is dropped, not freed, so a caller that still needs it has to save it first.
void FS_Node::Reset(bool keepLinks) {
    expanded_ = false;
    shortcut_ = false;
    invisible_ = true;
    valid_ = true;
    if (extra_) extra_->userData = nullptr;
    if (extra_) {
        extra_->lbnData = extra_->lbnRsrc = 0;
        extra_->importSource.reset();
    }
    dataSize_ = 0;
    SetRsrcSize(0);
    dataSizeInBlock_ = 0;
    SetRsrcSizeInBlock(0);
    importItem_ = false;
    clearGivenPath();
    if (!keepLinks) {
        link_ = false;
        parent_ = nullptr;
        children_.clear();
        SetSubfolders(0);
        SetSubfiles(0);
        folder_ = true;
    }
    // A node without a parent gets the present time and its title as path; one with a parent keeps
    // its dates.
    if (!parent_) {
        created_ = modified_ = processClock().wallSeconds();
        setGivenPath(title_);
    }
}

// ---- Tree operations ----

Status FS_Node::AddChild(FS_Node* child) {
    if (!child || IsDescendant(child)) return kErrBadArgument;  // never a cycle
    if (child->parent_) return kErrBadArgument;                 // one owner at a time
    // parent_ is set only after the insertion succeeds, so a refused child is unchanged and stays
    // with the caller.
    if (!children_.insert(child)) return kFS_ErrTitleExists;
    child->parent_ = this;
    return kNoErr;
}

Status FS_Node::RemoveChild(FS_Node* child, bool deleteIt) {
    if (!child) return kErrBadArgument;
    auto it = children_.find(child->title_);
    // Only this very child: another item of the same title (in another case) stays.
    if (it == children_.end() || it->second != child) return kFS_ErrChildNotFound;
    children_.erase(it);
    child->parent_ = nullptr;
    if (deleteIt) {
        // Done before the delete because deleting a node does not free its user data.
        child->SetUserData(nullptr, true);
        delete child;
    }
    return kNoErr;
}

Status FS_Node::RemoveChildren() {
    for (FS_Node* child : children_.take()) {
        child->parent_ = nullptr;
        delete child;
    }
    return kNoErr;
}

// The depth goes up on entry and down on exit: starting from 0, direct children are reported at 1
// and their children at 2. proc may be null when depth is given. A stop below comes back as an
// error, which sets stop here and so ends the levels above in turn.
Status FS_Node::WalkAllChildren(FS_WalkProc proc, void* ctx, std::uint16_t* depth, bool preOrder) {
    if (!proc && !depth) return kErrBadArgument;
    if (depth) ++*depth;
    bool stop = false;
    const std::vector<FS_Node*>& kids = children_.nodes();
    // i is not advanced here: with A B C and B removed at i 1, C moves to 1 and is visited next.
    for (std::size_t i = 0; i < kids.size() && !stop;) {
        FS_Node* child = kids[i];
        if (preOrder) {
            if (proc) proc(child, &stop, ctx, depth ? *depth : 0);
            // child is read again after proc has run, so a pre-order procedure must not delete it.
            if (!stop && child->folder_ && child->WalkAllChildren(proc, ctx, depth, preOrder) != kNoErr)
                stop = true;
        } else {
            if (child->folder_ && child->WalkAllChildren(proc, ctx, depth, preOrder) != kNoErr) stop = true;
            if (proc) proc(child, &stop, ctx, depth ? *depth : 0);
        }
        // A post-order procedure may have removed this child: the next one is then at its place.
        if (i < kids.size() && kids[i] == child) ++i;
    }
    if (depth) --*depth;
    return stop ? kFS_ErrWalkStopped : kNoErr;
}

Status FS_Node::CollectAndSetFolderSize(std::uint32_t blockSize) {
    if (!folder_) return kNoErr;
    // A block size of 0 counts as 1, which leaves the sizes in blocks equal to the plain sizes.
    const std::uint64_t bs = blockSize ? blockSize : 1;
    std::uint32_t subfiles = 0, subfolders = 0;
    dataSize_ = 0;
    std::uint64_t rsrc = 0, rsrcInBlocks = 0;
    dataSizeInBlock_ = 0;
    for (FS_Node* child : children_.nodes()) {
        if (!child->folder_) {
            // Rounds up to whole blocks: with bs 2048, a size of 5000 gives 7047 / 2048 = 3
            // blocks, or 6144 bytes; 2048 stays 2048 and 0 stays 0.
            child->dataSizeInBlock_ = (child->dataSize_ + bs - 1) / bs * bs;
            child->SetRsrcSizeInBlock((child->rsrcSize() + bs - 1) / bs * bs);
            subfiles += 1;
        } else {
            // Collected first, so that the child's totals cover everything below it and can be
            // added like a file's sizes. The + 1 further down counts the child folder itself.
            child->CollectAndSetFolderSize(blockSize);
            subfiles += child->Subfiles();
            subfolders += child->Subfolders() + 1;
        }
        dataSize_ += child->dataSize_;
        rsrc += child->rsrcSize();
        dataSizeInBlock_ += child->dataSizeInBlock_;
        rsrcInBlocks += child->rsrcSizeInBlock();
    }
    SetRsrcSize(rsrc);
    SetRsrcSizeInBlock(rsrcInBlocks);
    children_.setCounts(subfolders, subfiles);
    return kNoErr;
}

std::string FS_Node::RelativePathToMe() const {
    if (!parent_) return std::string();
    std::vector<const FS_Node*> chain;
    // Gathered from this node upwards and read backwards below. The top node has no parent and is
    // left out, so B in A under the root gives "A\B".
    for (const FS_Node* n = this; n->parent_; n = n->parent_) chain.push_back(n);
    std::string path;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (!path.empty() || it != chain.rbegin()) path += '\\';
        path += (*it)->title_;
    }
    return path;
}

FS_Node* FS_Node::GetChildNodeAtIndex(std::uint32_t index) const {
    const std::vector<FS_Node*>& kids = children_.nodes();
    return index < kids.size() ? kids[index] : nullptr;
}

FS_Node* FS_Node::FindChild(const char* title) const {
    if (!title) return nullptr;
    auto it = children_.find(title);
    return it == children_.end() ? nullptr : it->second;
}

bool FS_Node::IsDescendant(const FS_Node* other) const {
    // Walks up from this node, so the answer is true for the node itself and for its ancestors.
    for (const FS_Node* n = this; n; n = n->parent_)
        if (n == other) return true;
    return false;
}

// ---- Properties ----

std::tm FS_Node::creationDate() const {
    std::tm t{};
    text::unixToLocalTm(created_, &t);
    return t;
}

std::tm FS_Node::modifiedDate() const {
    std::tm t{};
    text::unixToLocalTm(modified_, &t);
    return t;
}

void FS_Node::SetCreationDate(const std::tm* d) {
    if (d) created_ = text::localTmToUnix(*d);
}

void FS_Node::SetModifiedDate(const std::tm* d) {
    if (d) modified_ = text::localTmToUnix(*d);
}

// An empty title counts as blank too. The no-break space takes two bytes, so the index is moved on
// once more for it.
bool IsBlankTitle(std::string_view title) {
    for (std::size_t i = 0; i < title.size(); ++i) {
        const char c = title[i];
        if (c == ' ' || (c >= '\t' && c <= '\r')) continue;
        if (c == '\xC2' && i + 1 < title.size() && title[i + 1] == '\xA0') {  // U+00A0 in UTF-8
            ++i;
            continue;
        }
        return false;
    }
    return true;
}

bool IsReservedTitle(std::string_view title) {
    return title == "." || title == "..";
}

std::string UnreservedTitle(std::string_view title) {
    if (!IsReservedTitle(title)) return std::string(title);
    return std::string(title.size(), '_');
}

std::string FS_RenameReserved(FS_Node* node) {
    if (!node || !IsReservedTitle(node->GetTitle())) return std::string();
    const std::string base = UnreservedTitle(node->GetTitle());
    const FS_Node* parent = node->GetParent();
    // Tries the base title, then counted ones, until no sibling holds it. The title has to be
    // free, because SetTitle without the parent check would drop the node from the list on a
    // clash.
    for (unsigned k = 0;; ++k) {
        const std::string title = k == 0 ? base : text::titleWithCounter(base, k);
        const FS_Node* holder = parent ? parent->FindChild(title.c_str()) : nullptr;
        if (holder != nullptr && holder != node) continue;
        node->SetTitle(title.c_str(), false);
        return title;
    }
}

Status FS_Node::SetTitle(const char* title, bool inParent) {
    const Status s = setTitle(title, inParent);
    if (s == kNoErr && extra_) extra_->caseKept.clear();  // a title given on purpose is the name everywhere
    return s;
}

void FS_Node::SetCaseKeptTitle(std::string title) {
    if (!title.empty() || extra_) extraToWrite().caseKept = std::move(title);
}

// Without inParent only a null or empty title is refused. With it, a blank or reserved title, or
// one already listed in the parent, is refused and nothing changes.
Status FS_Node::setTitle(const char* title, bool inParent) {
    if (!inParent) {
        if (!title || !*title) return kErrBadArgument;
        // The parent's map is keyed by a view of the title: a listed node is keyed anew.
        ChildMap* listed = nullptr;
        if (parent_) {
            auto it = parent_->children_.find(title_);
            // The identity test is needed because a sibling may hold this title while this node is
            // not listed.
            if (it != parent_->children_.end() && it->second == this) {
                // Taken out while title_ still has its old value, since the search and the sorted
                // order both depend on it.
                parent_->children_.erase(it);
                listed = &parent_->children_;
            }
        }
        title_ = title;
        if (listed) {
            listed->insert(this);  // not listed any more when a sibling holds the title
        }
        return kNoErr;
    }
    if (!title || IsBlankTitle(title) || IsReservedTitle(title)) return kErrBadArgument;
    if (parent_) {
        if (parent_->children_.count(title)) return kFS_ErrTitleExists;
        auto it = parent_->children_.find(title_);
        if (it != parent_->children_.end() && it->second == this) {
            parent_->children_.erase(it);
            title_ = title;
            parent_->children_.insert(this);
        } else {
            title_ = title;  // not listed there (taken out earlier): only the name changes
        }
        return kNoErr;
    }
    title_ = title;
    return kNoErr;
}

void FS_Node::takeFrom(const FS_FileWrapper& w) {
    folder_ = w.isFolder();
    shortcut_ = w.isShortcut();
    invisible_ = w.isVisible();
    dataSize_ = w.dataSize();
    SetRsrcSize(w.rsrcSize());
    // A shortcut is not a folder to the wrapper, even when it leads to one, so it gets type,
    // creator and Finder flags like a file.
    if (!folder_) {
        Set_HFS_fileType(w.fileType());
        Set_HFS_creatorType(w.creatorType());
        Set_HFS_finderFlags(w.FinderFlags());
    }
    files::CatalogInfo info;
    if (w.GetFSCatalogInfo(&info) == kNoErr) {
        modified_ = info.contentModDate;
        created_ = info.createDate;
    }
}

bool FS_Node::SetFullPathName(const char* path) {
    return setSource(path, nullptr, nullptr);
}

bool FS_Node::setSource(const char* path, const files::FileRef* folder, const files::FolderEntry* entry) {
    resetForSource(path);
    // The wrapper takes a link as itself when the link flag is set, so a link whose target is
    // gone still resolves; its reference becomes the node's.
    FS_FileWrapper w(folder && entry ? nullptr : path, link_);
    // In this case the wrapper was made without a path and has resolved nothing yet; otherwise its
    // constructor has already done the work.
    if (folder && entry) w.SetupInFolder(*folder, *entry, path, link_);
    return adoptSource(path, w);
}

bool FS_Node::SetCheckedPath(const char* path, PlatformStatus status, const files::FileRef& ref,
                             const files::CatalogInfo& info) {
    // The result handed in holds for a path taken without the link flag, so a link node has to
    // resolve the path itself.
    if (link_) return SetFullPathName(path);
    resetForSource(path);
    FS_FileWrapper w(nullptr, false);
    w.SetupChecked(path, status, ref, info);
    return adoptSource(path, w);
}

void FS_Node::SetUncheckedPath(const char* path) {
    resetForSource(path);
}

void FS_Node::resetForSource(const char* path) {
    // Every caller gives the node its reference (or none) next: the old one goes first, so the
    // path given is kept as the unresolved reference's path.
    setRef(files::FileRef());
    // The user data (an audio track's CD-Text) stays with the node when its source moves.
    void* keep = UsrData();
    // This sets the user data pointer to null, hence the copy taken before it and put back after
    // it. The link flag survives for the resolving that follows.
    Reset(true);
    if (keep) extraToWrite().userData = keep;
    if (path) setGivenPath(path);
}

bool FS_Node::adoptSource(const char* path, FS_FileWrapper& w) {
    if (!w.IsValid()) {
        // setRef carries the given path over, so GetFullPathName can still tell which source
        // failed.
        setRef(files::FileRef());
        return false;
    }
    setRef(w.GetFSRef());
    takeFrom(w);
    // The path is kept once: in the reference when it names the item as given.
    if (ref_.path == path)
        clearGivenPath();
    else
        setGivenPath(path);
    return true;
}

// The path given for the source (kept when it is not the reference's own path) lives in the
// reference's path while the node has no reference, and beside the node when it has one.

const std::string& FS_Node::givenPath() const {
    return resolved_ ? extra().fullPath : ref_.path;
}

void FS_Node::setGivenPath(std::string_view path) {
    if (!resolved_)
        ref_.path.assign(path);
    else if (!path.empty() || extra_)
        extraToWrite().fullPath.assign(path);
}

void FS_Node::clearGivenPath() {
    if (!resolved_)
        std::string().swap(ref_.path);
    else if (extra_)
        std::string().swap(extra_->fullPath);
}

// resolved_ tells where the given path is stored, so the path is taken out under the old value and
// put back under the new one. Assigning ref_ first would overwrite the path of an unresolved node.
void FS_Node::setRef(const files::FileRef& ref) {
    std::string given;
    if (!resolved_)
        given.swap(ref_.path);
    else if (extra_)
        given.swap(extra_->fullPath);
    resolved_ = !ref.isNull();
    if (!resolved_) {
        ref_ = files::FileRef();
        ref_.path = std::move(given);
        return;
    }
    ref_ = ref;
    // A given path that is the reference's own reads the same whether kept or not.
    if (given != ref_.path) setGivenPath(given);
}

const files::FileRef* FS_Node::GetFSRef() const {
    // An unresolved node answers a shared null reference, so the result is not a null pointer and
    // callers test isNull().
    return resolved_ ? &ref_ : &kNullRef;
}

const char* FS_Node::GetFullPathName() {
    const std::string& given = givenPath();
    if (!given.empty()) return given.c_str();
    return resolved_ ? ref_.path.c_str() : "-";
}

bool FS_Node::SetPropertiesByFSRef(const files::FileRef* ref, const files::CatalogInfo* info) {
    FS_FileWrapper w(ref, info);
    if (!w.IsValid()) return false;
    // A valid wrapper proves that ref is not null, as SetupByFSRef refuses a null one.
    setRef(*ref);
    takeFrom(w);
    return true;
}

void FS_Node::SetUserData(void* data, bool freeOld) {
    if (freeOld && UsrData()) std::free(UsrData());
    if (data || extra_) extraToWrite().userData = data;
}

Status FS_Node::GetChildrenInfo(std::uint32_t* folders, std::uint32_t* files, std::uint64_t* dataSize,
                                std::uint64_t* rsrcSize, bool recursive) {
    std::uint32_t fo = 0, fi = 0;
    std::uint64_t d = 0, r = 0;
    if (folder_) {
        if (!recursive) {
            for (const FS_Node* child : children_.nodes()) {
                if (child->folder_)
                    ++fo;
                else
                    ++fi;
                // For a folder this is the stored size, which covers its whole subtree once
                // CollectAndSetFolderSize has run.
                d += child->dataSize_;
                r += child->rsrcSize();
            }
        } else {
            std::vector<const FS_Node*> stack;
            stack.assign(children_.nodes().begin(), children_.nodes().end());
            while (!stack.empty()) {
                const FS_Node* n = stack.back();
                stack.pop_back();
                if (n->folder_) {
                    ++fo;
                    stack.insert(stack.end(), n->children_.nodes().begin(), n->children_.nodes().end());
                } else {
                    ++fi;
                    // Only files add sizes in this branch: a folder's stored size may already
                    // include them, and they would count twice.
                    d += n->dataSize_;
                    r += n->rsrcSize();
                }
            }
        }
    }
    // Each result pointer may be null, and a node that is not a folder gives zeros.
    if (folders) *folders = fo;
    if (files) *files = fi;
    if (dataSize) *dataSize = d;
    if (rsrcSize) *rsrcSize = r;
    return kNoErr;
}
