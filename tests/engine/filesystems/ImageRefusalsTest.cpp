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

// Every name a format changes is listed with why: a name HFS takes for a sibling's (letter case
// with accents), one past HFS's 31 or Joliet's 64 characters. ISO 9660 names are made anew
// anyway, but a file never gets its folder sibling's identifier once the separator is ignored
// ("foo-" beside the folder "foo"), so 7-Zip extracts both and iso-info lists both.
TEST(ImageRefusals, NamesAFormatChangesAreListedWithWhy) {
    FixtureDir d;
    const std::string longName = std::string(80, 'L') + ".txt";
    d.write("src/foo/in.txt", "in\n");
    d.write("src/foo-", "dash\n");
    d.write("src/\xC3\xA9t\xC3\xA9.txt", "lower\n");  // été
    d.write("src/\xC3\x89t\xC3\xA9.txt", "upper\n");  // Été
    d.write("src/" + longName, "long\n");
    const std::string lower = d / "src/\xC3\xA9t\xC3\xA9.txt";
    struct Case {
        const char* format;
        std::vector<std::string> lines;
    } cases[] = {
        {"1",
         {lower + ": named \"\xC3\xA9t\xC3\xA9~1.txt\" on HFS: HFS takes it for its sibling "
                  "\"\xC3\x89t\xC3\xA9.txt\": "
                  "HFS names do not tell letter case apart, accented letters included",
          d / "src" + "/" + longName + ": named \"" + std::string(27, 'L') +
              ".txt\" on HFS: HFS names hold at most 31 characters"}},
        {"2",
         {lower + ": named \"e\xCC\x81te\xCC\x81~1.txt\" on HFS Plus: HFS Plus takes it for its sibling"}},
        {"0x200",
         {d / "src" + "/" + longName + ": named \"" + std::string(60, 'L') +
          ".txt\" on Joliet: Joliet names hold at most 64 characters"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        std::string out;
        ASSERT_EQ(
            mkimage(std::string("--format ") + c.format, d / "src", d / (std::string("n") + c.format), &out),
            0)
            << out;
        for (const std::string& line : c.lines)
            EXPECT_NE(out.find("mkimage: " + line), std::string::npos) << out;
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), long(c.lines.size()) + 1) << out;
    }

    if (!haveTool("7z") || !haveTool("iso-info")) GTEST_SKIP() << "7z or iso-info missing";
    const std::string iso = d / "plain.iso";
    std::string out;
    ASSERT_EQ(mkimage("--format 0x100", d / "src", iso, &out), 0) << out;
    ASSERT_EQ(run("7z x -o" + quote(d / "x") + " " + quote(iso), &out), 0) << out;
    std::string files;
    run("cd " + quote(d / "x") + " && find . -type f | sort && cat FOO/IN.TXT FOO1", &files);
    EXPECT_EQ(files, "./FOO/IN.TXT\n./FOO1\n./LLLLL~LL.TXT\n./_T_.TXT\n./_T_1.TXT\nin\ndash\n");
    ASSERT_EQ(run("iso-info -l " + quote(iso), &out), 0) << out;
    EXPECT_NE(out.find(" foo1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("/foo/:"), std::string::npos) << out;
}

// Companions that belong to nothing, or whose entries point into their own header, are named;
// nothing of them goes to disc as a fork.
TEST(ImageRefusals, OrphanCompanionsAndEntriesInsideTheHeaderAreNamed) {
    if (!haveTool("isoinfo")) GTEST_SKIP() << "isoinfo missing";
    FixtureDir d;
    d.write("src/doc.txt", "text\n");
    tvx::testing::AppleDoubleSpec spec;
    spec.rsrc = "fork";
    d.write("src/._ghost", tvx::testing::makeAppleDouble(spec));
    std::vector<std::uint8_t> atZero = tvx::testing::makeAppleDouble(spec);
    tvx::putBE32(atZero.data() + 26 + 12 * 1 + 4, 0);  // the resource fork entry, after Finder information
    d.write("src/._doc.txt", atZero);
    std::string out;
    ASSERT_EQ(mkimage("--format 0x100 --apple-extension", d / "src", d / "ad.iso", &out), 0) << out;
    EXPECT_NE(out.find("AppleDouble companion " + d / "src/._ghost" + ": no item \"ghost\" is beside it"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("AppleDouble companion " + d / "src/._doc.txt" +
                       ": its resource fork lies at offset 0, inside its own header; it is left out"),
              std::string::npos)
        << out;
    ASSERT_EQ(run("isoinfo -l -i " + quote(d / "ad.iso"), &out), 0) << out;
    EXPECT_EQ(out.find("GHOST"), std::string::npos) << out;
    // The file without a fork: one record, none associated.
    EXPECT_NE(out.find("DOC.TXT;1"), std::string::npos) << out;
    EXPECT_EQ(out.find("DOC.TXT;1"), out.rfind("DOC.TXT;1")) << out;
}

}  // namespace
