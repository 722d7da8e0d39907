// The Finder's Apple events over the session (the in-process loopback): a reveal reaches the
// process of type 'FNDR' and creator 'MACS' with the item, brings it to the front, and with no
// Finder running nothing is sent. The wire codec refuses what is malformed or past its caps.
#include <gtest/gtest.h>

#include "menutools/halvard/FinderEvents.h"
#include "menutools/halvard/ItemProperties.h"
#include "platform/runloop/RunLoop.h"
#include "platform/toolbox/AppleEvents.h"
#include "platform/toolbox/bus/LoopbackTransport.h"
#include "platform/toolbox/bus/Session.h"
#include "tests/support/TempFolder.h"

namespace {

using namespace tb::bus;

class FinderPeer : public TransportListener {
  public:
    FinderPeer(std::shared_ptr<LoopbackBus> bus, const char* type) : transport_(bus->endpoint(4343)) {
        record_ = {"org.tvx.Toolbox.Process.P4343",
                   4343,
                   "Finder",
                   type,
                   "MACS",
                   "com.apple.finder",
                   "/System/Finder.app",
                   false,
                   ~std::uint64_t(0) >> 1,
                   0};
        transport_->open(this, nullptr);
    }
    const ProcessRecord& selfRecord() const override { return record_; }
    void notificationArrived(std::string_view, std::string_view, std::span<const std::uint8_t>) override {}
    void moduleMessageArrived(std::string_view, std::span<const std::uint8_t>) override {}
    void activateRequested() override { ++activations; }
    Bytes appleEventArrived(std::span<const std::uint8_t> event) override {
        events.push_back(tb::decodeAEDesc(event.data(), event.size()));
        return {};
    }
    std::vector<std::optional<tb::AEDesc>> events;
    int activations = 0;

  private:
    std::unique_ptr<Transport> transport_;
    ProcessRecord record_;
};

TEST(FinderEventsTest, ARevealReachesTheFinderOnlyWhenOneRuns) {
    tvx::test::TempFolder dir("tvx-finder");
    const std::string file = dir.write("Report.txt", "r");
    tvx::files::FileRef ref;
    ASSERT_EQ(tvx::files::makeRefFromPath(file, &ref), tvx::kPlatformOK);
    for (const char* type : {"APPL", "FNDR"}) {
        SCOPED_TRACE(type);
        auto bus = LoopbackBus::create();
        FinderPeer finder(bus, type);
        ASSERT_TRUE(ConnectSession(bus->endpoint(::getpid())));
        halvard::RevealInFinder(ref);
        tvx::RunLoop::current().runOnce(std::chrono::milliseconds(10));
        if (std::string(type) == "APPL") {
            EXPECT_TRUE(finder.events.empty());
            EXPECT_EQ(finder.activations, 0);
        } else {
            ASSERT_EQ(finder.events.size(), 1u);
            ASSERT_TRUE(finder.events[0]);
            const tb::AEDesc& e = *finder.events[0];
            EXPECT_EQ(tb::AEEventClass(e), tb::fourCC("misc"));
            EXPECT_EQ(tb::AEEventID(e), tb::fourCC("mvis"));
            const tb::AEDesc* item = tb::AEGetParamDesc(e, tb::keyDirectObject);
            ASSERT_NE(item, nullptr);
            EXPECT_EQ(item->type, tb::typeFSRef);
            auto decoded = tb::decodeMenuFileRef(item->data.data(), item->data.size());
            ASSERT_TRUE(decoded);
            EXPECT_EQ(decoded->path, file);
            EXPECT_EQ(tb::AEGetParamDesc(e, tb::keyAddress)->type, tb::typeProcessSerialNumber);
            EXPECT_EQ(finder.activations, 1);
            halvard::ProcessSerialNumber psn;
            EXPECT_EQ(halvard::FindProcessByTypeCreator(halvard::kFinderType, halvard::kFinderCreator, &psn),
                      tb::noErr);
        }
        DisconnectSession();
    }
}

TEST(FinderEventsTest, TheWireCodecRoundTripsAndRefusesWhatIsBroken) {
    tb::AEDesc e = tb::CreateAppleEvent(tb::fourCC("core"), tb::fourCC("setd"), tb::AEDesc{});
    tb::AEDesc list;
    list.type = tb::typeAEList;
    list.items = {tb::MakeDesc(tb::fourCC("utxt"), {0, 'a'}), tb::AEDesc{}};
    tb::AEPutParamDesc(e, tb::keyDirectObject, list);
    const auto bytes = tb::encodeAEDesc(e);
    auto back = tb::decodeAEDesc(bytes.data(), bytes.size());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, e);
    EXPECT_FALSE(tb::decodeAEDesc(bytes.data(), bytes.size() - 1));
    auto extra = bytes;
    extra.push_back(0);
    EXPECT_FALSE(tb::decodeAEDesc(extra.data(), extra.size()));

    // Nesting past 16 levels is refused.
    tb::AEDesc deep = tb::MakeDesc(tb::fourCC("TEXT"), {'x'});
    for (int i = 0; i < 16; ++i) {
        tb::AEDesc l;
        l.type = tb::typeAEList;
        l.items = {deep};
        deep = l;
    }
    const auto d = tb::encodeAEDesc(deep);
    EXPECT_FALSE(tb::decodeAEDesc(d.data(), d.size()));
    // A list claiming more items than the cap is refused before anything is made.
    std::vector<std::uint8_t> huge = {'l', 'i', 's', 't', 1, 0, 0, 0x10, 1};
    EXPECT_FALSE(tb::decodeAEDesc(huge.data(), huge.size()));
}

}  // namespace
