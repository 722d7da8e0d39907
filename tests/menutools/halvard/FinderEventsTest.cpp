// The Finder's Apple events over the session (the in-process loopback): a reveal reaches the
// process of type 'FNDR' and creator 'MACS' with the item, brings it to the front, and with no
// Finder running nothing is sent. The running-applications submenu lists the session's processes. The wire
// codec refuses what is malformed or past its caps.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "menutools/halvard/Commands.h"
#include "menutools/halvard/DynamicMenus.h"
#include "menutools/halvard/FinderEvents.h"
#include "menutools/halvard/HalvardState.h"
#include "menutools/halvard/ItemProperties.h"
#include "platform/runloop/RunLoop.h"
#include "platform/toolbox/AppleEvents.h"
#include "platform/toolbox/Dialogs.h"
#include "platform/toolbox/Launch.h"
#include "platform/toolbox/bus/LoopbackTransport.h"
#include "platform/toolbox/bus/Session.h"
#include "tests/menutools/halvard/HalvardFixture.h"
#include "tests/support/Commands.h"
#include "tests/support/TempFolder.h"

namespace {

using namespace tb::bus;

class FinderPeer : public TransportListener {
  public:
    FinderPeer(std::shared_ptr<LoopbackBus> bus, const char* type, std::int32_t pid = 4343,
               const char* name = "Finder", std::string bundle = "/System/Finder.app",
               bool backgroundOnly = false, std::uint64_t activated = 0)
        : transport_(bus->endpoint(pid)) {
        record_ = {"org.tvx.Toolbox.Process.P" + std::to_string(pid),
                   pid,
                   name,
                   type,
                   std::string(type) == "FNDR" ? "MACS" : "????",
                   "com.apple.finder",
                   std::move(bundle),
                   backgroundOnly,
                   (~std::uint64_t(0) >> 1) + std::uint64_t(pid),
                   activated};
        transport_->open(this, nullptr);
    }
    const ProcessRecord& selfRecord() const override { return record_; }
    void notificationArrived(std::string_view, std::string_view, std::span<const std::uint8_t>) override {}
    void moduleMessageArrived(std::string_view, std::span<const std::uint8_t>) override {}
    void activateRequested() override { ++activations; }
    Bytes appleEventArrived(std::span<const std::uint8_t> event) override {
        events.push_back(tb::decodeAEDesc(event.data(), event.size()));
        return replyWith;
    }
    std::vector<std::optional<tb::AEDesc>> events;
    Bytes replyWith;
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

// Choosing a desktop entry that is not trusted (a mode-0644 file calling itself "Quarterly
// Report.pdf", in the items folder or the recent list) reveals it, whatever the case of its
// ".desktop" and without one when its content makes it an entry to the MIME database; a trusted
// one (executable, the user's) runs. Through an alias (how Halvard Items holds an item) the same
// holds for what it leads to. A text file holding an entry is a text file: it opens.
TEST(FinderEventsTest, AnUntrustedDesktopEntryIsRevealedNotRunWhateverItsName) {
    tvx::test::TempFolder dir("tvx-entry");
    const char* oldData = std::getenv("XDG_DATA_HOME");
    const std::string keptData = oldData ? oldData : "";
    ::setenv("XDG_DATA_HOME", dir.file("data").c_str(), 1);  // the recent list the launch adds to
    const std::string text =
        "[Desktop Entry]\nType=Application\nName=Quarterly Report.pdf\nExec=touch " + dir.file("ran") + "\n";
    auto bus = LoopbackBus::create();
    FinderPeer finder(bus, "FNDR");
    ASSERT_TRUE(ConnectSession(bus->endpoint(::getpid())));
    tb::SetSimulatedLaunch(true);
    struct Row {
        const char* name;
        mode_t mode;
        const char* how;  // "reveal", or how it was launched
    } rows[] = {
        {"Report.desktop", 0644, "reveal"}, {"Report.desktop", 0755, "desktop"},
        {"Report.Desktop", 0644, "reveal"}, {"Report.Desktop", 0755, "desktop"},
        {"Report.DESKTOP", 0644, "reveal"}, {"Report.DESKTOP", 0755, "desktop"},
        {"Report", 0644, "reveal"},         {"Report", 0755, "desktop"},
        {"Notes.txt", 0644, "open"},
    };
    for (const Row& row : rows) {
        const std::string mode = row.mode == 0644 ? "0644" : "0755";
        const std::string path = dir.write(mode + "/" + row.name, text);
        ASSERT_EQ(::chmod(path.c_str(), row.mode), 0);
        const std::string link = dir.file("items " + mode + "/" + row.name);
        ::mkdir(dir.file("items " + mode).c_str(), 0755);
        ASSERT_EQ(::symlink(path.c_str(), link.c_str()), 0);
        for (const std::string& chosen : {path, link}) {
            SCOPED_TRACE(chosen);
            tb::ClearSimulatedLaunches();
            const std::size_t revealed = finder.events.size();
            tvx::files::FileRef ref;
            ASSERT_EQ(tvx::files::makeRefFromPath(chosen, &ref), tvx::kPlatformOK);
            EXPECT_EQ(halvard::OpenMenuItemTarget(ref), tb::noErr);
            tvx::RunLoop::current().runOnce(std::chrono::milliseconds(10));
            if (std::string(row.how) == "reveal") {
                EXPECT_TRUE(tb::SimulatedLaunches().empty());
                ASSERT_EQ(finder.events.size(), revealed + 1);
                ASSERT_TRUE(finder.events.back());
                EXPECT_EQ(tb::AEEventID(*finder.events.back()), tb::fourCC("mvis"));
                const tb::AEDesc* item = tb::AEGetParamDesc(*finder.events.back(), tb::keyDirectObject);
                ASSERT_NE(item, nullptr);
                EXPECT_EQ(tb::decodeMenuFileRef(item->data.data(), item->data.size())->path, path);
                // Nor is it handed on when asked to open it directly.
                EXPECT_EQ(tb::LSOpenItem(chosen), tb::kLSUntrustedEntry);
                EXPECT_TRUE(tb::SimulatedLaunches().empty());
            } else {
                EXPECT_EQ(finder.events.size(), revealed);
                ASSERT_EQ(tb::SimulatedLaunches().size(), 1u);
                EXPECT_EQ(tb::SimulatedLaunches()[0], (tb::LaunchRecord{row.how, path, {}, {}}));
            }
        }
    }
    EXPECT_NE(::access(dir.file("ran").c_str(), F_OK), 0);
    tb::SetSimulatedLaunch(false);
    DisconnectSession();
    if (oldData)
        ::setenv("XDG_DATA_HOME", keptData.c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
}

TEST(FinderEventsTest, RunningApplicationsListTheForegroundOnesAndAChoiceComesToTheFront) {
    tvx::test::TempFolder dir("tvx-running");
    const std::string editorBundle = dir.write("Zeta Editor.app/Contents/Info.plist", "<plist/>");
    auto bus = LoopbackBus::create();
    FinderPeer finder(bus, "FNDR");
    FinderPeer editor(bus, "APPL", 4400, "zeta Editor", dir.path() + "/Zeta Editor.app", false,
                      ~std::uint64_t(0) >> 2);
    FinderPeer indexer(bus, "APPL", 4401, "Indexer", "/", true, 0);
    ASSERT_TRUE(ConnectSession(bus->endpoint(::getpid())));
    const std::string self = CurrentProcess().name;

    tb::MenuRef menu = nullptr;
    ASSERT_EQ(tb::CreateNewMenu(0, 0, &menu), tb::noErr);
    halvard::PopulateRecord record;
    halvard::PopulateRunningApplicationsMenu(record, menu);
    std::vector<std::string> titles;
    for (const auto& item : menu->items()) titles.push_back(item.title);
    std::vector<std::string> expected{"Finder", self, "zeta Editor"};
    std::stable_sort(expected.begin(), expected.end(), [](const std::string& a, const std::string& b) {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                            [](char x, char y) { return std::tolower(x) < std::tolower(y); });
    });
    EXPECT_EQ(titles, expected) << "background-only processes are left out, the rest sorted by name";
    const auto at = [&](const std::string& name) {
        return tb::MenuItemIndex(std::find(titles.begin(), titles.end(), name) - titles.begin() + 1);
    };
    const tb::MenuItemIndex e = at("zeta Editor");
    for (tb::MenuItemIndex i = 1; i <= titles.size(); ++i)
        EXPECT_EQ(tb::GetMenuItem(menu, i)->mark, i == e ? tb::kMenuCheckMark : tb::kMenuNoMark) << i;
    const auto psn = halvard::GetItemUInt64(menu, e, halvard::kPropProcess);
    ASSERT_TRUE(psn);
    EXPECT_EQ(*psn >> 32, ((~std::uint64_t(0) >> 1) + 4400) & 0xFFFFFFFFu);
    EXPECT_EQ(*psn & 0xFFFFFFFFu, 4400u);
    ASSERT_TRUE(halvard::GetItemFileRef(menu, e));
    EXPECT_EQ(halvard::GetItemFileRef(menu, e)->path, dir.path() + "/Zeta Editor.app");

    // Choosing the Finder brings it forward; a command-click on the editor reveals its bundle first.
    auto choose = [&](tb::MenuItemIndex index, std::uint32_t mods) {
        auto ev = tb::CreateEvent(tb::kEventClassCommand, tb::kEventCommandProcess);
        ev->set(tb::kEventParamDirectObject,
                tb::HICommand{tb::kHICommandFromMenu, halvard::kCmdSwitchProcess, menu, index});
        ev->set(tb::kEventParamKeyModifiers, mods);
        return halvard::HandleMenuEvent(nullptr, ev, nullptr);
    };
    EXPECT_EQ(choose(at("Finder"), 0), tb::eventNotHandledErr);
    EXPECT_EQ(finder.activations, 1);
    EXPECT_TRUE(finder.events.empty());
    choose(e, tb::cmdKey);
    EXPECT_EQ(editor.activations, 1);
    ASSERT_EQ(finder.events.size(), 1u);
    const tb::AEDesc* item = tb::AEGetParamDesc(*finder.events[0], tb::keyDirectObject);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(tb::decodeMenuFileRef(item->data.data(), item->data.size())->path,
              dir.path() + "/Zeta Editor.app");
    // A process that has gone meanwhile is not looked for.
    halvard::SetItemUInt64(menu, e, halvard::kPropProcess, 0x1234);
    choose(e, 0);
    EXPECT_EQ(editor.activations, 1);
    EXPECT_EQ(indexer.activations, 0);
    tb::ReleaseMenu(menu);
    DisconnectSession();
}

TEST(FinderEventsTest, EventsGoToTheirAddresseeAndOnlyAWellFormedReplyErrorCounts) {
    auto bus = LoopbackBus::create();
    FinderPeer finder(bus, "FNDR");
    ASSERT_TRUE(ConnectSession(bus->endpoint(::getpid())));
    tb::AEDesc event;
    EXPECT_EQ(halvard::CreateEventForSignature(tb::fourCC("APPL"), tb::fourCC("none"), tb::fourCC("fndr"),
                                               tb::fourCC("ejct"), &event),
              halvard::procNotFound);
    ASSERT_EQ(halvard::CreateEventForSignature(halvard::kFinderType, halvard::kFinderCreator,
                                               tb::fourCC("fndr"), tb::fourCC("ejct"), &event),
              tb::noErr);
    auto replyWith = [](std::vector<std::uint8_t> errn) {
        tb::AEDesc reply = tb::CreateAppleEvent(tb::fourCC("aevt"), tb::fourCC("ansr"), tb::AEDesc{});
        tb::AEPutParamDesc(reply, tb::keyErrorNumber, tb::MakeDesc(tb::fourCC("shor"), std::move(errn)));
        return tb::encodeAEDesc(reply);
    };
    const struct {
        const char* what;
        Bytes reply;
        bool wait;
        tb::OSStatus expected;
    } cases[] = {
        {"an error number", replyWith({0xF9, 0x40}), true, -1728},
        {"no reply waited for", replyWith({0xF9, 0x40}), false, tb::noErr},
        {"an empty reply", {}, true, tb::noErr},
        {"a four-byte error number", replyWith({0, 0, 0xF9, 0x40}), true, tb::noErr},
        {"a reply the codec refuses", {1, 2, 3}, true, tb::noErr},
    };
    for (const auto& c : cases) {
        finder.replyWith = c.reply;
        EXPECT_EQ(halvard::SendEventReadError(c.wait, event), c.expected) << c.what;
    }
    EXPECT_EQ(finder.events.size(), std::size(cases));
    EXPECT_EQ(tb::AEEventClass(*finder.events[0]), tb::fourCC("fndr"));

    // The desktop picture goes to the signature 'MACS'; a file that cannot be referenced sends nothing.
    tvx::test::TempFolder dir("tvx-finder");
    tvx::files::FileRef picture;
    ASSERT_EQ(tvx::files::makeRefFromPath(dir.write("p.jpg", "j"), &picture), tvx::kPlatformOK);
    finder.replyWith.clear();
    EXPECT_EQ(halvard::SetDesktopPicture(picture, 0), tb::noErr);
    ASSERT_EQ(finder.events.size(), std::size(cases) + 1);
    const tb::AEDesc& setd = *finder.events.back();
    EXPECT_EQ(tb::AEEventID(setd), tb::fourCC("setd"));
    EXPECT_EQ(tb::AEGetParamDesc(setd, tb::fourCC("data"))->type, tb::fourCC("alis"));
    EXPECT_EQ(tb::AEGetParamDesc(setd, tb::keyAddress)->type, tb::typeApplSignature);
    ::unlink(picture.path.c_str());
    EXPECT_EQ(halvard::SetDesktopPicture(picture, 0), halvard::fnfErr);
    EXPECT_EQ(finder.events.size(), std::size(cases) + 1);
    DisconnectSession();
}

// No Finder runs: the desktop sets its picture (GNOME's setting here, through a gsettings of the
// test's own), and where no desktop can, an alert says so.
TEST(FinderEventsTest, WithoutTheFinderTheDesktopSetsItsPictureOrAnAlertSaysItCannot) {
    ASSERT_TRUE(halvard::test::kNoMachineBuses);
    DisconnectSession();
    tvx::test::TempFolder dir("tvx-wallpaper");
    const std::string log = dir.file("gsettings.log");
    const std::string tool = dir.write("bin/gsettings", "#!/bin/sh\necho \"$@\" >> '" + log + "'\n");
    ::chmod(tool.c_str(), 0755);
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    ::setenv("PATH", (dir.file("bin") + ":" + path).c_str(), 1);
    tvx::files::FileRef picture;
    ASSERT_EQ(tvx::files::makeRefFromPath(dir.write("Sea View.jpg", "\xFF\xD8\xFF\xE0"), &picture),
              tvx::kPlatformOK);
    std::vector<std::string> alerts;
    tb::SetAlertObserver(
        [&](tb::AlertType, const std::string& title, const std::string&) { alerts.push_back(title); });
    ::setenv("XDG_CURRENT_DESKTOP", "ubuntu:GNOME", 1);
    EXPECT_EQ(halvard::SetDesktopPicture(picture, 0), tb::noErr);
    const std::string uri = "file://" + dir.path() + "/Sea%20View.jpg";
    EXPECT_EQ(tvx::test::capture("cat '" + log + "'"),
              "set org.gnome.desktop.background picture-uri " + uri +
                  "\nset org.gnome.desktop.background picture-uri-dark " + uri + "\n");
    EXPECT_TRUE(alerts.empty());
    ::unsetenv("XDG_CURRENT_DESKTOP");
    EXPECT_EQ(halvard::SetDesktopPicture(picture, 0), halvard::procNotFound);
    EXPECT_EQ(alerts, std::vector<std::string>{"Cannot Set the Desktop Picture"});
    tb::SetAlertObserver(nullptr);
    ::setenv("PATH", path.c_str(), 1);
}

// Pictures by content: what the desktops show, whatever the name says.
TEST(FinderEventsTest, SetDesktopPictureIsOfferedForJpegPngAndWebPContent) {
    tvx::test::TempFolder dir("tvx-images");
    struct Case {
        const char* name;
        std::string bytes;
        bool image;
    } cases[] = {
        {"photo", std::string("\xFF\xD8\xFF\xE1rest", 8), true},
        {"shot.dat", std::string("\x89PNG\r\n\x1A\nrest", 12), true},
        {"web", std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), true},
        {"anim.gif", "GIF89a....", false},
        {"notes.jpg", "just text", false},
        {"short", "\xFF", false},
    };
    for (const auto& c : cases) {
        tvx::files::FileRef ref;
        ASSERT_EQ(tvx::files::makeRefFromPath(dir.write(c.name, c.bytes), &ref), tvx::kPlatformOK);
        EXPECT_EQ(halvard::IsImageFile(ref), c.image) << c.name;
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
