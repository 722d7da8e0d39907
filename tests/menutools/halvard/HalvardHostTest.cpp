// Halvard in a real host: tb-host loads Halvard.grwmodule from the user's modules folder and the
// Apple menu is dumped after the run loop first runs. Settings are written by python3's plistlib,
// as another program of the user would write them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "tests/support/Commands.h"
#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using tvx::test::capture;

// Both paths come from the source tree named at build time, so the tests do not depend on the
// folder they are started in.
const std::string kMenus = std::string(TVX_SOURCE_DIR) + "/tests/fixtures/graftwork/host.menus";
const std::string kFixtures = std::string(TVX_SOURCE_DIR) + "/tests/fixtures/halvard";

std::string python() {
    return ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

// A file that cannot be opened gives an empty string, not an error, so a missing fixture shows up
// as a failed comparison.
std::string readText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class HalvardHost : public ::testing::Test {
  protected:
    // Leaves the settings domain unwritten, so a test that writes none sees what Halvard does on
    // first start.
    void SetUp() override {
        fs::create_directories(root_ / "tb/user/Graftwork Modules");
        fs::copy(HALVARD_BUNDLE, root_ / "tb/user/Graftwork Modules/Halvard.grwmodule",
                 fs::copy_options::recursive);
        root_.write("Host.app/Contents/Info.plist",
                    "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
                    "<key>CFBundleIdentifier</key><string>org.tvx.test.host</string>"
                    "<key>CFBundleName</key><string>Host</string></dict></plist>");
        // Python's open() creates no folders, so this one has to exist before the script writes
        // the domain into it.
        fs::create_directories(root_ / "config/torvanex");
    }
    // The / operator binds tighter than +, so each folder is joined to the root before the strings
    // are put together. The closing space separates the assignments from the program name that
    // host() appends.
    std::string env() const {
        return "env TB_ROOT='" + root_ / "tb" + "' XDG_CONFIG_HOME='" + root_ / "config" +
               "' XDG_DATA_HOME='" + root_ / "data" + "' TB_SIMULATED_LAUNCH=1 ";
    }
    // Each call starts a new host process, so only files under root_ carry over from one call to
    // the next. The second test relies on this to change settings between runs.
    std::string host(const std::string& script) {
        const std::string file = root_.write("s.script", script);
        return capture(env() + TB_HOST + " --bundle '" + root_ / "Host.app" + "' --menus '" + kMenus + "' '" +
                       file + "'");
    }
    std::string domain() const { return root_ / "config/torvanex/com.quillet.halvard.plist"; }
    tvx::test::TempFolder root_{"halvard-host"};
};

TEST_F(HalvardHost, EveryKindBuildsTheExpectedAppleMenu) {
    // Has to exist before the script runs, because alias() calls os.stat on the folder and raises
    // if it is missing.
    root_.write("stuff/a.txt", "a");
    // The script packs the alias record by hand: the four bytes tbal, two big-endian 16-bit
    // numbers (1 and the path's length in bytes), the 64-bit device and inode, then the path,
    // which so starts at byte 24.
    const std::string script = root_.write(
        "write.py",
        "import plistlib, struct, os, sys\n"
        "root = sys.argv[1]\n"
        "def alias(p):\n"
        "    st = os.stat(p); b = p.encode()\n"
        "    return b'tbal' + struct.pack('>HHQQ', 1, len(b), st.st_dev, st.st_ino) + b\n"
        "kinds = "
        "['Separator','SystemPrefs','HalvardItems','Location','RecentItems','RecentApps','RecentDocs',\n"
        "  'RecentFolders','DockMenu','IPAddress','AboutThisMac','GetMacOSXSoftware','SimpleSystemPrefs',\n"
        "  "
        "'CustomizeHalvard','ForceQuit','Sleep','Restart','Shutdown','RestartForced','ShutdownForced','"
        "LogOut',\n"
        "  'LogOutForced','DockMagnification','DockHiding','DockPosLeft','DockPosBottom','DockPosRight',\n"
        "  'DockPrefs','RevealHalvardItems','AddToHalvardItems','RunningApplications','SetDesktopPicture',\n"
        "  'Gather','PasteAlias','MountedVolumes','PreviewImage']\n"
        "desc = [{'Kind': k} for k in kinds]\n"
        "desc += [{'Kind': 'Submenu', 'Title': 'More', 'Items': [{'Kind': 'sleep', 'Key': 'f5'}]},\n"
        "  {'Kind': 'FSObject', 'Title': 'Stuff', 'FileAlias': alias(root + '/stuff'), 'Key': 's'},\n"
        "  {'Kind': 'MenuCommand', 'Command': 'quit', 'Title': 'Quit Host', 'Apps': ['org.tvx.test.host']},\n"
        "  {'Kind': 'OpenWith', 'OpenWith': '/usr/bin/true'}, {'Kind': 'MoveTo', 'MoveTo': '/tmp'},\n"
        "  {'Kind': 'SelectedFolderContents'}, {'Kind': 'NoSuchKind'}]\n"
        "plistlib.dump({'MenuDesc': desc, 'Icons': 0}, open(root + "
        "'/config/torvanex/com.quillet.halvard.plist', 'wb'))\n");
    // Stops here if the script fails, since the host would otherwise run without these settings.
    ASSERT_EQ(tvx::test::run(python() + " '" + script + "' '" + root_.path() + "'"), 0);
    std::string log = host("wait-run-loop-entry\ndump-menu apple\n");
    // The address item shows this machine's address.
    log = std::regex_replace(log, std::regex("\"(No IP Address|[0-9.]+)\" cmd=0xC45F6363"),
                             "\"<address>\" cmd=0xC45F6363");
    // The temporary root and the submenu ids are settled at run time, so both become placeholders
    // before the comparison.
    log = std::regex_replace(log, std::regex(root_.path()), "<root>");
    log = std::regex_replace(log, std::regex(" sub=[0-9]+"), " sub=<id>");
    // Compares the whole dump, so a changed title, command or order of any kind here means
    // updating every-kind.expected too.
    EXPECT_EQ(log, readText(kFixtures + "/every-kind.expected"));
}

TEST_F(HalvardHost, TheDefaultIsStoredAndADescriptionNestedPastTheCapBuildsNoDeeper) {
    const std::string first = host("wait-run-loop-entry\ndump-menu apple\n");
    EXPECT_NE(first.find("\"About This Computer\""), std::string::npos) << first;
    EXPECT_EQ(capture(python() +
                      " -c \"import plistlib,sys; print(len(plistlib.load(open(sys.argv[1],'rb'))"
                      "['MenuDesc']) > 5)\" '" +
                      domain() + "'"),
              "True\n");

    // A description nested far past the cap (XML made by a short loop): the bounded reader refuses
    // the file (it is set aside), the host runs on with the default.
    std::string xml = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>MenuDesc</key>";
    // Opens the levels from the outside in, L1 being the outermost; the second loop closes as many
    // around one empty array.
    for (int i = 0; i < 200; ++i)
        xml += "<array><dict><key>Kind</key><string>Submenu</string><key>Title</key><string>L" +
               std::to_string(i + 1) + "</string><key>Items</key>";
    xml += "<array/>";
    for (int i = 0; i < 200; ++i) xml += "</dict></array>";
    xml += "</dict></plist>";
    // Replaces the default that the first run stored at the same path.
    root_.write("config/torvanex/com.quillet.halvard.plist", xml);
    const std::string log = host("wait-run-loop-entry\ndump-menu apple\n");
    int deepest = 0;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (std::regex_search(line, m, std::regex("\"L([0-9]+)\"")))
            deepest = std::max(deepest, std::stoi(m[1]));
    }
    // Stays 0 when no L title is shown, so refusing the file passes; the next check proves that a
    // menu was built at all.
    EXPECT_LE(deepest, 32) << log;
    EXPECT_NE(log.find("\"About This Computer\""), std::string::npos) << log;
}

}  // namespace
