// Every route of a burn against every command that can fail on it, on simulated drives in fake
// time. A failing case must end with the code of the command that failed and the drive's sense,
// count as written only what the drive recorded, never end as a success, and leave the drive
// ready; a recovered error, or a WRITE refused once while the drive was busy, gives the disc a
// clean run gives.
//
// The routes are tvx-burn's road (the calls a window makes), run in-process; built with
// TVX_THROUGH_TVX_BURN the same table runs through the tvx-burn program, which must exit non-zero
// for every failing case and export the partial disc as the in-process run left it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/burn/BurnStatus.h"
#include "engine/burn/queries/DriveActions.h"
#include "platform/core/ByteOrder.h"
#include "platform/runloop/RunLoop.h"
#include "platform/simdrive/DiscExport.h"
#include "platform/simdrive/DriveDescription.h"
#include "tests/engine/burn/BurnTestSupport.h"
#include "tests/support/DeviceRefs.h"
#include "tests/support/TempFolder.h"
#include "tools/burn/BurnRoad.h"

namespace sd = tvx::simdrive;
namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kStartSeconds = 1'700'000'000;  // tvx-burn's fake clock starts here too

// The machine: a blank CD-R, a pressed audio CD with CD-Text to copy, a blank DVD-R, an
// unformatted DVD+RW, a written CD-RW, and a blank CD-RW in a drive that writes it track at once
// only (copies are written session at once wherever the drive can).
const char* const kMachine = R"({"drives": [
    {"device": "sr0", "medium": {"type": "blank-cd-r", "minutes": 80}},
    {"device": "sr1", "medium": {"type": "cd-rom", "sessions": [{"tracks": [
        {"audio": true, "blocks": 300}, {"audio": true, "blocks": 200}]}],
        "cdText": [{"title": "Matrix", "performer": "Faults"}, {"title": "One"}, {"title": "Two"}]}},
    {"device": "sr2", "medium": {"type": "blank-dvd-r"}},
    {"device": "sr3", "medium": {"type": "dvd+rw", "formatted": false}},
    {"device": "sr4", "medium": {"type": "cd-rw", "sessions": [{"tracks": [{"blocks": 300}]}]}},
    {"device": "sr5", "sessionAtOnceCDRW": false, "medium": {"type": "blank-cd-rw"}}
]})";

// The files the routes burn, made once: a data folder, two tones, and a disc image of both.
struct Material {
    tvx::test::TempFolder dir{"faultmatrix"};
    std::string data = dir / "F", blob = dir / "F/blob.bin", wav1 = dir / "one.wav", wav2 = dir / "two.wav",
                kcd = dir / "source.kcd";
    Material() {
        std::string bytes(200000, '\0');
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7 + i / 2048);
        dir.write("F/blob.bin", bytes);
        dir.write("F/docs/readme.txt", "the fault matrix\n");
        tvx::test::writeWave(wav1, 150 * tvx::test::kFramesPerBlock);
        tvx::test::writeWave(wav2, 100 * tvx::test::kFramesPerBlock);
        tvx::FakeClock fake{tvx::Nanos(std::chrono::seconds(kStartSeconds))};
        tvx::ScopedClock scope{fake};
        BurnOptions o;
        std::string why;
        BurnContent c;
        if (!parseBurnOptions({"audio", "--image", kcd, "--cd-text", "--disc-title", "Image", wav1, wav2}, o,
                              &why) ||
            !buildBurnContent(o, c, &why) || runBurnRoad(o, c, 0, 0, true).code != 0)
            throw std::runtime_error("the source image could not be made: " + why);
    }
};

Material& material() {
    static Material m;
    return m;
}

enum class Erase { None, CDRW, DVDPlusRW };

struct Route {
    const char* name;
    std::vector<std::string> args;  // tvx-burn's, without the fake clock and the export
    const char* dst;                // the device written
    const char* src = nullptr;      // a copy's source drive
    bool sao = false;               // session at once (CD), or a DVD
    Erase erase = Erase::None;      // not a burn: GDT_Erase on the destination
    // What a failing read of the source breaks, after the burn is prepared (none: no such read).
    enum class Source { None, DataFile, AudioFile, Image, Drive } source = Source::None;
    // The drives refuse a CLOSE TRACK/SESSION of what the flush already closed (05/2C/00), as some
    // real drives do; the others answer it GOOD.
    bool refusesClose = false;
};

std::string nameOf(const Route& r) {
    return std::string(r.name) + (r.refusesClose ? "OnDrivesRefusingACloseAfterTheFlush" : "");
}

// The machine of a route: its drives with the route's CLOSE behaviour.
std::string machineOf(const Route& r) {
    nlohmann::json machine = nlohmann::json::parse(kMachine);
    if (r.refusesClose)
        for (auto& d : machine["drives"]) d["closeAfterFlush"] = "refuse";
    return machine.dump();
}

// Inputs are named by tokens (@data, @wav1, @wav2, @kcd) until a run: listing the tests makes no
// files.
std::vector<Route> routes() {
    return {
        {"DataTrackAtOnce",
         {"data", "--to", "sr0", "--format", "0x200", "@data"},
         "sr0",
         nullptr,
         false,
         Erase::None,
         Route::Source::DataFile},
        {"DataSessionAtOnce",
         {"data", "--to", "sr0", "--sao", "--format", "0x200", "@data"},
         "sr0",
         nullptr,
         true,
         Erase::None,
         Route::Source::DataFile},
        {"AudioSessionAtOnceWithCDText",
         {"audio", "--to", "sr0", "--sao", "--cd-text", "--disc-title", "Tones", "--track-text", "1:First",
          "@wav1", "@wav2"},
         "sr0",
         nullptr,
         true,
         Erase::None,
         Route::Source::AudioFile},
        {"MixedMode",
         {"mixed", "--to", "sr0", "--sao", "--format", "0x200", "@data", "@wav1"},
         "sr0",
         nullptr,
         true,
         Erase::None,
         Route::Source::DataFile},
        {"CDExtra",
         {"extra", "--to", "sr0", "--sao", "--format", "0x200", "@data", "@wav1"},
         "sr0",
         nullptr,
         true,
         Erase::None,
         Route::Source::DataFile},
        {"DVDR",
         {"data", "--to", "sr2", "--sao", "--no-xa", "--format", "0x200", "@data"},
         "sr2",
         nullptr,
         true,
         Erase::None,
         Route::Source::DataFile},
        {"DVDPlusRWBlankWrite", {"blank", "--to", "sr3"}, "sr3", nullptr, true},
        {"CopyDriveTrackAtOnce",
         {"copy", "--from", "sr1", "--to", "sr5"},
         "sr5",
         "sr1",
         false,
         Erase::None,
         Route::Source::Drive},
        {"CopyDriveSessionAtOnce",
         {"copy", "--from", "sr1", "--to", "sr0", "--sao"},
         "sr0",
         "sr1",
         true,
         Erase::None,
         Route::Source::Drive},
        {"CopyImage",
         {"copy", "--from-image", "@kcd", "--to", "sr0", "--sao"},
         "sr0",
         nullptr,
         true,
         Erase::None,
         Route::Source::Image},
        {"EraseCDRW", {}, "sr4", nullptr, false, Erase::CDRW},
        {"EraseDVDPlusRW", {}, "sr3", nullptr, true, Erase::DVDPlusRW},
    };
}

std::vector<std::string> argsOf(const Route& route) {
    const Material& m = material();
    const std::map<std::string, std::string> files = {
        {"@data", m.data}, {"@wav1", m.wav1}, {"@wav2", m.wav2}, {"@kcd", m.kcd}};
    std::vector<std::string> args = route.args;
    for (std::string& a : args)
        if (auto it = files.find(a); it != files.end()) a = it->second;
    return args;
}

struct Sense {
    int key = 0, asc = 0, ascq = 0;
    bool operator==(const Sense&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Sense& s) {
    char b[16];
    std::snprintf(b, sizeof b, "%02X/%02X/%02X", s.key, s.asc, s.ascq);
    return o << b;
}
Sense senseOf(const MMC_SenseData& s) {
    return {s.key, s.code, s.qualifier};
}

// Which matching command the fault hits, found in the clean run's commands to the drive.
enum class Which {
    First,                 // the first one
    LastBeforeFirstWrite,  // the one that opens the session or track written next
    ThirdWrite,            // a WRITE with blocks written before it
    FirstAfterFirstWrite,  // the first of those that end what was written
    SourceBlock,           // a READ CD of the source's block 100
    SourceTail,            // a READ CD of the source's block 250, in the last 152 of its track 1
};

// Which of the WRITEs from the hit one on the drive carried out.
enum class Writes { BeforeHit, AllButHit, All };

struct Fault {
    const char* name;
    sd::DriveFault fault;  // opcode, page, kind and sense; skip and count come from `which`
    Which which;
    Writes writes;
    bool fails;  // else the run must succeed and give the clean run's disc
    bool driveStaysUsable = true;
};

sd::DriveFault fault(int opcode, Sense s, int page = -1,
                     sd::DriveFault::Kind kind = sd::DriveFault::Kind::Sense, bool zeroSense = false) {
    sd::DriveFault f;
    f.kind = kind;
    f.opcode = opcode;
    f.page = page;
    f.key = std::uint8_t(s.key);
    f.asc = std::uint8_t(s.asc);
    f.ascq = std::uint8_t(s.ascq);
    f.zeroSense = zeroSense;
    f.count = -1;
    return f;
}

constexpr int kSendCueSheet = 0x5D, kModeSelect = 0x55, kReserveTrack = 0x53, kWrite = 0x2A, kClose = 0x5B,
              kSync = 0x35, kReadCD = 0xBE, kBlank = 0xA1, kTestUnitReady = 0x00, kReadDiscInfo = 0x51;
using K = sd::DriveFault::Kind;

std::vector<Fault> faults() {
    auto once = [](sd::DriveFault f) {
        f.count = 1;
        return f;
    };
    return {
        {"SendCueSheet", fault(kSendCueSheet, {5, 0x26, 0}), Which::First, Writes::All, true},
        {"ModeSelectPage05", fault(kModeSelect, {5, 0x26, 2}, 0x05), Which::LastBeforeFirstWrite, Writes::All,
         true},
        {"ReserveTrack", fault(kReserveTrack, {5, 0x24, 0}), Which::First, Writes::All, true},
        {"WriteLostOnTheWay", fault(kWrite, {}, -1, K::Transport), Which::ThirdWrite, Writes::BeforeHit,
         true},
        {"WriteRefusedWithSense", fault(kWrite, {3, 0x0C, 0}), Which::ThirdWrite, Writes::BeforeHit, true},
        {"WriteRefusedWithoutSense", fault(kWrite, {}, -1, K::Sense, true), Which::ThirdWrite,
         Writes::BeforeHit, true},
        {"CloseTrackSession", fault(kClose, {3, 0x73, 4}), Which::FirstAfterFirstWrite, Writes::All, true},
        {"SynchronizeCache", fault(kSync, {4, 0x44, 0}), Which::FirstAfterFirstWrite, Writes::All, true},
        {"ReadOfTheSource", fault(kReadCD, {3, 0x11, 5}), Which::SourceBlock, Writes::All, true},
        // The source's own mishaps in the last blocks of a track, where an unreadable run-out may
        // become silence: a disc pulled out, a drive gone or not ready, a command lost on the way
        // end the copy as errors, never as zeros.
        {"SourcePulledOut", fault(kReadCD, {}, -1, K::RemoveMedium), Which::SourceTail, Writes::All, true},
        {"SourceVanishes", fault(kReadCD, {}, -1, K::Vanish), Which::SourceTail, Writes::All, true},
        {"SourceNotReady", fault(kReadCD, {2, 0x04, 0x01}), Which::SourceTail, Writes::All, true},
        {"SourceCommandLost", fault(kReadCD, {}, -1, K::Transport), Which::SourceTail, Writes::All, true},
        {"Blank", fault(kBlank, {3, 0x51, 0}), Which::First, Writes::All, true},
        // A wait for the drive that meets an error (once: asking again would have found it ready)
        // ends the run with the wait's command and the drive's sense.
        {"ReadyWaitErrs", once(fault(kTestUnitReady, {4, 0x44, 0})), Which::LastBeforeFirstWrite, Writes::All,
         true},
        {"DiscInfoWaitErrs", once(fault(kReadDiscInfo, {3, 0x57, 0})), Which::FirstAfterFirstWrite,
         Writes::All, true},
        // The drive or its disc going while a wait follows the drive's closing: the wait ends at
        // once, with what happened.
        {"DiscPulledOutInAWait", once(fault(kReadDiscInfo, {}, -1, K::RemoveMedium)),
         Which::FirstAfterFirstWrite, Writes::All, true, false},
        {"DriveVanishesInAWait", fault(kReadDiscInfo, {}, -1, K::Vanish), Which::FirstAfterFirstWrite,
         Writes::All, true, false},
        {"DriveVanishes", fault(kWrite, {}, -1, K::Vanish), Which::ThirdWrite, Writes::BeforeHit, true,
         false},
        {"DiscPulledOut", fault(kWrite, {}, -1, K::RemoveMedium), Which::ThirdWrite, Writes::BeforeHit, true,
         false},
        {"WriteFailsOnceThenWorks", once(fault(kWrite, {2, 0x04, 0x08})), Which::ThirdWrite,
         Writes::AllButHit, false},
        {"WriteRecovered", fault(kWrite, {1, 0x17, 1}), Which::ThirdWrite, Writes::All, false},
        {"CloseRecovered", fault(kClose, {1, 0x17, 1}), Which::FirstAfterFirstWrite, Writes::All, false},
        {"SynchronizeCacheRecovered", fault(kSync, {1, 0x17, 1}), Which::FirstAfterFirstWrite, Writes::All,
         false},
    };
}

bool isWrite(const tvx::device::SimCommandRecord& c) {
    return c.cdb[0] == kWrite;
}
int modePageOf(const tvx::device::SimCommandRecord& c) {
    if (c.dataOutHead.size() < 10) return -1;
    const std::size_t at = 8 + tvx::getBE16(&c.dataOutHead[6]);
    return at < c.dataOutHead.size() ? c.dataOutHead[at] & 0x3F : -1;
}
bool matches(const sd::DriveFault& f, const tvx::device::SimCommandRecord& c) {
    return c.cdb[0] == f.opcode && (f.page < 0 || (c.cdb[0] == kModeSelect && modePageOf(c) == f.page));
}

// What a run left: its answer, the destination's commands and disc, the drive's state.
struct Outcome {
    tvx::Status code = 0;
    Sense sense;
    std::uint32_t written = 0, total = 0;
    std::string sourceFailure;                            // the run's word on the source file at fault
    std::vector<tvx::device::SimCommandRecord> commands;  // to the destination, in order
    std::optional<sd::SimMedium> disc;
    sd::WriteRecord record;
    bool held = false, prevented = false, ready = false, listed = false, cancelled = false;
};

// Structure and contents of a disc, to compare two discs.
[[maybe_unused]] std::string describe(const std::optional<sd::SimMedium>& m) {
    if (!m) return "no disc";
    std::ostringstream o;
    o << "profile " << int(m->profile) << " finalized " << m->finalized << " appendable " << m->appendable
      << "\n";
    for (const auto& s : m->sessions)
        o << "session " << s.number << " " << s.firstTrack << "-" << s.lastTrack << " lead-out "
          << s.leadOutStart << " format " << int(s.format) << " complete " << s.complete << "\n";
    for (const auto& t : m->tracks) {
        std::uint64_t hash = 1469598103934665603ull;
        for (std::int32_t lba = t.start - std::int32_t(t.pregap); lba < t.end(); ++lba) {
            const auto sector = m->store.read(lba);
            const std::uint8_t form = sector ? std::uint8_t(sector->form) + 1 : 0;
            hash = (hash ^ form) * 1099511628211ull;
            if (sector)
                for (std::uint8_t b : sector->bytes) hash = (hash ^ b) * 1099511628211ull;
        }
        o << "track " << t.number << " session " << t.session << " start " << t.start << " pregap "
          << t.pregap << " size " << t.size << " control " << int(t.control) << " mode " << int(t.dataMode)
          << " complete " << t.complete << " written " << t.written << " sectors " << hash << "\n";
    }
    o << "CD-Text packs " << m->cdText.size() << "\n";
    return o.str();
}

// Sets a file back to the bytes and date it had: the source damaged for one case only.
class Damage {
  public:
    explicit Damage(const std::string& path) : path_(path), time_(fs::last_write_time(path)) {
        std::ifstream in(path, std::ios::binary);
        bytes_.assign(std::istreambuf_iterator<char>(in), {});
    }
    ~Damage() {
        std::ofstream(path_, std::ios::binary | std::ios::trunc)
            .write(bytes_.data(), std::streamsize(bytes_.size()));
        fs::last_write_time(path_, time_);
    }
    void truncateTo(std::uintmax_t size) { fs::resize_file(path_, size); }

  private:
    std::string path_;
    fs::file_time_type time_;
    std::string bytes_;
};

// A command the drive takes this long over (a fault of that delay) is where a cancel lands.
constexpr tvx::Nanos kCancelledCommand = std::chrono::milliseconds(4321);

// The fake clock of a run, whose one sleep of kCancelledCommand (the drive at that command) lasts
// until the run is cancelled: a person's cancel landing while the drive carries the command out.
class CancelInCommandClock final : public tvx::Clock {
  public:
    tvx::Nanos monotonicNow() const override { return fake_.monotonicNow(); }
    tvx::Nanos wallNow() const override { return fake_.wallNow(); }
    bool sleepFor(tvx::Nanos d, const std::atomic<bool>* cancel = nullptr) override {
        if (d == kCancelledCommand) {
            inCommand = true;
            // A run that is never cancelled (the command came outside its polls) goes on after a
            // while of real time, and the test says so instead of waiting for ctest's limit.
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!(quit && quit.load()->load()) && std::chrono::steady_clock::now() < giveUp)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return fake_.sleepFor(d, cancel);
    }
    void waitOn(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, tvx::Nanos d) override {
        fake_.waitOn(cv, lock, d);
    }

    std::atomic<bool> inCommand{false};
    std::atomic<const std::atomic<bool>*> quit{nullptr};  // the run's cancel flag, once it runs

  private:
    tvx::FakeClock fake_{tvx::Nanos(std::chrono::seconds(kStartSeconds))};
};

// One run of a route on a fresh machine, with `fault` (skip and count set) in the drive it names.
// With `cancelInCommand`, the run is cancelled while the drive carries out the command the planted
// fault delays by kCancelledCommand.
Outcome runInProcess(const Route& route, const Fault* f, const sd::DriveFault* planted,
                     bool cancelInCommand = false) {
    CancelInCommandClock clock;
    tvx::ScopedClock scope{clock};
    sd::LoadedDrives drives;
    std::string why;
    if (!sd::loadDriveDescription(machineOf(route), material().dir.path(), drives, &why, clock)) {
        ADD_FAILURE() << why;
        return {};
    }
    auto pathOf = [&](const char* device) {
        for (const auto& p : drives.paths)
            if (fs::path(p).filename() == device) return p;
        return std::string();
    };
    const std::string dstPath = pathOf(route.dst);
    // A source read fails in the source drive; a layout's or an image's source is damaged instead.
    const bool readFault = f && (f->which == Which::SourceBlock || f->which == Which::SourceTail);
    if (planted && !(readFault && route.source != Route::Source::Drive))
        drives.drives.at(readFault ? pathOf(route.src) : dstPath)->addFault(*planted);
    DC_SetBackend(drives.backend);
    DC_Init(nullptr);
    tvx::RunLoop::current().pumpUntilIdle();

    Outcome out;
    if (route.erase != Erase::None) {
        MMC_SenseData sense{};
        out.code = GDT_Erase(tvx::test::listedRefOf(dstPath), kGDT_BlankQuick, 0, &sense);
        out.sense = senseOf(sense);
    } else {
        BurnOptions o;
        BurnContent c;
        EXPECT_TRUE(parseBurnOptions(argsOf(route), o, &why)) << why;
        EXPECT_TRUE(buildBurnContent(o, c, &why)) << why;
        const DC_DeviceRef dst = findBurnDrive(route.dst, &why);
        const DC_DeviceRef src = route.src ? findBurnDrive(route.src, &why) : kDC_NoDevice;
        std::optional<Damage> damage;
        BurnRoadHooks hooks;
        if (f && f->which == Which::SourceBlock) {
            hooks.afterPrepare = [&] {
                const Material& m = material();
                switch (route.source) {
                    case Route::Source::DataFile:
                        damage.emplace(m.blob);
                        damage->truncateTo(1000);
                        break;
                    case Route::Source::AudioFile:
                        damage.emplace(m.wav1);
                        damage->truncateTo(44 + 20 * 2352 + 7);
                        break;
                    case Route::Source::Image:
                        damage.emplace(m.kcd);
                        damage->truncateTo(93774 + 40 * 2352);
                        break;
                    default:
                        break;
                }
            };
        }
        if (cancelInCommand) {
            hooks.onPoll = [&](const BP_RuntimeSharedData& st) { clock.quit = &st.bForceQuit; };
            hooks.cancelNow = [&](const BP_RuntimeSharedData&) { return clock.inCommand.load(); };
        }
        const BurnRoadResult r = runBurnRoad(o, c, dst, src, true, hooks);
        out.cancelled = r.end == BurnRoadResult::End::Cancelled;
        out.code = r.code;
        out.sense = senseOf(r.sense);
        out.written = r.written;
        out.total = r.total;
        out.sourceFailure = BP_SourceFailureText(r.sourceFailure);
    }
    tvx::RunLoop::current().pumpUntilIdle();
    for (const auto& c : drives.backend->commandLog())
        if (c.drivePath == dstPath) out.commands.push_back(c);
    const auto& drive = drives.drives.at(dstPath);
    out.disc = drive->mediumSnapshot();
    out.record = drive->writeRecord();
    const DC_DeviceRef listed = tvx::test::listedRefOf(dstPath);
    out.listed = listed != kDC_NoDevice;
    // The application keeps a drive it burned reserved until it lets it go, as here.
    if (out.listed) GDT_ReserveDrive(listed, 0);
    out.held = drives.backend->heldExclusively(dstPath);
    out.prevented = drive->prevented();
    tvx::device::ScsiRequest tur;
    tur.cdbLength = 6;
    const tvx::device::ScsiResult answer = drive->execute(tur);
    out.ready = answer.transport == tvx::kPlatformOK && answer.taskStatus == tvx::device::kTaskGood;
    DC_Term();
    tvx::RunLoop::current().pumpUntilIdle();
    DC_SetBackend(nullptr);
    return out;
}

// The clean run of each route, made once.
const Outcome& cleanRun(const Route& route) {
    static std::map<std::string, Outcome> runs;
    auto it = runs.find(nameOf(route));
    if (it == runs.end()) it = runs.emplace(nameOf(route), runInProcess(route, nullptr, nullptr)).first;
    return it->second;
}

bool applies(const Route& route, const Fault& f) {
    const bool burn = route.erase == Erase::None;
    const bool cd = route.dst != std::string("sr2") && route.dst != std::string("sr3");
    switch (f.fault.opcode) {
        case kSendCueSheet:
            return burn && route.sao && cd;
        case kReserveTrack:
            return route.dst == std::string("sr2");
        case kReadCD:
            // Mishaps of a drive only a drive source meets.
            return f.which == Which::SourceTail ? route.source == Route::Source::Drive
                                                : route.source != Route::Source::None;
        case kBlank:
            return route.erase == Erase::CDRW;
        case kReadDiscInfo:
            return route.erase != Erase::CDRW;
        case kTestUnitReady:
            return true;
        case kClose:  // a CD written session at once is closed by the drive, not by a command
            return route.erase != Erase::CDRW && !(burn && route.sao && cd);
        default:
            return route.erase != Erase::CDRW;
    }
}

// A TEST UNIT READY that the device layer sent ahead of another command, its answer never the
// burn's (not a wait of the burn): the device layer marks those itself, so what it sends ahead
// can change without the matrix planting its wait faults elsewhere.
bool sentAhead(const tvx::device::SimCommandRecord& c) {
    return c.cdb[0] == kTestUnitReady && c.aheadOfCommand;
}

// The fault with its skip, from the clean run's commands; nullopt when the route sends no such
// command.
std::optional<sd::DriveFault> plant(const Route& route, const Fault& f) {
    sd::DriveFault p = f.fault;
    if (f.which == Which::SourceBlock || f.which == Which::SourceTail) {
        p.ranged = true;
        p.firstLba = p.lastLba = f.which == Which::SourceBlock ? 100 : 250;
        return p;
    }
    const auto& commands = cleanRun(route).commands;
    const auto firstWrite = std::find_if(commands.begin(), commands.end(), isWrite);
    // After the first WRITE the fault counts from that WRITE on: the polls of a wait before it (a
    // DVD+RW's format) come as often as the threads' turns on the fake clock fall.
    const bool afterWrite = f.which == Which::FirstAfterFirstWrite;
    if (afterWrite && firstWrite != commands.end()) p.armedBy = kWrite;
    int seen = 0, hit = -1;
    for (auto c = commands.begin(); c != commands.end(); ++c) {
        if (!matches(p, *c)) continue;
        const bool beforeWrite = c < firstWrite && !sentAhead(*c);
        if (afterWrite && p.armedBy >= 0 && c < firstWrite) continue;
        if ((f.which == Which::First && hit < 0) || (f.which == Which::LastBeforeFirstWrite && beforeWrite) ||
            (f.which == Which::ThirdWrite && seen == 2) || (afterWrite && !beforeWrite && hit < 0))
            hit = seen;
        ++seen;
    }
    if (hit < 0) return std::nullopt;
    p.skip = hit;
    return p;
}

// Whether the fault fails the run. A disc-at-once DVD-R is finished by the flush: a CLOSE SESSION
// refused after it meets a closed disc, which the writer reads as such.
bool fails(const Route& route, const Fault& f) {
    if (f.fault.opcode == kClose && route.dst == std::string("sr2") && route.sao) return false;
    return f.fails;
}

// The code and sense a failing case must end with.
struct Expected {
    tvx::Status code;
    Sense sense;
};
Expected expected(const Route& route, const Fault& f) {
    const Sense injected = f.fault.zeroSense || f.fault.kind != K::Sense
                               ? Sense{}
                               : Sense{f.fault.key, f.fault.asc, f.fault.ascq};
    switch (f.fault.opcode) {
        case kSendCueSheet:
            return {kBP_ErrOpenSession, injected};
        case kModeSelect:
            // Track at once the page opens the track; its failure is the command's own.
            return {route.sao ? kBP_ErrOpenSession : kDC_ErrCheckCondition, injected};
        case kReserveTrack:
            return {kBP_ErrReserveTrack, injected};
        case kClose:
            return {kBW_ErrClose, injected};
        case kSync:
            return {kBW_ErrFlush, injected};
        case kReadCD:
            if (f.fault.kind == K::RemoveMedium) return {kBP_ErrProducer, {2, 0x3A, 2}};  // tray open
            return {kBP_ErrProducer, route.source == Route::Source::Drive ? injected : Sense{}};
        case kBlank:
            return {kDC_ErrCheckCondition, injected};
        case kTestUnitReady:
            return {kBW_ErrReadyWait, injected};
        case kReadDiscInfo:
            if (f.fault.kind == K::Vanish) return {kDC_ErrNoDevice, {}};
            if (f.fault.kind == K::RemoveMedium) return {kBW_ErrDiscInfoWait, {2, 0x3A, 2}};  // tray open
            return {kBW_ErrDiscInfoWait, injected};
        default:  // WRITE
            if (f.fault.kind == K::Transport) return {kDC_ErrNotDelivered, {}};
            if (f.fault.kind == K::Vanish) return {kDC_ErrNoDevice, {}};
            if (f.fault.kind == K::RemoveMedium) return {kBW_ErrWrite, {2, 0x3A, 2}};  // tray open
            return {kBW_ErrWrite, injected};
    }
}

// The name of the file a fault damages (empty for a fault in a drive).
[[maybe_unused]] std::string damagedFileName(const Route& route, const Fault& f) {
    if (f.which != Which::SourceBlock) return {};
    switch (route.source) {
        case Route::Source::DataFile:
            return fs::path(material().blob).filename();
        case Route::Source::AudioFile:
            return fs::path(material().wav1).filename();
        case Route::Source::Image:
            return fs::path(material().kcd).filename();
        default:
            return {};
    }
}

// The blocks of the WRITEs the drive carried out.
[[maybe_unused]] std::uint32_t blocksRecorded(const Outcome& o, const Fault* f,
                                              const sd::DriveFault* planted) {
    std::uint32_t sum = 0;
    int index = 0;
    for (const auto& c : o.commands) {
        if (!isWrite(c)) continue;
        const bool hit = planted && f->fault.opcode == kWrite && index >= planted->skip;
        const bool done =
            !hit || f->writes == Writes::All || (f->writes == Writes::AllButHit && index != planted->skip);
        if (done) sum += tvx::getBE16(&c.cdb[7]);
        ++index;
    }
    return sum;
}

class FaultMatrix : public ::testing::TestWithParam<Route> {};

}  // namespace

#ifndef TVX_THROUGH_TVX_BURN

TEST_P(FaultMatrix, EveryFailureIsToldAndEveryRecoveryGivesTheCleanDisc) {
    const Route& route = GetParam();
    const Outcome& clean = cleanRun(route);
    ASSERT_EQ(clean.code, 0) << "the clean run failed: " << clean.sense;
    ASSERT_TRUE(clean.disc);
    if (route.erase == Erase::None) {
        ASSERT_GT(clean.total, 0u);
        EXPECT_EQ(clean.written, clean.total);
        EXPECT_EQ(clean.written, blocksRecorded(clean, nullptr, nullptr));
    }
    int cases = 0;
    for (const Fault& f : faults()) {
        if (!applies(route, f)) continue;
        const std::optional<sd::DriveFault> planted = plant(route, f);
        if (!planted) {
            ADD_FAILURE() << f.name << ": the clean run sends no such command";
            continue;
        }
        SCOPED_TRACE(f.name);
        ++cases;
        const Outcome o = runInProcess(route, &f, &*planted);
        if (route.erase == Erase::None) {
            EXPECT_EQ(o.written, blocksRecorded(o, &f, &*planted))
                << "blocks counted that the drive did not record";
            EXPECT_LE(o.written, o.total);
        }
        if (fails(route, f)) {
            const Expected want = expected(route, f);
            EXPECT_EQ(o.code, want.code);
            EXPECT_EQ(o.sense, want.sense);
            // A damaged source file is named in the result, a source disc's failure by its blocks
            // (the one block of a medium error); a destination's failure names nothing.
            const std::string damaged = damagedFileName(route, f);
            const bool sourceDisc = route.source == Route::Source::Drive && f.fault.opcode == kReadCD;
            if (sourceDisc)
                EXPECT_NE(
                    o.sourceFailure.find(f.which == Which::SourceBlock
                                             ? "block 100 of the source disc (track 1) could not be read: "
                                               "sense 3/11/05"
                                             : "of the source disc (track 1) could not be read"),
                    std::string::npos)
                    << o.sourceFailure;
            else if (damaged.empty())
                EXPECT_EQ(o.sourceFailure, "");
            else
                EXPECT_NE(o.sourceFailure.find(damaged), std::string::npos) << o.sourceFailure;
        } else {
            EXPECT_EQ(o.code, 0);
            EXPECT_EQ(o.written, o.total);
            EXPECT_EQ(describe(o.disc), describe(clean.disc)) << "the disc differs from a clean run's";
        }
        if (f.driveStaysUsable) {
            EXPECT_FALSE(o.held) << "the drive is still held";
            EXPECT_FALSE(o.prevented) << "the drive's tray is still locked";
            EXPECT_TRUE(o.ready) << "the drive is not ready";
        } else {
            EXPECT_FALSE(o.held);
            if (f.fault.kind == K::Vanish) {
                EXPECT_FALSE(o.listed) << "a drive gone is still listed";
            }
        }
    }
    EXPECT_GT(cases, 0);
}

// The disc's state after the last write is asked of the drive at once; while the drive says it
// is still at its work it is asked again, a poll apart, and the run then ends as a clean one; an
// answer that is the drive's last word (a disc taken out among them) ends the run with it.
// A cancel that lands while the drive takes the first track's write parameters, before any block
// of it is written: no CLOSE TRACK for a track never written, no CLOSE SESSION for a session that
// holds nothing; the run ends cancelled and the disc stays blank, its drive ready.
TEST(CancelBeforeTheFirstBlock, ClosesNothingThatWasNeverWritten) {
    std::vector<Route> rows;
    for (const Route& r : routes())
        if (r.name == std::string("DataTrackAtOnce") || r.name == std::string("CopyDriveTrackAtOnce"))
            rows.push_back(r);
    rows.push_back({"CDExtraTrackAtOnce",
                    {"extra", "--to", "sr0", "--format", "0x200", "@data", "@wav1"},
                    "sr0",
                    nullptr,
                    false,
                    Erase::None,
                    Route::Source::DataFile});
    ASSERT_EQ(rows.size(), 3u);
    for (const Route& route : rows) {
        SCOPED_TRACE(route.name);
        const Fault slow{"SlowModeSelect", fault(kModeSelect, {0, 0, 0}, 0x05), Which::LastBeforeFirstWrite,
                         Writes::All, false};
        std::optional<sd::DriveFault> planted = plant(route, slow);
        ASSERT_TRUE(planted);
        planted->delay = std::chrono::duration_cast<std::chrono::milliseconds>(kCancelledCommand);
        planted->count = 1;
        const Outcome o = runInProcess(route, &slow, &*planted, true);
        EXPECT_TRUE(o.cancelled) << "code " << o.code << ", sense " << o.sense;
        EXPECT_EQ(o.written, 0u);
        for (const auto& c : o.commands) {
            EXPECT_NE(c.cdb[0], kWrite) << "a WRITE after the cancel";
            EXPECT_NE(c.cdb[0], kClose)
                << "CLOSE TRACK/SESSION function " << int(c.cdb[2] & 7) << " for what was never written";
        }
        ASSERT_TRUE(o.disc);
        EXPECT_TRUE(o.disc->sessions.empty()) << describe(o.disc);
        EXPECT_TRUE(o.ready);
    }
}

TEST(FinalDiscInfo, AskedAtOnceThenAgainOnlyWhileTheDriveIsOnItsWay) {
    const Route route = routes()[1];  // DataSessionAtOnce: the drive closes the session itself
    const Outcome& clean = cleanRun(route);
    ASSERT_EQ(clean.code, 0);
    const auto polls = [](const Outcome& o) {
        std::vector<std::size_t> at;
        for (std::size_t i = 0; i < o.commands.size(); ++i)
            if (o.commands[i].cdb[0] == kReadDiscInfo) at.push_back(i);
        return at;
    };
    const std::vector<std::size_t> cleanPolls = polls(clean);
    ASSERT_FALSE(cleanPolls.empty());
    const std::size_t last = cleanPolls.back();
    ASSERT_GT(last, 0u);
    EXPECT_EQ(clean.commands[last].time, clean.commands[last - 1].time) << "a ready drive was waited on";

    struct Case {
        const char* name;
        Sense sense;
        bool stillComing;
    };
    const Case cases[] = {
        {"long write in progress", {2, 0x04, 0x08}, true},
        {"becoming ready", {2, 0x04, 0x01}, true},
        {"no disc: taken out", {2, 0x3A, 0x00}, false},
        {"unit attention", {6, 0x28, 0x00}, true},
        {"cannot read the table of contents", {3, 0x57, 0x00}, false},
        {"invalid field", {5, 0x24, 0x00}, false},
    };
    constexpr int kRefusals = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sd::DriveFault f = fault(kReadDiscInfo, c.sense);
        f.skip = int(cleanPolls.size()) - 1;
        f.count = kRefusals;
        const Outcome o = runInProcess(route, nullptr, &f);
        const std::vector<std::size_t> p = polls(o);
        if (!c.stillComing) {
            EXPECT_EQ(o.code, kBW_ErrDiscInfoWait);
            EXPECT_EQ(o.sense, c.sense);
            EXPECT_EQ(p.size(), cleanPolls.size()) << "a drive's last word was asked again";
            continue;
        }
        EXPECT_EQ(o.code, 0) << o.sense;
        EXPECT_EQ(describe(o.disc), describe(clean.disc));
        ASSERT_EQ(p.size(), cleanPolls.size() + kRefusals) << "the drive was not asked until it answered";
        // Each poll after a refusal waits on the clock, and not for long.
        for (std::size_t i = p.size() - kRefusals; i < p.size(); ++i) {
            const tvx::Nanos gap = o.commands[p[i]].time - o.commands[p[i - 1]].time;
            EXPECT_GT(gap, tvx::Nanos(0));
            EXPECT_LE(gap, tvx::Nanos(std::chrono::seconds(3)));
        }
        EXPECT_TRUE(o.ready);
    }
}

#else

// tvx-burn on the same machine with the fault in its description: a failing case exits 1 naming
// the code and the sense, reports the blocks the in-process run counted, and exports the partial
// disc as the drive holds it.
TEST_P(FaultMatrix, TvxBurnExitsWithTheFailureAndExportsThePartialDisc) {
    const Route& route = GetParam();
    const Outcome& clean = cleanRun(route);
    ASSERT_EQ(clean.code, 0);
    tvx::test::TempFolder work{"faultmatrix-tool"};
    for (const Fault& f : faults()) {
        if (!applies(route, f)) continue;
        // A layout's source can be damaged only between preparation and reading: in-process.
        if (f.which == Which::SourceBlock && route.source != Route::Source::Drive) continue;
        const std::optional<sd::DriveFault> planted = plant(route, f);
        if (!planted) continue;
        SCOPED_TRACE(f.name);
        const Outcome o = runInProcess(route, &f, &*planted);

        // The description with the fault in its drive.
        nlohmann::json machine = nlohmann::json::parse(machineOf(route));
        const bool onSource = f.which == Which::SourceBlock || f.which == Which::SourceTail;
        for (auto& d : machine["drives"]) {
            if (d["device"] != (onSource ? route.src : route.dst)) continue;
            const sd::DriveFault& p = *planted;
            nlohmann::json j = {
                {"opcode", p.opcode}, {"skip", p.skip}, {"count", p.count},        {"key", p.key},
                {"asc", p.asc},       {"ascq", p.ascq}, {"zeroSense", p.zeroSense}};
            if (p.page >= 0) j["page"] = p.page;
            if (p.armedBy >= 0) j["armedBy"] = p.armedBy;
            if (p.ranged) {
                j["firstLba"] = p.firstLba;
                j["lastLba"] = p.lastLba;
            }
            if (p.kind == K::Transport) j["kind"] = "transport";
            if (p.kind == K::Vanish) j["kind"] = "vanish";
            if (p.kind == K::RemoveMedium) j["kind"] = "removeMedium";
            d["faults"] = nlohmann::json::array({j});
        }
        const std::string description = work / (std::string(f.name) + ".json");
        std::ofstream(description) << machine.dump();
        const std::string exported = work / f.name;
        const std::string log = work / (std::string(f.name) + ".log");
        // A DVD+RW's export is the whole 4.7 GB disc: its partial disc is checked in-process only.
        const bool exports = route.dst != std::string("sr3");
        // How far the writer got when the source failed depends on how the threads ran.
        const bool timed = f.which == Which::SourceBlock || f.which == Which::SourceTail;
        std::string command = "TVX_SIMULATED_DRIVES='" + description + "' '" TVX_BURN "'";
        for (const std::string& a : argsOf(route)) command += " '" + a + "'";
        command += " --fake-clock";
        if (exports) command += " --export '" + exported + "'";
        command += " >/dev/null 2>'" + log + "'";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        std::ifstream in(log);
        const std::string err((std::istreambuf_iterator<char>(in)), {});
        if (fails(route, f)) {
            const Expected want = expected(route, f);
            EXPECT_EQ(WEXITSTATUS(status), 1) << err;
            std::ostringstream code, sense;
            code << "error " << want.code << ":";
            sense << "sense " << want.sense << ":";
            EXPECT_NE(err.find(code.str()), std::string::npos) << err;
            // A command that never reached the drive, or a drive gone, has no sense of the drive
            // to tell: the tool prints none rather than 00/00/00.
            const bool drivesAnswer = !(want.sense == Sense{}) ||
                                      (want.code != kDC_ErrNoDevice && want.code != kDC_ErrNotDelivered &&
                                       want.code != kBP_ErrProducer);
            if (drivesAnswer)
                EXPECT_NE(err.find(sense.str()), std::string::npos) << err;
            else
                EXPECT_EQ(err.find("sense "), std::string::npos) << err;
        } else {
            EXPECT_EQ(WEXITSTATUS(status), 0) << err;
        }
        std::ostringstream written;
        written << "written " << o.written << " of " << o.total << " blocks";
        if (timed) {
            unsigned n = 0, total = 0;
            // The progress line, not a note that says how the disc is written.
            const std::size_t line = err.find("\nwritten ");
            ASSERT_NE(line, std::string::npos) << err;
            const std::size_t at = line + 1;
            ASSERT_EQ(std::sscanf(err.c_str() + at, "written %u of %u blocks", &n, &total), 2) << err;
            EXPECT_EQ(total, o.total);
            EXPECT_LT(n, total);
            continue;
        }
        EXPECT_NE(err.find(written.str()), std::string::npos) << err;
        if (!exports) continue;
        // The export shows the disc the in-process run left.
        tvx::test::TempFolder mine{"faultmatrix-export"};
        ASSERT_TRUE(o.disc);
        std::string why;
        ASSERT_TRUE(sd::exportDisc(*o.disc, o.record, mine.path(), &why)) << why;
        const auto manifest = [](const std::string& path) {
            std::ifstream m(path);
            nlohmann::json j = nlohmann::json::parse(m, nullptr, false);
            return j.is_discarded() ? nlohmann::json()
                                    : nlohmann::json{{"sessions", j["sessions"]}, {"tracks", j["tracks"]}};
        };
        EXPECT_EQ(manifest(exported + "/" + route.dst + "/manifest.json"), manifest(mine / "manifest.json"));
    }
}

#endif

namespace {

#ifdef TVX_THROUGH_TVX_BURN
// An erase is not a road of tvx-burn.
std::vector<Route> tested() {
    std::vector<Route> burns = routes();
    std::erase_if(burns, [](const Route& r) { return r.erase != Erase::None; });
    return burns;
}
#else
// Every route on drives answering a CLOSE after the flush GOOD, and every burn again on drives
// refusing it: the writer judges a track and a session by what the disc reports.
std::vector<Route> tested() {
    std::vector<Route> all = routes();
    for (Route r : routes()) {
        if (r.erase != Erase::None) continue;
        r.refusesClose = true;
        all.push_back(r);
    }
    return all;
}
#endif

}  // namespace

INSTANTIATE_TEST_SUITE_P(Routes, FaultMatrix, ::testing::ValuesIn(tested()),
                         [](const ::testing::TestParamInfo<Route>& i) { return nameOf(i.param); });
