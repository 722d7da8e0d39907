// What users meet first with the raw-image tool on ordinary folders: small HFS volumes that HFS
// readers mount, and refusals that name the item and the limit.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <vector>

#include "tests/engine/filesystems/IsoTestSupport.h"

using namespace isotest;
using tvx::testing::FixtureDir;

#ifndef TVX_MKIMAGE
#error "the test needs the path of the mkimage tool"
#endif

namespace {

int mkimage(const std::string& options, const std::string& folder, const std::string& image,
            std::string* out) {
    return run(std::string(TVX_MKIMAGE) + " " + options + " " + quote(folder) + " " + quote(image), out);
}

TEST(ImageRefusals, SmallHfsVolumesAndHybridsMountInHfsReaders) {
    for (const char* t : {"hmount", "hls", "humount"})
        if (!haveTool(t)) GTEST_SKIP() << t << " missing (scripts/install-deps.sh installs it)";
    FixtureDir d;
    d.write("src/only.txt", "one file\n");
    for (const char* format : {"1", "0x101", "0x201"}) {
        SCOPED_TRACE(format);
        const std::string image = d / (std::string("small-") + format);
        std::string out;
        ASSERT_EQ(mkimage(std::string("--format ") + format, d / "src", image, &out), 0) << out;
        // hfsutils keeps its state under $HOME; the test gives it its own.
        const std::string env = "HOME=" + quote(d.path()) + " ";
        ASSERT_EQ(run(env + "hmount " + quote(image), &out), 0) << out;
        EXPECT_EQ(run(env + "hls", &out), 0);
        EXPECT_NE(out.find("only.txt"), std::string::npos) << out;
        run(env + "humount");
    }
}

TEST(ImageRefusals, AForkOverTwoGiBInHfsNamesTheFileAndTheLimit) {
    FixtureDir d;
    d.write("src/small.txt", "small\n");
    const std::string big = d.write("src/big.bin", "");
    ASSERT_EQ(::truncate(big.c_str(), 3'000'000'000LL), 0);  // sparse: no disc space taken
    std::string out;
    EXPECT_EQ(mkimage("--format 1", d / "src", d / "big.img", &out), 1);
    EXPECT_NE(out.find("mkimage: " + big + ": "), std::string::npos) << out;
    EXPECT_NE(out.find("2 GiB"), std::string::npos) << out;
    EXPECT_NE(::access((d / "big.img").c_str(), F_OK), 0) << "no image is left behind";
}

// Case twins keep their own names where the format keeps letter case (Joliet); HFS Plus, which
// folds it, gets a counter that no other item of the folder holds, and the line says why.
TEST(ImageRefusals, CaseTwinsAreRenamedOnlyWhereTheFormatFoldsCase) {
    if (!haveTool("osirrox") || !haveTool("7z")) GTEST_SKIP() << "osirrox or 7z missing";
    FixtureDir d;
    const std::map<std::string, std::string> files = {{"Makefile", "all:\n\tcc -o a a.c\n"},
                                                      {"makefile", "# the other one\n"},
                                                      {"AB", "upper\n"},
                                                      {"ab", "lower\n"},
                                                      {"ab~1", "a real ab~1\n"}};
    for (const auto& [name, text] : files) d.write("src/" + name, text);
    struct Case {
        const char* format;
        std::map<std::string, std::string> onDisc;  // name on disc -> the source it holds
        std::vector<std::string> lines;
    } cases[] = {
        {"0x200",
         {{"Makefile", "Makefile"}, {"makefile", "makefile"}, {"AB", "AB"}, {"ab", "ab"}, {"ab~1", "ab~1"}},
         {}},
        {"2",
         {{"Makefile", "Makefile"},
          {"makefile~1", "makefile"},
          {"AB", "AB"},
          {"ab~2", "ab"},
          {"ab~1", "ab~1"}},
         {d / "src/makefile" + ": named \"makefile~1\" on HFS Plus, which does not tell letter case apart: "
                               "\"makefile\" differs from its sibling \"Makefile\" only in letter case",
          d / "src/ab" + ": named \"ab~2\" on HFS Plus"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        const std::string image = d / (std::string("twins-") + c.format);
        std::string out;
        ASSERT_EQ(mkimage(std::string("--format ") + c.format, d / "src", image, &out), 0) << out;
        for (const std::string& line : c.lines)
            EXPECT_NE(out.find("mkimage: " + line), std::string::npos) << out;
        if (c.lines.empty()) {
            EXPECT_EQ(out.find("named"), std::string::npos) << out;
        }
        const std::string x = image + ".x";
        if (std::string(c.format) == "0x200")
            ASSERT_EQ(run("osirrox -indev " + quote(image) + " -extract / " + quote(x), &out), 0) << out;
        else
            ASSERT_EQ(run("7z x -o" + quote(x) + " " + quote(image), &out), 0) << out;
        std::string found;
        run("find " + quote(x) + " -type f -name Makefile", &found);
        const std::string dirOf = found.substr(0, found.rfind('/'));
        std::string listed;
        run("ls -A " + quote(dirOf), &listed);
        EXPECT_EQ(std::count(listed.begin(), listed.end(), '\n'), long(files.size())) << listed;
        for (const auto& [name, source] : c.onDisc) {
            std::string text;
            run("cat " + quote(dirOf + "/" + name), &text);
            EXPECT_EQ(text, files.at(source)) << name;
        }
    }
}

// Following links, each folder goes to disc once (a link back up or to a folder already taken is
// left out), and a link whose target is gone is left out; each says so on its own line.
TEST(ImageRefusals, FollowedLinksTakeEachFolderOnceAndLeaveBrokenOnesOut) {
    if (!haveTool("isoinfo")) GTEST_SKIP() << "isoinfo missing";
    FixtureDir d;
    d.write("src/sub/inner.txt", "inner\n");
    d.symlink("..", "src/sub/up");
    d.symlink("sub", "src/again");
    d.symlink("target-that-is-gone", "src/gone");
    d.write("src/keep.txt", "keep\n");
    std::string out;
    ASSERT_EQ(mkimage("--format 0x200 --follow-links", d / "src", d / "links.iso", &out), 0) << out;
    EXPECT_NE(out.find("mkimage: " + d / "src/gone" + ": left out: a symbolic link whose target is gone"),
              std::string::npos)
        << out;
    // The folder keeps its own name; the link to it is the one left out, wherever it sorts.
    EXPECT_NE(out.find("mkimage: " + d / "src/again" + ": left out: it leads to the folder " + d / "src/sub" +
                       ", which is already in the image"),
              std::string::npos)
        << out;
    EXPECT_NE(
        out.find("mkimage: " + d / "src/sub/up" + ": left out: it leads to the folder " + d / "src" + ","),
        std::string::npos)
        << out;
    ASSERT_EQ(run("isoinfo -J -f -i " + quote(d / "links.iso"), &out), 0) << out;
    EXPECT_EQ(out, "/keep.txt\n/sub\n/sub/inner.txt\n");
}

// A companion that breaks its promise (a resource fork running past its end) is named; the file
// still goes to disc, without the fork.
TEST(ImageRefusals, AMalformedAppleDoubleCompanionIsNamed) {
    FixtureDir d;
    d.write("src/doc.txt", "text\n");
    tvx::testing::AppleDoubleSpec spec;
    spec.rsrc = "fork";
    spec.rsrcLengthOverride = 1'000'000;
    d.write("src/._doc.txt", tvx::testing::makeAppleDouble(spec));
    std::string out;
    ASSERT_EQ(mkimage("--format 0x200 --apple-extension", d / "src", d / "ad.iso", &out), 0) << out;
    EXPECT_NE(out.find("AppleDouble companion " + d / "src/._doc.txt" + ": its resource fork"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("the fork is left out"), std::string::npos) << out;
    EXPECT_EQ(out.find("._doc.txt", out.find("._doc.txt") + 1), std::string::npos) << "named once: " << out;
}

}  // namespace
