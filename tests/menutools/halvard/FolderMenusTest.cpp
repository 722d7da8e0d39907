// Folder menus: the items folder inline in the Apple menu and watched on the fake clock, folder
// submenus filled when they open and refreshed when their folder's date moves on, key preloading,
// placeholders, and picture previews.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <QColor>
#include <QImage>
#include <array>
#include <filesystem>

#include "menutools/halvard/DynamicMenus.h"
#include "menutools/halvard/FolderMenus.h"
#include "menutools/halvard/ImagePreview.h"
#include "menutools/halvard/ItemProperties.h"
#include "menutools/halvard/PopulateRegistry.h"
#include "tests/menutools/halvard/HalvardFixture.h"

namespace {

using namespace halvard;
using halvard::test::HalvardFixture;

// Moves an item's modification date to a later whole second, as `touch -d` does.
void touchLater(const std::string& path, int seconds) {
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0) << path;
    struct timespec times[2] = {{st.st_mtim.tv_sec + seconds, 0}, {st.st_mtim.tv_sec + seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

class FolderMenusTest : public HalvardFixture {
  protected:
    void addItemsBlock() {
        const tb::Plist desc =
            parse("<array><dict><key>Kind</key><string>HalvardItems</string></dict></array>");
        BuildItemsFromDescription(&desc, apple_, bundle_);
    }
    std::vector<std::string> titles(tb::MenuRef m) const {
        std::vector<std::string> out;
        for (const auto& item : m->items()) out.push_back(item.title);
        return out;
    }
    tb::MenuRef submenuTitled(tb::MenuRef m, const std::string& title) const {
        for (const auto& item : m->items())
            if (item.title == title) return item.submenu;
        return nullptr;
    }
    tb::BundleRef bundle_ = makeBundle();
};

TEST_F(FolderMenusTest, TheItemsFolderListsItsNamesTheWayTheUserWroteThem) {
    const std::string f = itemsFolder();
    dir_.write("tb/user/Halvard Items/01)Mail-*[opt+M]*", "m");
    dir_.write("tb/user/Halvard Items/02)Break-***", "");
    dir_.write("tb/user/Halvard Items/03)Notes.txt", "n");
    dir_.write("tb/user/Halvard Items/Secret", "s");
    dir_.write("tb/user/Halvard Items/.dot", "d");
    dir_.write("tb/user/Halvard Items/.hidden", "Secret");  // no line end on the last line
    dir_.mkdir("tb/user/Halvard Items/Tools/Inner");
    dir_.symlink(dir_.mkdir("elsewhere/Linked"), "tb/user/Halvard Items/Link");
    dir_.symlink(dir_.file("nowhere"), "tb/user/Halvard Items/Dangling");
    addItemsBlock();
    EXPECT_EQ(titles(apple_),
              (std::vector<std::string>{"Mail", "(-", "Notes.txt", "Dangling", "Link", "Tools"}));
    EXPECT_EQ(State().itemsBlockMenu, apple_);
    const std::string d = dump(apple_);
    EXPECT_NE(d.find("\"Mail\" cmd=0xC45F6F70 key=M mods=opt+nocmd attrs=0x104"), std::string::npos) << d;
    EXPECT_NE(d.find("\"(-\" cmd=0x00000000 key=- mods=- attrs=0x40"), std::string::npos) << d;
    EXPECT_NE(d.find("props=Qilt/fref:<root>/elsewhere/Linked"), std::string::npos) << d;
    // Icons in the block itself, none in its folder submenus.
    EXPECT_FALSE(tb::GetMenuItem(apple_, 1)->icon.empty());
    tb::MenuRef tools = submenuTitled(apple_, "Tools");
    ASSERT_NE(tools, nullptr);
    ASSERT_NE(submenuTitled(apple_, "Link"), nullptr);  // an alias to a folder is a folder menu
    EXPECT_EQ(submenuTitled(apple_, "Dangling"), nullptr);
    EXPECT_EQ(tb::CountMenuItems(tools), 0u);
    RunMenuPopulators(tools);
    EXPECT_EQ(titles(tools), (std::vector<std::string>{"Inner"}));
    EXPECT_TRUE(tb::GetMenuItem(tools, 1)->icon.empty());

    // Shown hidden files make the next listing a fresh scan.
    State().settings.showHiddenFiles = true;
    DeleteItemsAndSubmenus(apple_, 1, tb::CountMenuItems(apple_));
    ReleasePopulateRegistry();
    addItemsBlock();
    EXPECT_EQ(titles(apple_), (std::vector<std::string>{".dot", ".hidden", "Mail", "(-", "Notes.txt",
                                                        "Dangling", "Link", "Secret", "Tools"}));
}

TEST_F(FolderMenusTest, HiddenNamesWorkUnderANonAsciiPath) {
    const std::string folder = dir_.mkdir("Música");
    dir_.write("Música/Canción.mp3", "x");
    dir_.write("Música/Other", "x");
    dir_.write("Música/.hidden", "Canción.mp3\r\n");
    tvx::files::FileRef ref;
    ASSERT_EQ(tvx::files::makeRefFromPath(folder, &ref), tvx::kPlatformOK);
    const auto items = CopyFolderListing(folder, ref, false);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].name, "Other");
}

TEST_F(FolderMenusTest, ScanDepthLimitsNestedFolderMenus) {
    dir_.mkdir("tb/user/Halvard Items/A/B/C/D");
    struct Case {
        int scanDepth;
        int levels;  // folder submenus below the block
    } cases[] = {{1, 1}, {2, 2}, {3, 3}, {0, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scanDepth);
        State().settings.scanDepth = c.scanDepth;
        DeleteItemsAndSubmenus(apple_, 1, tb::CountMenuItems(apple_));
        ReleasePopulateRegistry();
        addItemsBlock();
        int levels = 0;
        tb::MenuRef m = apple_;
        while (m && tb::CountMenuItems(m) > 0) {
            tb::MenuRef sub = tb::GetMenuItem(m, 1)->submenu;
            if (!sub) break;
            ++levels;
            RunMenuPopulators(sub);
            m = sub;
        }
        EXPECT_EQ(levels, c.levels);
    }
}

TEST_F(FolderMenusTest, PreloadedKeysWorkInFoldersNeverOpened) {
    dir_.write("tb/user/Halvard Items/Apps/Mail-*[M]*", "m");
    dir_.write("tb/user/Halvard Items/Apps/Deeper/Notes-*[N]*", "n");
    State().settings.hotkeyPreloadDepth = 1;
    addItemsBlock();
    tb::MenuRef apps = submenuTitled(apple_, "Apps");
    ASSERT_NE(apps, nullptr);
    EXPECT_EQ(titles(apps), (std::vector<std::string>{"Mail"}));
    // Command-M (the M key) finds it; command-N does not (deeper than the preload depth).
    EXPECT_TRUE(driver_->menuKey(46, tb::cmdKey, "m", true));
    EXPECT_FALSE(driver_->menuKey(45, tb::cmdKey, "n", true));
    // Opening the folder replaces the preloaded items by the full listing.
    RunMenuPopulators(apps);
    EXPECT_EQ(titles(apps), (std::vector<std::string>{"Deeper", "Mail"}));
    tb::MenuRef deeper = submenuTitled(apps, "Deeper");
    ASSERT_NE(deeper, nullptr);
    EXPECT_EQ(tb::CountMenuItems(deeper), 0u);  // registered, not preloaded
}

TEST_F(FolderMenusTest, PreloadingWalksEachFolderOnceWhateverLinksLoop) {
    // Two loops: one to the items folder itself, one from a subfolder back up; a depth far beyond
    // any real tree. Each folder is walked once: the links show as items without preloaded menus.
    const std::string items = itemsFolder();
    dir_.write("tb/user/Halvard Items/Apps/Mail-*[M]*", "m");
    dir_.symlink(".", "tb/user/Halvard Items/Loop");
    dir_.symlink("..", "tb/user/Halvard Items/Apps/Back");
    State().settings.hotkeyPreloadDepth = 30000;
    addItemsBlock();
    EXPECT_EQ(titles(apple_), (std::vector<std::string>{"Apps", "Loop"}));
    tb::MenuRef apps = submenuTitled(apple_, "Apps");
    ASSERT_NE(apps, nullptr);
    EXPECT_EQ(titles(apps), (std::vector<std::string>{"Back", "Mail"}));
    tb::MenuRef back = submenuTitled(apps, "Back");  // the items folder, first reached here
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(titles(back), (std::vector<std::string>{"Apps", "Loop"}));
    EXPECT_EQ(submenuTitled(back, "Apps"), nullptr);
    EXPECT_EQ(submenuTitled(back, "Loop"), nullptr);
    EXPECT_TRUE(driver_->menuKey(46, tb::cmdKey, "m", true));
}

TEST_F(FolderMenusTest, TheWatchedItemsFolderRefreshesWithinThreeSecondsAndLaterItemsStay) {
    dir_.write("tb/user/Halvard Items/One", "1");
    ASSERT_EQ(itemsFolder(), dir_.file("tb/user/Halvard Items"));
    SetCachedIPAddressText("203.0.113.5");
    const tb::Plist desc = parse(
        "<array><dict><key>Kind</key><string>HalvardItems</string></dict>"
        "<dict><key>Kind</key><string>IPAddress</string></dict>"
        "<dict><key>Kind</key><string>FSObject</string><key>Title</key><string>Desk</string></dict></array>");
    BuildItemsFromDescription(&desc, apple_, bundle_);
    tb::AppendMenuItemWithText(apple_, "After", 0, 0);
    EXPECT_EQ(titles(apple_), (std::vector<std::string>{"One", "203.0.113.5", "After"}));
    driver_->advance(3);
    EXPECT_EQ(titles(apple_), (std::vector<std::string>{"One", "203.0.113.5", "After"}));

    for (const char* name : {"Two", "Three", "Zero"})
        dir_.write(std::string("tb/user/Halvard Items/") + name, "x");
    touchLater(itemsFolder(), 5);
    driver_->advance(2.9);
    EXPECT_EQ(tb::CountMenuItems(apple_), 3u);  // not yet: the timer fires every 3 s
    driver_->advance(0.2);
    EXPECT_EQ(titles(apple_),
              (std::vector<std::string>{"One", "Three", "Two", "Zero", "203.0.113.5", "After"}));

    std::filesystem::remove(dir_.file("tb/user/Halvard Items/Three"));
    std::filesystem::remove(dir_.file("tb/user/Halvard Items/Zero"));
    touchLater(itemsFolder(), 10);
    driver_->advance(3);
    EXPECT_EQ(titles(apple_), (std::vector<std::string>{"One", "Two", "203.0.113.5", "After"}));
    ForgetCachedIPAddressText();
}

TEST_F(FolderMenusTest, AnEmptyFolderSaysSoAndWritesNothing) {
    const std::string folder = dir_.mkdir("empty");
    tvx::files::FileRef ref;
    ASSERT_EQ(tvx::files::makeRefFromPath(folder, &ref), tvx::kPlatformOK);
    struct stat before {};
    ::stat(folder.c_str(), &before);
    BuildFolderContentsMenu(apple_, ref, 1, 0, bundle_, false);
    EXPECT_EQ(dump(apple_),
              "menu 128 \"\"\n  1 \"Empty Folder\" cmd=0x00000000 key=- mods=- attrs=0x101 mark=-\n");
    EXPECT_TRUE(std::filesystem::is_empty(folder));
    EXPECT_TRUE(std::filesystem::is_empty(dir_.path() + "/empty"));
    EXPECT_FALSE(std::filesystem::exists(dir_.file("._empty")));
    char names[256];
    EXPECT_LE(::listxattr(folder.c_str(), names, sizeof names), 0);
    struct stat after {};
    ::stat(folder.c_str(), &after);
    EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
    const std::string locked = dir_.mkdir("locked");
    ::chmod(locked.c_str(), 0555);
    asUnprivilegedUser([&] {
        tvx::files::FileRef lockedRef;
        ASSERT_EQ(tvx::files::makeRefFromPath(locked, &lockedRef), tvx::kPlatformOK);
        BuildFolderContentsMenu(apple_, lockedRef, 1, 0, bundle_, false);
        EXPECT_EQ(tb::GetMenuItem(apple_, 1)->title, "Insufficient Access Permissions");
    });
}

TEST_F(FolderMenusTest, AFolderWhoseVolumeLeftShowsNoLongerAvailableAndComesBack) {
    const std::string folder = dir_.mkdir("vol/Docs");
    dir_.write("vol/Docs/Paper", "p");
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    const std::string mounted = "36 1 " + std::to_string(major(st.st_dev)) + ":" +
                                std::to_string(minor(st.st_dev)) + " / " + dir_.path() +
                                " rw - ext4 /dev/sdz1 rw\n";
    const std::string root = "1 0 259:999 / / rw - ext4 /dev/root rw\n";
    tb::SetSimulatedMountInfo(root + mounted);
    tvx::files::FileRef ref;
    ASSERT_EQ(tvx::files::makeRefFromPath(folder, &ref), tvx::kPlatformOK);
    tb::MenuRef sub = nullptr;
    tb::AppendMenuItemWithText(apple_, "Docs", 0, kCmdOpen);
    sub = AttachNewSubmenu(apple_, 1, false);
    ModDate date;
    ASSERT_EQ(ReadFolderModDate(ref, &date), tb::noErr);
    RegisterFolderPopulator(sub, ref, date, 0, 0, 1, true);
    RunMenuPopulators(sub);
    EXPECT_EQ(titles(sub), (std::vector<std::string>{"Paper"}));
    tb::SetSimulatedMountInfo(root);
    RunMenuPopulators(sub);
    EXPECT_EQ(dump(sub).substr(dump(sub).find('\n') + 1),
              "  1 \"(No Longer Available)\" cmd=0x00000000 key=- mods=- attrs=0x101 mark=-\n");
    tb::SetSimulatedMountInfo(root + mounted);
    RunMenuPopulators(sub);
    EXPECT_EQ(titles(sub), (std::vector<std::string>{"Paper"}));
}

TEST_F(FolderMenusTest, PreviewsFitImagesIntoTheirSquare) {
    struct Case {
        int w, h;
        PreviewRect want;
    } cases[] = {
        {256, 64, {10, 20 + 48, 10 + 128, 20 + 80}},
        {64, 64, {10 + 32, 20 + 32, 10 + 96, 20 + 96}},
        {128, 128, {10, 20, 138, 148}},
        {64, 300, {10 + 64 - 13, 20, 10 + 64 - 13 + 27, 20 + 128}},
        {1, 1, {10 + 64, 20 + 64, 10 + 65, 20 + 65}},
    };
    for (const auto& c : cases) EXPECT_EQ(PreviewFrame(c.w, c.h, 10, 20), c.want) << c.w << "x" << c.h;
}

TEST_F(FolderMenusTest, ImageFilesGetAPreviewSubmenuThatMeasuresAndPlacesThePicture) {
    QImage red(256, 64, QImage::Format_RGB32);
    red.fill(QColor(255, 0, 0));
    dir_.mkdir("tb/user/Halvard Items");
    ASSERT_TRUE(red.save(QString::fromStdString(dir_.file("tb/user/Halvard Items/red.png"))));
    dir_.write("tb/user/Halvard Items/fake.jpg", "not a picture");
    dir_.write("tb/user/Halvard Items/plain.txt", "t");
    State().settings.inMenuPreviews = true;
    addItemsBlock();
    ASSERT_EQ(titles(apple_), (std::vector<std::string>{"fake.jpg", "plain.txt", "red.png"}));
    EXPECT_EQ(tb::GetMenuItem(apple_, 2)->submenu, nullptr);
    tb::MenuRef preview = tb::GetMenuItem(apple_, 3)->submenu;
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(tb::GetMenuItem(apple_, 3)->attributes, 0x104u);
    EXPECT_EQ(tb::GetMenuItem(preview, 1)->attributes, 0x800u);

    auto send = [&](std::uint32_t kind) {
        auto e = tb::CreateEvent(tb::kEventClassMenu, kind);
        e->set(kEventParamDirectMenu, preview);
        e->set(tb::kEventParamMenuItemIndex, std::uint16_t(1));
        e->set(kEventParamMenuItemBoundsTopLeft, tb::Point{100, 200});
        EXPECT_EQ(tb::SendEventToEventTarget(e, tb::GetMenuEventTarget(preview)), tb::noErr);
        return e;
    };
    EXPECT_EQ(send(kEventMenuMeasureItemWidth)->param<std::int16_t>(kEventParamMenuItemWidth), 140);
    EXPECT_EQ(send(kEventMenuMeasureItemHeight)->param<std::int16_t>(kEventParamMenuItemHeight), 128);
    auto drawn = send(kEventMenuDrawItemContent);
    EXPECT_EQ(drawn->param<tb::Point>(kEventParamPreviewFrameTopLeft), (tb::Point{100, 248}));
    EXPECT_EQ(drawn->param<tb::Point>(kEventParamPreviewFrameBottomRight), (tb::Point{228, 280}));

    // On a surface, the decoded picture is drawn into that frame.
    struct Surface : tb::ItemDrawContext {
        void drawImage(const std::uint32_t* pixels, int width, int height, int stride, int left, int top,
                       int right, int bottom) override {
            calls.push_back({width, height, left, top, right, bottom});
            first = pixels[0];
            EXPECT_GE(stride, width * 4);
        }
        std::vector<std::array<int, 6>> calls;
        std::uint32_t first = 0;
    } surface;
    {
        tb::ScopedItemDrawContext current(&surface);
        send(kEventMenuDrawItemContent);
    }
    ASSERT_EQ(surface.calls.size(), 1u);
    EXPECT_EQ(surface.calls[0], (std::array<int, 6>{256, 64, 100, 248, 228, 280}));
    EXPECT_EQ(surface.first, 0xFFFF0000u);
    EXPECT_EQ(tb::CurrentItemDrawContext(), nullptr);

    // A file that is no picture is left blank.
    tb::MenuRef fake = tb::GetMenuItem(apple_, 1)->submenu;
    ASSERT_NE(fake, nullptr);
    auto e = tb::CreateEvent(tb::kEventClassMenu, kEventMenuDrawItemContent);
    e->set(kEventParamDirectMenu, fake);
    e->set(tb::kEventParamMenuItemIndex, std::uint16_t(1));
    e->set(kEventParamMenuItemBoundsTopLeft, tb::Point{0, 0});
    {
        tb::ScopedItemDrawContext current(&surface);
        EXPECT_EQ(tb::SendEventToEventTarget(e, tb::GetMenuEventTarget(fake)), tb::noErr);
    }
    EXPECT_FALSE(e->has(kEventParamPreviewFrameTopLeft));
    EXPECT_EQ(surface.calls.size(), 1u);
}

}  // namespace
