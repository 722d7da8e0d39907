// Items titled "." or "..", however they got into a tree, never reach a disc under those names: every
// reader takes them for a directory itself and its parent (osirrox refuses the whole extraction,
// extractors have walked out of their folder on such records). Each image writer names them as it
// names a title it cannot hold, says so, and outside readers find every file, under no name "." or
// ".." beside the directories' own. Names that merely hold dots stay as they are.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "engine/filesystems/DPM_FS_HFS.h"
#include "engine/filesystems/DPM_FS_HFSPlus.h"
#include "engine/filesystems/DPM_FS_Hybrid.h"
#include "engine/filesystems/DPM_FS_ISO9660.h"
#include "tests/engine/filesystems/IsoTestSupport.h"

using namespace isotest;
using tvx::testing::FixtureDir;

namespace {

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The titles of the table, each given to a file of the root and of a folder: the first two are no
// names, the others are.
const char* const kTitles[] = {".", "..", "...", " .", ". ", "a..b"};

// Each file's bytes, by its folder and title.
struct Fixture {
    FixtureDir dir;
    std::map<std::string, std::string> bytes;  // "title" or "sub/title" -> bytes
};

// A tree of the table's titles: at the root, in the folder "sub", and in the folder "deep" a folder
// titled ".." that holds a file, beside a file titled "__" that the renamed folder meets. The titles
// are given as a layout's own code could give them (no check for a user's name).
std::unique_ptr<FS_Tree> dotTree(Fixture* f) {
    int n = 0;
    for (const char* folder : {"", "sub/"})
        for (const char* title : kTitles) {
            const std::string rel = std::string(folder) + title;
            f->bytes[rel] = "file " + rel + "\n";
            f->dir.write("src/" + std::string(folder) + "f" + std::to_string(n++), f->bytes[rel]);
        }
    f->bytes["deep/__"] = "underscores\n";
    f->dir.write("src/deep/__", f->bytes["deep/__"]);
    f->bytes["deep/../inner.txt"] = "inside the folder titled ..\n";
    f->dir.write("src/deep/up/inner.txt", f->bytes["deep/../inner.txt"]);
    auto tree = treeFrom(f->dir / "src", "Dots");
    if (!tree) return nullptr;
    n = 0;
    FS_Node* root = tree->GetRootNode();
    for (FS_Node* folder : {root, root->FindChild("sub")})
        for (const char* title : kTitles) {
            FS_Node* node = folder->FindChild(("f" + std::to_string(n++)).c_str());
            if (!node || node->SetTitle(title, false) != tvx::kNoErr) return nullptr;
        }
    FS_Node* deep = root->FindChild("deep");
    FS_Node* up = deep ? deep->FindChild("up") : nullptr;
    if (!up || up->SetTitle("..", false) != tvx::kNoErr) return nullptr;
    return tree;
}

std::string image(DPM_Base& producer, const std::string& path) {
    std::uint16_t bs = 0;
    if (producer.PrepareAll(&bs, nullptr, nullptr) == 0) return {};
    tvx::Status st = tvx::kNoErr;
    const std::vector<std::uint8_t> bytes = pullAll(producer, 64, &st);
    return st == tvx::kNoErr && writeFile(path, bytes) ? path : std::string();
}

// Every file of the tree under `x` (an extraction), found by its bytes: no file lost, none twice.
void expectEveryFileIn(const Fixture& f, const std::string& x, const std::string& listing) {
    std::multiset<std::string> got, want;
    std::error_code ec;
    for (const auto& e : std::filesystem::recursive_directory_iterator(x, ec))
        if (e.is_regular_file()) got.insert(readAll(e.path().string()));
    for (const auto& [rel, bytes] : f.bytes) want.insert(bytes);
    EXPECT_EQ(got, want) << listing;
}

// The entries of the tree's folders: the table's at the root and in "sub", then "sub", "deep", and
// in "deep" the file "__", the folder and the folder's file.
constexpr std::size_t kEntries = 2 * std::size(kTitles) + 5;

// No line of a listing names "." or ".." as an entry: `names` are the entries' last parts.
void expectNoDotEntries(const std::vector<std::string>& names, const std::string& listing) {
    for (const std::string& n : names) EXPECT_TRUE(n != "." && n != "..") << "\"" << n << "\"\n" << listing;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// The Joliet side, through isoinfo -J -l (every entry of every directory but the directories' own
// first two) and osirrox, which extracts the whole volume.
void expectJolietReadsBack(const Fixture& f, const std::string& img) {
    std::string out;
    ASSERT_EQ(run("isoinfo -J -l -i " + quote(img), &out), 0) << out;
    std::vector<std::string> names;
    int own = 0;
    for (const std::string& l : lines(out)) {
        if (l.rfind("Directory listing of ", 0) == 0) {
            own = 2;
            continue;
        }
        // "----------   0    0    0      12 Dec 18 2026 [     31 00]  name " (the name ends the line).
        const std::size_t at = l.find("] ");
        if (at == std::string::npos) continue;
        std::string name = l.substr(at + 3);
        if (!name.empty() && name.back() == ' ') name.pop_back();
        if (own > 0) {
            --own;  // the directory's own records, "." and ".."
            continue;
        }
        names.push_back(name);
    }
    EXPECT_EQ(names.size(), kEntries) << out;
    expectNoDotEntries(names, out);
    const std::string x = img + ".x";
    ASSERT_EQ(run("osirrox -indev " + quote(img) + " -extract / " + quote(x), &out), 0) << out;
    expectEveryFileIn(f, x, out);
}

bool haveReaders() {
    for (const char* t : {"isoinfo", "osirrox", "7z", "hmount", "hls", "humount", "hcopy"})
        if (!haveTool(t)) return false;
    return true;
}

TEST(DotNames, NoImageHoldsAnEntryNamedDotOrDotDot) {
    if (!haveReaders()) GTEST_SKIP() << "outside readers missing (scripts/install-deps.sh installs them)";
    Fixture f;
    auto tree = dotTree(&f);
    ASSERT_TRUE(tree);

    // ISO 9660 with Joliet, alone and as the ISO side of a hybrid with HFS Plus.
    {
        DPM_FS_ISO9660 iso(tree.get(), DPM_FS_ISO9660::kISO9660Joliet, 0, false, true, false);
        const std::string img = image(iso, f.dir / "joliet.iso");
        ASSERT_FALSE(img.empty());
        SCOPED_TRACE("Joliet");
        expectJolietReadsBack(f, img);
        // Each is told: the name it has on the disc, and why.
        std::map<std::string, std::string> told;
        for (const DPM_Rename& r : iso.Renames())
            if (r.from == "." || r.from == "..") told[r.item + " -> " + r.to] = r.reason;
        EXPECT_EQ(told.size(), 5u);
        for (const auto& [what, why] : told) EXPECT_NE(why.find("folder itself"), std::string::npos) << what;
    }
    {
        DPM_FS_Hybrid hybrid(tree.get(), 0x202, 0, false, true, false);
        const std::string img = image(hybrid, f.dir / "hybrid.iso");
        ASSERT_FALSE(img.empty());
        SCOPED_TRACE("hybrid");
        expectJolietReadsBack(f, img);
    }

    // HFS through hfsutils: every entry of every folder listed, each file copied out by its name.
    {
        DPM_FS_HFS hfs(tree.get());
        const std::string img = image(hfs, f.dir / "volume.hfs");
        ASSERT_FALSE(img.empty());
        SCOPED_TRACE("HFS");
        const std::string env = "HOME=" + quote(f.dir.path()) + " ";
        std::string out;
        ASSERT_EQ(run(env + "hmount " + quote(img), &out), 0) << out;
        ASSERT_EQ(run(env + "hls -a1R", &out), 0) << out;
        std::vector<std::string> names;
        for (const std::string& l : lines(out))
            if (!l.empty() && l.back() != ':') names.push_back(l);
        EXPECT_EQ(names.size(), kEntries) << out;
        expectNoDotEntries(names, out);
        int copied = 0;
        for (const std::string& folder : {std::string(":"), std::string(":sub:"), std::string(":deep:")}) {
            std::string listing;
            run(env + "hls -a1 " + quote(folder), &listing);
            for (const std::string& name : lines(listing)) {
                const std::string copy = img + ".out";
                if (run(env + "hcopy -r " + quote(folder + name) + " " + quote(copy), &out) == 0) ++copied;
                ::unlink(copy.c_str());
            }
        }
        EXPECT_EQ(copied, int(2 * std::size(kTitles)) + 1);  // every file but the one in the renamed folder
        run(env + "humount");
    }

    // HFS Plus through 7-Zip: the listing and the extraction.
    {
        DPM_FS_HFSPlus plus(tree.get());
        const std::string img = image(plus, f.dir / "volume.hfsplus");
        ASSERT_FALSE(img.empty());
        SCOPED_TRACE("HFS Plus");
        std::string out;
        ASSERT_EQ(run("7z l -slt -thfs " + quote(img), &out), 0) << out;
        // Past the archive's own lines: one "Path = " a volume's entry, the volume's folder first.
        std::vector<std::string> names;
        bool entries = false;
        for (const std::string& l : lines(out)) {
            entries = entries || l == "----------";
            if (entries && l.rfind("Path = ", 0) == 0 && l.find('/') != std::string::npos)
                names.push_back(l.substr(l.rfind('/') + 1));
        }
        EXPECT_EQ(names.size(), kEntries) << out;
        expectNoDotEntries(names, out);
        const std::string x = img + ".x";
        ASSERT_EQ(run("7z x -y -thfs -o" + quote(x) + " " + quote(img), &out), 0) << out;
        expectEveryFileIn(f, x, out);
    }
}

}  // namespace
