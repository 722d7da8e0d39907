// The session as one process sees it, over the in-process loopback and over a real session bus
// (the test's own, under dbus-run-session), with the same tests: the other process is a second
// loopback endpoint, or a tb-host on the bus driven by dbus-send and busctl.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "platform/runloop/RunLoop.h"
#include "platform/toolbox/bus/LoopbackTransport.h"
#include "platform/toolbox/bus/Session.h"
#include "tests/support/Commands.h"
#include "tests/support/TempFolder.h"

namespace {

using namespace tb::bus;

// Runs the main loop until `done` holds (true) or a minute passes (false): a tb-host under a
// sanitizer on a loaded machine takes several seconds to start, busctl as long to send 64 KB.
template <class F>
bool pumpUntil(F done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        tvx::RunLoop::current().runOnce(std::chrono::milliseconds(10));
    }
    return true;
}

void pumpFor(std::chrono::milliseconds d) {
    const auto end = std::chrono::steady_clock::now() + d;
    while (std::chrono::steady_clock::now() < end)
        tvx::RunLoop::current().runOnce(std::chrono::milliseconds(10));
}

// The other process of the session.
class Peer {
  public:
    virtual ~Peer() = default;
    virtual std::string busName() const = 0;
    virtual void postNotification(const std::string& name, const std::string& object,
                                  std::size_t infoSize) = 0;
    virtual void sendModuleMessage(const std::string& name, std::size_t dataSize) = 0;
    virtual bool wasActivated() = 0;
};

class LoopbackPeer : public Peer, TransportListener {
  public:
    explicit LoopbackPeer(std::shared_ptr<LoopbackBus> bus)
        : bus_(std::move(bus)), transport_(bus_->endpoint(4242)) {
        record_ = {"org.tvx.Toolbox.Process.P4242",
                   4242,
                   "Peer",
                   "APPL",
                   "TVXP",
                   "org.tvx.test.peer",
                   "/Applications/Peer.app",
                   false,
                   ~std::uint64_t(0) >> 1,
                   0};
        transport_->open(this, nullptr);
    }
    std::string busName() const override { return record_.busName; }
    void postNotification(const std::string& name, const std::string& object, std::size_t n) override {
        bus_->injectNotification(name, object, Bytes(n, 'B'));
    }
    void sendModuleMessage(const std::string& name, std::size_t n) override {
        bus_->injectModuleMessage(name, Bytes(n, 'B'));
    }
    bool wasActivated() override { return activated_; }

    const ProcessRecord& selfRecord() const override { return record_; }
    void notificationArrived(std::string_view, std::string_view, std::span<const std::uint8_t>) override {}
    void moduleMessageArrived(std::string_view, std::span<const std::uint8_t>) override {}
    void activateRequested() override {
        activated_ = true;
        record_.activationTime = std::uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(
                                                   std::chrono::steady_clock::now().time_since_epoch())
                                                   .count());
    }
    Bytes appleEventArrived(std::span<const std::uint8_t>) override { return {}; }

  private:
    std::shared_ptr<LoopbackBus> bus_;
    std::unique_ptr<Transport> transport_;
    ProcessRecord record_;
    bool activated_ = false;
};

class BusPeer : public Peer {
  public:
    BusPeer() {
        folder_.write("Peer.app/Contents/Info.plist",
                      "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
                      "<key>CFBundleIdentifier</key><string>org.tvx.test.peer</string>"
                      "<key>CFBundleName</key><string>Peer</string>"
                      "<key>CFBundleSignature</key><string>TVXP</string></dict></plist>");
        pid_ = ::fork();
        if (pid_ == 0) {
            const std::string out = folder_ / "peer.out";
            std::freopen(out.c_str(), "w", stdout);
            ::setenv("TB_ROOT", (folder_ / "tb").c_str(), 1);
            const std::string bundle = folder_ / "Peer.app";
            ::execl(TB_HOST, TB_HOST, "--serve", "--bundle", bundle.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        started_ = pumpUntil([&] { return output().find("ready") != std::string::npos; });
    }
    ~BusPeer() override {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool started() const { return started_; }
    std::string busName() const override { return kProcessBusNamePrefix + std::to_string(pid_); }
    void postNotification(const std::string& name, const std::string& object, std::size_t n) override {
        emit("/org/tvx/Toolbox org.tvx.Toolbox.Notification Post ssay '" + name + "' '" + object + "' ", n);
    }
    void sendModuleMessage(const std::string& name, std::size_t n) override {
        emit("/org/tvx/Graftwork org.tvx.Graftwork Message say '" + name + "' ", n);
    }
    bool wasActivated() override {
        return pumpUntil([&] { return output().find("activated") != std::string::npos; });
    }

  private:
    static void emit(const std::string& head, std::size_t n) {
        ASSERT_EQ(tvx::test::run("busctl --user emit " + head + std::to_string(n) + " $(yes 66 | head -n " +
                                 std::to_string(n) + ")"),
                  0);
    }
    std::string output() const {
        std::ifstream in(folder_ / "peer.out");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    tvx::test::TempFolder folder_{"bus-peer"};
    pid_t pid_ = -1;
    bool started_ = false;
};

class SessionTest : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        if (std::string(GetParam()) == "loopback") {
            auto bus = LoopbackBus::create();
            ASSERT_TRUE(ConnectSession(bus->endpoint(::getpid())));
            peer_ = std::make_unique<LoopbackPeer>(bus);
            bus_ = bus;
            return;
        }
        if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "no session bus of the test's own";
        ASSERT_TRUE(ConnectSession());
        auto peer = std::make_unique<BusPeer>();
        ASSERT_TRUE(peer->started());
        peer_ = std::move(peer);
    }
    void TearDown() override {
        peer_.reset();
        DisconnectSession();
    }

    std::optional<ProcessRecord> peerRecord() {
        for (const auto& p : ProcessList())
            if (p.busName == peer_->busName()) return p;
        return std::nullopt;
    }

    std::shared_ptr<LoopbackBus> bus_;
    std::unique_ptr<Peer> peer_;
};

TEST_P(SessionTest, TheWalkListsEveryProcessByStartTimeWithItsRecord) {
    const auto list = ProcessList();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].busName, CurrentProcess().busName);  // the peer started later
    const auto peer = peerRecord();
    ASSERT_TRUE(peer);
    EXPECT_EQ(peer->name, "Peer");
    EXPECT_EQ(peer->creator, "TVXP");
    EXPECT_EQ(peer->bundleIdentifier, "org.tvx.test.peer");
    EXPECT_EQ(serialNumberOf(*peer),
              (ProcessSerialNumber{std::uint32_t(peer->startTime), std::uint32_t(peer->pid)}));
    EXPECT_GE(peer->startTime, CurrentProcess().startTime);
}

TEST_P(SessionTest, NotificationsReachTheirObserversAndOversizedOnesAreDropped) {
    std::vector<std::string> seen;
    AddDistributedObserver("org.tvx.test.Note", "doc", [&](const DistributedNotification& n) {
        seen.push_back(n.name + "/" + n.object + "/" + std::to_string(n.info.size()));
    });
    const ObserverToken any =
        AddDistributedObserver(std::nullopt, std::nullopt, [&](const DistributedNotification& n) {
            seen.push_back("any " + n.name.substr(0, 20) + "/" + std::to_string(n.info.size()));
        });
    peer_->postNotification("org.tvx.test.Note", "other", 1);
    peer_->postNotification("org.tvx.test.Note", "doc", kBusDataCap + 1);  // dropped
    peer_->postNotification(std::string(256, 'n'), "doc", 1);              // dropped
    peer_->postNotification("org.tvx.test.Note", "doc", kBusDataCap);
    ASSERT_TRUE(pumpUntil([&] { return seen.size() >= 3; }));
    pumpFor(std::chrono::milliseconds(100));
    EXPECT_EQ(seen, (std::vector<std::string>{"any org.tvx.test.Note/1", "org.tvx.test.Note/doc/65536",
                                              "any org.tvx.test.Note/65536"}));
    // This process's own posts come back to it too, as to every process of the session.
    seen.clear();
    RemoveDistributedObserver(any);
    EXPECT_TRUE(PostDistributedNotification("org.tvx.test.Note", "doc", {1, 2}));
    EXPECT_FALSE(PostDistributedNotification("bad\xff", "doc"));
    ASSERT_TRUE(pumpUntil([&] { return !seen.empty(); }));
    EXPECT_EQ(seen, (std::vector<std::string>{"org.tvx.test.Note/doc/2"}));
}

TEST_P(SessionTest, ModuleMessagesReachTheHandlerWithinTheCap) {
    std::vector<std::string> seen;
    SetModuleMessageHandler(
        [&](const ModuleMessage& m) { seen.push_back(m.name + "/" + std::to_string(m.data.size())); });
    peer_->sendModuleMessage("Refresh", kBusDataCap + 1);
    peer_->sendModuleMessage("Refresh", 2);
    ASSERT_TRUE(pumpUntil([&] { return !seen.empty(); }));
    pumpFor(std::chrono::milliseconds(100));
    EXPECT_EQ(seen, (std::vector<std::string>{"Refresh/2"}));
}

TEST_P(SessionTest, TheFrontProcessFollowsActivate) {
    auto front = FrontProcess();
    ASSERT_TRUE(front);
    auto peer = peerRecord();
    ASSERT_TRUE(peer);
    ASSERT_TRUE(ActivateProcess(*peer));
    EXPECT_TRUE(peer_->wasActivated());
    EXPECT_EQ(FrontProcess()->busName, peer_->busName());
    bool raised = false;
    SetActivateHandler([&] { raised = true; });
    ASSERT_TRUE(ActivateProcess(CurrentProcess()));
    EXPECT_TRUE(raised);
    EXPECT_EQ(FrontProcess()->busName, CurrentProcess().busName);
}

INSTANTIATE_TEST_SUITE_P(Transports, SessionTest, ::testing::Values("loopback", "bus"));

}  // namespace
