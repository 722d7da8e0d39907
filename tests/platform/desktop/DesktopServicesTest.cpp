// The desktop's services as our layer calls them, answered by stand-ins (python3-dbus) that own the
// real names on a bus of the test's own (dbus-run-session; the system bus's names are owned there
// too): what each stand-in records is what the service would have been asked.
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/desktop/FileManager.h"
#include "platform/desktop/NetworkLocations.h"
#include "platform/desktop/Udisks.h"
#include "platform/desktop/Wallpaper.h"
#include "tests/support/TempFolder.h"

extern char** environ;

namespace {

class DesktopServicesTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        const char* session = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        ASSERT_TRUE(session) << "run under dbus-run-session";
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", session, 1);
        ::setenv("STANDIN_MOUNT", "/media/test user/STICK", 1);
        dir() = new tvx::test::TempFolder("tvx-desktop-services");
        const std::string script =
            std::string(TVX_SOURCE_DIR) + "/tests/platform/desktop/desktop-standins.py";
        std::vector<std::string> args{"/usr/bin/python3", script, log(),   "filemanager",
                                      "udisks",           "nm",   "portal"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ASSERT_EQ(::posix_spawn(&standins(), argv[0], nullptr, nullptr, argv.data(), environ), 0);
        ASSERT_TRUE(await("\"ready\": true"));
    }
    static void TearDownTestSuite() {
        ::kill(standins(), SIGTERM);
        ::waitpid(standins(), nullptr, 0);
        delete dir();
    }

    static tvx::test::TempFolder*& dir() {
        static tvx::test::TempFolder* d = nullptr;
        return d;
    }
    static pid_t& standins() {
        static pid_t p = 0;
        return p;
    }
    static std::string log() { return dir()->file("calls.log"); }
    static std::string logText() {
        std::ifstream in(log());
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Waits (ten seconds at most) until the log holds the text.
    static bool await(const std::string& text) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            if (logText().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
};

TEST_F(DesktopServicesTest, TheFileManagerIsAskedWithFileURIs) {
    const std::string item = dir()->write("My Files/Report #1.txt", "r");
    const std::string folder = dir()->file("My Files");
    EXPECT_TRUE(tvx::desktop::ShowItems({item}));
    EXPECT_TRUE(tvx::desktop::ShowFolders({folder}));
    EXPECT_TRUE(tvx::desktop::ShowItemProperties({item, folder}));
    const std::string uri = "file://" + dir()->path() + "/My%20Files/Report%20%231.txt";
    EXPECT_TRUE(await("{\"call\": \"ShowItems\", \"service\": \"filemanager\", \"uris\": [\"" + uri + "\"]}"))
        << logText();
    EXPECT_TRUE(await("\"ShowFolders\", \"service\": \"filemanager\", \"uris\": [\"file://" + dir()->path() +
                      "/My%20Files\"]"));
    EXPECT_TRUE(await("\"ShowItemProperties\", \"service\": \"filemanager\", \"uris\": [\"" + uri + "\", "));
    EXPECT_FALSE(tvx::desktop::ShowItems({}));
}

TEST_F(DesktopServicesTest, EjectUnmountsThenEjectsTheDriveOfThatMountPoint) {
    std::string error;
    EXPECT_FALSE(tvx::desktop::EjectMountedVolume("/media/other", &error));
    EXPECT_NE(error.find("no filesystem is mounted at /media/other"), std::string::npos) << error;
    EXPECT_EQ(logText().find("\"udisks\""), std::string::npos);
    EXPECT_TRUE(tvx::desktop::EjectMountedVolume("/media/test user/STICK", &error)) << error;
    const std::string text = logText();
    const auto unmount = text.find("\"call\": \"Unmount\""), eject = text.find("\"call\": \"Eject\"");
    ASSERT_NE(unmount, std::string::npos) << text;
    ASSERT_NE(eject, std::string::npos) << text;
    EXPECT_LT(unmount, eject);
}

TEST_F(DesktopServicesTest, NetworkLocationsAreNetworkManagersConnections) {
    ASSERT_TRUE(tvx::desktop::NetworkManagerAvailable());
    const auto locations = tvx::desktop::NetworkLocations();
    ASSERT_EQ(locations.size(), 2u);  // the loopback connection is no location
    EXPECT_EQ(locations[0].name, "Office");
    EXPECT_EQ(locations[0].number, 1u);
    EXPECT_TRUE(locations[0].current);
    EXPECT_EQ(locations[1].name, "Home");
    EXPECT_FALSE(locations[1].current);
    EXPECT_TRUE(tvx::desktop::ActivateNetworkLocation(2));
    EXPECT_TRUE(
        await("{\"call\": \"ActivateConnection\", \"connection\": "
              "\"/org/freedesktop/NetworkManager/Settings/2\", \"service\": \"nm\"}"))
        << logText();
}

TEST_F(DesktopServicesTest, TheDesktopPictureGoesThroughThePortalWhereOneAnswers) {
    EXPECT_EQ(tvx::desktop::WallpaperRouteHere(), tvx::desktop::WallpaperRoute::Portal);
    const std::string picture = dir()->write("Sea View.png", "p");
    EXPECT_EQ(tvx::desktop::SetWallpaper(picture), tvx::desktop::WallpaperRoute::Portal);
    EXPECT_TRUE(
        await("\"options\": {\"set-on\": \"background\", \"show-preview\": false}, \"service\": "
              "\"portal\", \"uri\": \"file://" +
              dir()->path() + "/Sea%20View.png\""))
        << logText();
}

}  // namespace
