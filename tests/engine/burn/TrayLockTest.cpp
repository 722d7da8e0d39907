// The tray of a drive being written is locked (PREVENT ALLOW MEDIUM REMOVAL) from before the first
// command that writes or sets a write up until the run has ended, however it ends: another program
// that tries to open it meanwhile (START STOP UNIT with LoEj from a second client of the drive, or
// the system's tray call) is refused and the disc is written whole; afterwards the tray opens.
// Each route the writer takes (a data CD-R track at once, an audio CD-R session at once, a copy of
// an image, a DVD+RW's blank write) ends done, failed (a WRITE refused) and cancelled, run as
// tvx-burn runs it, in-process on a simulated drive in fake time.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/burn/BurnStatus.h"
#include "platform/device/Mmc.h"
#include "platform/simdrive/SimMedium.h"
#include "tests/engine/burn/BurnTestSupport.h"
#include "tests/support/ScsiDecorators.h"
#include "tests/support/SimDeviceLayer.h"
#include "tests/support/TempFolder.h"
#include "tools/burn/BurnRoad.h"

namespace sd = tvx::simdrive;
using tvx::device::ScsiRequest;
using tvx::device::ScsiResult;

namespace {

constexpr std::uint8_t kWrite10 = 0x2A;

// What another program met when it tried to open the tray while the drive was written.
struct EjectTry {
    bool tried = false;
    std::uint8_t key = 0, asc = 0, ascq = 0;  // START STOP UNIT's answer
    bool systemOpened = false;                // the system's tray call opened it
};

// The drive as a second client reaches it: before the second WRITE(10) it tries to open the tray,
// by START STOP UNIT (LoEj) and by the system's tray call.
class EjectingClient final : public tvx::test::ForwardingTarget {
  public:
    explicit EjectingClient(std::shared_ptr<tvx::device::ScsiTarget> inner)
        : ForwardingTarget(std::move(inner)) {}

    ScsiResult execute(const ScsiRequest& q) override {
        if (q.cdb[0] == kWrite10 && ++writes_ == 2) {
            ScsiRequest eject;
            eject.cdb[0] = tvx::mmc::op::kStartStopUnit;
            eject.cdb[4] = 0x02;  // LoEj, stop: open the tray
            eject.cdbLength = 6;
            const ScsiResult r = inner_->execute(eject);
            std::lock_guard<std::mutex> g(mutex_);
            met_.tried = true;
            if (r.taskStatus != tvx::device::kTaskGood) {
                met_.key = r.senseKey();
                met_.asc = r.asc();
                met_.ascq = r.ascq();
            }
            met_.systemOpened = inner_->setTray(true) == tvx::kPlatformOK;
        }
        return inner_->execute(q);
    }
    EjectTry met() const {
        std::lock_guard<std::mutex> g(mutex_);
        return met_;
    }

  private:
    int writes_ = 0;
    mutable std::mutex mutex_;
    EjectTry met_;
};

struct Route {
    const char* name;
    std::vector<std::string> args;  // tvx-burn's; @data, @wav and @iso name the test's files
    sd::SimMedium (*medium)();
};

enum class End { Done, Failed, Cancelled };
const char* nameOf(End e) {
    return e == End::Done ? "done" : e == End::Failed ? "failed" : "cancelled";
}

// Writing commands: anything that writes the disc or sets its writing up.
bool writes(std::uint8_t op) {
    namespace o = tvx::mmc::op;
    return op == o::kWrite10 || op == o::kModeSelect10 || op == o::kFormatUnit || op == o::kSendCueSheet ||
           op == o::kReserveTrack || op == o::kBlank || op == o::kCloseTrackSession ||
           op == o::kSynchronizeCache;
}

class TrayLock : public ::testing::Test {
  protected:
    void SetUp() override {
        files.write("F/a.bin", std::string(400000, 'a'));
        files.write("F/docs/b.txt", "b\n");
        tvx::test::writeWave(wav, 200 * tvx::test::kFramesPerBlock);
        // The image copied: the same folder, burned into an .iso first.
        tvx::test::SimDeviceLayer none;
        BurnOptions o;
        BurnContent c;
        std::string why;
        ASSERT_TRUE(parseBurnOptions({"data", "--image", iso, "--format", "0x200", files / "F"}, o, &why))
            << why;
        ASSERT_TRUE(buildBurnContent(o, c, &why)) << why;
        ASSERT_EQ(runBurnRoad(o, c, 0, 0, true).code, 0);
    }

    std::vector<std::string> argsOf(const Route& route) const {
        std::vector<std::string> args = route.args;
        for (std::string& a : args) {
            if (a == "@data") a = files / "F";
            if (a == "@wav") a = wav;
            if (a == "@iso") a = iso;
        }
        return args;
    }

    tvx::test::TempFolder files{"traylock"};
    std::string wav = files / "tone.wav", iso = files / "one.iso";
};

}  // namespace

TEST_F(TrayLock, HeldShutWhileTheDriveIsWrittenAndFreeHoweverTheRunEnds) {
    const Route routes[] = {
        {"data CD-R", {"data", "--to", "sr0", "--format", "0x200", "@data"}, [] { return sd::blankCDR(); }},
        {"audio CD-R", {"audio", "--to", "sr0", "--sao", "@wav"}, [] { return sd::blankCDR(); }},
        {"copy of an image",
         {"copy", "--from-image", "@iso", "--to", "sr0", "--sao"},
         [] { return sd::blankCDR(); }},
        {"DVD+RW blank write", {"blank", "--to", "sr0"}, [] { return sd::dvdPlusRW(false); }},
    };
    for (const Route& route : routes) {
        for (End end : {End::Done, End::Failed, End::Cancelled}) {
            const std::string row = std::string(route.name) + ", " + nameOf(end);
            std::shared_ptr<EjectingClient> client;
            tvx::test::SimDeviceLayer layer;
            layer.insert(route.medium(), {}, [&](std::shared_ptr<sd::SimMmcDrive> d) {
                client = std::make_shared<EjectingClient>(d);
                return client;
            });
            if (end == End::Failed) {
                sd::DriveFault refused;
                refused.opcode = kWrite10;
                refused.skip = 3;
                refused.count = -1;
                refused.key = 3, refused.asc = 0x0C, refused.ascq = 0;
                layer.drive->addFault(refused);
            }
            BurnOptions o;
            BurnContent c;
            std::string why;
            ASSERT_TRUE(parseBurnOptions(argsOf(route), o, &why)) << row << ": " << why;
            ASSERT_TRUE(buildBurnContent(o, c, &why)) << row << ": " << why;
            BurnRoadHooks hooks;
            if (end == End::Cancelled) hooks.cancelAfterBlocks = 100;
            const BurnRoadResult r = runBurnRoad(o, c, layer.ref, kDC_NoDevice, true, hooks);

            // While it was written, the tray stayed shut: the disc took every block it was sent.
            const EjectTry met = client->met();
            ASSERT_TRUE(met.tried) << row;
            EXPECT_EQ(std::vector<int>({met.key, met.asc, met.ascq}), std::vector<int>({5, 0x53, 0x02}))
                << row;
            EXPECT_FALSE(met.systemOpened) << row;
            switch (end) {
                case End::Done:
                    EXPECT_EQ(r.end, BurnRoadResult::End::Done) << row << ": " << r.code;
                    EXPECT_EQ(r.code, 0) << row;
                    EXPECT_EQ(r.written, r.total) << row;
                    break;
                case End::Failed:
                    EXPECT_EQ(r.end, BurnRoadResult::End::Failed) << row;
                    EXPECT_EQ(r.code, kBW_ErrWrite) << row;
                    EXPECT_EQ(std::vector<int>({r.sense.key, r.sense.code, r.sense.qualifier}),
                              std::vector<int>({3, 0x0C, 0}))
                        << row;
                    break;
                case End::Cancelled:
                    EXPECT_EQ(r.end, BurnRoadResult::End::Cancelled) << row << ": " << r.code;
                    break;
            }
            ASSERT_TRUE(layer.drive->hasMedium()) << row;

            // PREVENT 1 before the first command that writes, PREVENT 0 after the last.
            std::vector<std::pair<std::uint8_t, std::uint8_t>> sent;  // opcode, byte 4
            for (const auto& cmd : layer.backend->commandLog())
                if (!cmd.query) sent.emplace_back(cmd.cdb[0], cmd.cdb[4]);
            const auto isWrite = [](const auto& s) { return writes(s.first); };
            const auto firstWrite = std::find_if(sent.begin(), sent.end(), isWrite);
            const auto lastWrite = std::find_if(sent.rbegin(), sent.rend(), isWrite);
            ASSERT_NE(firstWrite, sent.end()) << row;
            const auto lock =
                std::find(sent.begin(), sent.end(), std::make_pair(std::uint8_t(0x1E), std::uint8_t(1)));
            EXPECT_LT(lock - sent.begin(), firstWrite - sent.begin())
                << row << ": no lock before the first write";
            const auto lastPrevent =
                std::find_if(sent.rbegin(), sent.rend(), [](const auto& s) { return s.first == 0x1E; });
            ASSERT_NE(lastPrevent, sent.rend()) << row;
            EXPECT_EQ(lastPrevent->second, 0) << row << ": the tray left locked";
            EXPECT_LT(lastPrevent - sent.rbegin(), lastWrite - sent.rbegin()) << row;

            // Afterwards the drive lets its disc go, to the system's call as to START STOP UNIT.
            EXPECT_FALSE(layer.drive->prevented()) << row;
            EXPECT_EQ(layer.drive->setTray(true), tvx::kPlatformOK) << row;
            EXPECT_TRUE(layer.drive->trayOpen()) << row;
        }
    }
}
