#include "GUI/MP3CDLayout/Mp3LayoutModel.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFileInfo>
#include <QMimeData>
#include <QUrl>
#include <algorithm>
#include <cstdio>
#include <set>

#include "GUI/DataArea/DataCommands.h"
#include "GUI/DataModels/TempFolderMgr.h"
#include "engine/burn/drivedb/SupportedDriveDB.h"
#include "engine/content/ContentTree.h"
#include "engine/content/FS_Node.h"
#include "engine/filesystems/DPM_FS_ISO9660.h"
#include "platform/audio/Mp3EncodeRun.h"
#include "platform/text/Text.h"

namespace tvx::gui {

namespace {

std::string lastComponent(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string extensionOf(const std::string& pathOrTitle) {
    const std::string name = lastComponent(pathOrTitle);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos) return {};
    std::string ext = name.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

std::string mp3TitleOf(const std::string& path) {
    const std::string name = lastComponent(path);
    const std::size_t dot = name.rfind('.');
    return (dot == std::string::npos ? name : name.substr(0, dot)) + ".mp3";
}

// The names an MP3 disc's Joliet tree gives the items of a tree, made by the image builder that
// writes the disc: a title too long for Joliet, one holding a character Joliet forbids, titles that
// come out alike in one folder are named here exactly as their records are.
class DiscNames {
  public:
    explicit DiscNames(FS_Tree* tree)
        : builder_(tree, DPM_FS_ISO9660::kISO9660Joliet, 0, false, true, false),
          named_(tree && builder_.GenerateStuffsForHeaders() == kNoErr) {}

    // The node's path below the root: its folders' names and its own, in UTF-8, joined by
    // backslashes. Empty when the disc would not name it (the burn refuses such a layout).
    std::string pathOf(const FS_Node* node) const {
        std::string path;
        for (const FS_Node* n = node; named_ && n && n->GetParent(); n = n->GetParent()) {
            std::string name;
            if (!tvx::text::utf16ToUtf8(builder_.JolietNameOf(n), &name) || name.empty()) return {};
            path.insert(0, path.empty() ? name : name + '\\');
        }
        return path;
    }

  private:
    DPM_FS_ISO9660 builder_;
    bool named_;
};

struct PlaylistWalk {
    std::string* out;
    const std::vector<FS_Node*>* skip;
    const DiscNames* names;
};

void IterateTreeForMP3List(FS_Node* node, bool*, void* ctx, std::uint16_t) {
    auto* walk = static_cast<PlaylistWalk*>(ctx);
    if (!walk || IsFolderNode(node)) return;
    if (std::find(walk->skip->begin(), walk->skip->end(), node) != walk->skip->end()) return;
    const std::string path = walk->names->pathOf(node);
    if (path.empty()) return;
    *walk->out += path;
    *walk->out += "\r\n";
}

void collectFiles(FS_Node* node, bool*, void* ctx, std::uint16_t) {
    if (!IsFolderNode(node)) static_cast<std::vector<FS_Node*>*>(ctx)->push_back(node);
}

}  // namespace

Mp3LayoutModel::Mp3LayoutModel(QObject* parent) : DataLayoutModel(parent) {
    screen_.takes = [this](const std::string& name, bool folder, bool link, bool catalog) {
        if (link) return false;  // a link met in a dropped folder is left out
        if (folder) return !isAppBundle(name);
        if (mp3FilterON) return isMp3(name);
        // Files dropped from outside bring only their audio; a folder added or copied brings all.
        return catalog ? isAudio(name) : !isAppBundle(name);
    };
    screen_.fileAdded = [this](FS_Node* node, const std::string& path) { queueNode(node, path); };
}

Mp3LayoutModel::~Mp3LayoutModel() = default;

bool Mp3LayoutModel::isMp3(const std::string& p) {
    return extensionOf(p) == "mp3";
}

bool Mp3LayoutModel::isAudio(const std::string& p) {
    static const std::set<std::string> kinds{"mp3", "wav", "aif", "aiff", "wave", "cdda", "cda"};
    return kinds.count(extensionOf(p)) != 0;
}

bool Mp3LayoutModel::isAppBundle(const std::string& p) {
    return extensionOf(p) == "app";
}

void Mp3LayoutModel::setMp3TreeData(FS_Tree* tree) {
    if (!tree || tree == treeData()) return;
    encodeNodeDict.clear();
    nodesToEncodeArray.clear();
    setTreeData(tree);
    updateMp3Tree();
}

void Mp3LayoutModel::updateMp3Tree() {
    if (!treeData()) return;
    std::vector<FS_Node*> files;
    std::uint16_t depth = 0;
    WalkWholeTree(treeData(), collectFiles, &files, &depth);
    beginTreeChange();
    for (FS_Node* n : files) {
        const char* path = GetFullPathNameNode(n);
        // A title the layout already gave (an MP3 name, or one the person typed) stays: only a
        // file still titled as its source is given its MP3 name.
        const char* title = GetTitleNode(n);
        if (path && !isMp3(path)) queueNode(n, path, title && lastComponent(path) == title);
    }
    reload();
}

void Mp3LayoutModel::setMp3FilterOn(bool on) {
    mp3FilterON = on;
    if (on && treeData()) {
        beginTreeChange();
        removeNonMP3Files(GetRootTreeNode(treeData()));
    }
    reload();
}

void Mp3LayoutModel::removeNonMP3Files(FS_Node* node) {
    if (!node) return;
    for (std::uint32_t i = 0; i < GetNumberOfChildren(node);) {
        FS_Node* child = GetChildNodeAtIndex(node, i);
        if (IsFolderNode(child)) {
            removeNonMP3Files(child);
            ++i;
        } else if (!isMp3(GetTitleNode(child))) {
            forget(child);
            RemoveChildNode(node, child, true);
        } else {
            ++i;
        }
    }
}

bool Mp3LayoutModel::queueNode(FS_Node* node, const std::string& path, bool retitle) {
    if (!node || isMp3(path) || isQueued(node)) return false;
    if (!audio::mp3EncodeRunTakes(path)) {
        // Encoded, it would be noise burned under an MP3 name.
        unreadable_.emplace_back(node, path);
        return false;
    }
    const std::uint64_t estimate = dataActualSizeNode(node) / 10;
    const std::optional<std::string> temporary =
        ::tmpFolderMgr ? ::tmpFolderMgr->getTempFilePathBySize(estimate) : std::nullopt;
    if (!temporary || temporary->empty()) return false;
    encodeNodeDict[node] = *temporary;
    nodesToEncodeArray.push_back(node);
    setDataSize(node, estimate);
    // A sibling of that title keeps the old one; the node stays queued.
    if (retitle) SetTitleNode(node, mp3TitleOf(path).c_str(), true);
    return true;
}

std::vector<std::string> Mp3LayoutModel::leaveOutUnreadable() {
    std::vector<std::string> titles;
    const auto noted = std::exchange(unreadable_, {});
    if (noted.empty() || !treeData()) return titles;
    // Only nodes still in the tree and still naming the file noted are touched: one noted earlier
    // may have gone since, and its memory may hold another node now.
    std::vector<FS_Node*> files;
    std::uint16_t depth = 0;
    WalkWholeTree(treeData(), collectFiles, &files, &depth);
    std::vector<FS_Node*> nodes;
    for (FS_Node* n : files) {
        const char* path = GetFullPathNameNode(n);
        const bool leaves = path && std::any_of(noted.begin(), noted.end(), [n, path](const auto& e) {
                                return e.first == n && e.second == path;
                            });
        if (!leaves) continue;
        titles.emplace_back(GetTitleNode(n) ? GetTitleNode(n) : "");
        nodes.push_back(n);
    }
    if (!nodes.empty()) datacmd::removeNodes(*this, nodes);
    return titles;
}

bool Mp3LayoutModel::isWaiting(FS_Node* node) const {
    return std::find(nodesToEncodeArray.begin(), nodesToEncodeArray.end(), node) != nodesToEncodeArray.end();
}

std::string Mp3LayoutModel::queuedPath(FS_Node* node) const {
    auto it = encodeNodeDict.find(node);
    return it == encodeNodeDict.end() ? std::string() : it->second;
}

void Mp3LayoutModel::forget(FS_Node* node) {
    encodeNodeDict.erase(node);
    std::erase(nodesToEncodeArray, node);
}

bool Mp3LayoutModel::deleteIfOurs(const std::string& path) const {
    // Only a temporary file of ours is ever deleted; a user's file never.
    if (path.empty() || !::tmpFolderMgr || !::tmpFolderMgr->isOurTempFile(path)) return false;
    return ::unlink(path.c_str()) == 0;
}

void Mp3LayoutModel::releaseFile(FS_Node* node) {
    auto it = encodeNodeDict.find(node);
    if (it == encodeNodeDict.end()) return;
    // At rest the map names the temporary MP3; in the burn state the node does.
    deleteIfOurs(burnState_ ? std::string(GetFullPathNameNode(node) ? GetFullPathNameNode(node) : "")
                            : it->second);
    forget(node);
}

bool Mp3LayoutModel::takesDroppedPath(const std::string& path, bool fromOutline) const {
    const bool folder = isFolderPath(path);
    if (isAppBundle(path)) return false;
    if (mp3FilterON) return isMp3(path) || folder;
    (void)fromOutline;  // with the filter off, whatever is dropped goes in (it is queued)
    return true;
}

bool Mp3LayoutModel::takesAnyDroppedFile(const QMimeData* data) const {
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile()) continue;
        const std::string path = QFileInfo(url.toLocalFile()).absoluteFilePath().toStdString();
        const bool folder = isFolderPath(path);
        if (mp3FilterON ? (isMp3(path) || folder) : (isAudio(path) || (folder && !isAppBundle(path))))
            return true;
    }
    return false;
}

void Mp3LayoutModel::fileEntered(FS_Node* node, const std::string& path) {
    queueNode(node, path);
}

std::vector<Mp3LayoutModel::LeftOut> Mp3LayoutModel::takeLeftOut() {
    std::vector<LeftOut> out = std::exchange(refused_, {});
    for (std::string& title : leaveOutUnreadable()) out.push_back({std::move(title), LeftOutReason::NoAudio});
    return out;
}

FS_Node* Mp3LayoutModel::addMp3ItemFromPath(const QString& path) {
    const QFileInfo info(path);
    const std::string p = info.absoluteFilePath().toStdString();
    // What the user chose and this layout does not take is named, with why (takeLeftOut).
    const auto refuse = [this, &info](LeftOutReason why) -> FS_Node* {
        refused_.push_back({info.fileName().toStdString(), why});
        return nullptr;
    };
    if (isAppBundle(p)) return refuse(LeftOutReason::Application);
    if (mp3FilterON && !isMp3(p) && !isFolderPath(p)) return refuse(LeftOutReason::NotMp3);
    FS_Node* node = datacmd::addItemFromPath(*this, path);
    if (!node) {
        // The disc holds an item of that name already, or the file could not be looked at.
        const std::string title = text::titleFromFileName(info.fileName().toStdString());
        const FS_Node* root = treeData() ? GetRootTreeNode(treeData()) : nullptr;
        const bool taken = root && root->GetChildren().find(title) != root->GetChildren().end();
        return refuse(taken ? LeftOutReason::NameTaken : LeftOutReason::Unreadable);
    }
    if (!IsFolderNode(node)) {
        beginTreeChange();
        queueNode(node, p);
        reload();
    }
    return node;
}

bool Mp3LayoutModel::removeMp3Nodes(const std::vector<FS_Node*>& nodes) {
    for (FS_Node* n : nodes) {
        if (!n) continue;
        if (!IsFolderNode(n)) {
            releaseFile(n);
            continue;
        }
        std::vector<FS_Node*> files;
        std::uint16_t depth = 0;
        WalkAllNodeChildren(n, collectFiles, &files, &depth);
        for (FS_Node* f : files) releaseFile(f);
    }
    return datacmd::removeNodes(*this, nodes);
}

bool Mp3LayoutModel::swapDictWithTree(bool fromRest) {
    if (fromRest != !burnState_) return false;
    for (auto& [node, stored] : encodeNodeDict) {
        const std::string mapped = stored;
        const char* current = GetFullPathNameNode(node);
        stored = current ? current : "";
        SetFullPathNameNode(node, mapped.c_str());
        const std::string ext = extensionOf(mapped);
        if (!ext.empty() && ext != "mp3") setDataSize(node, dataActualSizeNode(node) / 10);
    }
    burnState_ = !burnState_;
    return true;
}

void Mp3LayoutModel::refreshQueuedNodes() {
    for (auto& [node, stored] : encodeNodeDict) {
        const std::string own = GetFullPathNameNode(node) ? GetFullPathNameNode(node) : "";
        SetFullPathNameNode(node, own.c_str());
    }
}

void Mp3LayoutModel::cleanEncodedFiles() {
    if (burnState_) swapDictWithTree(false);
    for (const auto& [node, stored] : encodeNodeDict) deleteIfOurs(stored);
    encodeNodeDict.clear();
}

std::vector<audio::Mp3EncodeItem> Mp3LayoutModel::encodeJob() const {
    std::vector<audio::Mp3EncodeItem> job;
    for (FS_Node* node : nodesToEncodeArray) {
        auto it = encodeNodeDict.find(node);
        if (it == encodeNodeDict.end()) continue;
        audio::Mp3EncodeItem item;
        // In the burn state the map names the user's file and the node its temporary MP3.
        item.input = burnState_ ? it->second : (GetFullPathNameNode(node) ? GetFullPathNameNode(node) : "");
        item.output = burnState_ ? (GetFullPathNameNode(node) ? GetFullPathNameNode(node) : "") : it->second;
        item.displayName = GetTitleNode(node) ? GetTitleNode(node) : "";
        job.push_back(std::move(item));
    }
    return job;
}

std::vector<std::pair<dev_t, ino_t>> Mp3LayoutModel::temporaryFolders() {
    std::vector<std::pair<dev_t, ino_t>> out;
    if (!::tmpFolderMgr) return out;
    std::vector<std::string> folders{::tmpFolderMgr->cacheFolder()};
    for (std::uint32_t vid : ::tmpFolderMgr->availableVolumes())
        if (auto f = ::tmpFolderMgr->generateTempFolderPath(vid)) folders.push_back(*f);
    for (const std::string& f : folders) {
        struct stat st {};
        if (!f.empty() && ::lstat(f.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid())
            out.emplace_back(st.st_dev, st.st_ino);
    }
    return out;
}

std::string Mp3LayoutModel::playlistOf(FS_Tree* tree, const std::vector<FS_Node*>& skip) {
    std::string out;
    if (!tree) return out;
    const DiscNames names(tree);
    PlaylistWalk walk{&out, &skip, &names};
    std::uint16_t depth = 0;
    WalkWholeTree(tree, IterateTreeForMP3List, &walk, &depth);
    return out;
}

std::string Mp3LayoutModel::autorunResourceFolder() {
    const std::string resources = bdb::defaultLocations().shippedFolder;
    return resources.empty() ? std::string() : resources + "/autorun";
}

void Mp3LayoutModel::createAutoRunMP3CDNodes() {
    FS_Tree* tree = treeData();
    if (!tree || isAutorunCD) return;
    beginTreeChange();
    const std::string folder = autorunResourceFolder();
    auto resourceNode = [&](const char* title) -> FS_Node* {
        const std::string path = folder + "/" + title;
        struct stat st {};
        if (folder.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            std::fprintf(stderr, "autorun: the resource %s is missing; the disc goes without it\n",
                         path.c_str());
            return nullptr;
        }
        FS_Node* node = initNode(path.c_str(), title, nullptr, false);
        if (IsValid(node) && AddTreeNode(tree, node, nullptr) == kNoErr) return node;
        termNode(node);  // a root item of that name keeps its place
        return nullptr;
    };
    // The playlist lists the disc's files as they stand before the set joins them: the set's
    // titles are Joliet names as they are and one alike in case keeps the user's item in its
    // place, so its joining renames nothing the lines name. It is written into the reserved
    // temporary file itself, so two windows never share one.
    const std::string lines = playlistOf(tree);
    const std::optional<std::string> reserved =
        ::tmpFolderMgr ? ::tmpFolderMgr->getTempFilePathBySize(lines.size() + 1) : std::nullopt;
    mp3AutorunNode = resourceNode(kAutorunTitle);
    mp3PlayNode = resourceNode(kPlayTitle);
    if (reserved && !reserved->empty()) {
        mp3PlayListPath = *reserved;
        const int fd = ::open(reserved->c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
        bool written = fd >= 0 && ::write(fd, lines.data(), lines.size()) == ssize_t(lines.size());
        if (fd >= 0) written = ::fsync(fd) == 0 && written, written = ::close(fd) == 0 && written;
        if (written) {
            FS_Node* node = initNode(reserved->c_str(), kPlaylistTitle, nullptr, false);
            if (IsValid(node) && AddTreeNode(tree, node, nullptr) == kNoErr)
                mp3PlayListNode = node;
            else
                termNode(node);
        } else {
            std::fprintf(stderr, "autorun: the playlist could not be written\n");
        }
    }
    isAutorunCD = true;
    reload();
}

void Mp3LayoutModel::deleteAutoRunMP3CDNodes() {
    FS_Tree* tree = treeData();
    beginTreeChange();
    if (!mp3PlayListPath.empty()) {
        deleteIfOurs(mp3PlayListPath);
        mp3PlayListPath.clear();
    }
    for (FS_Node** node : {&mp3PlayListNode, &mp3AutorunNode, &mp3PlayNode}) {
        if (*node && tree) {
            releaseDataUserData(*node);  // the outline gave it an icon record; the tree never frees one
            RemoveTreeNode(tree, *node, true);
        }
        *node = nullptr;
    }
    isAutorunCD = false;
    reload();
}

}  // namespace tvx::gui
