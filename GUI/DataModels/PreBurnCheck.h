// The pre-burn steps a layout window runs on its workers: the file check (is every source file
// still there?) and the sizing (plan the burn, learn the room it needs, compare with the room the
// destination has). Free of Qt: the window hands the results back to its main thread by value.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "GUI/DataModels/BurnAttempt.h"
#include "GUI/DataModels/BurnProcessApi.h"
#include "engine/content/ContentLock.h"
#include "engine/content/ContentTree.h"

// Layouts of at most this many items (files of the tree plus tracks of the list) check without
// the processing sheet.
inline constexpr std::uint32_t kFileCheckSheetThreshold = 3000;
// The bytes a disc's free and needed blocks are told in.
inline constexpr std::uint64_t kDiscBlockBytes = 2048;

// What the file check reads: the layout's tree and list (either may be null) and their lock.
struct LayoutContent {
    FS_Tree* tree = nullptr;
    FS_List* list = nullptr;
    FS_ContentLock* lock = nullptr;
};

// Which items a file check looks at.
enum class FileCheckKind {
    Tree,          // data and MP3 layouts
    List,          // audio layouts: no sheet, no cancel
    ListThenTree,  // mixed-mode and CD Extra layouts
};

// Progress of a file check with the sheet: called on the worker.
class FileCheckProgress {
  public:
    virtual ~FileCheckProgress() = default;
    virtual void begin(std::uint32_t maximum) = 0;                 // the sheet goes up with this maximum
    virtual void item(std::uint32_t done, const char* title) = 0;  // one more item tested
};

// An item the burn cannot take: nothing at its path, or a track its reader cannot open.
struct MissingFile {
    FS_Node* node = nullptr;
    tvx::Status reason = 0;  // the reader's code for a track; 0 when nothing is at a tree path
    bool operator==(const MissingFile&) const = default;
};

struct FileCheckResult {
    std::vector<MissingFile> missing;  // in the order found; empty when cancelled
    bool cancelled = false;
    bool showedSheet = false;
    std::uint32_t items = 0;  // files plus tracks counted for the threshold
};

// A tree item is missing when nothing is at its path and the path is no symbolic link; a track is
// missing when nothing is at its path, following links.
bool isMissingTreeFile(const char* path);
bool isMissingTrackFile(const char* path);
// What the burn's audio reader answers for a track's file: 0 when it opens and decodes its
// length, else the failing step's code (kAudioErrNotFound when nothing is there).
tvx::Status trackReadStatus(const char* path);

// On the window's thread, before the check's worker starts: recomputes the tree's totals (every
// folder's counts and sizes), which the outline reads without the content lock. The worker's walk
// then only reads the tree.
void recountForFileCheck(const LayoutContent& content);

// Runs on a worker, after recountForFileCheck. `progress` is told of the sheet only above the
// threshold.
FileCheckResult runFileCheck(FileCheckKind kind, const LayoutContent& content,
                             const std::atomic<bool>& cancel, FileCheckProgress* progress);

// How the sizing ended.
enum class SizingOutcome { Fits, CreateFailed, PrepareFailed, NotEnoughSpace };

struct SizingResult {
    SizingOutcome outcome = SizingOutcome::CreateFailed;
    tvx::Status resultCode = 0;  // BP_PrepareBurn's answer
    MMC_SenseData sense{};
    std::uint32_t blocks = 0;
    std::uint64_t bytes = 0;
    // What the burn needs and what the destination offers, in bytes (a disc's blocks at 2048
    // bytes); told to the user when it does not fit.
    std::uint64_t neededBytes = 0;
    std::optional<std::uint64_t> freeBytes;
    // The engine's reason for a refusal (PrepareFailed, NotEnoughSpace: both numbers), its own
    // words; empty when it gave none.
    std::string reason;
    // The tracks the burn pads with silence to 4 s, known once it fits.
    std::vector<BP_ShortTrack> shortTracks;
};

// The room the destination offers, asked for by the sizing: the free bytes of the volume holding
// a folder (an image's) and the free blocks of the disc read at acceptance (a drive; absent
// without disc information).
struct DestinationRoom {
    std::function<std::optional<std::uint64_t>(const std::string& folder)> freeBytesAtPath;
    std::optional<std::uint32_t> discFreeBlocks;
};

// The folder an image file goes into: its volume's free bytes are the image's room.
std::string imageFolderOf(const std::string& imagePath);

// The burn type a layout is sized and burned with: its kind and the route to the destination.
std::uint32_t burnTypeFor(int layoutType, bool imageWriter);

// Runs on a worker: creates a burn process for the attempt's destination and settings, plans it
// under the content lock (a drive without taking it: BurnProcessApi::plan), deletes it and compares
// with the room. `audioOnly` sets only the list,
// the destination and the thread creator (the audio layout's sizing).
SizingResult runSizing(BurnAttempt& attempt, const LayoutContent& content, bool audioOnly,
                       BurnProcessApi& api, const DestinationRoom& room);
