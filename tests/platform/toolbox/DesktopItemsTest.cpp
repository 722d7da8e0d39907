// The desktop's own items beside our bundles: desktop entries (their IDs, names, lookup by ID) and
// the recently-used list, read back and written by GLib as GTK programs read and write it.
#include <glib.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/toolbox/Bundle.h"
#include "platform/toolbox/DesktopEntry.h"
#include "platform/toolbox/Launch.h"
#include "platform/toolbox/LaunchServices.h"
#include "platform/toolbox/RecentItems.h"
#include "tests/support/TempFolder.h"

namespace {

class DesktopItemsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("TB_ROOT", dir_.file("tb").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", dir_.file("cfg").c_str(), 1);
        ::setenv("XDG_DATA_HOME", dir_.file("data").c_str(), 1);
        // The system's shared MIME database stays in reach (documents are typed by it).
        ::setenv("XDG_DATA_DIRS", (dir_.file("system") + ":/usr/share").c_str(), 1);
        tb::SetSimulatedLaunch(true);
        tb::ClearSimulatedLaunches();
    }
    void TearDown() override { tb::SetSimulatedLaunch(false); }

    std::string entry(const std::string& rel, const std::string& name, const std::string& exec,
                      const std::string& type = "Application") {
        return dir_.write(rel, "[Desktop Entry]\nType=" + type + "\nName=" + name +
                                   "\nName[de]=Anders\nExec=" + exec + "\n");
    }
    // The list as GLib reads it.
    GBookmarkFile* load() {
        GBookmarkFile* list = g_bookmark_file_new();
        EXPECT_TRUE(g_bookmark_file_load_from_file(list, tb::RecentItemsFilePath().c_str(), nullptr));
        return list;
    }
    static std::vector<std::string> names(const std::vector<tb::RecentItem>& items) {
        std::vector<std::string> out;
        for (const auto& i : items) out.push_back(i.displayName);
        return out;
    }

    tvx::test::TempFolder dir_{"tvx-desktop-items"};
};

TEST_F(DesktopItemsTest, DesktopEntriesAreApplicationsNamedByTheirIDs) {
    const std::string editor =
        entry("data/applications/org.example.Editor.desktop", "Text Editor", "editor %U");
    const std::string nested =
        entry("system/applications/kde/viewer.desktop", "Viewer", "'/opt/view er' --new");
    const std::string link = entry("data/applications/site.desktop", "Site", "", "Link");
    const std::string loose = entry("elsewhere/Loose.desktop", "Loose", "loose");
    struct Case {
        std::string path, id;
    } cases[] = {{editor, "org.example.Editor"}, {nested, "kde-viewer"}, {loose, "Loose"}};
    for (const auto& c : cases) EXPECT_EQ(tb::DesktopFileID(c.path), c.id) << c.path;
    EXPECT_EQ(tb::FindDesktopEntry("org.example.Editor"), editor);
    EXPECT_EQ(tb::FindDesktopEntry("kde-viewer"), nested);
    EXPECT_EQ(tb::FindDesktopEntry("site"), "");  // a link is no application
    EXPECT_EQ(tb::FindDesktopEntry("../x"), "");
    EXPECT_EQ(tb::DesktopExecProgram(tb::ReadDesktopEntry(nested)->exec), "/opt/view er");
    tb::LSItemInfo info;
    ASSERT_EQ(tb::LSCopyItemInfoForPath(editor, &info), tvx::kPlatformOK);
    EXPECT_TRUE(info.flags & tb::kLSItemInfoIsApplication);
    ASSERT_EQ(tb::LSCopyItemInfoForPath(link, &info), tvx::kPlatformOK);
    EXPECT_FALSE(info.flags & tb::kLSItemInfoIsApplication);
    EXPECT_EQ(tb::LSCopyDisplayNameForPath(editor), "Text Editor");
    const tb::BundleRef app = tb::Bundle::forApplication(editor);
    ASSERT_TRUE(app);
    EXPECT_EQ(app->identifier(), "org.example.Editor");
    EXPECT_EQ(tb::Bundle::forApplication(link), nullptr);
    EXPECT_EQ(tb::Bundle::forApplication(dir_.write("notes.txt", "x")), nullptr);
    std::string found;
    EXPECT_EQ(tb::LSFindApplication(0, "kde-viewer", &found), tvx::kPlatformOK);
    EXPECT_EQ(found, nested);
}

// A desktop entry runs only when trusted as the file managers trust one; any other (a downloaded
// "Report.desktop" calling itself "Quarterly Report.pdf", named "Report.DESKTOP" or "Report" as
// well) is a document under its file name, and neither opening it nor launching it runs or hands
// it on.
TEST_F(DesktopItemsTest, AnEntryRunsOnlyWhenTrustedAsTheFileManagersTrustOne) {
    const std::string installed =
        entry("data/applications/org.example.Editor.desktop", "Text Editor", "editor %U");
    struct Case {
        std::string rel;
        mode_t mode;  // 0: a link to `target`
        std::string target;
        bool trusted;
    } cases[] = {
        {"data/applications/org.example.Editor.desktop", 0644, "", true},  // the desktop's own application
        {"items/Report.desktop", 0644, "", false},                         // not executable
        {"items/Tool.desktop", 0755, "", true},                            // executable, the user's
        {"items/Shared.desktop", 0775, "", false},                         // others may change it
        {"items/Other.desktop", 0757, "", false},
        {"items/Editor.desktop", 0, installed, true},  // a link to an installed application
        {"items/Again.desktop", 0, "items/Report.desktop", false},
        // An entry is one whatever the case of its name, or without the name by its content.
        {"items/Report.DESKTOP", 0644, "", false},
        {"items/Tool.Desktop", 0755, "", true},
        {"items/Report", 0644, "", false},
        {"items/Tool", 0755, "", true},
    };
    for (const auto& c : cases) {
        std::string path = dir_.file(c.rel);
        if (c.mode == 0) {
            const std::string target = c.target[0] == '/' ? c.target : dir_.file(c.target);
            ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0) << c.rel;
        } else {
            if (c.rel.find("applications/") == std::string::npos)
                path = entry(c.rel, "Quarterly Report.pdf", "touch " + dir_.file("ran"));
            ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        }
        SCOPED_TRACE(c.rel);
        EXPECT_EQ(tb::DesktopEntryTrusted(path), c.trusted);
        tb::LSItemInfo info;
        ASSERT_EQ(tb::LSCopyItemInfoForPath(path, &info), tvx::kPlatformOK);
        if (c.mode != 0) {
            EXPECT_EQ(bool(info.flags & tb::kLSItemInfoIsApplication), c.trusted);  // a link is an alias
        }
        const std::string fileName = c.rel.substr(c.rel.rfind('/') + 1);
        if (!c.trusted && c.mode != 0) {
            EXPECT_EQ(tb::LSCopyDisplayNameForPath(path), fileName);
            EXPECT_EQ(tb::Bundle::forApplication(path), nullptr);
        }
        tb::ClearSimulatedLaunches();
        EXPECT_EQ(tb::LSOpenItem(path), c.trusted ? tvx::kPlatformOK : tb::kLSUntrustedEntry);
        EXPECT_EQ(tb::LSOpenApplication(path, {dir_.write("doc.txt", "d")}),
                  c.trusted ? tvx::kPlatformOK : tb::kLSUntrustedEntry);
        ASSERT_EQ(tb::SimulatedLaunches().size(), c.trusted ? 2u : 0u);
        if (c.trusted) {
            EXPECT_EQ(tb::SimulatedLaunches()[0].how, "desktop");
        }
    }
    // In the recent documents too, the untrusted entry shows under its file name.
    tb::LSAddRecentItem(tb::kRecentDocuments, dir_.file("items/Report.desktop"));
    const auto recent = names(tb::LSCopyRecentItems(tb::kRecentDocuments));
    EXPECT_NE(std::find(recent.begin(), recent.end(), "Report.desktop"), recent.end());
    EXPECT_EQ(std::find(recent.begin(), recent.end(), "Quarterly Report.pdf"), recent.end());
}

// What the toolbox opens lands in the desktop's list as GTK programs read it (a MIME type and the
// opening program on each entry); what other programs opened shows in the toolbox's lists, the
// applications they opened with among the recent applications.
TEST_F(DesktopItemsTest, TheRecentlyUsedListIsSharedWithTheDesktopsPrograms) {
    const std::string doc = dir_.write("docs/Letter.txt", "x"), folder = dir_.mkdir("docs/Pictures");
    const std::string editor =
        entry("data/applications/org.example.Editor.desktop", "Text Editor", "editor %U");
    dir_.write("Tool.app/Contents/Info.plist",
               "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleExecutable</key>"
               "<string>tool</string></dict></plist>");
    dir_.write("Tool.app/Contents/Linux/tool", "");
    tb::LSOpenApplication(dir_.file("Tool.app"), {doc});
    tb::LSOpenItem(folder);
    GBookmarkFile* list = load();
    const std::string docURI = "file://" + doc;
    const auto mimeType = [list](const std::string& uri) {
        gchar* type = g_bookmark_file_get_mime_type(list, uri.c_str(), nullptr);
        const std::string text = type ? type : "";
        g_free(type);
        return text;
    };
    EXPECT_EQ(mimeType(docURI), "text/plain");
    EXPECT_EQ(mimeType("file://" + folder), "inode/directory");
    gchar** openedWith = g_bookmark_file_get_applications(list, docURI.c_str(), nullptr, nullptr);
    EXPECT_NE(openedWith, nullptr);
    g_strfreev(openedWith);
    // Another program's document, opened with the desktop's editor.
    const std::string other = dir_.write("docs/Report.odt", "r");
    g_bookmark_file_set_mime_type(list, ("file://" + other).c_str(),
                                  "application/vnd.oasis.opendocument.text");
    g_bookmark_file_add_application(list, ("file://" + other).c_str(), "editor", "/usr/bin/editor %u");
    ASSERT_TRUE(g_bookmark_file_to_file(list, tb::RecentItemsFilePath().c_str(), nullptr));
    g_bookmark_file_free(list);

    std::vector<std::string> docs = names(tb::LSCopyRecentItems(tb::kRecentDocuments));
    std::sort(docs.begin(), docs.end());
    EXPECT_EQ(docs, (std::vector<std::string>{"Letter.txt", "Report.odt"}));
    EXPECT_EQ(names(tb::LSCopyRecentItems(tb::kRecentFolders)), std::vector<std::string>{"Pictures"});
    std::vector<std::string> apps = names(tb::LSCopyRecentItems(tb::kRecentApplications));
    std::sort(apps.begin(), apps.end());
    EXPECT_EQ(apps, (std::vector<std::string>{"Text Editor", "Tool"}));

    // Clearing one kind leaves the others; a list that does not parse is never written over.
    tb::LSRemoveRecentItems(tb::kRecentDocuments);
    EXPECT_TRUE(tb::LSCopyRecentItems(tb::kRecentDocuments).empty());
    EXPECT_EQ(names(tb::LSCopyRecentItems(tb::kRecentFolders)), std::vector<std::string>{"Pictures"});
    dir_.write("data/recently-used.xbel", "<xbel><bookmark");
    tb::LSAddRecentItem(tb::kRecentDocuments, doc);
    std::string kept;
    gchar* text = nullptr;
    ASSERT_TRUE(g_file_get_contents(tb::RecentItemsFilePath().c_str(), &text, nullptr, nullptr));
    kept = text;
    g_free(text);
    EXPECT_EQ(kept, "<xbel><bookmark");
    (void)editor;
}

}  // namespace
