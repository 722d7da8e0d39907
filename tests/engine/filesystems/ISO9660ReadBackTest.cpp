// Images made by the raw-image tool, read back by outside readers that no one here wrote: every
// reader must accept them and every file must come back byte for byte.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>

#include "engine/filesystems/DPM_FS_ISO9660.h"
#include "platform/text/Text.h"
#include "tests/engine/filesystems/IsoTestSupport.h"

using namespace isotest;
using tvx::testing::FixtureDir;

#ifndef TVX_MKIMAGE
#error "the test needs the path of the mkimage tool"
#endif

namespace {

// Ties one source file to its name in each of the image's two trees. Holds plain string copies, so
// it stays valid after the file tree and the builder that supplied the names are gone.
struct FileEntry {
    std::string source;      // path on disk
    std::string isoPath;     // "/DIR/NAME.EXT;1"
    std::string jolietPath;  // "/Dir/Name.ext" in UTF-8
    bool hasResourceFork;
};

// A file that cannot be opened reads as an empty string, so a missing extraction shows up as a
// content mismatch against any non-empty source.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The same length and seed give the same bytes on every run, because mt19937's sequence is fixed
// by the C++ standard.
std::string randomBytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s) c = char(rng());
    return s;
}

// The source tree and the list of expected names are built once and shared by the suite, so a test
// must not change anything under Fixture.
class ISO9660ReadBack : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        FixedZone zone;
        dir_ = new FixtureDir;
        FixtureDir& d = *dir_;
        d.write("Fixture/readme.txt", "hello\n");
        d.write("Fixture/caf\xC3\xA9.txt", "accented\n");
        d.write("Fixture/\xE4\xB8\xAD\xE6\x96\x87\xE6\x96\x87\xE4\xBB\xB6.txt", "cjk\n");
        // The literal is split because a hex escape takes in every hex digit after it: the c and d
        // that follow would otherwise be read as part of \xAF and \xB6.
        d.write(
            "Fixture/\xC3\x9Cn\xC3\xAF"
            "c\xC3\xB6"
            "d\xC3\xA9 F\xC3\xB6lder/inner.txt",
            "inner\n");
        // 100000 bytes fill 48 blocks of 2048 and leave 1696 bytes in a 49th, so the long name
        // also covers a partly filled last block.
        d.write("Fixture/" +
                    std::string(
                        "A rather long file name that goes well past the sixty-four characters of Joliet") +
                    ".html",
                randomBytes(100000, 1));
        d.write("Fixture/d1/d2/d3/d4/d5/d6/deep.txt", "deep\n");
        d.write("Fixture/empty.bin", "");
        d.mkdir("Fixture/Empty Folder");
        d.write("Fixture/.secret", "hidden\n");
        tvx::testing::AppleDoubleSpec hidden;
        hidden.flags = 0x4000;
        d.write("Fixture/._.secret", tvx::testing::makeAppleDouble(hidden));
        tvx::testing::AppleDoubleSpec rsrc;
        rsrc.type = tvx::testing::fourCC("APPL");
        rsrc.creator = tvx::testing::fourCC("TVXa");
        rsrc.rsrc = randomBytes(5000, 2);
        d.write("Fixture/Resource File", "data fork of a file with a resource fork\n");
        d.write("Fixture/._Resource File", tvx::testing::makeAppleDouble(rsrc));
        // Several of these names differ only in punctuation, so a narrower character set can bring
        // them together. Each file contains its own name, which makes two swapped files differ in
        // content.
        for (const char* n : {"a.b.txt", "a_b.txt", "a b.txt", "x:y.txt", "x?y.txt", "\xC3\xA9", "-"})
            d.write(std::string("Fixture/") + n, n);
        // Block boundary cases: 2048 bytes fill one block exactly, 2049 spill a single byte into a
        // second, and 1 << 20 takes 512 full blocks.
        d.write("Fixture/exact2048.bin", randomBytes(2048, 3));
        d.write("Fixture/over2048.bin", randomBytes(2049, 4));
        d.write("Fixture/one_mb.bin", randomBytes(1 << 20, 5));
        rsrcFork_ = rsrc.rsrc;

        // The names the builder gives, to find every file again in the images.
        auto tree = treeFrom(d / "Fixture");
        DPM_FS_ISO9660 names(tree.get(), DPM_FS_ISO9660::kISO9660Joliet, 0, false, true, false);
        ASSERT_EQ(names.GenerateStuffsForHeaders(), tvx::kNoErr);
        files_ = new std::vector<FileEntry>;
        collect(names, tree->GetRootNode(), "", "", d / "Fixture");
    }
    static void TearDownTestSuite() {
        delete files_;
        delete dir_;
    }

    // Walks the tree depth first and extends three paths in step. The parent paths carry no
    // trailing slash and the root's are empty, so deep.txt ends up as
    // "/d1/d2/d3/d4/d5/d6/deep.txt" in Joliet form. Folders produce no entry of their own.
    static void collect(const DPM_FS_ISO9660& names, FS_Node* folder, const std::string& iso,
                        const std::string& joliet, const std::string& source) {
        for (const auto& [title, node] : folder->GetChildren()) {
            std::string j;
            tvx::text::utf16ToUtf8(names.JolietNameOf(node), &j);
            const std::string isoPath = iso + "/" + names.ISO9660NameOf(node);
            const std::string src = source + "/" + std::string(title);
            if (node->IsFolder())
                collect(names, node, isoPath, joliet + "/" + j, src);
            else
                files_->push_back({src, isoPath, joliet + "/" + j, node->rsrcSize() != 0});
        }
    }

    // Builds an image with the tool; answers its path.
    std::string mkimage(const std::string& name, const std::string& options) {
        // The image lies beside Fixture, not inside it, so one test's output never becomes input
        // to the next image.
        const std::string image = dir_->path() + "/" + name;
        std::string out;
        const int rc = run(std::string(TVX_MKIMAGE) + " --fake-time " + std::to_string(kFixedUnix) + " " +
                               options + " " + quote(dir_->path() + "/Fixture") + " " + quote(image),
                           &out);
        // ASSERT_EQ cannot be used in a function that returns a value, so a failed run is recorded
        // here and the path is still returned.
        EXPECT_EQ(rc, 0) << out;
        return image;
    }

    static std::uint64_t sizeOf(const std::string& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? std::uint64_t(st.st_size) : 0;
    }

    // The flags say what the image was built with and select the checks. A failed ASSERT leaves
    // only this helper; the calling test goes on with its next image.
    void expectReadersAccept(const std::string& image, bool joliet, bool xa, bool apple) {
        std::string out;
        ASSERT_EQ(run("isoinfo -d -i " + quote(image), &out), 0) << out;
        EXPECT_NE(out.find("Volume id: FIXTURE"), std::string::npos) << out;
        // The recorded volume size counts 2048-byte blocks and has to match the file: an image of
        // 4096000 bytes must report 2000.
        EXPECT_NE(out.find("Volume size is: " + std::to_string(sizeOf(image) / 2048)), std::string::npos)
            << out;
        // Checks both directions: the Joliet line must appear when asked for and must be absent
        // otherwise.
        EXPECT_EQ(out.find("Joliet with UCS level 1 found") != std::string::npos, joliet) << out;

        ASSERT_EQ(run("isoinfo -l -i " + quote(image), &out), 0) << out;
        for (const FileEntry& f : *files_) {
            // The listing is printed directory by directory, so only the last path component is
            // searched for.
            EXPECT_NE(out.find(f.isoPath.substr(f.isoPath.rfind('/') + 1)), std::string::npos) << f.isoPath;
        }
        if (joliet) {
            ASSERT_EQ(run("isoinfo -J -l -i " + quote(image), &out), 0) << out;
            EXPECT_NE(out.find("Directory listing of /d1/d2/d3/d4/d5/d6/"), std::string::npos) << out;
        }

        ASSERT_EQ(run("xorriso -indev " + quote(image) + " -find / -exec lsdl", &out), 0) << out;
        for (const FileEntry& f : *files_) {
            // Dropping two characters removes the ";1" version. "/NAME.;1" becomes "/NAME." here
            // and "/NAME" after the next line.
            std::string shown = joliet ? f.jolietPath : f.isoPath.substr(0, f.isoPath.size() - 2);
            if (!joliet && shown.back() == '.') shown.pop_back();  // shown without an empty extension
            EXPECT_NE(out.find("'" + shown + "'"), std::string::npos) << shown << "\n" << out;
            // Exactly once: resource forks are no files of their own in the Joliet tree.
            if (joliet) {
                // Equal first and last positions mean a single occurrence. The quotes keep a path
                // from matching inside a longer one.
                EXPECT_EQ(out.find("'" + shown + "'"), out.rfind("'" + shown + "'")) << shown;
            }
        }

        ASSERT_EQ(run("iso-info --no-header -l " + quote(image), &out), 0) << out;
        if (xa) {
            EXPECT_NE(out.find("----1-r-r-r"), std::string::npos) << out;  // file records: attributes 0x0911
            EXPECT_NE(out.find("d---1xrxrxr"), std::string::npos) << out;  // "..": 0x8D55
        }

        ASSERT_EQ(run("7z l " + quote(image), &out), 0) << out;
        if (joliet) {
            EXPECT_NE(out.find("d6/deep.txt"), std::string::npos) << out;
        }

        if (!xa) {
            // isovfy marks what it finds wrong with "**" and counts errors; entries with the hidden or
            // associated flag are only listed (as for genisoimage's own hidden files). It reads every
            // system-use field as SUSP, so XA fields are marked in any XA image, genisoimage's included.
            ASSERT_EQ(run("isovfy " + quote(image), &out), 0) << out;
            EXPECT_EQ(out.find("**"), std::string::npos) << out;
            // Empty output would also contain no "**"; this line proves that isovfy really read
            // the root.
            EXPECT_NE(out.find("Root at extent"), std::string::npos) << out;
        }

        // Every file extracted equals its source.
        const std::string extract = image + ".x";
        // The target directory is derived from the image name, so images need distinct names or
        // files from an earlier extraction could be compared.
        ASSERT_EQ(run("osirrox -indev " + quote(image) + " -extract / " + quote(extract), &out), 0) << out;
        for (const FileEntry& f : *files_) {
            std::string path = joliet ? f.jolietPath : f.isoPath.substr(0, f.isoPath.size() - 2);
            std::string got = readAll(extract + path);
            // A name with an empty extension may be extracted without its final dot, so an empty
            // result is tried again under the shorter name.
            if (!joliet && got.empty() && path.back() == '.')
                got = readAll(extract + path.substr(0, path.size() - 1));
            // Compared through EXPECT_TRUE so that a mismatch prints the size and not up to a
            // megabyte of binary data.
            EXPECT_TRUE(got == readAll(f.source)) << path << ": " << got.size() << " bytes";
            // Where char is signed, bytes from 0x80 up are negative and would pass the comparison
            // without the cast.
            const bool ascii = std::all_of(f.jolietPath.begin(), f.jolietPath.end(),
                                           [](char c) { return static_cast<unsigned char>(c) < 0x80; });
            if (joliet && apple && ascii) {
                // The Joliet tree holds data forks only (isoinfo -x matches ASCII paths only).
                ASSERT_EQ(run("isoinfo -J -i " + quote(image) + " -x " + quote(f.jolietPath), &got), 0);
                EXPECT_TRUE(got == readAll(f.source)) << f.jolietPath << ": " << got.size() << " bytes";
            }
            if (apple && f.hasResourceFork) {
                // The resource-fork record comes first under the same name; isoinfo reads it first.
                ASSERT_EQ(run("isoinfo -i " + quote(image) + " -x " + quote(f.isoPath), &got), 0);
                // Only the first 5000 bytes count, whatever isoinfo prints after them; shorter
                // output fails. This relies on the fixture having just one file with a resource
                // fork.
                EXPECT_TRUE(got.compare(0, rsrcFork_.size(), rsrcFork_) == 0) << f.isoPath;
            } else if (!joliet) {
                ASSERT_EQ(run("isoinfo -i " + quote(image) + " -x " + quote(f.isoPath), &got), 0);
                EXPECT_TRUE(got == readAll(f.source)) << f.isoPath << ": " << got.size() << " bytes";
            }
        }
    }

    static FixtureDir* dir_;
    static std::vector<FileEntry>* files_;
    static std::string rsrcFork_;
};

FixtureDir* ISO9660ReadBack::dir_ = nullptr;
std::vector<FileEntry>* ISO9660ReadBack::files_ = nullptr;
std::string ISO9660ReadBack::rsrcFork_;

// Only the tests that call outside readers ask this; the framing and vanished-source tests run
// without them.
bool toolsPresent() {
    for (const char* t : {"isoinfo", "isovfy", "xorriso", "osirrox", "iso-info", "7z"})
        if (!haveTool(t)) return false;
    return true;
}

TEST_F(ISO9660ReadBack, IsoOnlyAndJolietImagesReadBackWhole) {
    if (!toolsPresent()) GTEST_SKIP() << "outside readers missing (scripts/install-deps.sh installs them)";
    // The checks loop over this list and would pass on an empty one. The fixture writes 19 files,
    // not counting the two "._" companions.
    ASSERT_GE(files_->size(), 15u);
    expectReadersAccept(mkimage("iso.iso", "--format 0x100"), false, false, false);
    expectReadersAccept(mkimage("joliet.iso", "--format 0x200"), true, false, false);
}

TEST_F(ISO9660ReadBack, AppleExtensionAndXAImagesReadBackWhole) {
    if (!toolsPresent()) GTEST_SKIP() << "outside readers missing";
    expectReadersAccept(mkimage("iso-ax.iso", "--format 0x100 --apple-extension --xa"), false, true, true);
    expectReadersAccept(mkimage("joliet-ax.iso", "--format 0x200 --apple-extension --xa"), true, true, true);
    // The only image with the Apple extension but no XA, and so the only one where isovfy checks
    // the Apple fields.
    expectReadersAccept(mkimage("joliet-a.iso", "--format 0x200 --apple-extension"), true, false, true);
}

TEST_F(ISO9660ReadBack, MultisessionImageReadsAtItsStart) {
    if (!toolsPresent()) GTEST_SKIP() << "outside readers missing";
    const std::string image = mkimage("session.iso", "--format 0x200 --session-start 1000");
    std::string out;
    // The image file holds just the session, while its block addresses count from 1000; -N makes
    // isoinfo subtract that start. The volume size includes it too, so 3000 blocks on disk are
    // reported as 4000.
    ASSERT_EQ(run("isoinfo -d -N 1000 -i " + quote(image), &out), 0) << out;
    EXPECT_NE(out.find("Volume size is: " + std::to_string(sizeOf(image) / 2048 + 1000)), std::string::npos)
        << out;
    ASSERT_EQ(run("isoinfo -J -l -N 1000 -i " + quote(image), &out), 0) << out;
    EXPECT_NE(out.find("one_mb.bin"), std::string::npos) << out;
    for (const FileEntry& f : *files_) {
        if (f.source.find("one_mb.bin") == std::string::npos &&
            f.source.find("deep.txt") == std::string::npos)
            continue;
        std::string got;
        ASSERT_EQ(run("isoinfo -N 1000 -i " + quote(image) + " -x " + quote(f.isoPath), &got), 0);
        EXPECT_EQ(got, readAll(f.source)) << f.isoPath;
    }
}

TEST_F(ISO9660ReadBack, Mode2FramingStripsToThePlainImage) {
    const std::string plain = readAll(mkimage("plain.iso", "--format 0x200 --xa --blocks-per-request 5"));
    // Both images use the same format and XA setting but different request sizes, so the result
    // must not depend on how many blocks are pulled at once.
    const std::string framed =
        readAll(mkimage("framed.bin", "--format 0x200 --xa --block-size 2336 --blocks-per-request 3"));
    ASSERT_EQ(framed.size() / 2336, plain.size() / 2048);
    // Must hold before the loop: with a partial last frame, substr could start past the end and
    // throw.
    ASSERT_EQ(framed.size() % 2336, 0u);
    std::string stripped;
    // Each 2336-byte frame is 8 zero bytes, 2048 data bytes and 280 zero bytes. Frame 2 starts at
    // 4672, its data at 4680 and its tail at 6728.
    for (std::size_t i = 0; i < framed.size(); i += 2336) {
        EXPECT_EQ(framed.substr(i, 8), std::string(8, '\0'));
        EXPECT_EQ(framed.substr(i + 2056, 280), std::string(280, '\0'));
        stripped += framed.substr(i + 8, 2048);
    }
    EXPECT_TRUE(stripped == plain);
}

TEST_F(ISO9660ReadBack, AVanishedSourceFailsTheImage) {
    FixtureDir d;
    d.write("src/keep.txt", "keep");
    d.write("src/lost.txt", "lost");
    auto tree = treeFrom(d / "src");
    // The file goes only after the tree has been read, so the builder still plans for it and meets
    // the loss when it reads the content.
    std::filesystem::remove(d / "src/lost.txt");
    DPM_FS_ISO9660 b(tree.get(), DPM_FS_ISO9660::kISO9660Joliet, 0, false, true, false);
    std::uint16_t bs = 0;
    // Preparation must still succeed; the error is expected from the pull below.
    ASSERT_GT(b.PrepareAll(&bs, nullptr, nullptr), 0u);
    tvx::Status st;
    auto img = pullAll(b, 16, &st);
    EXPECT_EQ(st, kDPM_ErrForkRead);
    // The output must stop short of the planned size, so a failed image cannot pass for a complete
    // one.
    EXPECT_LT(img.size(), std::size_t(b.TotalBlocks()) * 2048);
}

}  // namespace
