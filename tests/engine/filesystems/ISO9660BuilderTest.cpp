/*
 * Builds ISO 9660 and Joliet images in memory and checks their descriptors, path tables, directory
 * records, names and dates against known values. Most tests go through build(), which prepares a
 * builder over a tree, pulls the image a few blocks at a time and returns its bytes; records() and
 * pathTable() then walk those bytes independently of the builder. Tests about names ask the
 * builder directly once its headers exist. The fixture pins clock and time zone, so dates can be
 * written as literals. Block 16 of an image holds the primary descriptor and block 17 the Joliet
 * one, if there is one.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>

#include "engine/filesystems/DPM_FS_ISO9660.h"
#include "platform/core/ByteOrder.h"
#include "tests/engine/filesystems/IsoTestSupport.h"

using namespace isotest;
using tvx::getBE32;
using tvx::getLE32;
using tvx::testing::FixtureDir;
using tvx::testing::fourCC;

namespace {

constexpr std::size_t kS = 2048;

// The zone and clock are in force before a test body starts and until it ends, so builders created
// inside it see the fixed date. clock has to stay ahead of scoped, which is built from it.
class ISO9660Builder : public ::testing::Test {
  protected:
    FixedZone zone;
    tvx::FakeClock clock{std::chrono::seconds(kFixedUnix)};
    tvx::ScopedClock scoped{clock};
    FixtureDir dir;
};

// A directory record found in a directory extent.
struct Rec {
    // offset counts from the start of the directory, not of the image. p points into the image's
    // own buffer, so a Rec is valid only as long as that vector lives and is not resized.
    std::size_t offset;
    const std::uint8_t* p;
    std::uint8_t len() const { return p[0]; }
    // Extent and size are stored in both byte orders, little-endian first, so reading the first
    // four bytes is enough.
    std::uint32_t extent() const { return getLE32(p + 2); }
    std::uint32_t size() const { return getLE32(p + 10); }
    std::uint8_t flags() const { return p[25]; }
    // Byte 32 holds the identifier's length in bytes. "." and ".." are stored as the single bytes
    // 0 and 1, and Joliet names come back as raw big-endian UTF-16.
    std::string ident() const { return std::string(reinterpret_cast<const char*>(p + 33), p[32]); }
};

// Lists the records of one directory. Extents count from the start of the disc while img starts at
// the session, so the session start is taken off: extent 1021 in session 1000 is block 21 of img.
std::vector<Rec> records(const std::vector<std::uint8_t>& img, std::uint32_t extent, std::uint32_t bytes,
                         std::uint32_t session = 0) {
    std::vector<Rec> out;
    const std::size_t base = std::size_t(extent - session) * kS;
    for (std::size_t off = 0; off < bytes;) {
        const std::uint8_t* p = img.data() + base + off;
        // A zero length means that the next record did not fit and the block is padded out. The
        // walk goes on at the next block: from offset 2010, (2010 / 2048 + 1) * 2048 = 2048.
        if (p[0] == 0) {
            off = (off / kS + 1) * kS;
            continue;
        }
        out.push_back({off, p});
        off += p[0];
    }
    return out;
}

// Prepares a builder, pulls the whole image and checks that its size matches the announced block
// count. A blockSize of 0 leaves the choice to the builder. The default of 7 blocks per call is
// odd on purpose for the tests: requests then do not line up with the parts of the image.
std::vector<std::uint8_t> build(FS_Tree* tree, DPM_FS_ISO9660::ISOFormat format, bool apple, bool xa,
                                std::uint32_t session = 0, std::uint16_t blockSize = 0,
                                std::uint32_t perCall = 7) {
    DPM_FS_ISO9660 b(tree, format, session, apple, true, xa);
    std::uint16_t bs = blockSize;
    const std::uint32_t total = b.PrepareAll(&bs, nullptr, nullptr);
    EXPECT_GT(total, 0u);
    tvx::Status st;
    auto img = pullAll(b, perCall, &st);
    EXPECT_EQ(st, tvx::kNoErr);
    EXPECT_EQ(img.size(), std::size_t(total) * b.BlockSize());
    return img;
}

// Golden descriptor: what is not listed here is zero.
struct Golden {
    // Starting from zeros makes the comparison strict: a byte the builder writes outside the
    // listed fields fails the test as well.
    std::vector<std::uint8_t> b = std::vector<std::uint8_t>(kS, 0);
    // Copies the characters without a terminator or padding, so a field padded with spaces must be
    // filled by spaces() first.
    void put(std::size_t off, const std::string& s) { std::memcpy(b.data() + off, s.data(), s.size()); }
    void bytes(std::size_t off, std::initializer_list<int> v) {
        for (int x : v) b[off++] = std::uint8_t(x);
    }
    void both32(std::size_t off, std::uint32_t v) { tvx::putBoth32(b.data() + off, v); }
    void both16(std::size_t off, std::uint16_t v) { tvx::putBoth16(b.data() + off, v); }
    void spaces(std::size_t off, std::size_t n) { std::memset(b.data() + off, ' ', n); }
    void wide(std::size_t off, const std::u16string& s) {
        // The comma expression belongs to the loop body, so the offset moves on by two bytes with
        // each character.
        for (char16_t c : s) tvx::putBE16(b.data() + off, c), off += 2;
    }
    void wideSpaces(std::size_t off, std::size_t bytes) {
        // The last byte of an odd-sized field stays zero: 37 bytes take 18 wide spaces and one
        // zero byte.
        for (std::size_t i = 0; i + 1 < bytes; i += 2) tvx::putBE16(b.data() + off + i, 0x20);
    }
    // The 34-byte root record embedded in a descriptor at byte 156. The year is stored from 1900,
    // so 104 is 2004; 0x02 marks a directory; the identifier is one zero byte. The size is fixed
    // at 2048, so this fits only a root directory of one block.
    void rootRecord(std::uint32_t extent) {
        bytes(156, {34, 0});
        both32(158, extent);
        both32(166, 2048);
        bytes(174, {104, 3, 7, 9, 5, 3, 4, 0x02, 0, 0});  // Berlin: GMT + 4 quarter hours
        both16(184, 1);
        bytes(188, {1, 0});
    }
    // Fields that both descriptors share. The path table locations are written in one byte order
    // each, little-endian at 140 and big-endian at 148, unlike the sizes around them.
    void common(std::uint32_t total, std::uint32_t ptBytes, std::uint32_t l, std::uint32_t m,
                std::uint32_t root) {
        put(1, "CD001");
        b[6] = 1;
        both32(80, total);
        both16(120, 1);
        both16(124, 1);
        both16(128, 2048);
        both32(132, ptBytes);
        tvx::putLE32(b.data() + 140, l);
        tvx::putBE32(b.data() + 148, m);
        rootRecord(root);
        // Sixteen digits down to hundredths of a second, then the zone byte at 813 + 16 = 829.
        put(813, "2004030709050300");
        b[829] = 4;  // Berlin in winter: GMT + 4 quarter hours
        put(830, "2004030709050300");
        b[846] = 4;
        put(847, "0000000000000000");  // expiration and effective dates "not specified"
        put(864, "0000000000000000");
        b[881] = 1;
        // Present only in images made with XA, so this golden descriptor matches just those.
        put(1024, "CD-XA001");
    }
};

TEST_F(ISO9660Builder, GoldenPrimaryAndJolietDescriptors) {
    dir.write("src/a.txt", "abc");
    dir.mkdir("src/Sub");
    auto tree = treeFrom(dir / "src", "Golden Volume");
    auto img = build(tree.get(), DPM_FS_ISO9660::kISO9660Joliet, false, true);
    ASSERT_EQ(img.size(),
              28 * kS);  // 16 + PVD SVD VDT + 2 ISO path tables + 2 dirs + 2 Joliet tables + 2 dirs + 1 data

    Golden pvd;
    pvd.b[0] = 1;
    pvd.put(8, "APPLE_COMPUTER__INC___TYPE_0001 ");
    // The padding comes before the name, since the other order would blank the name out.
    pvd.spaces(40, 32);
    pvd.put(40, "GOLDEN_VOLUME");
    // Four fields of 128 bytes and three of 37 make 623, and 190 + 623 = 813 is exactly where the
    // first date starts.
    pvd.spaces(190, 128 * 4 + 37 * 3);
    // The path table has 10 bytes for the root and 8 + 3 + 1 pad = 12 for "SUB", 22 in all. The
    // tables are at blocks 19 and 20 and the root directory at 21.
    pvd.common(28, 22, 19, 20, 21);
    EXPECT_EQ(std::vector<std::uint8_t>(img.begin() + 16 * kS, img.begin() + 17 * kS), pvd.b);

    Golden svd;
    svd.b[0] = 2;
    // Sixteen UTF-16 units fill the 32-byte field completely, so no padding is needed.
    svd.wide(8, u"Apple Computer, ");
    svd.wideSpaces(40, 32);
    svd.wide(40, u"Golden Volume");
    // The escape sequence by which a reader recognises a supplementary descriptor as Joliet.
    svd.bytes(88, {0x25, 0x2F, 0x40});
    svd.wideSpaces(190, 128);
    svd.wideSpaces(318, 128);
    svd.wideSpaces(446, 128);
    svd.wideSpaces(574, 128);
    for (int f = 0; f < 3; ++f) svd.wideSpaces(702 + 37 * f, 37);
    // "Sub" takes 6 bytes in UTF-16, so the table has 10 + 14 = 24 bytes. The ISO directories end
    // at block 22, which puts the Joliet tables at 23 and 24 and the Joliet root at 25.
    svd.common(28, 24, 23, 24, 25);
    EXPECT_EQ(std::vector<std::uint8_t>(img.begin() + 17 * kS, img.begin() + 18 * kS), svd.b);

    Golden vdt;
    vdt.b[0] = 255;
    vdt.put(1, "CD001");
    vdt.b[6] = 1;
    EXPECT_EQ(std::vector<std::uint8_t>(img.begin() + 18 * kS, img.begin() + 19 * kS), vdt.b);
    // The data is in block 27, the last one, behind the two Joliet directories. The byte after the
    // text must be zero padding.
    EXPECT_EQ(std::string(img.begin() + 27 * kS, img.begin() + 27 * kS + 4), std::string("abc\0", 4));
}

TEST_F(ISO9660Builder, LayoutOfBothSchemesAndPathTables) {
    dir.write("src/only.txt", "x");
    auto tree = treeFrom(dir / "src");
    auto iso = build(tree.get(), DPM_FS_ISO9660::kISO9660Only, false, false);
    EXPECT_EQ(iso[17 * kS], 255);  // terminator right behind the primary descriptor
    EXPECT_EQ(getLE32(iso.data() + 16 * kS + 140), 18u);
    EXPECT_EQ(getLE32(iso.data() + 16 * kS + 132), 10u);  // a root without subfolders: one 10-byte record
    // Identifier length 1, no extended attributes, extent 20, parent 1 (the root is its own
    // parent), then the zero identifier and a pad byte. Block 20 follows the descriptor, the
    // terminator and the two tables at 18 and 19.
    const std::uint8_t rootPT[10] = {1, 0, 20, 0, 0, 0, 1, 0, 0, 0};
    EXPECT_EQ(std::memcmp(iso.data() + 18 * kS, rootPT, 10), 0);
    // The same entry in the second table, with extent and parent in big-endian order.
    const std::uint8_t rootPTM[10] = {1, 0, 0, 0, 0, 20, 0, 1, 0, 0};
    EXPECT_EQ(std::memcmp(iso.data() + 19 * kS, rootPTM, 10), 0);

    auto joliet = build(tree.get(), DPM_FS_ISO9660::kISO9660Joliet, false, false);
    EXPECT_EQ(joliet[17 * kS], 2);
    EXPECT_EQ(joliet[18 * kS], 255);
    // One block later than in the plain image, because the Joliet descriptor now comes before the
    // terminator.
    EXPECT_EQ(getLE32(joliet.data() + 16 * kS + 140), 19u);
    EXPECT_EQ(std::memcmp(iso.data() + 16 * kS + 1024, "\0\0\0\0\0\0\0\0", 8), 0);  // no XA mark without XA
}

TEST_F(ISO9660Builder, SessionStartShiftsEveryBlockNumber) {
    dir.write("src/f.bin", std::string(5000, 'f'));
    dir.write("src/Sub/g.bin", "g");
    auto tree = treeFrom(dir / "src");
    auto img = build(tree.get(), DPM_FS_ISO9660::kISO9660Joliet, false, false, 1000);
    const std::uint32_t total = std::uint32_t(img.size() / kS);
    const std::uint8_t* pvd = img.data() + 16 * kS;
    // The volume size counts from block 0 of the disc, so the session start is part of it.
    EXPECT_EQ(getLE32(pvd + 80), total + 1000);
    EXPECT_EQ(getLE32(pvd + 140), 1019u);
    EXPECT_EQ(tvx::getBE32(pvd + 148), 1020u);
    const std::uint32_t rootExtent = getLE32(pvd + 158);
    EXPECT_EQ(rootExtent, 1021u);
    // The table is read at block 19 of img, yet the extent inside it is the shifted one, 1021.
    EXPECT_EQ(getLE32(img.data() + 19 * kS + 2), 1021u);  // path table record
    for (const Rec& r : records(img, rootExtent, getLE32(pvd + 166), 1000)) {
        // 1016 is the first descriptor of this session; a smaller number would mean that the shift
        // was missed for that record.
        EXPECT_GE(r.extent(), 1016u) << r.ident();
        if (r.ident() == "F.BIN;1") {
            EXPECT_EQ(r.size(), 5000u);
            // File contents sit at the unshifted place in img, so the start is subtracted again
            // before reading.
            EXPECT_EQ(std::string(img.begin() + std::ptrdiff_t(r.extent() - 1000) * kS,
                                  img.begin() + std::ptrdiff_t(r.extent() - 1000) * kS + 5000),
                      std::string(5000, 'f'));
        }
    }
}

TEST_F(ISO9660Builder, NamesCollideAndGetCounters) {
    for (const char* n : {"a.b.txt", "a_b.txt", "x:y.txt", "x?y.txt", "a:b", "a?b"})
        dir.write(std::string("src/") + n, n);
    auto tree = treeFrom(dir / "src");
    DPM_FS_ISO9660 b(tree.get(), DPM_FS_ISO9660::kISO9660Joliet, 0, false, true, false);
    ASSERT_EQ(b.GenerateStuffsForHeaders(), tvx::kNoErr);
    std::map<std::string, std::pair<std::string, std::u16string>> names;
    for (const auto& [title, node] : tree->GetRootNode()->GetChildren())
        names[std::string(title)] = {b.ISO9660NameOf(node), b.JolietNameOf(node)};
    // Both titles reduce to A_B.TXT. The one that sorts first keeps the plain name, and the other
    // gets its counter in front of the extension. The Joliet pairs below collide because ':' and
    // '?' both turn into '_'.
    EXPECT_EQ(names["a.b.txt"].first, "A_B.TXT;1");
    EXPECT_EQ(names["a_b.txt"].first, "A_B1.TXT;1");
    EXPECT_EQ(names["x:y.txt"].second, u"x_y.txt");
    EXPECT_EQ(names["x?y.txt"].second, u"x_y1.txt");
    EXPECT_EQ(names["a:b"].second, u"a_b");
    EXPECT_EQ(names["a?b"].second, u"a_b1");
}

TEST_F(ISO9660Builder, AppleExtensionXAAndResourceForkRecords) {
    tvx::testing::AppleDoubleSpec ad;
    ad.type = fourCC("TEXT");
    ad.creator = fourCC("ttxt");
    ad.flags = 0x4000;  // invisible in the Finder
    ad.rsrc = std::string(700, 'r');
    dir.write("src/abcdefgh.txt", "data fork");
    dir.write("src/._abcdefgh.txt", tvx::testing::makeAppleDouble(ad));
    dir.mkdir("src/Folder");
    auto tree = treeFrom(dir / "src");
    auto img = build(tree.get(), DPM_FS_ISO9660::kISO9660Only, true, true);
    const std::uint8_t* pvd = img.data() + 16 * kS;
    auto recs = records(img, getLE32(pvd + 158), getLE32(pvd + 166));
    // ".", "..", the resource fork, the data fork and the folder.
    ASSERT_EQ(recs.size(), 5u);
    EXPECT_EQ(recs[0].len(), 34);  // "." carries no XA field
    // 34 bytes plus the 14-byte XA field.
    EXPECT_EQ(recs[1].len(), 48);  // ".."
    EXPECT_EQ(tvx::getBE16(recs[1].p + 34 + 4), 0x8D55);
    // The resource-fork record comes first, flagged associated and hidden; both carry the extension.
    EXPECT_EQ(recs[2].ident(), "ABCDEFGH.TXT;1");
    // 0x05 is the associated bit 0x04 plus the hidden bit 0x01; the data fork below has just the
    // hidden bit, which comes from the Finder flag.
    EXPECT_EQ(recs[2].flags(), 0x05);
    EXPECT_EQ(recs[2].size(), 700u);
    EXPECT_EQ(recs[3].ident(), "ABCDEFGH.TXT;1");
    EXPECT_EQ(recs[3].flags(), 0x01);
    EXPECT_EQ(recs[3].size(), 9u);
    for (const Rec& r : {recs[2], recs[3]}) {
        // 33 + 14 = 47 is odd, so a pad byte brings the extensions to an even offset, 48. The
        // record is then 76 bytes long.
        EXPECT_EQ(r.len(), 33 + 14 + 1 + 14 + 14);  // 14-byte identifier, its pad byte, XA, Apple extension
        const std::uint8_t* xa = r.p + 33 + 14 + 1;
        EXPECT_EQ(tvx::getBE16(xa + 4), 0x0911);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(xa + 6), 2), "XA");
        const std::uint8_t* aa = xa + 14;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(aa), 2), "AA");
        EXPECT_EQ(aa[2], 14);
        EXPECT_EQ(aa[3], 2);
        EXPECT_EQ(getBE32(aa + 4), fourCC("TEXT"));
        EXPECT_EQ(getBE32(aa + 8), fourCC("ttxt"));
        EXPECT_EQ(tvx::getBE16(aa + 12), 0x4000);
    }
    EXPECT_EQ(std::string(img.begin() + std::ptrdiff_t(recs[2].extent()) * kS,
                          img.begin() + std::ptrdiff_t(recs[2].extent()) * kS + 700),
              ad.rsrc);
    // 700 bytes take one block, so the data fork starts in the next.
    EXPECT_EQ(recs[3].extent(), recs[2].extent() + 1);
    EXPECT_EQ(recs[4].ident(), "FOLDER");
    EXPECT_EQ(recs[4].flags(), 0x02);
    EXPECT_EQ(recs[4].len(), 33 + 6 + 1 + 14);  // folders carry XA but no Apple extension
    EXPECT_EQ(tvx::getBE16(recs[4].p + 40 + 4), 0x8911);

    // With resource forks switched off, no resource record and no hole in the directory.
    tree->MAC_SetUseResourceFork(false);
    // The switch is on the tree, so a new builder over the same tree picks it up; the record count
    // drops from five to four.
    auto noRsrc = build(tree.get(), DPM_FS_ISO9660::kISO9660Only, true, true);
    const std::uint8_t* pvd2 = noRsrc.data() + 16 * kS;
    auto recs2 = records(noRsrc, getLE32(pvd2 + 158), getLE32(pvd2 + 166));
    ASSERT_EQ(recs2.size(), 4u);
    EXPECT_EQ(recs2[2].flags(), 0x01);
}

TEST_F(ISO9660Builder, RecordsNeverCrossABlockBoundary) {
    // 60 files of 30-character names: more than one directory block.
    for (int i = 0; i < 60; ++i)
        dir.write("src/" + std::string(26, char('a' + i % 26)) + std::to_string(1000 + i), "x");
    auto tree = treeFrom(dir / "src");
    auto img = build(tree.get(), DPM_FS_ISO9660::kISO9660Joliet, true, true);
    // Joliet directories are the better test here: a 30-character name takes 60 bytes, so a record
    // has at least 94, and 60 of them need 5640 bytes, more than two blocks.
    const std::uint8_t* svd = img.data() + 17 * kS;
    const std::uint32_t size = getLE32(svd + 166);
    EXPECT_GT(size, kS);
    auto recs = records(img, getLE32(svd + 158), size);
    EXPECT_EQ(recs.size(), 62u);
    // The last byte is at offset + length - 1; without the -1, a record ending exactly at a
    // block's end would be taken for one that crosses it.
    for (const Rec& r : recs) EXPECT_EQ(r.offset / kS, (r.offset + r.len() - 1) / kS);
}

TEST_F(ISO9660Builder, XAFramingWrapsEveryBlock) {
    dir.write("src/data.bin", std::string(10000, 'd'));
    auto tree = treeFrom(dir / "src");
    auto plain = build(tree.get(), DPM_FS_ISO9660::kISO9660Joliet, false, true, 0, 0, 4);
    // The same image asked for in 2336-byte blocks: 8 bytes in front, 2048 of data and 280 behind.
    // The block count must not change, only the size of each.
    auto framed = build(tree.get(), DPM_FS_ISO9660::kISO9660Joliet, false, true, 0, 2336, 4);
    ASSERT_EQ(framed.size() / 2336, plain.size() / kS);
    for (std::size_t i = 0; i < plain.size() / kS; ++i) {
        const std::uint8_t* s = framed.data() + i * 2336;
        EXPECT_EQ(std::memcmp(s + 8, plain.data() + i * kS, kS), 0) << i;
        EXPECT_TRUE(std::all_of(s, s + 8, [](std::uint8_t c) { return c == 0; }));
        EXPECT_TRUE(std::all_of(s + 2056, s + 2336, [](std::uint8_t c) { return c == 0; }));
    }
    DPM_FS_ISO9660 odd(tree.get(), DPM_FS_ISO9660::kISO9660Only, 0, false, true, false);
    std::uint16_t bs = 2352;
    EXPECT_EQ(odd.PrepareAll(&bs, nullptr, nullptr), 0u);  // no such framing for a data track
}

TEST_F(ISO9660Builder, ImportedItemsKeepTheirBlocksAndHugeForksGetSeveralExtents) {
    auto tree = std::make_unique<FS_Tree>();
    FS_Node* old = new FS_Node("old.dat", nullptr, 500u, 0u);
    // A record stores its size in 32 bits, so 5,000,000,000 bytes cannot be described by one
    // record.
    old->SetDataSize(5'000'000'000ull);  // more than one extent can describe
    ASSERT_EQ(tree->Add(old, nullptr), tvx::kNoErr);
    dir.write("new.txt", "new");
    FS_Node* fresh = new FS_Node((dir / "new.txt").c_str(), "new.txt", nullptr, false);
    ASSERT_EQ(tree->Add(fresh, nullptr), tvx::kNoErr);
    auto img = build(tree.get(), DPM_FS_ISO9660::kISO9660Only, false, false, 1000);
    const std::uint8_t* pvd = img.data() + 16 * kS;
    auto recs = records(img, getLE32(pvd + 158), getLE32(pvd + 166), 1000);
    // ".", "..", one record for new.txt and two for old.dat.
    ASSERT_EQ(recs.size(), 5u);
    EXPECT_EQ(recs[2].ident(), "NEW.TXT;1");
    EXPECT_GE(recs[2].extent(), 1016u);
    EXPECT_EQ(recs[3].ident(), "OLD.DAT;1");
    // Block 500 lies before the session start of 1000 and has to stay as given; only newly written
    // files are placed in this session.
    EXPECT_EQ(recs[3].extent(), 500u);
    // The largest multiple of 2048 that fits in 32 bits, so that the next extent can start on a
    // block boundary.
    EXPECT_EQ(recs[3].size(), 0xFFFFF800u);
    // 0x80 says that another record for the same file follows, so it is set on the first and clear
    // on the last.
    EXPECT_EQ(recs[3].flags() & 0x80, 0x80);
    EXPECT_EQ(recs[4].ident(), "OLD.DAT;1");
    // 0xFFFFF800 / 2048 = 2097151 blocks further on, at block 2097651. The second record holds the
    // remaining 705,034,752 bytes.
    EXPECT_EQ(recs[4].extent(), 500u + 0xFFFFF800u / 2048);
    EXPECT_EQ(recs[4].size(), std::uint32_t(5'000'000'000ull - 0xFFFFF800ull));
    EXPECT_EQ(recs[4].flags() & 0x80, 0);
}

TEST_F(ISO9660Builder, AThousandAndOneLongTitlesSharingTheirFirst64UnitsGetUniqueJolietNames) {
    // 70 "P"s and a number: every Joliet name starts as the same 64 "P"s, so all but one take a
    // counter, which replaces the end of the name rather than lengthening it.
    auto tree = std::make_unique<FS_Tree>();
    for (int i = 0; i < 1001; ++i) {
        const std::string title = std::string(70, 'P') + std::to_string(i);
        // Nodes made with a block number and no path need no file on disk, which keeps large trees
        // cheap to set up.
        tree->Add(new FS_Node(title.c_str(), nullptr, 100u, 0u), nullptr);
    }
    DPM_FS_ISO9660 b(tree.get(), DPM_FS_ISO9660::kISO9660Joliet, 0, false, true, false);
    std::uint16_t bs = 0;
    ASSERT_GT(b.PrepareAll(&bs, nullptr, nullptr), 0u);
    std::set<std::u16string> names;
    for (const auto& [title, node] : tree->GetRootNode()->GetChildren()) {
        const std::u16string n = b.JolietNameOf(node);
        EXPECT_LE(n.size(), 64u);
        EXPECT_TRUE(names.insert(n).second);
    }
    EXPECT_EQ(names.size(), 1001u);
    // One title keeps the plain name and the other thousand take counters 1 to 1000. The name
    // stays at 64 units: 61 + 3 digits for 999, 60 + 4 for 1000.
    EXPECT_EQ(names.count(std::u16string(61, u'P') + u"999"), 1u);
    EXPECT_EQ(names.count(std::u16string(60, u'P') + u"1000"), 1u);
}

TEST_F(ISO9660Builder, AFolderOfThousandsOfSimilarLongTitlesGetsUnique83Names) {
    // A phone's photo folder: every title shortens to IMG_2~NN.JPG, so most need a counter, and
    // more than a thousand of them need counters past three digits.
    auto tree = std::make_unique<FS_Tree>();
    for (int i = 0; i < 3000; ++i) {
        char title[64];
        std::snprintf(title, sizeof title, "IMG_20240101_%06d.jpg", i);
        tree->Add(new FS_Node(title, nullptr, 100u, 0u), nullptr);
    }
    DPM_FS_ISO9660 b(tree.get(), DPM_FS_ISO9660::kISO9660Only, 0, false, true, false);
    std::uint16_t bs = 0;
    ASSERT_GT(b.PrepareAll(&bs, nullptr, nullptr), 0u);
    std::set<std::string> names;
    for (const auto& [title, node] : tree->GetRootNode()->GetChildren()) {
        const std::string n = b.ISO9660NameOf(node);
        // Checked with ASSERT because the substr calls below rely on this length.
        ASSERT_EQ(n.size(), 14u) << n;  // eight, ".JPG", ";1"
        EXPECT_EQ(n.substr(8), ".JPG;1") << n;
        for (char c : n.substr(0, 8))
            EXPECT_TRUE((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '~') << n;
        EXPECT_TRUE(names.insert(n).second) << n;
    }
    // The first title of a group keeps its counter-free name; counters fill the rest in order.
    EXPECT_EQ(b.ISO9660NameOf(tree->GetRootNode()->FindChild("IMG_20240101_000000.jpg")), "IMG_2~00.JPG;1");
}

// Its preparation time is measured in bench/iso (bench_iso_names).
TEST_F(ISO9660Builder, TwentyThousandSimilarNamesGetUniqueJolietNames) {
    // Joliet names that all collide in pairs (":" and "?" both become "_"); 8.3 names that stay unique.
    auto tree = std::make_unique<FS_Tree>();
    // ':' sorts before '?', so in each pair the first title becomes "N00042_" and the second has
    // to take a counter, giving "N00042_1".
    for (int i = 0; i < 10000; ++i) {
        char title[32];
        std::snprintf(title, sizeof title, "N%05d:", i);
        tree->Add(new FS_Node(title, nullptr, 100u, 0u), nullptr);
        std::snprintf(title, sizeof title, "N%05d?", i);
        tree->Add(new FS_Node(title, nullptr, 100u, 0u), nullptr);
    }
    DPM_FS_ISO9660 b(tree.get(), DPM_FS_ISO9660::kISO9660Joliet, 0, false, true, false);
    std::uint16_t bs = 0;
    EXPECT_GT(b.PrepareAll(&bs, nullptr, nullptr), 0u);
    FS_Node* second = tree->GetRootNode()->FindChild("N00042?");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(b.JolietNameOf(second), u"N00042_1");
}

TEST_F(ISO9660Builder, NoTreeAndReservedScheme) {
    DPM_FS_ISO9660 none(nullptr, DPM_FS_ISO9660::kISO9660Only, 0, false, true, false);
    EXPECT_EQ(none.GenerateStuffsForHeaders(), kDPM_ErrNoTree);
    std::uint16_t bs = 0;
    EXPECT_EQ(none.PrepareAll(&bs, nullptr, nullptr), 0u);
    // A null block size pointer must be tolerated as well when there is no tree.
    EXPECT_EQ(none.PrepareAll(nullptr, nullptr, nullptr), 0u);
    FS_Tree tree;
    DPM_FS_ISO9660 reserved(&tree, DPM_FS_ISO9660::kISO9660Reserved, 0, false, true, false);
    EXPECT_EQ(reserved.GenerateStuffsForHeaders(), kDPM_ErrNoBuilder);
    std::uint32_t delivered = 7;
    std::uint8_t buf[kS];
    // Once the headers were refused, the builder answers like an image at its end: no error and no
    // blocks.
    EXPECT_EQ(reserved.NextBlocks(buf, 1, &delivered), tvx::kNoErr);
    EXPECT_EQ(delivered, 0u);
}

TEST_F(ISO9660Builder, DateForms) {
    DPM_FS_ISO9660 b(nullptr, DPM_FS_ISO9660::kISO9660Only, 0, false, true, false);
    std::tm t{};
    // std::tm counts years from 1900 and months from 0, so 104 and 2 mean March 2004.
    t.tm_year = 104;
    t.tm_mon = 2;
    t.tm_mday = 7;
    t.tm_hour = 9;
    t.tm_min = 5;
    t.tm_sec = 3;
    // Sixteen digits and the zone byte, without a terminator, which is why the strings below are
    // built with an explicit length of 17.
    char out[17];
    ASSERT_EQ(b.Date2MyString(&t, out), tvx::kNoErr);
    // The fields stay local; the last byte is the offset from GMT in quarter hours (Berlin).
    EXPECT_EQ(std::string(out, 17), std::string("2004030709050300\x04", 17));
    // July falls in summer time, so the offset becomes 8 quarter hours, two hours ahead of GMT.
    t.tm_mon = 6;
    ASSERT_EQ(b.Date2MyString(&t, out), tvx::kNoErr);
    EXPECT_EQ(std::string(out, 17), std::string("2004070709050300\x08", 17));
    const std::tm unset{};
    ASSERT_EQ(b.Date2MyString(&unset, out), tvx::kNoErr);
    EXPECT_EQ(std::string(out, 17), std::string("0000000000000000\0", 17));  // "not specified"
    EXPECT_EQ(b.Date2MyString(nullptr, out), tvx::kErrBadArgument);
    EXPECT_EQ(b.Round_Up(2000, 2048, 48), 2048u);  // fits exactly into the rest
    // 49 bytes would end at 2049 and cross the boundary, so they are moved to start at 2048 and
    // end at 2097.
    EXPECT_EQ(b.Round_Up(2000, 2048, 49), 2048u + 49u);
}

}  // namespace

namespace {

// Prepares the same tree twice, at block 0 and at block 1000, moves the tables and directories of
// the first by 1000 in place, and expects the bytes of the second.
TEST_F(ISO9660Builder, ShiftingAPreparedImageMatchesBuildingItAtTheNewStart) {
    dir.write("src/a.txt", "a");
    dir.write("src/Sub/b.txt", "b");
    dir.write("src/Sub/Deeper/c.txt", "c");
    auto tree = treeFrom(dir / "src");
    DPM_FS_ISO9660 at0(tree.get(), DPM_FS_ISO9660::kISO9660Only, 0, false, true, false);
    DPM_FS_ISO9660 at1000(tree.get(), DPM_FS_ISO9660::kISO9660Only, 1000, false, true, false);
    std::uint16_t bs = 0;
    const std::uint32_t total = at0.PrepareAll(&bs, nullptr, nullptr);
    // The block count does not include the session start, so both images have the same total.
    ASSERT_EQ(at1000.PrepareAll(&bs, nullptr, nullptr), total);

    // The shift works on the builder's own header buffer, hence the cast; at0 is not used to
    // deliver blocks afterwards.
    auto* h0 = const_cast<std::uint8_t*>(at0.GetISO9660AllHeaders());
    const std::uint8_t* h1 = at1000.GetISO9660AllHeaders();
    const std::uint8_t* pvd = h1;
    const std::uint32_t ptBytes = getLE32(pvd + 132);
    // The header buffer begins at block 16 of the image and the numbers in h1 include the start of
    // 1000, so both are taken off to get an index: 1018 - 1000 - 16 = 2 for the first table.
    const std::uint32_t l = getLE32(pvd + 140) - 1000 - 16, m = tvx::getBE32(pvd + 148) - 1000 - 16;
    const std::uint32_t root = getLE32(pvd + 158) - 1000 - 16;
    // Called once, on the root. The comparison below also covers the two folders beneath it, so
    // the call has to follow the records down into them.
    ASSERT_EQ(at0.offsetDTRecords(h0 + root * kS, getLE32(pvd + 166), 1000), tvx::kNoErr);
    ASSERT_EQ(DPM_FS_ISO9660::offsetPTAllRecords(h0 + l * kS, ptBytes, 1000, false), tvx::kNoErr);
    ASSERT_EQ(DPM_FS_ISO9660::offsetPTAllRecords(h0 + m * kS, ptBytes, 1000, true), tvx::kNoErr);
    // Path tables and every directory now read as those of the image built for block 1000; file
    // extents move as well, since file data follows the directories in both.
    const std::size_t from = l * kS, to = (getLE32(h1 + 158) - 1000 - 16 + 3) * kS;
    // Covers five blocks, the two path tables and three directories. The descriptor is left out
    // because nothing here shifts it.
    EXPECT_EQ(std::memcmp(h0 + from, h1 + from, to - from), 0);

    EXPECT_EQ(at0.offsetDTRecords(nullptr, 0, 1), tvx::kErrBadArgument);
    std::uint8_t notADirectory[64] = {};
    EXPECT_EQ(at0.offsetDTRecords(notADirectory, sizeof notADirectory, 1), -1);
}

}  // namespace

namespace {

TEST_F(ISO9660Builder, MoreDirectoriesThanPathTablesCanNumberIsAnError) {
    auto tree = std::make_unique<FS_Tree>();
    FS_Node* root = tree->GetRootNode();
    // Path tables number directories in 16 bits. With the root as 1, the folders D00000 to D65533
    // take numbers up to 65535, and D65534 is the first without one.
    for (int i = 0; i < 65535; ++i) {
        char title[16];
        std::snprintf(title, sizeof title, "D%05d", i);
        root->AddChild(new FS_Node(title, nullptr, false));  // the root itself is directory 1
    }
    DPM_FS_ISO9660 b(tree.get(), DPM_FS_ISO9660::kISO9660Only, 0, false, true, false);
    EXPECT_EQ(b.GenerateStuffsForHeaders(), kDPM_ErrTooManyFiles);
    // The refusal names the folder that did not fit and the limit.
    EXPECT_EQ(b.Refusal().item, "/D65534");
    EXPECT_NE(b.Refusal().reason.find("65,535 folders"), std::string::npos) << b.Refusal().reason;
}

}  // namespace

namespace {

// Identifiers of a directory's records (without "." and ".."), and of a path table's entries with
// their parent numbers, as an own walker of the image sees them.
std::vector<std::string> recordIdents(const std::vector<std::uint8_t>& img, std::uint32_t extent,
                                      std::uint32_t bytes) {
    std::vector<std::string> out;
    // Drops the records whose identifier is the single byte 0 or 1. A real one-letter name such as
    // "A" has the same length but a larger byte, so it is kept.
    for (const Rec& r : records(img, extent, bytes))
        if (!(r.p[32] == 1 && r.p[33] <= 1)) out.push_back(r.ident());
    return out;
}

// Reads the little-endian table into pairs of parent number and identifier. An entry is 8 bytes
// plus the identifier, padded to an even length: "SUB" takes 8 + 3 + 1 = 12. Block numbers are
// used as they stand, so the image must start at block 0.
std::vector<std::pair<std::uint16_t, std::string>> pathTable(const std::vector<std::uint8_t>& img,
                                                             const std::uint8_t* descriptor) {
    std::vector<std::pair<std::uint16_t, std::string>> out;
    const std::uint32_t bytes = getLE32(descriptor + 132);
    const std::uint8_t* t = img.data() + std::size_t(getLE32(descriptor + 140)) * kS;
    for (std::uint32_t off = 0; off < bytes;) {
        const std::uint8_t n = t[off];
        out.emplace_back(tvx::getLE16(t + off + 6),
                         std::string(reinterpret_cast<const char*>(t + off + 8), n));
        off += 8 + n + (n & 1);
    }
    return out;
}

}  // namespace

TEST_F(ISO9660Builder, RecordsAndPathTablesFollowIdentifierOrderNotTitleOrder) {
    const char* titles[] = {"b", "A", "_x", "\xC3\xA9", "Zeta", "alpha", "Beta"};
    for (const char* t : titles) {
        dir.write(std::string("src/files/") + t, t);
        dir.mkdir(std::string("src/folders/") + t);
    }
    auto tree = treeFrom(dir / "src");
    auto img = build(tree.get(), DPM_FS_ISO9660::kISO9660Joliet, false, false);
    // The primary descriptor is at block 16 and the Joliet one at 17, so the same checks run over
    // both trees.
    for (int d = 0; d < 2; ++d) {
        const bool joliet = d == 1;
        SCOPED_TRACE(joliet ? "Joliet" : "ISO 9660");
        const std::uint8_t* desc = img.data() + (16 + d) * kS;
        const std::uint8_t* root = desc + 156;
        // Joliet identifiers compare as big-endian UTF-16 code units, so as bytes too.
        const auto table = pathTable(img, desc);
        // Entry 0 is the root itself, so the first pair compared is entries 1 and 2. Entries must
        // be grouped by ascending parent number, with identifiers rising inside each group.
        for (std::size_t i = 2; i < table.size(); ++i) {
            EXPECT_LE(table[i - 1].first, table[i].first) << i;
            if (table[i - 1].first == table[i].first) {
                EXPECT_LT(table[i - 1].second, table[i].second) << i;
            }
        }
        ASSERT_EQ(table.size(), 3u + 7u);  // the root, "files", "folders" and the seven folders
        const auto top = recordIdents(img, getLE32(root + 2), getLE32(root + 10));
        ASSERT_EQ(top.size(), 2u);
        for (const auto& rec : records(img, getLE32(root + 2), getLE32(root + 10))) {
            if (rec.p[32] == 1 && rec.p[33] <= 1) continue;
            const auto idents = recordIdents(img, rec.extent(), rec.size());
            ASSERT_EQ(idents.size(), 7u);
            // std::string compares characters as unsigned bytes, so values above 0x7F, as in the
            // Joliet form of the accented name, sort after ASCII as the format needs.
            EXPECT_TRUE(std::is_sorted(idents.begin(), idents.end())) << ::testing::PrintToString(idents);
            EXPECT_EQ(std::adjacent_find(idents.begin(), idents.end()), idents.end());
        }
    }
    if (!haveTool("isovfy")) GTEST_SKIP() << "isovfy missing (scripts/install-deps.sh installs it)";
    const std::string image = dir / "order.iso";
    ASSERT_TRUE(writeFile(image, img));
    std::string out;
    ASSERT_EQ(run("isovfy " + quote(image), &out), 0) << out;
    // Problems are also looked for in the text, as "**", and not just through the exit status.
    EXPECT_EQ(out.find("**"), std::string::npos) << out;
}

TEST_F(ISO9660Builder, RecordsOrderByNameThenSpacePaddedExtensionThenVersion) {
    // Byte order would put FOO.10;1 before FOO.1;1 and both before FOO.;1.
    for (const char* t : {"FOO.10", "FOO.1", "FOO", "FO.2", "FOOA"}) dir.write(std::string("src/") + t, t);
    auto tree = treeFrom(dir / "src");
    auto img = build(tree.get(), DPM_FS_ISO9660::kISO9660Only, false, false);
    const std::uint8_t* root = img.data() + 16 * kS + 156;
    // Fields compare as if padded with spaces. "1 " sorts before "10" because a space is lower
    // than '0', whereas in raw bytes ';' is higher than '0' and would turn the two around. An
    // empty extension is all spaces and so comes first.
    EXPECT_EQ(recordIdents(img, getLE32(root + 2), getLE32(root + 10)),
              (std::vector<std::string>{"FO.2;1", "FOO.;1", "FOO.1;1", "FOO.10;1", "FOOA.;1"}));
    if (!haveTool("isovfy")) GTEST_SKIP() << "isovfy missing (scripts/install-deps.sh installs it)";
    const std::string image = dir / "digits.iso";
    ASSERT_TRUE(writeFile(image, img));
    std::string out;
    ASSERT_EQ(run("isovfy " + quote(image), &out), 0) << out;
    EXPECT_EQ(out.find("**"), std::string::npos) << out;
}

TEST_F(ISO9660Builder, FoldersAreDatedByTheirModificationTime) {
    dir.write("src/old/inner/f.txt", "x");
    dir.write("src/f.txt", "y");
    const std::int64_t oldDay = kFixedUnix - 400 * 86400, innerDay = kFixedUnix - 30 * 86400;
    // The file clock may have another epoch than Unix time, so the target is expressed as a
    // distance from now. Taking the two clocks one after the other can be off by a second, which
    // is why the checks below allow 1.
    auto setTime = [&](const std::string& path, std::int64_t t) {
        std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() +
                                                   std::chrono::seconds(t - std::time(nullptr)));
    };
    // The times are set after the last write, because creating an entry in a folder renews that
    // folder's modification time.
    setTime(dir / "src/old/inner", innerDay);
    setTime(dir / "src/old", oldDay);
    auto tree = treeFrom(dir / "src");
    auto img = build(tree.get(), DPM_FS_ISO9660::kISO9660Joliet, false, false);
    // Despite its name it returns seconds since 1970, not days. The record holds local time, so
    // the zone byte, a signed count of quarter hours, is taken off: 09:05 with 4 becomes 08:05
    // GMT.
    auto dayOf = [](const std::uint8_t* rec) {
        std::tm t{};
        t.tm_year = rec[18];
        t.tm_mon = rec[19] - 1;
        t.tm_mday = rec[20];
        t.tm_hour = rec[21];
        t.tm_min = rec[22];
        t.tm_sec = rec[23];
        return std::int64_t(timegm(&t)) - std::int8_t(rec[24]) * 15 * 60;
    };
    for (int d = 0; d < 2; ++d) {
        SCOPED_TRACE(d ? "Joliet" : "ISO 9660");
        const std::uint8_t* root = img.data() + (16 + d) * kS + 156;
        for (const Rec& r : records(img, getLE32(root + 2), getLE32(root + 10))) {
            if (r.p[32] == 1 && r.p[33] <= 1) continue;
            if (!(r.flags() & 0x02)) continue;
            EXPECT_LE(std::llabs(dayOf(r.p) - oldDay), 1) << "the folder's record in its parent";
            // The folder's own directory: index 0 is ".", 1 is ".." and 2 is "inner".
            const auto inner = records(img, r.extent(), r.size());
            ASSERT_GE(inner.size(), 3u);
            EXPECT_LE(std::llabs(dayOf(inner[0].p) - oldDay), 1) << "its own \".\" record";
            EXPECT_LE(std::llabs(dayOf(inner[2].p) - innerDay), 1) << "the folder below";
        }
    }
}

TEST_F(ISO9660Builder, EightDotThreeNamesAreTheFirstFreeCounterOfEachTitle) {
    // Titles whose numbered names meet across groups: long names differing only at the end, names
    // with and without extensions, folders, and a title whose counter-free name looks numbered.
    auto tree = std::make_unique<FS_Tree>();
    FS_Node* root = tree->GetRootNode();
    // A fixed seed gives the same titles in each run, so a failure can be repeated.
    std::mt19937 rng(7);
    const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    auto word = [&](int n) {
        std::string w;
        for (int i = 0; i < n; ++i) w += alphabet[rng() % 36];
        return w;
    };
    // A random title may come twice; the tree refuses the second, which is then ours to free.
    auto addFile = [&](const std::string& title) {
        auto* node = new FS_Node(title.c_str(), nullptr, 1u, 0u);
        if (tree->Add(node, nullptr) != tvx::kNoErr) delete node;
    };
    for (int i = 0; i < 1500; ++i) addFile("photo " + word(6) + ".jpg");
    // Three random characters allow 46,656 endings, so among 300 titles a repeat is quite
    // possible; addFile copes with it.
    for (int i = 0; i < 300; ++i) addFile("LONGNAMEWITHOUT" + word(3));
    for (int i = 0; i < 300; ++i) {
        auto* folder = new FS_Node(("Folder " + word(4)).c_str(), nullptr, false);
        if (root->AddChild(folder) != tvx::kNoErr) delete folder;
    }
    // This title already looks like a numbered short name and can occupy one that the photo group
    // would otherwise reach by counting.
    addFile("PHOTO~12.JPG");
    addFile("ABCDEF_X10");
    addFile("ABCDEF10X10");

    DPM_FS_ISO9660 b(tree.get(), DPM_FS_ISO9660::kISO9660Only, 0, false, true, false);
    ASSERT_EQ(b.GenerateStuffsForHeaders(), tvx::kNoErr);
    // The plain rule: in title order, each title takes the lowest counter whose name is free.
    std::set<std::string, CharCompare> taken;
    for (const auto& [title, node] : root->GetChildren()) {
        char name[32];
        // Tries counters from 0, the counter-free form, until insert() reports a name not yet
        // taken. This slow search is the reference: however the builder finds its names, it has to
        // arrive at the same ones.
        for (std::uint32_t k = 0;; ++k) {
            CS_To_ISO_8_3_Name(node->GetTitle(), name, k, node->IsFolder(), true);
            if (taken.insert(name).second) break;
        }
        ASSERT_EQ(b.ISO9660NameOf(node), name) << title;
    }
}
