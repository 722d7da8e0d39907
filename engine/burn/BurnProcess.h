// The burn-process interface: the plain BP_ functions through which the windows create a burn,
// store its settings, learn the room it needs, start it and follow it in a status record of their
// own. A burn is named by a 32-bit reference (a handle; 0 is never valid).
//
// Calling order: BP_Create, setters, [BP_PrepareBurn], BP_Burn, poll the status record, BP_Delete
// once bForceQuit and both done flags are set (or without BP_Burn for a sizing call).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/burn/cdtext/AudioCDText.h"
#include "engine/burn/profile/WriteSpeed.h"
#include "engine/device/DeviceConnection.h"
#include "engine/filesystems/DataFormat.h"
#include "engine/filesystems/ISO9660Identifiers.h"
#include "platform/core/Status.h"

class FS_Tree;
class FS_List;

// Burn type = kind | route.
inline constexpr std::uint32_t kBP_KindData = 1;
inline constexpr std::uint32_t kBP_KindAudio = 2;
inline constexpr std::uint32_t kBP_KindMixed = 3;
inline constexpr std::uint32_t kBP_KindExtra = 4;
inline constexpr std::uint32_t kBP_KindDataSizing = 5;
inline constexpr std::uint32_t kBP_KindCopy = 10;
inline constexpr std::uint32_t kBP_KindBlank = 11;
inline constexpr std::uint32_t kBP_RouteToImage = 0x100;
inline constexpr std::uint32_t kBP_RouteToDrive = 0x200;
inline constexpr std::uint32_t kBP_RouteDriveToImage = 0x300;
inline constexpr std::uint32_t kBP_RouteImageToDrive = 0x400;
inline constexpr std::uint32_t kBP_RouteDriveToDrive = 0x500;

// Status phases.
inline constexpr std::int16_t kBP_PhasePreparing = 1;
inline constexpr std::int16_t kBP_PhaseFilling = 2;
inline constexpr std::int16_t kBP_PhaseWriting = 3;
inline constexpr std::int16_t kBP_PhaseClosing = 4;

// The status record: owned by the caller, cleared by BP_Create, written by the engine's threads
// and the thread creator, polled by the window. Every field is atomic; bForceQuit and the done
// flags are stored with release and read with acquire ordering. curSense is written with errorCode
// under the engine's run lock; read it once both done flags are set.
struct BP_RuntimeSharedData {
    std::atomic<std::int16_t> phase{0};
    std::atomic<std::int16_t> rserved{0};
    std::atomic<std::uint32_t> totalSectors{0};
    std::atomic<std::uint32_t> sectorsWritten{0};
    std::atomic<std::uint32_t> sectorsRead{0};
    std::atomic<std::uint32_t> driveCacheSize{0};
    std::atomic<std::uint16_t> driveCacheUsage{0};
    std::atomic<std::uint32_t> appCacheSize{0};  // KB
    std::atomic<std::uint16_t> appCacheUsage{0};
    std::atomic<bool> bForceQuit{false};
    std::atomic<std::uint16_t> actualBurnSpeed{0};
    std::atomic<bool> bReadThreadDone{false};
    std::atomic<bool> bWriteThreadDone{false};
    std::atomic<std::uint32_t> readThreadRef{0};
    std::atomic<std::uint32_t> writeThreadRef{0};
    std::atomic<std::int32_t> errorCode{0};
    MMC_SenseData curSense{};
    // A run cancels itself once this many blocks are written (0: never); set after BP_Create.
    std::atomic<std::uint32_t> quitAfterSectors{0};
    // Every session was written and the target closed without an error.
    std::atomic<bool> bCompleted{false};

    void clear();
    // The run has ended: bForceQuit and both done flags set.
    bool ended() const {
        return bReadThreadDone.load(std::memory_order_acquire) &&
               bWriteThreadDone.load(std::memory_order_acquire) && bForceQuit.load(std::memory_order_acquire);
    }
};

// A thread entry of the engine; its answer is not used (the outcome is in the status record).
using BP_ThreadEntry = std::int32_t (*)(std::uint32_t reference);
// Runs entry(reference) on a new thread and keeps the thread fields of the status record: flag 1
// the reader, 2 the writer.
using BP_ThreadCreatorProc = void (*)(std::int16_t flag, BP_ThreadEntry entry, BP_RuntimeSharedData* status,
                                      std::uint32_t reference);
using BP_ProgressCallback = void (*)(void* context);
using BP_ErrorCallback = void (*)(std::int32_t code, void* context);
using BP_InsertBlankDiscCallback = long (*)(void* context);

// The settings of a burn as its caller chooses them, as one value that BP_SetSettings stores whole.
// The content tree and the track list are borrowed and must live, unchanged, until BP_Delete.
// Planning settles session at once and closing for the destination (an image file is written
// session at once and closed, for instance).
struct BP_Settings {
    DC_DeviceRef srcDevice = 0;  // kDC_ImageDeviceRef: the source image file
    DC_DeviceRef dstDevice = 0;  // kDC_ImageDeviceRef: the image writer
    std::string srcImagePath;
    std::string dstImagePath;
    bool bEncodeCDText = false;
    bool bSAO = false;
    bool bCloseDisc = false;
    bool bBurnProof = true;
    std::uint32_t burnProofType = 1;
    bool bSimulate = false;
    std::uint32_t eraseSettings[2] = {0, 1};  // stored; the engine reads neither
    bool bXA = true;
    bool bAppleExt = true;
    ISO9660Identifiers isoIdentifiers;
    WriteSpeed writeSpeed;
    DataFormat dataDiscFormat;
    FS_Tree* dataTree = nullptr;
    FS_List* audioList = nullptr;
    bool bEjectSrcAfterRead = false;
    // An .iso or .cue image whose run fails or is cancelled leaves its unfinished data file as
    // "x.iso.part" ("x.bin.part" for a cue sheet's) beside the chosen name, for the caller to keep
    // or remove; otherwise nothing is left. The chosen name itself never holds a partial image.
    bool bKeepPartialImage = false;
    AudioCDText discCDText{};
    BP_ProgressCallback progressCB = nullptr;  // stored; never called
    BP_ErrorCallback errorCB = nullptr;        // stored; never called
    BP_InsertBlankDiscCallback insertBlankDiscCB = nullptr;
    BP_ThreadCreatorProc threadCreatorCB = nullptr;
    // The cache the caller expects the run to need, in KB (0: the engine's least); planning bounds
    // it by what the burn can use and tells the size it chose in the status record.
    std::uint32_t expectCacheKB = 0;
};

extern "C" {

std::uint32_t BP_Create(std::uint32_t type, BP_RuntimeSharedData* status);
void BP_Delete(std::uint32_t ref);

tvx::Status BP_SetDstImageFilePath(std::uint32_t ref, const char* path);
tvx::Status BP_SetSrcImageFilePath(std::uint32_t ref, const char* path);
tvx::Status BP_SetSrcDevice(std::uint32_t ref, std::uint32_t deviceRef);
tvx::Status BP_SetDstDevice(std::uint32_t ref, std::uint32_t deviceRef);
tvx::Status BP_SetDataTree(std::uint32_t ref, FS_Tree* tree);
tvx::Status BP_SetAudioList(std::uint32_t ref, FS_List* list);
tvx::Status BP_SetWriteSpeed(std::uint32_t ref, std::uint32_t speed);
tvx::Status BP_SetBurnProof(std::uint32_t ref, bool on);
tvx::Status BP_SetSimulate(std::uint32_t ref, bool on);
tvx::Status BP_SetEraseBeforeBurn(std::uint32_t ref, std::uint32_t a, std::uint32_t b);
tvx::Status BP_SetCloseDisc(std::uint32_t ref, bool on);
tvx::Status BP_SetCDTextInfo(std::uint32_t ref, const void* raw, std::uint32_t size);
tvx::Status BP_SetDataDiscFormat(std::uint32_t ref, std::uint32_t format);
tvx::Status BP_SetSAO(std::uint32_t ref, bool on);
tvx::Status BP_SetErrorCallback(std::uint32_t ref, BP_ErrorCallback callback);
tvx::Status BP_SetProgressCallback(std::uint32_t ref, BP_ProgressCallback callback);
tvx::Status BP_SetInsertBlankDiscCallback(std::uint32_t ref, BP_InsertBlankDiscCallback callback);
tvx::Status BP_SetThreadCreatorCallback(std::uint32_t ref, BP_ThreadCreatorProc creator);
tvx::Status BP_SetExpectCacheSize(std::uint32_t ref, std::uint32_t kilobytes);
tvx::Status BP_SetISO9660_XA(std::uint32_t ref, bool on);
tvx::Status BP_SetISO9660_AppendAppleExt(std::uint32_t ref, bool on);
// The volume set, system, publisher and data preparer identifiers (null: empty; an empty system
// identifier keeps the default).
tvx::Status BP_SetISO9660_Identifiers(std::uint32_t ref, const char* volumeSet, const char* system,
                                      const char* publisher, const char* preparer);
tvx::Status BP_SetDiscAudio_CDText(std::uint32_t ref, const AudioCDText* text);
tvx::Status BP_SetEncodeCDText(std::uint32_t ref, bool on);
tvx::Status BP_SetEjectSrcAfterFinishRead(std::uint32_t ref, bool on);
tvx::Status BP_SetKeepPartialImage(std::uint32_t ref, bool on);
tvx::Status BP_SetBurnProofType(std::uint32_t ref, std::uint32_t type);

// Validates, plans, builds cue sheets and CD-Text, creates the cache; tells the blocks a drive
// destination needs or the bytes of an image file, and refuses a burn its destination has no room
// for (kBP_ErrNoRoom, the numbers in BP_GetPlanRefusal) before any write. 0, -1121, -1122, -1123,
// -1124, -1136, -1137, -1138, -1147 (imported items of a disc that is not in the destination: the
// sentence naming them in BP_GetPlanRefusal), -1178 (the drive is held by another program).
tvx::Status BP_PrepareBurn(std::uint32_t ref, std::uint32_t* blocksNeeded, std::uint64_t* bytesNeeded);
// Plans as BP_PrepareBurn does and tells the same (the numbers, the notes, a refusal), without
// taking any drive: no exclusive check, and no question unmounts a drive's file systems or waits
// for another program's hold (such a drive answers -1178 at once, DC_QuestionsOnly). For a plan's
// words before anyone chose to burn; the record stays unprepared, and BP_PrepareBurn or BP_Burn
// takes the drives.
tvx::Status BP_PlanBurn(std::uint32_t ref, std::uint32_t* blocksNeeded, std::uint64_t* bytesNeeded);
// Starts the run (preparing first when needed) and returns at once.
tvx::Status BP_Burn(std::uint32_t ref);

}  // extern "C"

// Bytes an image destination's volume keeps free beyond the image.
inline constexpr std::uint64_t kBP_ImageVolumeReserve = 0x500000;

// Whether a burn fits its destination: `needed` blocks on a disc with `available` free blocks, or
// `needed` bytes in an image's volume with `available` free bytes (and kBP_ImageVolumeReserve left
// over). 0, or kBP_ErrNoRoom with the sentence naming both numbers in *why (may be null).
tvx::Status BP_CheckRoom(bool toImage, std::uint64_t needed, std::uint64_t available, std::string* why);

// An audio track whose sound is shorter than the 4 seconds a CD track must last: silence follows
// it up to them. Known once the burn is prepared (BP_PrepareBurn), before it runs.
struct BP_ShortTrack {
    std::uint16_t track = 0;        // its number on the disc
    std::string path;               // its file
    std::uint32_t soundBlocks = 0;  // of 75 a second
};
std::vector<BP_ShortTrack> BP_GetShortTracks(std::uint32_t ref);
// "track T (FILE) lasts 1.5 s: it is padded with silence to 4 s, the shortest a CD track may be".
std::string BP_ShortTrackText(const BP_ShortTrack& track);

// What the prepared burn writes otherwise than its source holds, a sentence each, to be told
// before the run: a copy's catalog number, ISRCs and track flags that its write mode or its image
// file cannot carry, or that no disc can hold. Empty when there is nothing to say.
std::vector<std::string> BP_GetPlanNotes(std::uint32_t ref);

// A source track whose last blocks could not be read, even slowly, and were written as silence.
struct BP_UnreadTail {
    std::uint16_t track = 0;
    std::uint32_t blocks = 0;
};
// The run's unread track ends, in track order; ask once the run has ended, before BP_Delete.
std::vector<BP_UnreadTail> BP_GetUnreadTails(std::uint32_t ref);
// What the user is told of it: "N blocks at the end of track T could not be read and were written
// as silence".
std::string BP_UnreadTailText(const BP_UnreadTail& tail);

// The item a run's source failed on (a track's file, a data file, the source image) and why, in
// words a user can act on: the file that no longer decodes or changed after planning. Empty when
// the run failed elsewhere (a drive's command) or did not fail; ask once the run has ended, before
// BP_Delete.
struct BP_SourceFailure {
    std::string item;  // a path; empty when no one file is to blame
    std::string reason;
    bool empty() const { return reason.empty(); }
};
BP_SourceFailure BP_GetSourceFailure(std::uint32_t ref);
// "<item>: <reason>" (the reason alone without an item).
std::string BP_SourceFailureText(const BP_SourceFailure& failure);

// A data session added to a disc that holds sessions, cancelled once it had begun on the disc and
// closed with the blocks written so far: it is now the disc's last session, the one readers open.
// What they find there depends on whether its file system's directories were written whole; the
// files of the disc's last data session before it are still in that session.
struct BP_CancelledAppend {
    enum class Shows : std::uint8_t {
        Files,    // every name of the burn, the files whose blocks were not written unreadable
        Nothing,  // too few blocks for its file system: no files at all, the earlier ones hidden
        Unknown,  // a file system that does not say where its directories end
    };
    std::uint16_t session = 0;  // 0: the run closed no such session
    std::uint32_t start = 0;    // its first block
    std::uint32_t written = 0;  // its blocks on the disc
    std::uint32_t planned = 0;  // the blocks it was to hold
    Shows shows = Shows::Unknown;
    std::uint16_t earlierSession = 0;  // 0: the disc held no data session before
    std::uint32_t earlierStart = 0;
};
// Ask once the run has ended, before BP_Delete.
BP_CancelledAppend BP_GetCancelledAppend(std::uint32_t ref);
// "the disc now ends with session 2 (from block 11426), closed after 64 of its 319 blocks: ...",
// with where the earlier files are and how a reader or an import reaches them; empty for none.
std::string BP_CancelledAppendText(const BP_CancelledAppend& cancelled);

// Stores every setting at once. -1121 without record; -1001 (nothing stored) for a write speed or
// a format code of 0 or a path of 64 KB or more.
tvx::Status BP_SetSettings(std::uint32_t ref, const BP_Settings& settings);

// The run's log: what the run did otherwise than asked without failing (a write speed the drive
// refused, for instance), one line each, in order. Safe to call while the run goes on. -1121
// without record.
tvx::Status BP_GetRunLog(std::uint32_t ref, std::vector<std::string>* lines);

// Why the last BP_PrepareBurn refused the burn, in a sentence that names what is at fault ("" when
// it did not refuse, or refused without one). -1121 without record.
tvx::Status BP_GetPlanRefusal(std::uint32_t ref, std::string* text);
