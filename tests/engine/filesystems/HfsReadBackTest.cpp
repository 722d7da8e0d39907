// HFS and HFS Plus images made by the raw-image tool, read back by outside readers: the partition
// map by partx and blkid, HFS by hfsutils, HFS Plus by 7-Zip. Every file must come back whole,
// with its resource fork and Finder information.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <random>
#include <sstream>

#include "engine/filesystems/DPM_FS_HFS.h"
#include "engine/filesystems/DPM_FS_HFSPlus.h"
#include "engine/filesystems/DPM_FS_ISO9660.h"
#include "platform/text/Text.h"
#include "tests/engine/filesystems/HfsTestSupport.h"

using namespace isotest;
using tvx::testing::FixtureDir;

#ifndef TVX_MKIMAGE
#error "the test needs the path of the mkimage tool"
#endif

namespace {

// A path that cannot be opened gives an empty string, not an error, so a copy or extract that was
// never made shows up as a mismatch against a source that has bytes.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The standard fixes the output of mt19937 for a given seed, so equal arguments give equal bytes
// on each call. The resource-fork check depends on this: randomBytes(5000, 2) is called once for
// the sidecar file and once for rsrcFork_, and both must agree.
std::string randomBytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s) c = char(rng());
    return s;
}

// One source file together with the path under which each reader finds it. The names come from the
// builders, because a title can be shortened, decomposed or numbered differently on each volume. A
// type of 0 with an empty rsrc means there is no Finder type or fork to compare.
struct FileEntry {
    std::string source;
    std::string hfsPath;     // ":a:b" in Mac Roman
    std::string plusPath;    // "a/b" as UTF-8 of the stored (decomposed) name
    std::string isoPath;     // "/DIR/NAME.EXT;1"
    std::string jolietPath;  // "/Dir/Name.ext"
    std::string rsrc;        // the resource fork
    std::uint32_t type = 0, creator = 0;
};

}  // namespace

// The fixture folder and the list of expected files are made once for the suite and only read by
// the tests. Each test makes its own image from that folder with the external tool, then hands it
// to the expect... methods, which compare what a reader returns with files_.
class HfsReadBack : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        FixedZone zone;
        dir_ = new FixtureDir;
        FixtureDir& d = *dir_;
        d.write("Fixture/readme.txt", "hello\n");
        d.write("Fixture/caf\xC3\xA9.txt", "accented\n");
        d.write("Fixture/\xC3\xA9t\xC3\xA9.txt", "lower\n");  // été / ÉTÉ: one name on both volumes
        d.write("Fixture/\xC3\x89T\xC3\x89.txt", "upper\n");
        // The space, backtick and brackets mean something to a shell, and this title ends up in
        // command lines, so it also exercises quote().
        d.write("Fixture/back`tick [1].txt", "backtick\n");
        d.write("Fixture/Sub/README.TXT", "case variant in another folder\n");
        // This title and the next share far more than their first 31 bytes, the longest name HFS
        // can store, so the HFS catalog has to tell them apart by something other than plain
        // cutting.
        d.write("Fixture/" + std::string("A rather long file name that goes past thirty-one bytes") + ".html",
                randomBytes(70000, 1));
        d.write(
            "Fixture/" + std::string("A rather long file name that goes past thirty-one bytes too") + ".html",
            "2\n");
        d.write("Fixture/d1/d2/d3/d4/d5/d6/d7/deep.txt", "deep\n");
        d.write("Fixture/empty.bin", "");
        d.mkdir("Fixture/Empty Folder");
        d.write("Fixture/.secret", "hidden\n");
        tvx::testing::AppleDoubleSpec hidden;
        // The invisible flag travels in the "._" sidecar. The two listings at the end of
        // expectHfsReadsBack, with and without -a, depend on it.
        hidden.flags = 0x4000;
        d.write("Fixture/._.secret", tvx::testing::makeAppleDouble(hidden));
        tvx::testing::AppleDoubleSpec rsrc;
        rsrc.type = tvx::testing::fourCC("APPL");
        rsrc.creator = tvx::testing::fourCC("TVXa");
        // Must stay the same call as the one that initialises rsrcFork_, which is the expected
        // value for this fork.
        rsrc.rsrc = randomBytes(5000, 2);
        d.write("Fixture/Resource File", "data fork of a file with a resource fork\n");
        d.write("Fixture/._Resource File", tvx::testing::makeAppleDouble(rsrc));
        d.write("Fixture/one_mb.bin", randomBytes(1 << 20, 5));  // hfsutils wants 800 KB at least

        // The tree is read after the last fixture file is written, so that the names collected
        // here cover the same folder that the tool reads later.
        auto tree = treeFrom(d / "Fixture");
        DPM_FS_HFS hfs(tree.get());
        DPM_FS_HFSPlus plus(tree.get());
        DPM_FS_ISO9660 iso(tree.get(), DPM_FS_ISO9660::kISO9660Joliet, 0, true, true, false);
        // collect() asks the builders for the names they assigned, so their headers are generated
        // first. A failed ASSERT returns from here with files_ still null.
        ASSERT_EQ(hfs.GenerateStuffsForHeaders(), tvx::kNoErr);
        ASSERT_EQ(plus.GenerateStuffsForHeaders(), tvx::kNoErr);
        ASSERT_EQ(iso.GenerateStuffsForHeaders(), tvx::kNoErr);
        files_ = new std::vector<FileEntry>;
        collect(hfs, plus, iso, tree->GetRootNode(), "", "", "", "", d / "Fixture");
    }
    // Deleting a null pointer does nothing, so this also works when the setup stopped before
    // files_ was created.
    static void TearDownTestSuite() {
        delete files_;
        delete dir_;
    }

    // Walks the tree depth first and carries five parallel paths, each extended by one name per
    // level. For deep.txt the HFS path grows to ":d1:d2:d3:d4:d5:d6:d7:deep.txt" while the HFS
    // Plus path is "d1/d2/d3/d4/d5/d6/d7/deep.txt". Folders only lengthen the prefixes; they get
    // no entry of their own, so empty ones are looked for by name in the listing.
    static void collect(const DPM_FS_HFS& hfs, const DPM_FS_HFSPlus& plus, const DPM_FS_ISO9660& iso,
                        FS_Node* folder, const std::string& hp, const std::string& pp, const std::string& ip,
                        const std::string& jp, const std::string& source) {
        for (const auto& [title, node] : folder->GetChildren()) {
            std::string u, j;
            tvx::text::utf16ToUtf8(plus.CatalogNameOf(node), &u);
            tvx::text::utf16ToUtf8(iso.JolietNameOf(node), &j);
            const std::string h = hp + ":" + hfs.CatalogNameOf(node);
            // No leading slash here, unlike the two ISO paths: the HFS Plus check puts "/Fixture/"
            // in front itself.
            const std::string p = pp.empty() ? u : pp + "/" + u;
            const std::string i = ip + "/" + iso.ISO9660NameOf(node);
            const std::string jj = jp + "/" + j;
            const std::string src = source + "/" + std::string(title);
            if (node->IsFolder()) {
                collect(hfs, plus, iso, node, h, p, i, jj, src);
                continue;
            }
            FileEntry f{src, h, p, i, jj, "", 0, 0};
            tvx::files::CatalogInfo info;
            tvx::files::FileRef ref;
            // If either lookup fails, type and creator stay 0, and the MacBinary comparison is
            // then made only for a file with a resource fork.
            if (tvx::files::makeRefFromPath(src, &ref) == 0 && tvx::files::getCatalogInfo(ref, &info) == 0) {
                f.type = info.fileType();
                f.creator = info.creator();
            }
            // The fork is not read from disk. The fixture gives resource bytes to a single file,
            // so rsrcFork_ stands for any node that has a fork; a second fixture with different
            // bytes would need its own value here.
            if (node->rsrcSize()) f.rsrc = rsrcFork_;
            files_->push_back(f);
        }
    }

    // Returns the image path even if the tool fails, since a fatal ASSERT cannot be used in a
    // function that returns a value. The pinned time is what makes the creation date checked after
    // hmount predictable.
    std::string mkimage(const std::string& name, const std::string& options) {
        const std::string image = dir_->path() + "/" + name;
        std::string out;
        const int rc = run(std::string(TVX_MKIMAGE) + " --fake-time " + std::to_string(kFixedUnix) + " " +
                               options + " " + quote(dir_->path() + "/Fixture") + " " + quote(image),
                           &out);
        EXPECT_EQ(rc, 0) << out;
        return image;
    }

    // hfsutils remembers the mounted volume in a file under HOME, so hmount, hls, hcopy and
    // humount must all see the same HOME; pointing it at the fixture folder also leaves the user's
    // own state alone. The exit status is dropped: callers judge the output and the copied bytes.
    // Passing null for out is allowed.
    static std::string hfsutils(const std::string& command, std::string* out) {
        std::string o;
        run("HOME=" + quote(dir_->path()) + " " + command, &o);
        if (out) *out = o;
        return o;
    }

    void expectPartitionMap(const std::string& image, const char* type) {
        std::string out;
        ASSERT_EQ(run("partx --show " + quote(image), &out), 0) << out;
        EXPECT_NE(out.find("QOR HFS/HFS+ Engine"), std::string::npos) << out;
        // Partition 2 starts at sector 36, and 36 * 512 = 18432 is the byte offset at which blkid
        // is told to probe below.
        EXPECT_NE(out.find(" 2    36 "), std::string::npos) << out;
        ASSERT_EQ(run("blkid -p -O 18432 " + quote(image), &out), 0) << out;
        EXPECT_NE(out.find(std::string("TYPE=\"") + type + "\""), std::string::npos) << out;
        EXPECT_NE(out.find("LABEL=\"Fixture\""), std::string::npos) << out;
    }

    void expectHfsReadsBack(const std::string& image) {
        std::string out;
        ASSERT_EQ(run("HOME=" + quote(dir_->path()) + " hmount " + quote(image), &out), 0) << out;
        // Dates are local time: the tool's fixed clock, as a reader in the same zone shows it.
        EXPECT_NE(out.find("Volume was created on Sun Mar  7 09:05:03 2004"), std::string::npos) << out;
        hfsutils("hls -alRi", &out);
        EXPECT_NE(out.find("APPL/TVXa"), std::string::npos) << out;
        EXPECT_NE(out.find(":d1:d2:d3:d4:d5:d6:d7:"), std::string::npos) << out;
        EXPECT_NE(out.find("Empty Folder"), std::string::npos) << out;
        for (const FileEntry& f : *files_) {
            // The same output path serves each file in turn, so the old copy is removed first;
            // otherwise a failed hcopy could be compared with the previous file's bytes.
            const std::string copy = image + ".out";
            ::unlink(copy.c_str());
            hfsutils("hcopy -r " + quote(f.hfsPath) + " " + quote(copy), &out);
            // Comparing inside EXPECT_TRUE keeps a mismatch from printing both files, which can be
            // 1 MB each.
            EXPECT_TRUE(readAll(copy) == readAll(f.source)) << f.hfsPath << ": " << out;
            if (!f.rsrc.empty() || f.type) {
                hfsutils("hcopy -m " + quote(f.hfsPath) + " " + quote(copy), &out);
                const std::string mb = readAll(copy);  // MacBinary: header, data fork, resource fork
                // Guards the fixed header offsets read below.
                ASSERT_GE(mb.size(), 128u) << f.hfsPath;
                const auto* p = reinterpret_cast<const std::uint8_t*>(mb.data());
                EXPECT_EQ(tvx::getBE32(p + 65), f.type) << f.hfsPath;
                EXPECT_EQ(tvx::getBE32(p + 69), f.creator) << f.hfsPath;
                const std::uint32_t dataLen = tvx::getBE32(p + 83), rsrcLen = tvx::getBE32(p + 87);
                EXPECT_EQ(rsrcLen, f.rsrc.size());
                // The data fork is padded to a multiple of 128 bytes before the resource fork
                // starts. For "Resource File" the data fork has 41 bytes, (41 + 127) / 128 * 128 =
                // 128, so the resource fork begins at 128 + 128 = 256.
                EXPECT_EQ(mb.substr(128 + (dataLen + 127) / 128 * 128, rsrcLen), f.rsrc) << f.hfsPath;
            }
        }
        hfsutils("hls -a -l", &out);
        EXPECT_NE(out.find(".secret"), std::string::npos) << out;  // listed with -a: it is invisible
        hfsutils("hls", &out);
        EXPECT_EQ(out.find(".secret"), std::string::npos) << out;
        hfsutils("humount", nullptr);
    }

    void expectHfsPlusReadsBack(const std::string& image) {
        std::string out;
        // Naming the type with -thfs keeps 7-Zip from opening a hybrid image through its ISO side.
        ASSERT_EQ(run("7z l -thfs " + quote(image), &out), 0) << out;
        EXPECT_NE(out.find("Method = HFS+"), std::string::npos) << out;
        const std::string extract = image + ".x";
        ASSERT_EQ(run("7z x -y -thfs -o" + quote(extract) + " " + quote(image), &out), 0) << out;
        for (const FileEntry& f : *files_) {
            const std::string path = extract + "/Fixture/" + f.plusPath;
            EXPECT_TRUE(readAll(path) == readAll(f.source)) << f.plusPath;
            if (!f.rsrc.empty()) {
                // 7-Zip writes a resource fork out as a separate file, named after the data file
                // with ":rsrc" added.
                EXPECT_TRUE(readAll(path + ":rsrc") == f.rsrc) << f.plusPath;
            }
        }
    }

    // The ISO 9660 side of a hybrid: its volume size is the whole image, it never carries the XA
    // mark, and every file extracted through it equals its source.
    void expectIsoSideReadsBack(const std::string& image, bool joliet) {
        std::string out;
        ASSERT_EQ(run("isoinfo -d -i " + quote(image), &out), 0) << out;
        struct stat st {};
        ASSERT_EQ(::stat(image.c_str(), &st), 0);
        // The descriptor counts 2048-byte blocks, hence the division.
        EXPECT_NE(out.find("Volume size is: " + std::to_string(st.st_size / 2048) + "\n"), std::string::npos)
            << out;
        // Comparing with the flag checks both directions: Joliet must be found when asked for and
        // absent when not.
        EXPECT_EQ(out.find("Joliet with UCS level 1 found") != std::string::npos, joliet) << out;
        EXPECT_EQ(readAll(image).find("CD-XA001"), std::string::npos);
        ASSERT_EQ(run("xorriso -indev " + quote(image) + " -find / -exec lsdl", &out), 0) << out;
        const std::string extract = image + ".iso.x";
        if (joliet) {
            // osirrox is xorriso under the name that permits copying files out to disk.
            ASSERT_EQ(run("osirrox -indev " + quote(image) + " -extract / " + quote(extract), &out), 0)
                << out;
        }
        for (const FileEntry& f : *files_) {
            if (joliet) {
                EXPECT_TRUE(readAll(extract + f.jolietPath) == readAll(f.source)) << f.jolietPath;
            } else {
                std::string got;
                // isoinfo -x writes one file to its output, addressed by its full ISO path
                // including the ";1" version.
                ASSERT_EQ(run("isoinfo -i " + quote(image) + " -x " + quote(f.isoPath), &got), 0);
                // With the Apple extension the resource-fork record comes first under the name.
                if (f.rsrc.empty())
                    EXPECT_TRUE(got == readAll(f.source)) << f.isoPath;
                else
                    EXPECT_TRUE(got.compare(0, f.rsrc.size(), f.rsrc) == 0) << f.isoPath;
            }
        }
    }

    // Static because GoogleTest creates a new fixture object for each test, while the folder and
    // the list have to last for the whole suite.
    static FixtureDir* dir_;
    static std::vector<FileEntry>* files_;
    static std::string rsrcFork_;
};

FixtureDir* HfsReadBack::dir_ = nullptr;
std::vector<FileEntry>* HfsReadBack::files_ = nullptr;
std::string HfsReadBack::rsrcFork_ = randomBytes(5000, 2);

namespace {
// Checks the tools for both HFS kinds together, so a missing 7z also skips the plain HFS test.
// Readers needed just for the ISO side are checked by the hybrid test itself.
bool haveReaders() {
    for (const char* t : {"partx", "blkid", "hmount", "hls", "hcopy", "7z"})
        if (!haveTool(t)) return false;
    return true;
}
}  // namespace

TEST_F(HfsReadBack, HfsImageOpensInHfsutilsWithEveryForkAndFinderInfo) {
    if (!haveReaders()) GTEST_SKIP() << "outside readers missing (scripts/install-deps.sh installs them)";
    const std::string image = mkimage("hfs.img", "--format 1");
    expectPartitionMap(image, "hfs");
    expectHfsReadsBack(image);
}

TEST_F(HfsReadBack, HfsPlusImageOpensIn7zWithEveryFork) {
    if (!haveReaders()) GTEST_SKIP() << "outside readers missing";
    const std::string image = mkimage("hfsplus.img", "--format 2");
    expectPartitionMap(image, "hfsplus");
    expectHfsPlusReadsBack(image);
}

TEST_F(HfsReadBack, HybridImagesOpenOnBothSidesWithTheSameBytes) {
    if (!haveReaders() || !haveTool("isoinfo") || !haveTool("xorriso") || !haveTool("osirrox"))
        GTEST_SKIP() << "outside readers missing";
    for (const char* format : {"0x101", "0x201", "0x102", "0x202"}) {
        SCOPED_TRACE(format);
        const std::string image = mkimage(std::string("hybrid") + format + ".img",
                                          std::string("--apple-extension --format ") + format);
        // The digits of the format choose the halves: "0x201" has '2' at index 2, so Joliet, and
        // '1' at index 4, so HFS rather than HFS Plus.
        const bool plus = format[4] == '2', joliet = format[2] == '2';
        expectPartitionMap(image, plus ? "hfsplus" : "hfs");
        expectIsoSideReadsBack(image, joliet);
        if (plus)
            expectHfsPlusReadsBack(image);
        else
            expectHfsReadsBack(image);
    }
}
