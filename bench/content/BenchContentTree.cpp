// Builds a content tree from a generated folder of many files and prints the time next to
// `find DIR -printf '%s\n'`, which stats the same items. Printed, never asserted.
//
// Usage: bench_content_tree [files] [folder-to-keep]
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/content/FS_Tree.h"
#include "platform/files/Files.h"

namespace {

// Times how long a content tree takes to build from a folder on disk, and then how long its
// file-location table takes. main generates the folder, or reuses one named on the command line,
// and runs find once untimed so that the disk caches are warm. The recursive addFolder turns each
// listing into nodes and hangs them below their parent. The finished tree is counted and laid out,
// and a second, timed find gives the figure to compare with.
double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Adds the items of a folder below `node`, as the layout window does when a folder is dropped:
// items are made from the folder's listing, links taken as themselves.
void addFolder(FS_Node* node, const std::string& path, const tvx::files::FileRef& ref) {
    std::vector<tvx::files::FolderEntry> entries;
    // A folder that cannot be listed stays in the tree without children. Nothing is reported, so
    // it shows only as a lower file count.
    if (tvx::files::listFolderEntries(ref, &entries) != tvx::kPlatformOK) return;
    for (const tvx::files::FolderEntry& entry : entries) {
        const std::string child = path + "/" + entry.name;
        bool link = entry.kind == tvx::files::FolderEntry::Kind::Link;
        // When the listing does not tell the kind, lstat does, because it looks at the link itself
        // and not at its target. If lstat fails, the item is taken as not a link.
        if (entry.kind == tvx::files::FolderEntry::Kind::Unknown) {
            struct stat st;
            link = lstat(child.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
        }
        auto* n = new FS_Node(ref, entry, child.c_str(), entry.name.c_str(), nullptr, link);
        // A refused node still belongs to this loop and is deleted here. The continue matters: the
        // recursion below would otherwise use the deleted node.
        if (node->AddChild(n) != tvx::kNoErr) {
            delete n;
            continue;
        }
        if (n->IsFolder()) addFolder(n, child, *n->GetFSRef());
    }
}

// Entry point for the top folder, the one place where a path is turned into a reference. Deeper
// levels use the reference held by their own node. A path that gives no reference adds nothing.
void addFolder(FS_Node* node, const std::string& path) {
    tvx::files::FileRef ref;
    if (tvx::files::makeRefFromPath(path, &ref) == tvx::kPlatformOK) addFolder(node, path, ref);
}

}  // namespace

int main(int argc, char** argv) {
    const int files = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int perFolder = 1000;
    std::string root;
    bool made = false;
    if (argc > 2) {
        root = argv[2];
    } else {
        const char* tmp = std::getenv("TMPDIR");
        std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/tvx-bench-content-XXXXXX";
        std::vector<char> buf(templ.begin(), templ.end());
        // mkdtemp writes the chosen name over the X characters in place, so it needs a writable
        // buffer that ends in a null byte.
        buf.push_back('\0');
        if (!mkdtemp(buf.data())) return 1;
        root = buf.data();
        made = true;
    }
    // A named folder that already holds d0000 is measured as it stands, whatever file count was
    // asked for. One without it is filled first.
    if (made || !std::filesystem::exists(root + "/d0000")) {
        const auto t = std::chrono::steady_clock::now();
        for (int i = 0; i < files; ++i) {
            char dir[32], name[32];
            std::snprintf(dir, sizeof dir, "/d%04d", i / perFolder);
            std::snprintf(name, sizeof name, "/file%06d.dat", i);
            // The folder is created when its first file comes up, at i = 0, 1000, 2000 and so on.
            // File 2500 then goes into d0002, which was made at i = 2000.
            if (i % perFolder == 0) std::filesystem::create_directories(root + dir);
            std::ofstream(root + dir + name) << i;
        }
        // The folder count is rounded up: 2,500 files give (2500 + 999) / 1000 = 3 folders.
        std::printf("generated %d files in %d folders under %s in %.2f s\n", files,
                    (files + perFolder - 1) / perFolder, root.c_str(), seconds(t));
    }

    // Warm the caches the same way for both.
    std::system(("find '" + root + "' -printf '%s\\n' > /dev/null").c_str());

    auto t = std::chrono::steady_clock::now();
    FS_Tree tree;
    auto* top = new FS_Node(root.c_str(), "bench", nullptr, false);
    addFolder(top, root);
    tree.Add(top, nullptr);
    std::uint32_t nFolders = 0, nFiles = 0;
    std::uint64_t data = 0;
    // The count runs before the clock is read, so the build time includes it.
    tree.TreeInfo(&nFolders, &nFiles, &data, nullptr, true);
    const double build = seconds(t);

    t = std::chrono::steady_clock::now();
    FS_FileLocTable table;
    tree.GenerateFileLocTable(2048, &table, true);
    const double layout = seconds(t);

    t = std::chrono::steady_clock::now();
    std::system(("find '" + root + "' -printf '%s\\n' > /dev/null").c_str());
    const double find = seconds(t);

    std::printf("content tree: %u folders, %u files, %llu bytes in blocks\n", nFolders, nFiles,
                static_cast<unsigned long long>(data));
    std::printf("  build tree from folder      %8.3f s\n", build);
    std::printf("  file-location table         %8.3f s\n", layout);
    std::printf("  find -printf '%%s\\n'          %8.3f s   (same folder)\n", find);
    // Only the temporary folder made by this run is removed. A folder named on the command line
    // stays for the next run, even if it was filled here.
    if (made) std::filesystem::remove_all(root);
    return 0;
}
