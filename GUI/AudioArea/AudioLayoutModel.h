// The audio table's data source: owns the track list of an audio, mixed-mode or CD Extra layout
// window, shows it in four columns (Track, Title, Pause, Length), lets the user set each pause,
// and takes drops of audio files and folders, of rows moved within the table and of rows from
// another window's audio table. Tracks that lie on a CD are pointed at a temporary file at once
// and copied there in the background, one worker per source drive.
//
// Everything here runs on the main thread; the copy workers hand their steps back to it.
#pragma once

#include <QAbstractTableModel>
#include <QIcon>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "GUI/DataModels/CDTrackCopy.h"
#include "GUI/DataModels/LayoutNotifications.h"
#include "engine/burn/audio/AudioTrackUserData.h"
#include "engine/content/FS_List.h"
#include "platform/appkit/Worker.h"

namespace tvx::gui {

inline constexpr int kMaxAudioTracks = 99;
inline constexpr std::int16_t kDefaultPauseSeconds = 2;
inline constexpr const char* kAudioTracksMimeType = "application/x-tvx-audio-tracks";

class AudioLayoutModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    enum Column { TrackColumn, TitleColumn, PauseColumn, LengthColumn, ColumnCount };

    // Outside answers the model asks for; tests replace them.
    struct Services {
        // True when the file lies on a CD; *drive then names its drive.
        std::function<bool(const std::string& path, DC_DeviceRef* drive)> isPathOnCD;
        // A new file of our temporary folder with room for `bytes`; "" when there is none.
        std::function<std::string(std::uint64_t bytes)> tempFileFor;
        // The copy a worker makes of a CD track.
        CDTrackFileCopy copy;
        // Sets a drive's status in the drive list (and posts its change).
        std::function<void(DC_DeviceRef drive, std::uint16_t status)> setDriveStatus;
    };
    static Services defaultServices();
    // Tests: what defaultServices() answers from now on (empty: the real ones again).
    static void setServicesForTests(std::function<Services()> make);

    explicit AudioLayoutModel(QObject* parent = nullptr, Services services = defaultServices());
    ~AudioLayoutModel() override;

    // The list, borrowed; never null.
    FS_List* listData() const { return list_.get(); }
    // Takes the list (null is ignored) and gives every track a fresh regular record. Refused while
    // a copy runs, since the workers' requests name its tracks.
    bool setListData(FS_List* list);
    bool copyToHDOn() const { return copyToHD_; }
    void setCopyToHDOn(bool on) { copyToHD_ = on; }
    // The object notifications carry (the audio table); this model until set.
    void setNotificationObject(const void* object) { notifyObject_ = object; }
    const void* notificationObject() const { return notifyObject_; }
    // Stops the copy workers after the track in hand (the window is closing). False takes that
    // back: the workers go on, and the tracks a stopped one left waiting are copied by a new one.
    void setWindowIsClosing(bool closing);

    // Copy workers of this table still running; the window's burn, convert, preview and CD-Text
    // controls wait for 0.
    int runningCopies() const { return int(workers_.size()); }
    bool anyBusyTrack() const;
    // Work of the window's other audio commands (conversions); the copies count themselves.
    appkit::BusyCounter& busyCounter() { return busy_; }
    bool busy() const { return busy_.busy() || runningCopies() > 0; }
    bool converting() const { return busy_.busy(); }

    // The record of row `row` (null when none).
    AudioTrackUserData* recordAt(int row) const;
    FS_Node* nodeAt(int row) const;
    // Source path of the track at `row`.
    std::string pathAt(int row) const;
    // The length of all tracks, in 44.1 kHz frames.
    std::uint64_t totalFrames() const;
    // The disc blocks the tracks take with their pauses (the first track's pause is the disc's
    // two-second pregap, whatever it is set to).
    std::uint64_t discBlocks() const;
    // Title without its extension.
    static QString displayTitle(const char* title);
    // What the title column shows: the track's CD-Text title, else its file's title.
    QString trackTitle(int row) const;
    static QString frameToTime(std::uint64_t frames);  // the layouts' shared time text
    // Fresh regular record: pause 2 s, length from the reader's CD mode, icon, empty CD-Text.
    void setupNodeInfo(FS_Node* node);
    QIcon iconOf(const AudioTrackUserData* record) const;
    static bool isAcceptedAudioPath(const QString& path);

    // ---- the table ----
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;

    // ---- adding, drops and moves (each posts as a drop does) ----
    // Files and folders at row r (-1: at the end). False when the drop stopped at the track limit.
    bool addFiles(const QStringList& paths, int row);
    // Moves the rows (ascending after sorting) to above row r; *selected receives the new rows.
    bool moveRows(std::vector<int> rows, int row, std::vector<int>* selected);
    // Copies tracks of another table, given by their ids in that table, to above row r.
    bool copyTracksFrom(const AudioLayoutModel& source, const std::vector<std::uint64_t>& ids, int row,
                        std::vector<int>* selected);
    // Removes the rows (busy tracks are kept). True when anything went.
    bool removeRowsOf(std::vector<int> rows);

    // Posts "the layout changed" for this table (an edit made outside the model: removal, CD-Text).
    void postLayoutChanged() const;
    // Tracks were taken out of the list or pointed at other files behind the table's back (the
    // burn's missing-files sheet): the table and the lengths follow.
    void listEdited();
    // The tracks' CD-Text changed: the title column shows it again.
    void titlesChanged();

    // Files of the last addFiles that have an accepted extension but hold no playable audio.
    const QStringList& lastInvalidFiles() const { return invalid_; }

    // Drag payload: the ids of the rows, a token of this process and this model's handle.
    QMimeData* mimeDataForRows(const std::vector<int>& rows) const;
    // The ids a payload names when it was made by `source` in this process; empty otherwise.
    static std::vector<std::uint64_t> idsFromPayload(const QMimeData* data, const AudioLayoutModel& source);
    std::uint64_t idOf(const FS_Node* node) const;
    FS_Node* nodeById(std::uint64_t id) const;

    QStringList mimeTypes() const override;

  signals:
    void copiesChanged(int running);

  private:
    struct DropState;
    struct Worker;
    bool limitReached(DropState& st);
    void addOne(const QString& path, const QString& title, int place, std::vector<CDTrackCopyRequest>& queue,
                DC_DeviceRef& drive, DropState& st);
    bool walkFolder(const QString& folder, DropState& st, int depth);
    void startCopies(std::vector<CDTrackCopyRequest> queue, DC_DeviceRef drive);
    void finishDrop(DropState& st, bool stopped);
    void copyStarting(const CDTrackCopyRequest& r);
    void copyFinished(const CDTrackCopyRequest& r, PlatformStatus result);
    void workerEnded(DC_DeviceRef drive, const std::shared_ptr<CDTrackCopyQueue>& queue, bool closing);
    void attachWaitingRecord(FS_Node* node, const std::string& iconPath);
    void freeRecords();
    int rowOf(const FS_Node* node) const;
    void post(const char* name) const;
    std::uint32_t iconIndexFor(const std::string& path);

    Services services_;
    std::unique_ptr<FS_List> list_;
    bool copyToHD_ = true;
    std::atomic<bool> closing_{false};
    const void* notifyObject_ = this;
    appkit::BusyCounter busy_;
    appkit::BusyCounter copyThreads_;  // a copy worker's thread may outlive its count by a moment
    std::map<DC_DeviceRef, std::unique_ptr<Worker>> workers_;
    // Per drive, the requests of workers that stopped for a close, never copied.
    std::map<DC_DeviceRef, std::vector<CDTrackCopyRequest>> leftWaiting_;
    mutable std::unordered_map<const FS_Node*, std::uint64_t> ids_;
    mutable std::uint64_t nextId_ = 1;
    std::vector<QIcon> icons_;                       // index 0: none
    std::map<std::string, std::uint32_t> iconKeys_;  // icon per file kind
    QStringList invalid_;
};

}  // namespace tvx::gui
