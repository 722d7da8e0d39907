// The MP3 layout's outline model: the data outline's model with an MP3-only filter, screening of
// what enters by file kind, and an encode queue. Every non-MP3 file that enters is queued: titled
// with the extension "mp3", given an estimated size (a tenth of its own) and a reserved temporary
// file that the encoding sheet fills just before a burn.
//
// The queue maps nodes (by identity; it owns none) to paths. At rest a queued node points at the
// user's source file and the map at its temporary MP3; in the burn state the two are exchanged, so
// the burn reads the MP3s. The model keeps which state it is in: a swap checks the state it
// leaves, and the temporary files are cleaned only at rest. For a burn the autorun set
// ("autorun.inf", "Play.exe" and a playlist of the disc's files) joins the root and leaves after.
#pragma once

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "GUI/DataArea/DataLayoutModel.h"
#include "platform/audio/Mp3EncodeRun.h"

namespace tvx::gui {

class Mp3LayoutModel : public DataLayoutModel {
    Q_OBJECT
  public:
    static constexpr const char* kAutorunTitle = "autorun.inf";
    static constexpr const char* kPlayTitle = "Play.exe";
    static constexpr const char* kPlaylistTitle = "playlist.m3u";

    explicit Mp3LayoutModel(QObject* parent = nullptr);
    ~Mp3LayoutModel() override;

    // File kinds, by the last component's extension (lower-cased).
    static bool isMp3(const std::string& pathOrTitle);
    static bool isAudio(const std::string& pathOrTitle);
    static bool isAppBundle(const std::string& pathOrTitle);

    // A layout document's tree: taken over, and its non-MP3 files queued.
    void setMp3TreeData(FS_Tree* tree);
    void updateMp3Tree();

    bool isMp3FilterOn() const { return mp3FilterON; }
    // On: non-MP3 titles leave the tree (with their queue entries); later additions take only MP3
    // files and folders.
    void setMp3FilterOn(bool on);
    void removeNonMP3Files(FS_Node* node);

    // ---- The queue ----
    // The queueing rule: a non-MP3 file gets a temporary file, the estimate and (with `retitle`)
    // the title "*.mp3". False when nothing was queued (an MP3, or no temporary file to be had).
    bool queueNode(FS_Node* node, const std::string& path, bool retitle = true);
    // Files queued since the last call that hold no audio the encoder reads leave the layout;
    // answers their titles.
    std::vector<std::string> leaveOutUnreadable();
    // Why a file stayed out of the layout.
    enum class LeftOutReason { NoAudio, NotMp3, Application, NameTaken, Unreadable };
    struct LeftOut {
        std::string name;
        LeftOutReason reason;
        bool operator==(const LeftOut&) const = default;
    };
    // Every file left out since the last call, with why: those an Add of the user's choice
    // refused, and those that hold no audio (they leave the layout now, see leaveOutUnreadable).
    std::vector<LeftOut> takeLeftOut();
    bool isQueued(FS_Node* node) const { return encodeNodeDict.count(node) != 0; }
    bool isWaiting(FS_Node* node) const;
    std::string queuedPath(FS_Node* node) const;
    const std::vector<FS_Node*>& nodesToEncode() const { return nodesToEncodeArray; }
    std::size_t queuedCount() const { return encodeNodeDict.size(); }

    // The add panel's item: an MP3 or any file when the filter is off, or a folder, added to the
    // root and queued as it enters. Null when nothing was added.
    FS_Node* addMp3ItemFromPath(const QString& path);
    // Removes the nodes; every queued file in them leaves the queue and its temporary MP3 goes.
    bool removeMp3Nodes(const std::vector<FS_Node*>& nodes);

    // ---- Around a burn ----
    bool atRest() const { return !burnState_; }
    // Exchanges the two states; false (and nothing changes) when the layout is not in `from`.
    bool swapDictWithTree(bool fromRest);
    void clearNodesArray() { nodesToEncodeArray.clear(); }
    void clearNodesToEncode() { encodeNodeDict.clear(); }
    // After a good encode (burn state): each queued node takes its finished MP3's real size.
    void refreshQueuedNodes();
    // Brings the layout to rest, deletes the temporary MP3s the queue names (ours only) and
    // empties the map.
    void cleanEncodedFiles();
    // The waiting nodes as an encode job, taken on the main thread before the worker starts
    // (burn state: the map names the user's file, the node its temporary file).
    std::vector<audio::Mp3EncodeItem> encodeJob() const;
    // The folders an encode may write into (the temporary-folder manager's).
    static std::vector<std::pair<dev_t, ino_t>> temporaryFolders();

    // The autorun set.
    void createAutoRunMP3CDNodes();
    void deleteAutoRunMP3CDNodes();
    bool isAutorunMP3CD() const { return isAutorunCD; }
    const std::string& playlistPath() const { return mp3PlayListPath; }
    // The playlist of a tree: one CR LF line per file below the root, in walk order, leaving out
    // `skip`. A line is the file's path as an MP3 disc (Joliet) names it: the names the image
    // builder gives its folders and itself, in UTF-8, joined by backslashes.
    static std::string playlistOf(FS_Tree* tree, const std::vector<FS_Node*>& skip = {});
    // Where the autorun resources are found (the program's resources, "autorun" below it).
    static std::string autorunResourceFolder();

  protected:
    bool takesDroppedPath(const std::string& path, bool fromOutline) const override;
    bool takesAnyDroppedFile(const QMimeData* data) const override;
    void fileEntered(FS_Node* node, const std::string& path) override;
    const WalkScreen* walkScreen() const override { return &screen_; }

  private:
    void forget(FS_Node* node);
    std::vector<std::pair<FS_Node*, std::string>> unreadable_;  // with the path each was noted at
    std::vector<LeftOut> refused_;                              // by addMp3ItemFromPath
    void releaseFile(FS_Node* node);
    bool deleteIfOurs(const std::string& path) const;

    bool mp3FilterON = false;
    std::unordered_map<FS_Node*, std::string> encodeNodeDict;
    std::vector<FS_Node*> nodesToEncodeArray;
    bool burnState_ = false;
    std::string mp3PlayListPath;
    FS_Node* mp3PlayListNode = nullptr;
    FS_Node* mp3AutorunNode = nullptr;
    FS_Node* mp3PlayNode = nullptr;
    bool isAutorunCD = false;
    WalkScreen screen_;
};

}  // namespace tvx::gui
