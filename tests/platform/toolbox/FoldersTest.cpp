// Bundles, Launch Services item information, special folders, volumes and the keyboard table.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "platform/toolbox/Bundle.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/Folders.h"
#include "platform/toolbox/Keyboard.h"
#include "platform/toolbox/LaunchServices.h"
#include "platform/toolbox/Volumes.h"
#include "tests/platform/files/FixtureDir.h"
#include "tests/support/TempFolder.h"

namespace {

using namespace tb;

class ToolboxFolders : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("TB_ROOT", dir_.file("tb").c_str(), 1);
        ::setenv("HOME", dir_.mkdir("home").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", dir_.file("home/.config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", dir_.file("home/.local/share").c_str(), 1);
    }
    std::string app(const std::string& rel, const std::string& type, const std::string& sig,
                    const std::string& id) {
        dir_.write(
            rel + "/Contents/Info.plist",
            "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundlePackageType</key><string>" +
                type + "</string><key>CFBundleSignature</key><string>" + sig +
                "</string><key>CFBundleIdentifier</key><string>" + id +
                "</string><key>CFBundleExecutable</key><string>../../x</string></dict></plist>");
        return dir_.file(rel);
    }
    tvx::test::TempFolder dir_{"tvx-toolbox"};
};

TEST_F(ToolboxFolders, DomainsLiveUnderTheRootAndAreMadeOnRequest) {
    struct Case {
        FolderDomain domain;
        std::uint32_t type;
        std::string expected;  // relative to the test folder; empty: no such folder
    } cases[] = {
        {FolderDomain::User, kDomainLibraryFolderType, "tb/user"},
        {FolderDomain::User, kApplicationsFolderType, "tb/user/Applications"},
        {FolderDomain::Local, kPreferencePanesFolderType, "tb/local/PreferencePanes"},
        {FolderDomain::System, kContextualMenuItemsFolderType, "tb/system/Contextual Menu Items"},
        {FolderDomain::User, kApplicationSupportFolderType, "tb/user/Application Support"},
        {FolderDomain::User, kHalvardItemsFolderType, "tb/user/Halvard Items"},
        {FolderDomain::System, kHalvardItemsFolderType, ""},
        {FolderDomain::User, kTrashFolderType, "home/.local/share/Trash"},
        {FolderDomain::User, kCurrentUserFolderType, "home"},
        {FolderDomain::User, fourCC("sdat"), ""},
    };
    for (const auto& c : cases) {
        std::string path;
        if (c.expected.empty()) {
            EXPECT_EQ(FindFolder(c.domain, c.type, true, &path), kFolderNotFound) << c.type;
            continue;
        }
        if (c.expected != "home") {
            EXPECT_EQ(FindFolder(c.domain, c.type, false, &path), kFolderNotFound) << c.expected;
        }
        EXPECT_EQ(FindFolder(c.domain, c.type, true, &path), tvx::kPlatformOK) << c.expected;
        EXPECT_EQ(path, dir_.file(c.expected));
    }
    std::string desktop;
    dir_.write("home/.config/user-dirs.dirs",
               "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
    EXPECT_EQ(FindFolder(FolderDomain::User, kDesktopFolderType, true, &desktop), tvx::kPlatformOK);
    EXPECT_EQ(desktop, dir_.file("home/Schreibtisch"));
}

TEST_F(ToolboxFolders, ItemInformationTellsBundlesAliasesAndInvisibleItems) {
    const std::string finder = app("tb/user/Applications/Finder.app", "FNDR", "MACS", "com.x.finder");
    const std::string pane = app("tb/user/PreferencePanes/Keys.prefPane", "BNDL", "????", "com.x.keys");
    const std::string plain = dir_.write("files/Doc.txt", "x");
    dir_.symlink(plain, "files/Alias");
    dir_.write("files/.hidden", "x");
    tvx::testing::AppleDoubleSpec spec;
    spec.type = fourCC("TEXT");
    spec.creator = fourCC("ttxt");
    spec.flags = 0x4000;  // invisible
    const std::string typed = dir_.write("files/Typed", "x");
    dir_.write("files/._Typed", tvx::testing::makeAppleDouble(spec));
    struct Case {
        std::string path;
        std::uint32_t flags, type, creator;
        std::string displayName;
    } cases[] = {
        {finder, kLSItemInfoIsContainer | kLSItemInfoIsPackage | kLSItemInfoIsApplication, fourCC("FNDR"),
         fourCC("MACS"), "Finder"},
        {pane, kLSItemInfoIsContainer | kLSItemInfoIsPackage, fourCC("BNDL"), fourCC("????"), "Keys"},
        {plain, kLSItemInfoIsPlainFile, 0, 0, "Doc.txt"},
        {dir_.file("files/Alias"), kLSItemInfoIsPlainFile | kLSItemInfoIsAliasFile | kLSItemInfoIsSymlink,
         fourCC("slnk"), fourCC("rhap"), "Alias"},
        {dir_.file("files/.hidden"), kLSItemInfoIsPlainFile | kLSItemInfoIsInvisible, 0, 0, ".hidden"},
        {typed, kLSItemInfoIsPlainFile | kLSItemInfoIsInvisible, fourCC("TEXT"), fourCC("ttxt"), "Typed"},
    };
    for (const auto& c : cases) {
        LSItemInfo info;
        ASSERT_EQ(LSCopyItemInfoForPath(c.path, &info), tvx::kPlatformOK) << c.path;
        EXPECT_EQ(info.flags, c.flags) << c.path;
        EXPECT_EQ(info.fileType, c.type) << c.path;
        EXPECT_EQ(info.creator, c.creator) << c.path;
        EXPECT_EQ(LSCopyDisplayNameForPath(c.path), c.displayName);
    }
    LSItemInfo info;
    EXPECT_EQ(LSCopyItemInfoForPath(dir_.file("files/none"), &info), kLSNotFound);
    EXPECT_EQ(LSCopyItemInfoForPath("relative", &info), kLSBadPath);

    std::string found;
    EXPECT_EQ(LSFindApplication(fourCC("MACS"), "", &found), tvx::kPlatformOK);
    EXPECT_EQ(found, finder);
    EXPECT_EQ(LSFindApplication(0, "com.x.finder", &found), tvx::kPlatformOK);
    EXPECT_EQ(LSFindApplication(fourCC("????"), "", &found), kLSNotFound);

    // A bundle's executable and resources never reach outside it.
    auto b = Bundle::open(finder);
    ASSERT_TRUE(b);
    EXPECT_EQ(b, Bundle::open(finder + "/"));  // one object per folder
    EXPECT_EQ(b->executablePath(), "");
    dir_.write("tb/user/Applications/Finder.app/Contents/Resources/Finder.menus", "x");
    EXPECT_EQ(b->resourcePath("Finder", "menus"), finder + "/Contents/Resources/Finder.menus");
    EXPECT_EQ(b->resourcePath("../Info", "plist"), "");
    EXPECT_EQ(Bundle::withIdentifier("com.x.finder"), b);

    // Strings tables are keyed by the English text; a missing entry or table answers the key.
    dir_.write("tb/user/Applications/Finder.app/Contents/Resources/Localizable.strings",
               "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Move Failed</key>"
               "<string>Verschieben fehlgeschlagen</string><key>n</key><integer>1</integer></dict></plist>");
    EXPECT_EQ(b->localizedString("Move Failed"), "Verschieben fehlgeschlagen");
    EXPECT_EQ(b->localizedString("Cancel"), "Cancel");
    EXPECT_EQ(b->localizedString("n"), "n");  // not a text
    EXPECT_EQ(b->localizedString("Move Failed", "Other"), "Move Failed");
}

TEST(VolumesTest, MountInfoListsRootFirstThenRealVolumes) {
    const std::string text =
        "22 1 0:21 / /proc rw,nosuid - proc proc rw\n"
        "25 1 8:1 / /boot rw,relatime - ext4 /dev/sda1 rw\n"
        "1 0 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
        "40 1 0:35 / /mnt/My\\040Disc ro - iso9660 /dev/sr0 ro\n"
        "41 1 0:36 / /run/media/ana/USB\\134Stick rw - vfat /dev/sdb1 rw\n"
        "42 1 0:37 / /run/media/bo/Other rw - vfat /dev/sdc1 rw\n"
        "43 1 0:38 / /run/user/1000 rw - tmpfs tmpfs rw\n"
        "44 1 0:39 / /media/share rw - nfs4 server:/export rw\n"
        "garbage line\n"
        "45 1 0:40 / relative rw - ext4 /dev/sdd rw\n";
    const std::vector<VolumeInfo> expected = {
        {"/", "ext4", "/dev/sda2"},
        {"/boot", "ext4", "/dev/sda1"},
        {"/mnt/My Disc", "iso9660", "/dev/sr0"},
        {"/run/media/ana/USB\\Stick", "vfat", "/dev/sdb1"},
        {"/run/media/bo/Other", "vfat", "/dev/sdc1"},  // a block device, wherever it is mounted
        {"/media/share", "nfs4", "server:/export"},
    };
    EXPECT_EQ(parseMountInfo(text, "ana"), expected);
    EXPECT_EQ(mountedVolumes().front().mountPoint, "/");
}

TEST(KeyboardTest, EvdevKeysAndModifiersMapToTheMacFace) {
    struct Key {
        int evdev;
        std::uint16_t mac;
        char plain, shifted;
    } keys[] = {
        {30, 0, 'a', 'A'},
        {32, 2, 'd', 'D'},
        {2, 18, '1', '!'},
        {14, 51, '\b', '\b'},
        {28, 36, '\r', '\r'},
        {63, 96, 0, 0},
        {88, 111, 0, 0},
        {29, kVK_Command, 0, 0},
        {56, kVK_Option, 0, 0},
        {125, kVK_Control, 0, 0},
        {97, kVK_RightCommand, 0, 0},
        {111, 117, 0x7F, 0x7F},
    };
    for (const auto& k : keys) {
        EXPECT_EQ(macKeyFromEvdev(k.evdev), k.mac) << k.evdev;
        EXPECT_EQ(KeyTranslate(k.mac, 0), k.plain) << k.evdev;
        EXPECT_EQ(KeyTranslate(k.mac, shiftKey), k.shifted) << k.evdev;
    }
    EXPECT_FALSE(macKeyFromEvdev(9999));
    EXPECT_EQ(KeyTranslate(0, alphaLock), 'A');
    EXPECT_EQ(KeyTranslate(18, alphaLock), '1');  // caps lock leaves digits alone
    bool shift = false;
    EXPECT_EQ(virtualKeyForCharacter('?', &shift), 44);
    EXPECT_TRUE(shift);
    EXPECT_EQ(functionKeyNumber(96), 5);
    EXPECT_EQ(functionKeyGlyph(5), 115);
    EXPECT_EQ(functionKeyGlyph(13), 0x87);

    struct Mods {
        NativeModifiers native;
        std::uint32_t expected;
    } mods[] = {
        {{.ctrl = true}, cmdKey},
        {{.alt = true}, optionKey},
        {{.super = true}, controlKey},
        {{.shift = true, .modifierKeyCode = 54}, shiftKey | rightShiftKey},
        {{.alt = true, .modifierKeyCode = 100}, optionKey | rightOptionKey},
        {{.super = true, .modifierKeyCode = 126}, controlKey | rightControlKey},
        {{.shift = true, .modifierKeyCode = 42}, shiftKey},
        {{.capsLock = true}, alphaLock},
    };
    for (const auto& m : mods) EXPECT_EQ(macModifiersFromNative(m.native), m.expected);
}

}  // namespace
