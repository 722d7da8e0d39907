// The burn road of tvx-burn as a library: its options, the content they name, the BP_ settings a
// window passes, and the two roads a window walks (sizing, then the burn with its status record
// polled). The tool prints what the roads answer; tests run the same roads in-process.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/burn/BurnProcess.h"
#include "engine/burn/cdtext/AudioCDText.h"
#include "engine/device/DeviceConnection.h"
#include "engine/filesystems/DataFormat.h"
#include "platform/core/Status.h"

class FS_Tree;
class FS_List;

struct BurnOptions {
    std::string mode;  // data, audio, mixed, extra, blank, copy
    std::vector<std::string> inputs;
    std::string to, image, exportDir;
    std::string from, fromImage;  // a copy's source
    bool ejectSource = false;
    bool importLastSession = false;
    std::string importFrom;  // the drive whose disc's last session is imported (default: the destination)
    std::map<std::string, unsigned long long> numbers;  // given numeric options
    std::map<std::string, bool> flags;                  // given on/off options
    AudioCDText disc{};
    std::map<unsigned, std::pair<std::string, std::string>> trackText;
    std::map<unsigned, unsigned> pauses;
    bool sizeOnly = false, fakeClock = false;
    long long fakeTime = -1, cancelAfter = -1;
};

// The command line after the program name. False with the reason for a usage error.
bool parseBurnOptions(const std::vector<std::string>& args, BurnOptions& o, std::string* why);

// The burn type (kind | route) the options ask for.
std::uint32_t burnTypeOf(const BurnOptions& o);

// The content of the burn; owns tree, list and the tracks' user data.
struct BurnContent {
    std::unique_ptr<FS_Tree> tree;
    FS_List* list = nullptr;
    std::vector<void*> userData;
    BurnContent();
    ~BurnContent();
    BurnContent(const BurnContent&) = delete;
    BurnContent& operator=(const BurnContent&) = delete;
};
bool buildBurnContent(const BurnOptions& o, BurnContent& c, std::string* why);
// Merges the last data session of the drive's disc into the root of `tree`, as the window's Session
// tab merges one: the imported items keep their blocks on the disc; an imported item whose name the
// folder already holds stays out. `notes` (may be null) receives the session imported and a line
// for each of its items left out (a symbolic link in the words of the format `written`, a name taken
// twice, a name the folder holds). `code` (may be null) receives the engine's status when the drive
// could not be held (kDC_ErrNoExclusive, with `why` naming the drive as the burn's plan does).
bool importLastSession(DC_DeviceRef drive, FS_Tree* tree, DataFormat written, std::string* why,
                       std::vector<std::string>* notes = nullptr, tvx::Status* code = nullptr);

// The data format the options ask for (the engine's default without --format).
DataFormat dataFormatOf(const BurnOptions& o);

// The drive of the list whose registry path or device name is `name`; 0 when none.
DC_DeviceRef findBurnDrive(const std::string& name, std::string* path);

// Every setting of the run as the window passes it; the first setter's error.
tvx::Status configureBurn(std::uint32_t ref, const BurnOptions& o, const BurnContent& c, DC_DeviceRef drive,
                          DC_DeviceRef source);

struct BurnRoadHooks {
    // Once the burn is sized and will go on: what it will do otherwise than asked (planNotes).
    std::function<void(const std::vector<std::string>&)> beforeBurn;
    // Once the burn record is prepared, before its run starts.
    std::function<void()> afterPrepare;
    // Every poll of the running burn's status record (about every 5 ms).
    std::function<void(const BP_RuntimeSharedData&)> onPoll;
    // Asked at every poll: true cancels the run (once).
    std::function<bool(const BP_RuntimeSharedData&)> cancelNow;
    // Asked before the sizing road and again just before the burn starts: true ends the road there
    // (StoppedBeforeBurn), nothing written. A wait of the engine ends so too when a stop of the
    // calling thread (DC_StopScope) or the run's cancel comes during it.
    std::function<bool()> stopBeforeBurn;
    // The engine cancels the run itself once this many blocks are written (0: never), so the cut
    // falls at that block however fast the target takes them.
    std::uint32_t cancelAfterBlocks = 0;
};

struct BurnRoadResult {
    enum class End {
        SettingsRefused,
        SizingFailed,
        TextsWouldBeCut,
        Sized,
        StoppedBeforeBurn,
        Done,
        Failed,
        Cancelled
    };
    End end = End::Done;
    tvx::Status code = 0;  // the failing road's error
    MMC_SenseData sense{};
    std::uint32_t blocks = 0;  // the room the sizing road found: a disc's blocks up to its lead-out
    std::uint64_t bytes = 0;   // an image file's bytes
    // The blocks the burn will send, the count its progress runs to: track at once fewer than the
    // disc takes (the drive writes its own pregaps and run-outs), session at once more (the pregap
    // before the first track lies before the disc's block 0).
    std::uint32_t toWrite = 0;
    std::uint32_t written = 0, total = 0;    // blocks of the run
    std::vector<BP_UnreadTail> unreadTails;  // source track ends written as silence
    std::vector<std::string> notes;          // the run's log
    std::string planRefusal;                 // why the plan was refused, as a sentence
    BP_SourceFailure sourceFailure;          // the file the run's source failed on, and why
    BP_CancelledAppend cancelledAppend;      // a cancelled session the run closed on a disc with sessions
    std::vector<std::string> cdTextCut;      // CD-Text texts cut to fit ("track 2 performer")
    std::vector<std::string> planNotes;      // what the burn will do otherwise than asked, told before it
};

// What a copy to `drive` will do otherwise than asked, told before it is sized: a WRITE CONTINUE
// drive loses the source's CD-Text; a drive that did not answer GET CONFIGURATION is written track
// at once. Empty for anything else, and for a DVD, which is written at once and holds no CD-Text.
std::vector<std::string> copyPlanNotes(const BurnOptions& o, DC_DeviceRef drive);

// What a data burn to `drive` will not show, told before it is sized: the files of the disc's
// earlier sessions, when none of them is in the burn's tree (as the window's options sheet says),
// with the way to keep them in sight unless the burn took it (--import-last-session).
std::vector<std::string> appendPlanNotes(const BurnOptions& o, const BurnContent& c, DC_DeviceRef drive);

// CD-Text is written session at once only: --cd-text takes session at once with it, as the
// window's options do. Why a burn with --cd-text cannot be made so on `drive` (a WRITE CONTINUE
// drive, a drive whose CD Mastering feature offers no session at once); empty when it can, and with
// --sao, where the burn's own plan answers for the drive.
std::string cdTextRefusal(const BurnOptions& o, const BurnContent& c, DC_DeviceRef drive);

// The CD-Text texts a burn of the options would cut to fit its block, named as "disc title" or
// "track N performer"; empty without --cd-text.
std::vector<std::string> cdTextCutNames(const BurnOptions& o, const BurnContent& c);

// The sizing road (create, set, prepare, delete), then unless `sizeOnly` the burn road (create,
// set, prepare, burn, poll until the run has ended, delete). CD-Text that would be cut stops the
// road before the burn (TextsWouldBeCut) unless --cut-cd-text says to go on.
BurnRoadResult runBurnRoad(const BurnOptions& o, const BurnContent& c, DC_DeviceRef drive,
                           DC_DeviceRef source, bool fakeClock, const BurnRoadHooks& hooks = {});
