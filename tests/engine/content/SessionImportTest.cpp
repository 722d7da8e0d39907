// Session import over sector readers: images made by genisoimage, read back against isoinfo, and
// crafted discs that must be refused without harm.
#include <gtest/gtest.h>
#include <strings.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>

#include "engine/burn/process/ImportCheck.h"
#include "engine/content/SessionImport.h"
#include "platform/text/Text.h"
#include "tests/engine/content/SessionImportTestSupport.h"

using namespace tvx::testing;

namespace {

// ---- Images made by genisoimage ----

class GeneratedDiscTest : public ::testing::TestWithParam<Fixture> {
  protected:
    // A skip or a failed ASSERT here keeps gtest from running the test body, so the tests below
    // can take it for granted that both tools ran and that gen holds a finished disc.
    void SetUp() override {
        if (!toolOnPath("genisoimage") || !toolOnPath("isoinfo"))
            GTEST_SKIP() << "genisoimage or isoinfo missing";
        ASSERT_TRUE(gen.build(GetParam()));
    }
    std::map<std::string, ListedItem> listing(std::uint32_t start) { return gen.listing(start); }
    void expectSameAsListing(const FS_Tree* tree, const std::map<std::string, ListedItem>& listed) {
        // The call must be qualified. Unqualified, the name would find this member first and call
        // itself without end.
        tvx::testing::expectSameAsListing(tree, listed);
    }

    // Must stay declared ahead of the two references below: members are initialised in the order
    // of their declaration, and both references bind to parts of gen.
    GeneratedDisc gen;
    TempDir& dir = gen.dir;
    TwoSessionDisc& disc = gen.disc;
};

// Reads the same image twice, once from each session start, and holds both trees against what
// isoinfo lists for that start. The second pass shows that a session other than the first is found
// through its own start block.
TEST_P(GeneratedDiscTest, BothSessionsMatchIsoinfo) {
    FileSectorReader reader(disc.image);
    for (const std::uint32_t start : {0u, disc.start2}) {
        // Puts the start block into each failure message, since both sessions run through the same
        // checks.
        SCOPED_TRACE(start);
        TreeHolder t;
        TNC_ImportReport report;
        ASSERT_EQ(TNC_ImportTrack(reader, start, &t.tree, &report), 0);
        ASSERT_NE(t.tree, nullptr);
        // An ordinary disc must come over whole. Comparing trees would not show why an item is
        // gone, while the report would name it.
        EXPECT_TRUE(report.skipped.empty());
        EXPECT_TRUE(t.tree->GetRootNode()->IsISO9660ImportItem());
        EXPECT_STREQ(t.tree->GetTreeTitle(), "CDROM");
        expectSameAsListing(t.tree, listing(start));
    }
}

// A later session's directories list the files of the earlier one as well, and their records still
// point at the old blocks. The import has to keep those block numbers as they are, neither moved
// to the second session nor counted from its start.
TEST_P(GeneratedDiscTest, SecondSessionCarriesTheFirstSessionsFiles) {
    FileSectorReader reader(disc.image);
    TreeHolder t;
    ASSERT_EQ(TNC_ImportTrack(reader, disc.start2, &t.tree, nullptr), 0);
    const auto items = treeItems(t.tree);
    // Files of session 1 keep their blocks there; the new ones lie in session 2.
    const FS_Node* readme = findNoCase(items, {"README.TXT"});
    ASSERT_NE(readme, nullptr);
    EXPECT_LT(readme->GetISO9660LBN_Data(), disc.blocks1);
    EXPECT_EQ(readme->dataSize(), 6u);
    // A name without an extension may be listed with or without its closing dot, so either
    // spelling will do.
    const FS_Node* b = findNoCase(items, {"NEU\\B.", "NEU\\B"});
    ASSERT_NE(b, nullptr);
    EXPECT_GE(b->GetISO9660LBN_Data(), disc.start2);
    const std::tm d = b->modifiedDate();
    // tm_year counts from 1900, so 120 stands for 2020. The files are written while the test runs,
    // which leaves only a lower bound to check.
    EXPECT_GE(d.tm_year, 120);
}

TEST_P(GeneratedDiscTest, SessionVolumeNameAndDate) {
    FileSectorReader reader(disc.image);
    TNC_ISO9660Session rec{};
    ASSERT_TRUE(TNC_ReadSessionVolume(reader, disc.start2, &rec));
    EXPECT_STREQ(rec.volumeName, "CDROM");
    EXPECT_GE(rec.creationDate.tm_year, 120);
    // Outside the 0 to 6 that the C library gives this field, so whoever uses the record cannot
    // take it for a day of the week.
    EXPECT_EQ(rec.creationDate.tm_wday, 7);
    EXPECT_FALSE(TNC_ReadSessionVolume(reader, disc.blocks1 + 100, &rec));  // nothing there
}

// The fixture's name becomes part of the test's name, so gtest needs it to be unique within
// kFixtures and made of plain letters and digits.
INSTANTIATE_TEST_SUITE_P(Kinds, GeneratedDiscTest, ::testing::ValuesIn(kFixtures),
                         [](const auto& info) { return std::string(info.param.name); });

// Needs genisoimage alone, since the expected values come from its command line and not from an
// isoinfo listing.
TEST(SessionImportGenerated, AppleExtensionGivesTypeAndCreator) {
    if (!toolOnPath("genisoimage")) GTEST_SKIP();
    TempDir dir;
    writeFile(dir / "src/a.txt", "a");
    writeFile(dir / "src/sub/b.txt", "b");
    std::string log;
    ASSERT_EQ(runTool({"genisoimage", "-quiet", "-apple", "-r", "-hfs-type", "ABCD", "-hfs-creator", "WXYZ",
                       "-o", dir / "a.iso", dir / "src"},
                      &log),
              0)
        << log;
    FileSectorReader reader(dir / "a.iso");
    TreeHolder t;
    ASSERT_EQ(TNC_ImportTrack(reader, 0, &t.tree, nullptr), 0);
    const auto items = treeItems(t.tree);
    // One file in the root and one in a folder, to show that the codes are read at both levels.
    // Paths from treeItems are joined by backslashes, whatever the separator of the host.
    for (const char* p : {"a.txt", "sub\\b.txt"}) {
        auto it = items.find(p);
        ASSERT_NE(it, items.end()) << p;
        // Four-character codes are packed with the first character in the highest byte: "ABCD" is
        // 0x41, 0x42, 0x43, 0x44 and so 0x41424344.
        EXPECT_EQ(it->second->HFS_fileType(), 0x41424344u) << p;
        EXPECT_EQ(it->second->HFS_creatorType(), 0x5758595Au) << p;
    }
}

// ---- Rock Ridge discs of xorriso and genisoimage ----

// A maker of one kind of Rock Ridge disc: its command, with SRC and OUT standing for the tree and
// the image.
struct RockRidgeMaker {
    const char* name;
    // The first element is the program, which the test also looks for on the path before it
    // starts. SRC must be an argument by itself, while OUT may stand inside a longer one, as in
    // "stdio:OUT".
    std::vector<std::string> command;
};
// The maker with -J writes a Joliet tree next to the Rock Ridge one, yet has to give the same
// result as the others. That holds only if the import prefers the Rock Ridge names.
const RockRidgeMaker kRockRidgeMakers[] = {
    {"xorrisoMkisofs", {"xorriso", "-as", "mkisofs", "-quiet", "-R", "-o", "OUT", "SRC"}},
    {"xorrisoMkisofsJoliet",
     {"xorriso", "-as", "mkisofs", "-quiet", "-R", "-J", "-joliet-long", "-o", "OUT", "SRC"}},
    // xorriso's own way, always with Rock Ridge.
    {"xorrisoOutdev", {"xorriso", "-outdev", "stdio:OUT", "-map", "SRC", "/", "-commit"}},
    // Folders deeper than 8 levels moved to rr_moved, each with a child link where it was.
    {"genisoimageRelocated", {"genisoimage", "-quiet", "-r", "-o", "OUT", "SRC"}},
};

// Adds nothing to the gtest base but a name of its own, under which the makers are instantiated.
class RockRidgeDiscTest : public ::testing::TestWithParam<RockRidgeMaker> {};

// xorriso's own reading of an image: files with their first block and size, folders, and links.
struct XorrisoView {
    // The pair is the first block and the size in bytes. The test fills a second view of this type
    // from the imported tree, so both sides compare with a plain ==.
    std::map<std::string, std::pair<std::uint32_t, std::uint64_t>> files;  // path below "/"
    std::set<std::string> folders, links;
};
// Asks xorriso four times, for files, for their blocks, for folders and for links, because one
// listing does not give all of this in a form that is easy to split. A failed run is recorded as a
// test failure, and the view then stays incomplete.
XorrisoView xorrisoView(const std::string& image) {
    XorrisoView v;
    // Runs one -find with the given tests or actions and hands on each line that ends in a quoted
    // path, together with that path without its leading slash. The whole line goes along so that a
    // caller can read the report ahead of the path.
    const auto paths = [&](const std::vector<std::string>& find, const auto& each) {
        std::vector<std::string> args{"xorriso", "-indev", image, "-find", "/"};
        args.insert(args.end(), find.begin(), find.end());
        std::string out;
        EXPECT_EQ(runTool(args, &out), 0) << out;
        // Paths alone or after a report, never xorriso's own messages.
        static const std::regex quoted(R"(^(?:File data lba:[^']*)?'/(.*)'$)");
        std::stringstream ss(out);
        std::smatch m;
        // The root matches as '/' with an empty path and is passed over, since the tree listing
        // this is compared with has no entry for the root either.
        for (std::string line; std::getline(ss, line);)
            if (std::regex_search(line, m, quoted) && !m[1].str().empty()) each(line, m[1].str());
    };
    // Has to come before the block report. It enters each file as block 0, size 0, and the report
    // then overwrites those it has a line for; in the other order the zeros would wipe out the
    // real values.
    paths({"-type", "f"}, [&](const std::string&, const std::string& p) { v.files[p] = {0, 0}; });
    // Four numbers follow the label. The second is taken as the first block and the fourth as the
    // size in bytes; the first and third are matched only to get past them.
    static const std::regex lba(R"(File data lba:\s*\d+\s*,\s*(\d+)\s*,\s*\d+\s*,\s*(\d+)\s*,)");
    paths({"-exec", "report_lba"}, [&](const std::string& line, const std::string& p) {
        std::smatch m;
        if (std::regex_search(line, m, lba))
            v.files[p] = {std::uint32_t(std::stoul(m[1])), std::stoull(m[2])};
    });
    paths({"-type", "d"}, [&](const std::string&, const std::string& p) { v.folders.insert(p); });
    paths({"-type", "l"}, [&](const std::string&, const std::string& p) { v.links.insert(p); });
    return v;
}

// Long, mixed-case, spaced and accented names, a deep tree and two links come over as xorriso reads
// them; the links are left out and named.
TEST_P(RockRidgeDiscTest, NamesAndFoldersAsXorrisoReadsThem) {
    // xorriso is needed for each maker, also where genisoimage writes the image, because the
    // expected view is always read with xorriso.
    if (!toolOnPath("xorriso") || !toolOnPath(GetParam().command.front().c_str()))
        GTEST_SKIP() << GetParam().command.front() << " or xorriso missing";
    TempDir dir;
    const std::string src = dir / "src", image = dir / "rr.iso";
    // Used three times: as the path of the file, as the target of the link "latest" and in the
    // expected text of the report. A change here carries through to all three.
    const std::string doc = "Long Folder Name With Spaces/My Document With A Rather Long Name.txt";
    writeFile(src + "/" + doc, "document\n");
    writeFile(src + "/MixedCase.TXT", "mixed");
    writeFile(src + "/Ünïcödé name.txt", "u");
    // With its extension the name has 124 characters, more than Joliet's usual 64 and more than
    // the 103 that -joliet-long allows, so it can only come over whole from the Rock Ridge
    // entries. The 5000 bytes fill two blocks and part of a third.
    writeFile(src + "/" + std::string(120, 'x') + ".bin", std::string(5000, 'x'));
    writeFile(src + "/empty", "");
    // "deep" and ten levels below it make eleven nested folders, past the eight levels of plain
    // ISO 9660. This is what makes genisoimage move folders to rr_moved.
    std::string deep = src + "/deep";
    for (int i = 1; i <= 10; ++i) deep += "/level " + std::to_string(i);
    writeFile(deep + "/bottom.dat", std::string(3000, 'b'));
    ASSERT_EQ(::symlink(doc.c_str(), (src + "/latest").c_str()), 0);
    // An absolute target, which need not exist on the machine: the link is recorded as text and
    // its target is not opened.
    ASSERT_EQ(::symlink("/etc/hostname", (src + "/Long Folder Name With Spaces/absolute").c_str()), 0);
    std::vector<std::string> command = GetParam().command;
    for (std::string& a : command) {
        if (a == "SRC") a = src;
        // Replaces only the three characters and keeps what surrounds them, so that "stdio:OUT"
        // becomes "stdio:" followed by the image path.
        if (const auto at = a.find("OUT"); at != std::string::npos) a.replace(at, 3, image);
    }
    std::string log;
    ASSERT_EQ(runTool(command, &log), 0) << log;

    const XorrisoView view = xorrisoView(image);
    // Checks the yardstick before it is used: had the output of xorriso been misread, the link set
    // would come out wrong here and the later comparisons would mean little.
    ASSERT_EQ(view.links, (std::set<std::string>{"latest", "Long Folder Name With Spaces/absolute"}));
    FileSectorReader reader(image);
    TreeHolder t;
    TNC_ImportReport report;
    ASSERT_EQ(TNC_ImportTrack(reader, 0, &t.tree, &report), 0) << report.refusal;
    XorrisoView got;
    // Turns the imported tree into the same kind of view, with slashes for backslashes. An empty
    // file is entered at block 0, to match what is done to the expected side below.
    for (const auto& [listed, node] : treeItems(t.tree)) {
        std::string path = listed;
        std::replace(path.begin(), path.end(), '\\', '/');
        if (node->IsFolder())
            got.folders.insert(path);
        else
            got.files[path] = {node->dataSize() ? node->GetISO9660LBN_Data() : 0, node->dataSize()};
    }
    // An empty file's extent is nobody's: writers point it anywhere.
    auto expected = view.files;
    for (auto& [path, at] : expected)
        if (at.second == 0) at.first = 0;
    EXPECT_EQ(got.files, expected);
    EXPECT_EQ(got.folders, view.folders);
    // Both maps would also agree if each lacked this file, so it is looked for by its full path.
    // On the disc with moved folders this shows that the child link was followed back to the place
    // the folder came from.
    EXPECT_EQ(got.files.count("deep/level 1/level 2/level 3/level 4/level 5/level 6/level 7/level 8/level 9/"
                              "level 10/bottom.dat"),
              1u);
    std::map<std::string, std::string> left;  // path to the line that names it
    for (const auto& item : report.skipped) {
        EXPECT_EQ(item.reason, TNC_SkipReason::SymbolicLink) << item.path;
        // Tells the reason for a new session written as ISO 9660 and Joliet. The item itself only
        // knows that it was a link and where it pointed; the words about the format are handed in.
        left[item.path] = TNC_SkippedItemText(item, BP_LinkLeftOutText(DataFormat(DataFormat::kJoliet)));
    }
    // The path of an item is joined by backslashes as in the tree, while the link target keeps the
    // slashes it has on the disc.
    EXPECT_EQ(left,
              (std::map<std::string, std::string>{
                  {"latest", "left out \"latest\" (a symbolic link to \"" + doc +
                                 "\"): the new session is written in ISO 9660 and Joliet, which hold no "
                                 "links"},
                  {"Long Folder Name With Spaces\\absolute",
                   "left out \"Long Folder Name With Spaces\\absolute\" (a symbolic link to "
                   "\"/etc/hostname\"): the new session is written in ISO 9660 and Joliet, which hold no "
                   "links"}}));
}

INSTANTIATE_TEST_SUITE_P(Makers, RockRidgeDiscTest, ::testing::ValuesIn(kRockRidgeMakers),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Crafted discs ----

std::vector<std::uint8_t> bytesOf(const std::string& s) {
    return {s.begin(), s.end()};
}

// Three rules of plain ISO 9660 directories at once: version 1 is dropped from a name and another
// version kept, records go on after the padding at the end of a block, and a blank volume
// identifier falls back to a fixed title.
TEST(SessionImportCrafted, NamesVersionsAndTwoBlockDirectories) {
    CraftedDisc disc;
    std::vector<std::vector<std::uint8_t>> recs;
    recs.push_back(dirRecord("FILE;2", 40, 10, 0));
    recs.push_back(dirRecord("README.TXT;1", 41, 2048, 0));
    // Enough records to fill the first block and go on in the second.
    for (int i = 0; i < 60; ++i)
        recs.push_back(dirRecord("F" + std::to_string(100 + i) + ".DAT;1", 50 + i, 1, 0));
    // The first argument is the directory's own block, the second its parent's; a root is its own
    // parent, so both are 20. What comes back is the length in bytes, which the volume descriptor
    // needs.
    const std::uint32_t size = disc.directory(20, 20, recs);
    // Guards the setup. A record with a ten-character name takes 44 bytes, so sixty of them need
    // 2640, more than one block of 2048; were the records to shrink, the test would no longer
    // cross a block boundary.
    ASSERT_EQ(size, 2 * kTNC_BlockSize);
    disc.primaryVolume(20, size, "   ");
    auto reader = disc.reader();
    TreeHolder t;
    ASSERT_EQ(TNC_ImportTrack(reader, 0, &t.tree, nullptr), 0);
    EXPECT_STREQ(t.tree->GetTreeTitle(), "import");  // an all-space volume identifier
    const auto items = treeItems(t.tree);
    // The two single files and the sixty numbered ones. The "." and ".." records are not counted
    // as items.
    EXPECT_EQ(items.size(), 62u);
    EXPECT_TRUE(items.count("FILE;2"));
    EXPECT_TRUE(items.count("README.TXT"));
    EXPECT_TRUE(items.count("F159.DAT"));
    // The last record of the loop has i = 59, so it is named F159 and starts at block 50 + 59 =
    // 109. It lies in the second block of the directory.
    EXPECT_EQ(items.at("F159.DAT")->GetISO9660LBN_Data(), 109u);
}

// Flag 0x04 marks an associated file, the way ISO 9660 stores a resource fork: a record of the
// same name just ahead of the data record. The pair must become one node with both extents, not
// two items and not one that overwrites the other.
TEST(SessionImportCrafted, AssociatedEntryJoinsItsDataEntry) {
    CraftedDisc disc;
    const std::uint32_t size =
        disc.directory(20, 20, {dirRecord("APP", 30, 500, 0x04), dirRecord("APP", 31, 7000, 0)});
    disc.primaryVolume(20, size);
    auto reader = disc.reader();
    TreeHolder t;
    ASSERT_EQ(TNC_ImportTrack(reader, 0, &t.tree, nullptr), 0);
    const auto items = treeItems(t.tree);
    ASSERT_EQ(items.size(), 1u);
    const FS_Node* app = items.at("APP");
    EXPECT_EQ(app->rsrcSize(), 500u);
    EXPECT_EQ(app->GetISO9660LBN_Rsrc(), 30u);
    EXPECT_EQ(app->dataSize(), 7000u);
    EXPECT_EQ(app->GetISO9660LBN_Data(), 31u);
}

// Flag 0x80 says that the file goes on in the next record. A node holds one start block and one
// size, so only extents that follow each other on the disc can be joined: BIG takes blocks 30 and
// 31 for its first 4096 bytes and goes on at 32, giving 4196 bytes, while GAP ends at block 40 and
// goes on at 45.
TEST(SessionImportCrafted, MultiExtentFiles) {
    CraftedDisc disc;
    const std::uint32_t size =
        disc.directory(20, 20,
                       {// Contiguous: 30..31, then 32: joined.
                        dirRecord("BIG", 30, 4096, 0x80), dirRecord("BIG", 32, 100, 0),
                        // A gap between the extents: left out, never pointing at someone else's blocks.
                        dirRecord("GAP", 40, 2048, 0x80), dirRecord("GAP", 45, 10, 0),
                        // The last extent is missing.
                        dirRecord("OPEN", 50, 2048, 0x80), dirRecord("OTHER", 60, 5, 0)});
    disc.primaryVolume(20, size);
    auto reader = disc.reader();
    TreeHolder t;
    TNC_ImportReport report;
    ASSERT_EQ(TNC_ImportTrack(reader, 0, &t.tree, &report), 0);
    const auto items = treeItems(t.tree);
    ASSERT_TRUE(items.count("BIG"));
    EXPECT_EQ(items.at("BIG")->dataSize(), 4196u);
    EXPECT_EQ(items.at("BIG")->GetISO9660LBN_Data(), 30u);
    EXPECT_FALSE(items.count("GAP"));
    EXPECT_FALSE(items.count("OPEN"));
    // This record follows an extent that was still waiting for its next part. It must be taken as
    // a file of its own and not be lost along with OPEN.
    EXPECT_TRUE(items.count("OTHER"));
    ASSERT_EQ(report.skipped.size(), 2u);
    EXPECT_EQ(report.skipped[0].path, "GAP");
    EXPECT_EQ(report.skipped[0].reason, TNC_SkipReason::MultiExtentGap);
    EXPECT_EQ(report.skipped[1].path, "OPEN");
}

TEST(SessionImportCrafted, JolietNeedsItsEscapeSequence) {
    // Primary names in bytes; a type-2 descriptor with the same tree and no Joliet escape (an
    // ISO 9660:1999 one) must not turn them into UCS-2 garbage.
    CraftedDisc disc;
    const std::uint32_t size = disc.directory(20, 20, {dirRecord("hello.txt", 30, 5, 0)});
    disc.descriptor(16, 1, 20, size, bytesOf("PRIMARY"));
    // Type 2, but with no escape sequence and with version 2. It shares the root directory with
    // the primary descriptor, so if it were taken for Joliet the name "hello.txt" would be read as
    // two-byte characters.
    disc.descriptor(17, 2, 20, size, bytesOf("ENHANCED"), nullptr, 2);
    disc.terminator(18);
    auto reader = disc.reader();
    TreeHolder t;
    ASSERT_EQ(TNC_ImportTrack(reader, 0, &t.tree, nullptr), 0);
    EXPECT_STREQ(t.tree->GetTreeTitle(), "PRIMARY");
    EXPECT_TRUE(treeItems(t.tree).count("hello.txt"));

    // The session list reads the descriptors through a function of its own, so the same rule is
    // checked there too.
    TNC_ISO9660Session rec{};
    ASSERT_TRUE(TNC_ReadSessionVolume(reader, 0, &rec));
    EXPECT_STREQ(rec.volumeName, "PRIMARY");
    EXPECT_EQ(rec.creationDate.tm_year, 124);
    // Months count from 0 in a tm and years from 1900, so 124, 2 and 15 are 15 March 2024.
    EXPECT_EQ(rec.creationDate.tm_mon, 2);
    EXPECT_EQ(rec.creationDate.tm_mday, 15);
    EXPECT_EQ(rec.creationDate.tm_hour, 12);
}

TEST(SessionImportCrafted, JolietNamesAndTheBootRecordStop) {
    CraftedDisc disc;
    const std::uint32_t primary = disc.directory(20, 20, {dirRecord("PLAIN.TXT;1", 40, 1, 0)});
    // Seven characters of two bytes make 14. The length is given because each of these characters
    // has a zero byte, and a string built from the pointer alone would end at the first one.
    const std::string jname(reinterpret_cast<const char*>(ucs2(u"Grüße;1").data()), 14);
    const std::uint32_t joliet = disc.directory(22, 22, {dirRecord(jname, 40, 1, 0)});
    disc.descriptor(16, 1, 20, primary, bytesOf("PRIM"));
    disc.descriptor(17, 2, 22, joliet, ucs2(u"Jöliet"), "%/E");
    disc.terminator(18);
    {
        auto reader = disc.reader();
        TreeHolder t;
        ASSERT_EQ(TNC_ImportTrack(reader, 0, &t.tree, nullptr), 0);
        EXPECT_STREQ(t.tree->GetTreeTitle(), "Jöliet");
        // The version is cut from the two-byte name as well, and the name is then turned into
        // UTF-8.
        EXPECT_TRUE(treeItems(t.tree).count("Grüße"));
        EXPECT_EQ(t.tree->GetRootNode()->Subfiles(), 1u);  // Joliet trees come with totals
    }
    // A boot record between them: the tree comes from the primary descriptor, while the session
    // list still finds the Joliet name.
    disc.descriptor(17, 0, 0, 0);
    disc.descriptor(18, 2, 22, joliet, ucs2(u"Jöliet"), "%/E");
    // The Joliet descriptor has just taken block 18, where the terminator stood, so the list needs
    // a new end one block further on.
    disc.terminator(19);
    auto reader = disc.reader();
    TreeHolder t;
    ASSERT_EQ(TNC_ImportTrack(reader, 0, &t.tree, nullptr), 0);
    EXPECT_TRUE(treeItems(t.tree).count("PLAIN.TXT"));
    TNC_ISO9660Session rec{};
    ASSERT_TRUE(TNC_ReadSessionVolume(reader, 0, &rec));
    EXPECT_STREQ(rec.volumeName, "Jöliet");
}

TEST(SessionImportCrafted, JolietTitleCutBetweenCharacters) {
    // 1 + 100 x 3 bytes of UTF-8: a cut at 255 bytes would split a character.
    std::u16string name = u"a";
    for (int i = 0; i < 100; ++i) name += u"語";
    const auto id = ucs2(name);
    CraftedDisc disc;
    const std::uint32_t size =
        disc.directory(20, 20, {dirRecord(std::string(id.begin(), id.end()), 30, 1, 0)});
    // Both descriptors point at the one directory in block 20. Its two-byte names come out right
    // only because the tree is read as the Joliet one.
    disc.descriptor(16, 1, 20, size, bytesOf("X"));
    disc.descriptor(17, 2, 20, size, ucs2(u"X"), "%/@");
    disc.terminator(18);
    auto reader = disc.reader();
    TreeHolder t;
    ASSERT_EQ(TNC_ImportTrack(reader, 0, &t.tree, nullptr), 0);
    ASSERT_EQ(t.tree->GetRootNode()->GetNumberOfChildren(), 1u);
    const std::string title = t.tree->GetRootNode()->GetChildNodeAtIndex(0)->GetTitle();
    // The 85th ideograph would end at byte 1 + 85 x 3 = 256, one past the limit of 255. So 84 of
    // them stay, and 1 + 84 x 3 = 253.
    EXPECT_EQ(title.size(), 253u);
    EXPECT_TRUE(tvx::text::isValidUtf8(title));
    std::string expected = "a";
    for (int i = 0; i < 84; ++i) expected += "語";
    EXPECT_EQ(title, expected);
}

// Joliet keeps letter case: names differing only in case are two items of the session, and both
// come over, the second under a counter title that keeps its own name for Joliet. A name the
// folder holds twice exactly is one item, the second reported.
TEST(SessionImportCrafted, CaseTwinsComeOverAndDuplicatesAreReported) {
    CraftedDisc disc;
    const auto n1 = ucs2(u"Read"), n2 = ucs2(u"READ"), folder = ucs2(u"docs"), twinFolder = ucs2(u"Docs");
    // Copies the bytes by range, zeros included, because dirRecord takes the name as a string.
    auto str = [](const std::vector<std::uint8_t>& v) { return std::string(v.begin(), v.end()); };
    const std::uint32_t inner = disc.directory(24, 20, {dirRecord(str(n1), 32, 3, 0)});
    // The twin folder gets a directory of its own with the same contents. Pointing both folders at
    // block 24 would be refused as two records leading to one directory.
    const std::uint32_t inner2 = disc.directory(26, 20, {dirRecord(str(n1), 32, 3, 0)});
    const std::uint32_t size = disc.directory(
        20, 20,
        {dirRecord(str(n2), 30, 1, 0), dirRecord(str(n1), 31, 2, 0), dirRecord(str(folder), 24, inner, 0x02),
         dirRecord(str(n1), 33, 5, 0), dirRecord(str(twinFolder), 26, inner2, 0x02)});
    disc.descriptor(16, 1, 20, size, bytesOf("X"));
    disc.descriptor(17, 2, 20, size, ucs2(u"X"), "%/@");
    disc.terminator(18);
    auto reader = disc.reader();
    TreeHolder t;
    TNC_ImportReport report;
    ASSERT_EQ(TNC_ImportTrack(reader, 0, &t.tree, &report), 0);
    // The tree's own titles cannot be compared here, since one twin carries a counter. The map is
    // keyed by the case-kept names instead.
    std::map<std::string, std::uint64_t> byJolietName;  // the name a next session's Joliet tree writes
    for (const auto& [path, node] : treeItems(t.tree)) {
        std::string joliet = node->CaseKeptTitle();
        // One parent is enough for the path, because the crafted tree has only one level of
        // folders.
        if (node->GetParent() != t.tree->GetRootNode())
            joliet = std::string(node->GetParent()->CaseKeptTitle()) + "\\" + joliet;
        // emplace refuses a key that is already there, so two nodes that would be written under
        // the same Joliet name fail here instead of quietly becoming one entry.
        EXPECT_TRUE(byJolietName.emplace(joliet, node->IsFolder() ? 0 : node->dataSize()).second) << joliet;
    }
    EXPECT_EQ(byJolietName,
              (std::map<std::string, std::uint64_t>{
                  {"READ", 1}, {"Read", 2}, {"docs", 0}, {"docs\\Read", 3}, {"Docs", 0}, {"Docs\\Read", 3}}));
    ASSERT_EQ(report.skipped.size(), 1u);
    // Of the two records named "Read", the first one, with 2 bytes at block 31, is the item, as
    // the size in the map shows. The later one at block 33 is the one reported.
    EXPECT_EQ(report.skipped[0].path, "Read");
    EXPECT_EQ(report.skipped[0].reason, TNC_SkipReason::DuplicateName);
}

TEST(SessionImportCrafted, AppleExtensionOnlyInsideTheSystemUseArea) {
    CraftedDisc disc;
    // The name of this record ends in bytes that look like an Apple extension.
    std::string fakeName = "N";
    // Shaped like a whole Apple entry: the signature "AA", a length of 14, a type byte, two
    // four-character codes and two bytes of flags. The length is given to the constructor so that
    // the count of bytes is plain.
    fakeName += std::string("AA\x0e\x02TYPECREA\x01\x02", 14);
    fakeName += "Z";  // even length: the record then has one padding byte and no system use
    const std::uint32_t size = disc.directory(
        20, 20,
        {dirRecord("REAL", 30, 1, 0, appleExtension("TEXT", "ttxt", 0x0100)), dirRecord(fakeName, 31, 1, 0)});
    disc.primaryVolume(20, size);
    auto reader = disc.reader();
    TreeHolder t;
    ASSERT_EQ(TNC_ImportTrack(reader, 0, &t.tree, nullptr), 0);
    const auto items = treeItems(t.tree);
    // The codes are packed from the first character down: "TEXT" is 0x54, 0x45, 0x58, 0x54.
    EXPECT_EQ(items.at("REAL")->HFS_fileType(), 0x54455854u);
    EXPECT_EQ(items.at("REAL")->HFS_creatorType(), 0x74747874u);
    EXPECT_EQ(items.at("REAL")->HFS_finderFlags(), 0x0100u);
    ASSERT_EQ(items.size(), 2u);
    // The other item is found as the one that is not REAL, which spares the test from spelling out
    // a name with control bytes in it.
    for (const auto& [p, n] : items) {
        if (p != "REAL") {
            EXPECT_EQ(n->HFS_fileType(), 0u);
        }
    }
}

TEST(SessionImportCrafted, LatinOneNamesBecomeUtf8CutBetweenCharacters) {
    CraftedDisc disc;
    const std::string name(200, '\xE9');  // 200 bytes of Latin-1: 400 bytes of UTF-8
    const std::uint32_t size = disc.directory(20, 20, {dirRecord(name, 30, 1, 0)});
    // The volume identifier is filled to its 32 bytes with a Latin-1 letter that takes two bytes
    // in UTF-8, so it would grow to 64 and has to be cut as well.
    disc.primaryVolume(20, size, std::string(32, '\xC4'));
    auto reader = disc.reader();
    TreeHolder t;
    ASSERT_EQ(TNC_ImportTrack(reader, 0, &t.tree, nullptr), 0);
    const std::string title = t.tree->GetRootNode()->GetChildNodeAtIndex(0)->GetTitle();
    // Each character takes two bytes and the limit is 255, so a plain cut would keep half of the
    // 128th. What remains is 127 characters or 254 bytes.
    EXPECT_EQ(title.size(), 254u);
    EXPECT_TRUE(tvx::text::isValidUtf8(title));
    TNC_ISO9660Session rec{};
    ASSERT_TRUE(TNC_ReadSessionVolume(reader, 0, &rec));
    EXPECT_EQ(std::strlen(rec.volumeName), 32u);  // 16 characters of 2 bytes
    EXPECT_TRUE(tvx::text::isValidUtf8(rec.volumeName));
}

// Records a new session must not carry forward are left out and named; the rest is imported.
TEST(SessionImportCrafted, HostileRecordsAreLeftOutAndNamed) {
    CraftedDisc disc;
    const auto dot = ucs2(u"."), dotdot = ucs2(u".."), ok = ucs2(u"ok.txt"), far = ucs2(u"far.bin"),
               big = ucs2(u"big.bin"), dir = ucs2(u"FarDir"), hid = ucs2(u"hidden.txt"),
               zero = ucs2(u"zero.bin"), empty = ucs2(u"empty.txt");
    auto str = [](const std::vector<std::uint8_t>& v) { return std::string(v.begin(), v.end()); };
    const std::uint32_t end = CraftedDisc::kVolumeBlocks;
    // The cases sit right at the volume's end. big.bin starts two blocks before it and needs
    // three, so it runs one block over; FarDir starts at the end itself; ok.txt takes exactly the
    // last block and must be kept. Flag 0x01 marks the hidden file, 0x02 a directory.
    const std::uint32_t size = disc.directory(20, 20,
                                              {
                                                  // The folder's own records under the names
                                                  // readers give them.
                                                  dirRecord(str(dot), 20, 2048, 0x02),
                                                  dirRecord(str(dotdot), 20, 2048, 0x02),
                                                  dirRecord(str(big), end - 2, 3 * 2048, 0),
                                                  dirRecord(str(dir), end, 2048, 0x02),
                                                  dirRecord(str(far), 0xFFFFFFF0u, 10, 0),
                                                  dirRecord(str(hid), 33, 4, 0x01),
                                                  dirRecord(str(ok), end - 1, 2048, 0),
                                                  // Bytes at extent 0 would carry the system area
                                                  // forward as a file; an empty file reads nothing.
                                                  dirRecord(str(zero), 0, 4096, 0),
                                                  dirRecord(str(empty), 0, 0, 0),
                                              });
    disc.descriptor(16, 1, 20, size, bytesOf("X"));
    disc.descriptor(17, 2, 20, size, ucs2(u"X"), "%/@");
    disc.terminator(18);
    auto reader = disc.reader();
    TreeHolder t;
    TNC_ImportReport report;
    // Bad records of single items do not fail the import, and a folder lying beyond the disc costs
    // only that folder. This differs from the broken directories in the table of refused discs,
    // which end the whole import.
    ASSERT_EQ(TNC_ImportTrack(reader, 0, &t.tree, &report), 0);
    const auto items = treeItems(t.tree);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items.count("empty.txt"), 1u);
    EXPECT_FALSE(items.at("ok.txt")->IsInvisible());  // the last block of the volume is its own
    EXPECT_TRUE(items.at("hidden.txt")->IsInvisible());
    // Keyed by path, so that the test does not depend on the order in which the items are
    // reported.
    std::map<std::string, TNC_SkipReason> left;
    for (const auto& s : report.skipped) left[s.path] = s.reason;
    EXPECT_EQ(left, (std::map<std::string, TNC_SkipReason>{{".", TNC_SkipReason::ReservedName},
                                                           {"..", TNC_SkipReason::ReservedName},
                                                           {"big.bin", TNC_SkipReason::BeyondDisc},
                                                           {"FarDir", TNC_SkipReason::BeyondDisc},
                                                           {"far.bin", TNC_SkipReason::BeyondDisc},
                                                           {"zero.bin", TNC_SkipReason::InSystemArea}}));
}

// Items a session names "." or ".." (a disc written by a program that let them through): a folder's
// record of itself or of its parent is no item, any other is imported whole under a name of its own
// ("_", "__", with a counter beside a sibling holding that), and each is told; names that merely
// hold dots stay.
TEST(SessionImportCrafted, ItemsNamedDotOrDotDotAreRenamedAndTold) {
    CraftedDisc disc;
    auto str = [](const std::u16string& s) {
        const auto v = ucs2(s);
        return std::string(v.begin(), v.end());
    };
    // These two records carry the directory flag and point at the very blocks of the folder and of
    // its parent. That is how they are told apart from an item that merely has the same name.
    std::vector<std::vector<std::uint8_t>> inner = {
        dirRecord(str(u"."), 22, 2048, 0x02),   // the folder itself
        dirRecord(str(u".."), 20, 2048, 0x02),  // its parent
    };
    // The five files get blocks 40 to 44 in the order of their names, so that each can be
    // recognised by its block after it has been renamed.
    std::uint32_t extent = 40;
    for (const char16_t* name : {u".", u"...", u" .", u". ", u"a..b"})
        inner.push_back(dirRecord(str(name), extent++, 100, 0));
    const std::uint32_t innerSize = disc.directory(22, 20, inner);
    // In the root, "." points at block 20, the root itself, and is no item. The record ".." points
    // at block 22, while the parent of a root is the root, so it is a real folder and has to come
    // over under another name.
    const std::uint32_t size = disc.directory(20, 20,
                                              {
                                                  dirRecord(str(u"."), 20, 2048, 0x02),
                                                  dirRecord(str(u".."), 22, innerSize, 0x02),
                                                  dirRecord(str(u"__"), 50, 7, 0),
                                              });
    disc.descriptor(16, 1, 20, size, bytesOf("X"));
    disc.descriptor(17, 2, 20, size, ucs2(u"X"), "%/@");
    disc.terminator(18);
    auto reader = disc.reader();
    TreeHolder t;
    TNC_ImportReport report;
    ASSERT_EQ(TNC_ImportTrack(reader, 0, &t.tree, &report), 0);
    std::map<std::string, std::uint32_t> items;
    for (const auto& [path, node] : treeItems(t.tree))
        items[path] = node->IsFolder() ? 0 : node->GetISO9660LBN_Data();
    // The folder ".." would become "__", but a file of that name stands beside it, hence the
    // counter in "__~1". Inside it the file "." becomes "_" without one, as nothing there holds
    // that name.
    EXPECT_EQ(items, (std::map<std::string, std::uint32_t>{{"__", 50},
                                                           {"__~1", 0},
                                                           {"__~1\\_", 40},
                                                           {"__~1\\...", 41},
                                                           {"__~1\\ .", 42},
                                                           {"__~1\\. ", 43},
                                                           {"__~1\\a..b", 44}}));
    std::set<std::string> left;
    for (const auto& s : report.skipped) {
        EXPECT_EQ(s.reason, TNC_SkipReason::ReservedName) << s.path;
        left.insert(s.path);
    }
    // Reported paths use the names found on the disc, so the folder appears here as ".." and not
    // as "__~1".
    EXPECT_EQ(left, (std::set<std::string>{".", "..\\.", "..\\.."}));
    std::set<std::string> renamed;
    for (const auto& r : report.renamed) renamed.insert(TNC_RenamedItemText(r));
    // Begins with the quotation mark that closes the new name in the expected lines below.
    const std::string why = "\": \".\" and \"..\" name a folder itself and the folder above it";
    EXPECT_EQ(renamed,
              (std::set<std::string>{"\"..\\.\" is named \"_" + why, "\"..\" is named \"__~1" + why}));
}

// ---- Rock Ridge ----

constexpr std::uint32_t kModeLink = 0120777, kModeFifo = 0010644, kModeFile = 0100644;

// A volume whose primary tree carries Rock Ridge, with a Joliet tree beside it that names things
// otherwise: the Rock Ridge names are taken, parts of a name in two entries and in a continuation
// area joined; a link and a pipe are left out and named; a directory moved out of a deep tree comes
// back where its child link stands; a record without an alternate name keeps its identifier.
TEST(SessionImportRockRidge, NamesLinksAndRelocatedDirectories) {
    CraftedDisc disc;
    // The continuation area of MIXEDCAS.TXT: 40 bytes into block 30.
    const auto area = concat({nmEntry("MixedCase", 1), nmEntry(".TXT")});
    // Written straight into the block, since the area is reached only through the "CE" entry of
    // MIXEDCAS.TXT in the root. Offset and length there must match this copy.
    std::memcpy(disc.block(30) + 40, area.data(), area.size());
    // The name is split over two "NM" entries in one record; the flag 1 on the first says that the
    // name goes on. The space that joins the parts is at the start of the second.
    disc.directory(21, 20,
                   {dirRecord("MY_DOCUM.TXT;1", 41, 3, 0,
                              concat({nmEntry("My Document", 1), nmEntry(" With Spaces.txt")}))});
    disc.directory(23, 22, {dirRecord("IN.TXT;1", 42, 2, 0, nmEntry("inside.txt"))});
    // The moved folder as it lies in rr_moved. Its "RE" entry marks it as relocated, so it must
    // not show up here a second time; the expected tree therefore has an empty rr_moved.
    disc.directory(22, 20,
                   {dirRecord("DEEP", 23, 2048, 0x02, concat({nmEntry("deep dir"), suspEntry("RE", {})}))});
    // The root's own record carries the indicator entry that switches Rock Ridge on. DEEP is a
    // plain file record with a child link to block 23, the directory listed under rr_moved. In the
    // link's target, flag 0x04 is the parent folder and 0x01 joins a part to the next without a
    // slash, so "My Doc" and "ument.txt" become one name.
    const std::uint32_t root = disc.directory(
        20, 20,
        {
            dirRecord("DEEP.;1", 0, 0, 0, concat({nmEntry("deep dir"), clEntry(23)})),
            dirRecord("FIFO.;1", 0, 0, 0, concat({pxEntry(kModeFifo), nmEntry("pipe")})),
            dirRecord(
                "LINK.;1", 0, 0, 0,
                concat({pxEntry(kModeLink), nmEntry("latest"),
                        slEntry({{0x04, ""}, {0, "Long Folder Name"}, {0x01, "My Doc"}, {0, "ument.txt"}})})),
            dirRecord("LONG_FOL", 21, 2048, 0x02, nmEntry("Long Folder Name")),
            dirRecord("MIXEDCAS.TXT;1", 40, 5, 0,
                      concat({pxEntry(kModeFile), ceEntry(30, 40, std::uint32_t(area.size()))})),
            dirRecord("PLAIN.TXT;1", 43, 1, 0),
            dirRecord("RR_MOVED", 22, 2048, 0x02, nmEntry("rr_moved")),
        },
        0, spEntry());
    const std::string jname(reinterpret_cast<const char*>(ucs2(u"joliet.txt").data()), 20);
    // Names the file of block 41 otherwise than the Rock Ridge tree does, so a tree read from the
    // wrong descriptor would show at once.
    const std::uint32_t joliet = disc.directory(24, 24, {dirRecord(jname, 41, 3, 0)});
    disc.descriptor(16, 1, 20, root, bytesOf("ROCK"));
    disc.descriptor(17, 2, 24, joliet, ucs2(u"Mixed Volume"), "%/E");
    disc.terminator(18);
    auto reader = disc.reader();
    TreeHolder t;
    TNC_ImportReport report;
    ASSERT_EQ(TNC_ImportTrack(reader, 0, &t.tree, &report), 0) << report.refusal;
    // Only the items come from the primary tree; the title is still the one of the Joliet
    // descriptor.
    EXPECT_STREQ(t.tree->GetTreeTitle(), "Mixed Volume");
    std::map<std::string, std::uint32_t> got;  // path to data block (folders: 0)
    for (const auto& [path, node] : treeItems(t.tree))
        got[path] = node->IsFolder() ? 0 : node->GetISO9660LBN_Data();
    EXPECT_EQ(got,
              (std::map<std::string, std::uint32_t>{{"Long Folder Name", 0},
                                                    {"Long Folder Name\\My Document With Spaces.txt", 41},
                                                    {"MixedCase.TXT", 40},
                                                    {"PLAIN.TXT", 43},
                                                    {"deep dir", 0},
                                                    {"deep dir\\inside.txt", 42},
                                                    {"rr_moved", 0}}));
    std::vector<std::string> lines;
    for (const auto& item : report.skipped)
        lines.push_back(TNC_SkippedItemText(item, BP_LinkLeftOutText(DataFormat(DataFormat::kJoliet))));
    // The lines stand in the order of the records in the root, the pipe ahead of the link. The
    // target is put together from its four components, with ".." for the parent flag.
    EXPECT_EQ(lines,
              (std::vector<std::string>{
                  "left out \"pipe\": it is a device, pipe or socket, which the new session cannot hold",
                  "left out \"latest\" (a symbolic link to \"../Long Folder Name/My Document.txt\"): the "
                  "new session is written in ISO 9660 and Joliet, which hold no links"}));
}

// A link left out says why in the words of the format the new session is written in: the ISO 9660
// and Joliet volumes hold no links, an HFS or HFS Plus volume shows nothing of an earlier session.
// Before the format is known (the import's own log) it speaks of every format.
TEST(SessionImportRockRidge, ALinkLeftOutIsToldInTheWordsOfTheFormatWritten) {
    // Built by hand, since only the wording is tested here and no disc is read.
    const TNC_SkippedItem link{"latest", TNC_SkipReason::SymbolicLink, "doc.txt"};
    const std::string left = "left out \"latest\" (a symbolic link to \"doc.txt\"): ";
    // The formats are bits that can be joined. The texts for Joliet speak of ISO 9660 too, because
    // such a session holds both volumes, and a mix with HFS or HFS Plus gives each volume its own
    // reason.
    const struct {
        std::uint16_t format;
        const char* why;
    } cases[] = {
        {DataFormat::kISO9660, "the new session is written in ISO 9660, which holds no links"},
        {DataFormat::kJoliet, "the new session is written in ISO 9660 and Joliet, which hold no links"},
        {DataFormat::kHFS,
         "the new session is written in HFS, whose volume shows no item of an earlier session"},
        {DataFormat::kHFSPlus,
         "the new session is written in HFS Plus, whose volume shows no item of an earlier session"},
        {DataFormat::kISO9660 | DataFormat::kHFS,
         "the new session is written in ISO 9660 and HFS: its ISO 9660 volume holds no links, and its HFS "
         "volume shows no item of an earlier session"},
        {DataFormat::kJoliet | DataFormat::kHFSPlus,
         "the new session is written in ISO 9660, Joliet and HFS Plus: its ISO 9660 and Joliet volumes hold "
         "no "
         "links, and its HFS Plus volume shows no item of an earlier session"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TNC_SkippedItemText(link, BP_LinkLeftOutText(DataFormat(c.format))), left + c.why)
            << std::hex << c.format;
    // Without the second argument the text falls back to words that fit each format.
    EXPECT_EQ(TNC_SkippedItemText(link), left + "no volume a new session is written in holds links");
}

// A fork's record without an alternate name still joins its file, which takes the data record's.
TEST(SessionImportRockRidge, AForkWithoutItsNameJoinsItsFile) {
    CraftedDisc disc;
    // Both records have the identifier "APP;1", but only the second has an alternate name. The
    // pair must be matched by identifier: going by the final names, "APP" and "App" would be two
    // items.
    const std::uint32_t root = disc.directory(
        20, 20, {dirRecord("APP;1", 30, 500, 0x04), dirRecord("APP;1", 31, 7000, 0, nmEntry("App"))}, 0,
        spEntry());
    disc.primaryVolume(20, root);
    auto reader = disc.reader();
    TreeHolder t;
    ASSERT_EQ(TNC_ImportTrack(reader, 0, &t.tree, nullptr), 0);
    const auto items = treeItems(t.tree);
    ASSERT_EQ(items.size(), 1u);
    const FS_Node* app = items.at("App");
    EXPECT_EQ(app->GetISO9660LBN_Rsrc(), 30u);
    EXPECT_EQ(app->rsrcSize(), 500u);
    EXPECT_EQ(app->GetISO9660LBN_Data(), 31u);
    EXPECT_EQ(app->dataSize(), 7000u);
}

// Without the indicator in the root's own record, "NM" entries are nobody's: identifiers stay.
TEST(SessionImportRockRidge, EntriesCountOnlyBehindTheIndicator) {
    CraftedDisc disc;
    // The same kind of name entry as in the tests above, but the directory is made without the
    // indicator in its own record. The version is still cut from the identifier, as on any plain
    // disc.
    disc.primaryVolume(20, disc.directory(20, 20, {dirRecord("A.TXT;1", 30, 1, 0, nmEntry("alpha.txt"))}));
    auto reader = disc.reader();
    TreeHolder t;
    ASSERT_EQ(TNC_ImportTrack(reader, 0, &t.tree, nullptr), 0);
    EXPECT_EQ(treeItems(t.tree).count("A.TXT"), 1u);
}

// Crafted discs that must be refused: the answer, the tree left (none) and the whole refusal, which
// names the directory (by its path on the disc) or the descriptor, its block and what is wrong.
struct Refused {
    const char* name;
    tvx::Status expected;
    // A plain function pointer, so the builders in the table must be lambdas without captures.
    void (*build)(CraftedDisc&);
    // Compared as a whole with the refusal in the report, so each change to the wording has to be
    // made here too.
    std::string why;  // the refusal, whole
};

// A Joliet descriptor at 17 whose tree at 22 is sound, over a primary tree at 20 the builder makes.
void jolietOver(CraftedDisc& d, std::uint32_t primaryRootSize) {
    // Eight characters of two bytes each, hence the length of 16.
    const std::string jname(reinterpret_cast<const char*>(ucs2(u"fine.txt").data()), 16);
    // The primary root at block 20 is already in place at this point, because its size is an
    // argument of this function and the callers build the directory to get it.
    const std::uint32_t joliet = d.directory(22, 22, {dirRecord(jname, 40, 1, 0)});
    d.descriptor(16, 1, 20, primaryRootSize);
    d.descriptor(17, 2, 22, joliet, ucs2(u"J"), "%/E");
    d.terminator(18);
}

// For example, 3 levels give "/D/D/D".
std::string deepPath(std::uint32_t levels) {
    std::string p;
    for (std::uint32_t i = 0; i < levels; ++i) p += "/D";
    return p;
}

// Most rows answer kTNC_ErrNoVolume, for structures that contradict themselves. kTNC_ErrUnreadable
// stands for a directory or continuation area that cannot be read or a directory over the size
// cap; descriptors that cannot be read count as no volume all the same.
const Refused kRefused[] = {
    {"LoopToItself", kTNC_ErrNoVolume,
     [](CraftedDisc& d) { d.primaryVolume(20, d.directory(20, 20, {dirRecord("SELF", 20, 2048, 0x02)})); },
     "the directory \"/SELF\" at block 20 leads back to \"/\", which holds it (a loop)"},
    {"LoopToAncestor", kTNC_ErrNoVolume,
     [](CraftedDisc& d) {
         // BACK lies in block 22 and points at 21, the directory two steps above it. The loop has
         // to be found against the whole chain of folders, not only against the direct parent.
         d.directory(22, 21, {dirRecord("BACK", 21, 2048, 0x02)});
         d.directory(21, 20, {dirRecord("B", 22, 2048, 0x02)});
         d.primaryVolume(20, d.directory(20, 20, {dirRecord("A", 21, 2048, 0x02)}));
     },
     "the directory \"/A/B/BACK\" at block 21 leads back to \"/A\", which holds it (a loop)"},
    {"FanOutToOneDirectory", kTNC_ErrNoVolume,
     [](CraftedDisc& d) {
         // Neither folder holds the other, so this is no loop; the second visit to block 21 is
         // what is refused. Letting it pass would allow a small disc to unfold into a huge tree.
         d.directory(21, 20, {dirRecord("F", 30, 1, 0)});
         d.primaryVolume(
             20, d.directory(20, 20, {dirRecord("A", 21, 2048, 0x02), dirRecord("B", 21, 2048, 0x02)}));
     },
     "the directory \"/B\" at block 21 is \"/A\" again: two records point at its blocks"},
    {"TooDeep", kTNC_ErrNoVolume,
     [](CraftedDisc& d) {
         const std::uint32_t levels = kTNC_MaxDepth + 2;
         // Directory i lies at block 20 + i and holds one folder at the next block; the last holds
         // none. With a limit of 128 the chain runs from block 20 to 149, and the one at 149, 129
         // levels below the root, is the first that is too deep.
         for (std::uint32_t i = 0; i < levels; ++i) {
             std::vector<std::vector<std::uint8_t>> r;
             if (i + 1 < levels) r.push_back(dirRecord("D", 21 + i, 2048, 0x02));
             d.directory(20 + i, i ? 19 + i : 20, r);
         }
         d.primaryVolume(20, 2048);
     },
     "the directory \"" + deepPath(kTNC_MaxDepth + 1) + "\" at block " +
         std::to_string(20 + kTNC_MaxDepth + 1) + " lies deeper than 128 levels"},
    {"ShortRecord", kTNC_ErrNoVolume,
     [](CraftedDisc& d) {
         auto r = dirRecord("X", 30, 1, 0);
         // Byte 0 of a record is its length. The bad record follows "." and "..", which take 34
         // bytes each, hence the offset of 68 in the message.
         r[0] = 20;
         d.primaryVolume(20, d.directory(20, 20, {r}));
     },
     "the root directory at block 20 has a record of 20 bytes at byte 68, shorter than the 34 every record "
     "takes"},
    {"NamePastRecord", kTNC_ErrNoVolume,
     [](CraftedDisc& d) {
         auto r = dirRecord("X", 30, 1, 0);
         // Byte 32 is the length of the name. The record of a one-letter name has 33 + 1 = 34
         // bytes, which cannot hold 40 more.
         r[32] = 40;
         d.directory(21, 20, {r});
         d.primaryVolume(20, d.directory(20, 20, {dirRecord("SUB", 21, 2048, 0x02)}));
     },
     "the directory \"/SUB\" at block 21 has a record at byte 68 whose name of 40 bytes runs past the "
     "record's 34 bytes"},
    {"NoOwnRecordFirst", kTNC_ErrNoVolume,
     [](CraftedDisc& d) {
         d.directory(20, 20, {});
         // Byte 33 is where the name of the first record begins; a directory's own record has a
         // single zero byte there. Everything else in the record stays sound.
         d.block(20)[33] = 'Q';
         d.primaryVolume(20, 2048);
     },
     "the root directory at block 20 does not begin with its own \".\" record"},
    {"ZerosForADirectory", kTNC_ErrNoVolume,
     [](CraftedDisc& d) { d.primaryVolume(20, d.directory(20, 20, {dirRecord("Z", 40, 2048, 0x02)})); },
     "the directory \"/Z\" at block 40 does not begin with a record: its first byte is 0"},
    // A volume that says it is as large as can be: the caps on directories hold.
    {"HugeDirectory", kTNC_ErrUnreadable,
     [](CraftedDisc& d) {
         d.primaryVolume(20, d.directory(20, 20, {dirRecord("H", 21, 0xFFFFF800u, 0x02)}));
         // Bytes 80 to 87 of the descriptor give the size of the volume in both byte orders.
         // Without the raise the directory would already be turned down as running past the
         // volume's end, and the cap on its size would go untested.
         tvx::putBoth32(d.block(16) + 80, 0xFFFFFFFFu);
     },
     "the directory \"/H\" at block 21 is 4,294,965,248 bytes long, larger than the 16,777,216 bytes a "
     "directory may take"},
    {"HugeRoot", kTNC_ErrUnreadable,
     [](CraftedDisc& d) {
         d.directory(20, 20, {});
         // One block over the cap: 16,777,216 + 2048 = 16,779,264 bytes.
         d.primaryVolume(20, kTNC_MaxDirectoryBytes + 2048);
         tvx::putBoth32(d.block(16) + 80, 0xFFFFFFFFu);
     },
     "the root directory at block 20 is 16,779,264 bytes long, larger than the 16,777,216 bytes a directory "
     "may take"},
    {"EmptySubdirectory", kTNC_ErrNoVolume,
     [](CraftedDisc& d) { d.primaryVolume(20, d.directory(20, 20, {dirRecord("E", 21, 0, 0x02)})); },
     "the directory \"/E\" at block 21 is empty: its record gives it no bytes"},
    // The volume is larger than the crafted disc: blocks 2000 and 2001 are within it, not on it.
    {"UnreadableSubdirectory", kTNC_ErrUnreadable,
     [](CraftedDisc& d) { d.primaryVolume(20, d.directory(20, 20, {dirRecord("U", 2000, 4096, 0x02)})); },
     "the directory \"/U\" at block 2000 cannot be read (blocks 2000 to 2001)"},
    {"RootPastTheVolume", kTNC_ErrNoVolume,
     [](CraftedDisc& d) {
         d.directory(20, 20, {});
         d.primaryVolume(20, 2048);
         // A volume of 20 blocks has the blocks 0 to 19, so a root at 20 is the first block
         // outside it. The change has to follow primaryVolume, which writes the descriptor.
         tvx::putBoth32(d.block(16) + 80, 20);
     },
     "the root directory at block 20 runs past the volume's end (block 20, where the volume descriptor says "
     "it ends)"},
    {"SubdirectoryInTheDescriptors", kTNC_ErrNoVolume,
     [](CraftedDisc& d) { d.primaryVolume(20, d.directory(20, 20, {dirRecord("LOW", 3, 2048, 0x02)})); },
     "the directory \"/LOW\" at block 3 lies ahead of the volume descriptors"},
    {"TruncatedDescriptors", kTNC_ErrNoVolume, [](CraftedDisc& d) { d.bytes.resize(16 * kTNC_BlockSize); },
     "the volume descriptors from block 16 hold neither a primary nor a Joliet descriptor: block 16 cannot "
     "be "
     "read"},
    {"NoCD001", kTNC_ErrNoVolume,
     [](CraftedDisc& d) {
         d.primaryVolume(20, d.directory(20, 20, {}));
         // The identifier sits behind the type byte, at bytes 1 to 5 of the descriptor.
         std::memcpy(d.block(16) + 1, "CD002", 5);
     },
     "the volume descriptors from block 16 hold neither a primary nor a Joliet descriptor: block 16 holds no "
     "volume descriptor (it does not begin with \"CD001\")"},
    {"OnlyA1999Descriptor", kTNC_ErrNoVolume,
     [](CraftedDisc& d) {
         // The directory itself is sound, but no descriptor that may be used leads to it.
         d.descriptor(16, 2, 20, d.directory(20, 20, {dirRecord("A", 30, 1, 0)}), {}, nullptr, 2);
         d.terminator(17);
     },
     "the volume descriptors from block 16 hold neither a primary nor a Joliet descriptor: only "
     "supplementary "
     "ones of another character set, then the terminator at block 17 ends them"},
    {"OnlyABootRecord", kTNC_ErrNoVolume,
     [](CraftedDisc& d) {
         d.descriptor(16, 0, 0, 0);
         d.primaryVolume(20, d.directory(20, 20, {}));
         // primaryVolume puts its own descriptor in block 16, so the boot record has to be written
         // after it to be the one that is read.
         d.descriptor(16, 0, 0, 0);
     },
     "the volume descriptors from block 16 hold neither a primary nor a Joliet descriptor: block 16 holds a "
     "descriptor of type 0, where reading stops"},
    {"ShortRootRecord", kTNC_ErrNoVolume,
     [](CraftedDisc& d) {
         d.primaryVolume(20, d.directory(20, 20, {}));
         // The root's directory record is embedded in the descriptor from byte 156 on, and its
         // first byte is its length.
         d.block(16)[156] = 10;
     },
     "the primary volume descriptor at block 16 cannot be used: its root directory record is 10 bytes long, "
     "shorter than the 34 every record takes"},
    {"RootAheadOfTheDescriptors", kTNC_ErrNoVolume, [](CraftedDisc& d) { d.primaryVolume(3, 2048); },
     "the primary volume descriptor at block 16 cannot be used: its root directory record points at block 3, "
     "ahead of the volume descriptors"},
    {"JolietRootWithoutBytes", kTNC_ErrNoVolume,
     [](CraftedDisc& d) {
         jolietOver(d, d.directory(20, 20, {}));
         // Byte 10 of a directory record begins the data length, so this sets the size of the
         // Joliet root to zero and leaves its block number alone.
         tvx::putBoth32(d.block(17) + 156 + 10, 0);
     },
     "the Joliet volume descriptor at block 17 cannot be used: its root directory record gives the root no "
     "bytes"},
    // The Joliet tree is read first; the ISO 9660 tree beside it, read for forks and Apple
    // information, is refused in the same words.
    {"IsoTreeBesideJolietLoops", kTNC_ErrNoVolume,
     [](CraftedDisc& d) {
         // UP points back at the root. The Joliet tree is sound, so the refusal can only come from
         // reading the ISO 9660 tree, which the opening words of the message say.
         d.directory(21, 20, {dirRecord("UP", 20, 2048, 0x02)});
         jolietOver(d, d.directory(20, 20, {dirRecord("A", 21, 2048, 0x02)}));
     },
     "in the ISO 9660 tree, the directory \"/A/UP\" at block 20 leads back to \"/\", which holds it (a "
     "loop)"},
    {"IsoTreeBesideJolietMalformed", kTNC_ErrNoVolume,
     [](CraftedDisc& d) {
         auto r = dirRecord("X", 30, 1, 0);
         r[0] = 20;
         jolietOver(d, d.directory(20, 20, {r}));
     },
     "in the ISO 9660 tree, the root directory at block 20 has a record of 20 bytes at byte 68, shorter than "
     "the 34 every record takes"},
    // Rock Ridge continuation areas and child links are outside input as well.
    {"RockRidgeContinuationLoop", kTNC_ErrNoVolume,
     [](CraftedDisc& d) {
         // A continuation entry is 28 bytes long. This one describes an area at byte 0 of block 30
         // of just that length and is then written there, so the area leads to itself and only the
         // cap on areas ends the chase.
         const auto ce = ceEntry(30, 0, 28);
         std::memcpy(d.block(30), ce.data(), ce.size());
         d.primaryVolume(20, d.directory(20, 20, {dirRecord("A;1", 40, 1, 0, ce)}, 0, spEntry()));
     },
     "the root directory at block 20 holds \"A\", whose Rock Ridge entries continue through more than 32 "
     "areas"},
    {"RockRidgeContinuationOutsideItsBlock", kTNC_ErrNoVolume,
     [](CraftedDisc& d) {
         // Byte 2000 and a length of 100 would end at 2100, past the 2048 bytes of the block.
         d.primaryVolume(
             20, d.directory(20, 20, {dirRecord("A;1", 40, 1, 0, ceEntry(30, 2000, 100))}, 0, spEntry()));
     },
     "the root directory at block 20 holds \"A\", whose Rock Ridge entries continue in an area of 100 bytes "
     "at "
     "byte 2000 of block 30, outside that block"},
    {"RockRidgeContinuationUnreadable", kTNC_ErrUnreadable,
     [](CraftedDisc& d) {
         // Block 3000 is not on the crafted disc. The record sits in a subfolder, so that the
         // message has to name that folder by its path.
         d.directory(21, 20, {dirRecord("A;1", 40, 1, 0, ceEntry(3000, 0, 40))});
         d.primaryVolume(20, d.directory(20, 20, {dirRecord("SUB", 21, 2048, 0x02)}, 0, spEntry()));
     },
     "the directory \"/SUB\" at block 21 holds \"A\", whose Rock Ridge entries continue at block 3000: it "
     "cannot be read"},
    {"RockRidgeChildLinkToNoDirectory", kTNC_ErrNoVolume,
     [](CraftedDisc& d) {
         // Block 30 was left as zeros, so no directory record begins there.
         d.primaryVolume(20, d.directory(20, 20, {dirRecord("D;1", 0, 0, 0, clEntry(30))}, 0, spEntry()));
     },
     "the root directory at block 20 holds \"D\", whose Rock Ridge entries link it to block 30, which holds "
     "no "
     "directory"},
    {"RockRidgeChildLinkLoop", kTNC_ErrNoVolume,
     [](CraftedDisc& d) {
         // A directory reached by a child link goes through the same loop check as one reached by
         // its own record.
         d.primaryVolume(20, d.directory(20, 20, {dirRecord("D;1", 0, 0, 0, clEntry(20))}, 0, spEntry()));
     },
     "the directory \"/D\" at block 20 leads back to \"/\", which holds it (a loop)"},
};

class RefusedDiscTest : public ::testing::TestWithParam<Refused> {};

TEST_P(RefusedDiscTest, AnswersAnErrorAndNoTree) {
    CraftedDisc disc;
    GetParam().build(disc);
    auto reader = disc.reader();
    // Deliberately not null, so that the check below proves the import clears the pointer when it
    // fails. It is only compared, not followed.
    FS_Tree* tree = reinterpret_cast<FS_Tree*>(1);
    TNC_ImportReport report;
    EXPECT_EQ(TNC_ImportTrack(reader, 0, &tree, &report), GetParam().expected);
    EXPECT_EQ(tree, nullptr);
    EXPECT_EQ(report.refusal, GetParam().why);
}

INSTANTIATE_TEST_SUITE_P(Crafted, RefusedDiscTest, ::testing::ValuesIn(kRefused),
                         [](const auto& info) { return std::string(info.param.name); });

// A disc whose directories are 16 MB each: their first block holds the records, the rest is
// padding, which this reader gives as zeros without keeping it.
class PaddedDirectoryReader final : public TNC_SectorReader {
  public:
    // Keyed by block number. Each vector must hold a full block, since ReadBlocks copies that many
    // bytes from it.
    std::map<std::uint32_t, std::vector<std::uint8_t>> blocks;  // the blocks that are not zeros
    bool ReadBlocks(std::uint32_t block, std::uint32_t count, std::uint8_t* out) override {
        // Zeros go in first, and the stored blocks within the range are then laid over them.
        // lower_bound finds the first one at or after the start, so a long read does not look up
        // each block of the padding.
        std::memset(out, 0, std::size_t(count) * kTNC_BlockSize);
        for (auto it = blocks.lower_bound(block); it != blocks.end() && it->first < block + count; ++it)
            std::memcpy(out + std::size_t(it->first - block) * kTNC_BlockSize, it->second.data(),
                        kTNC_BlockSize);
        // Each read succeeds, so a refusal in the test below cannot come from a block that is
        // missing.
        return true;
    }
};

// The budgets of one import: what it holds along one path (64 MB: the fifth nested directory of
// 16 MB passes it) and what it reads in all (512 MB: the thirty-third sibling of 16 MB passes it).
// Each refusal names the directory, its block and the budget.
TEST(SessionImportCrafted, TheBudgetsOfAnImportAreNamed) {
    // 16,777,216 bytes in blocks of 2048 make 8192 blocks, the distance between one directory and
    // the next.
    constexpr std::uint32_t kDirBlocks = kTNC_MaxDirectoryBytes / kTNC_BlockSize;
    const auto firstBlock = [](std::uint32_t self, std::uint32_t parent,
                               const std::vector<std::vector<std::uint8_t>>& records) {
        // The directory's own record claims the full 16 MB although only its first block is kept.
        // The names are built with an explicit length of one, as a literal holding a zero byte
        // would give an empty string.
        std::vector<std::vector<std::uint8_t>> all{
            dirRecord(std::string(1, '\0'), self, kTNC_MaxDirectoryBytes, 0x02),
            dirRecord(std::string(1, '\1'), parent, 0, 0x02)};
        all.insert(all.end(), records.begin(), records.end());
        std::vector<std::uint8_t> b;
        for (const auto& r : all) b.insert(b.end(), r.begin(), r.end());
        // Fills up to exactly one block, which the reader relies on. The records passed in must
        // fit into what the first two leave of it.
        b.resize(kTNC_BlockSize, 0);
        return b;
    };
    // Borrows the two descriptor blocks from a crafted disc that is then dropped. The volume size
    // is raised close to its maximum, or the directories far out would be refused as lying past
    // the volume's end.
    const auto descriptors = [](PaddedDirectoryReader& r, std::uint32_t root) {
        CraftedDisc d;
        d.primaryVolume(root, kTNC_MaxDirectoryBytes);
        tvx::putBoth32(d.block(16) + 80, 0xFFFFFFF0u);
        for (std::uint32_t b : {16u, 17u})
            r.blocks[b] = std::vector<std::uint8_t>(d.block(b), d.block(b) + kTNC_BlockSize);
    };
    {
        // Five levels, each a 16 MB directory holding the next.
        PaddedDirectoryReader r;
        descriptors(r, 100);
        // The directories lie at blocks 100, 8292, 16484, 24676 and 32868. Four of them make
        // exactly 64 MB and are still allowed; the fifth, "/N/N/N/N" at 32868, would bring the
        // path to 80 MB.
        for (std::uint32_t level = 0; level < 5; ++level) {
            const std::uint32_t at = 100 + level * kDirBlocks;
            std::vector<std::vector<std::uint8_t>> next;
            if (level < 4) next.push_back(dirRecord("N", at + kDirBlocks, kTNC_MaxDirectoryBytes, 0x02));
            r.blocks[at] = firstBlock(at, level ? at - kDirBlocks : at, next);
        }
        FS_Tree* tree = reinterpret_cast<FS_Tree*>(1);
        TNC_ImportReport report;
        EXPECT_EQ(TNC_ImportTrack(r, 0, &tree, &report), kTNC_ErrUnreadable);
        EXPECT_EQ(tree, nullptr);
        EXPECT_EQ(report.refusal, "the directory \"/N/N/N/N\" at block " +
                                      std::to_string(100 + 4 * kDirBlocks) +
                                      " passes the 64 MB of directories one import holds along one path");
    }
    {
        // Thirty-three sibling directories of 16 MB under a root of 16 MB.
        PaddedDirectoryReader r;
        descriptors(r, 100);
        std::vector<std::vector<std::uint8_t>> children;
        // The root counts towards the total as well: with D1 to D31 it makes 32 x 16 = 512 MB,
        // just within the budget, so D32 is the one refused. A path holds only two directories
        // here, 32 MB, and stays clear of the other budget.
        for (std::uint32_t i = 1; i <= 33; ++i) {
            const std::uint32_t at = 100 + i * kDirBlocks;
            children.push_back(dirRecord("D" + std::to_string(i), at, kTNC_MaxDirectoryBytes, 0x02));
            r.blocks[at] = firstBlock(at, 100, {});
        }
        r.blocks[100] = firstBlock(100, 100, {});
        // The records of 33 children take more than one block: they go in the root's first blocks.
        std::vector<std::uint8_t> records;
        for (const auto& c : children) records.insert(records.end(), c.begin(), c.end());
        std::vector<std::uint8_t>& root = r.blocks[100];
        // Cuts off the padding again and keeps the "." and ".." records of 34 bytes each, so that
        // the children's records follow them directly.
        root.resize(68);
        root.insert(root.end(), records.begin(), records.end());
        // Cuts the list into blocks and fills up the last. The 33 records take 36 bytes each, so
        // with the first 68 bytes the list is 1256 bytes long and one block holds it. The name
        // root refers to the map's entry for block 100, which is the entry written in that round.
        for (std::size_t at = 0; at < root.size(); at += kTNC_BlockSize) {
            std::vector<std::uint8_t> b(root.begin() + long(at),
                                        root.begin() + long(std::min(root.size(), at + kTNC_BlockSize)));
            b.resize(kTNC_BlockSize, 0);
            r.blocks[100 + std::uint32_t(at / kTNC_BlockSize)] = b;
        }
        FS_Tree* tree = reinterpret_cast<FS_Tree*>(1);
        TNC_ImportReport report;
        EXPECT_EQ(TNC_ImportTrack(r, 0, &tree, &report), kTNC_ErrUnreadable);
        EXPECT_EQ(tree, nullptr);
        EXPECT_EQ(report.refusal, "the directory \"/D32\" at block " + std::to_string(100 + 32 * kDirBlocks) +
                                      " passes the 512 MB of directories one import reads");
    }
}

TEST(SessionImportCrafted, WalkArguments) {
    CraftedDisc disc;
    auto reader = disc.reader();
    FS_Node parent("p", nullptr, true);
    // The first four calls are turned down for their arguments: no parent node, a directory of no
    // bytes, a block ahead of 16 where the descriptors begin, and no place to put the tree. A null
    // report is passed in each call here and is allowed.
    EXPECT_EQ(TNC_WalkDirectory(reader, 20, 2048, nullptr, false, nullptr), tvx::kErrBadArgument);
    EXPECT_EQ(TNC_WalkDirectory(reader, 20, 0, &parent, false, nullptr), tvx::kErrBadArgument);
    EXPECT_EQ(TNC_WalkDirectory(reader, 15, 2048, &parent, false, nullptr), tvx::kErrBadArgument);
    EXPECT_EQ(TNC_ImportTrack(reader, 0, nullptr, nullptr), tvx::kErrBadArgument);
    EXPECT_EQ(TNC_WalkDirectory(reader, 20, 2048, &parent, false, nullptr), kTNC_ErrNoVolume);  // zeros
    // Here the arguments are in order but the block cannot be read, which gives another answer
    // than the readable zeros of the line before.
    EXPECT_EQ(TNC_WalkDirectory(reader, 500, 2048, &parent, false, nullptr), kTNC_ErrUnreadable);
    EXPECT_TRUE(isValidVolumeDesc("CD001"));
    // One character short of the identifier, so a match of the first four is not enough.
    EXPECT_FALSE(isValidVolumeDesc("CD00"));
}

}  // namespace
