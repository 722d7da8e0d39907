#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>

#include "platform/files/Files.h"
#include "tests/platform/files/FixtureDir.h"

using namespace tvx;
using namespace tvx::files;
using tvx::testing::AppleDoubleSpec;
using tvx::testing::FixtureDir;
using tvx::testing::fourCC;
using tvx::testing::makeAppleDouble;

namespace {

std::string readFork(const FileRef& ref, Fork fork, PlatformStatus* openStatus = nullptr) {
    ForkStream s;
    const PlatformStatus st = s.open(ref, fork);
    if (openStatus) *openStatus = st;
    if (st != kPlatformOK) return "<not open>";
    std::string out;
    char buf[7];  // odd chunks, so reads end inside and at the fork's end
    for (;;) {
        std::size_t got = 0;
        EXPECT_EQ(s.read(buf, sizeof buf, &got), kPlatformOK);
        out.append(buf, got);
        if (got < sizeof buf) break;
    }
    // At the end: success with nothing read, never an error.
    std::size_t got = 99;
    EXPECT_EQ(s.read(buf, sizeof buf, &got), kPlatformOK);
    EXPECT_EQ(got, 0u);
    EXPECT_TRUE(s.atEnd());
    return out;
}

FileRef refOf(const std::string& path) {
    FileRef r;
    EXPECT_EQ(makeRefFromPath(path, &r), kPlatformOK) << path;
    return r;
}

}  // namespace

TEST(FileRefs, FollowLinksOrTakeThemAsThemselves) {
    FixtureDir dir;
    const std::string target = dir.write("real.txt", "data");
    dir.mkdir("sub");
    dir.symlink(target, "sub/link");
    dir.symlink(dir / "gone", "dangling");

    FileRef followed;
    ASSERT_EQ(makeRefFromPath(dir / "sub/link", &followed), kPlatformOK);
    EXPECT_EQ(followed.path, target);  // the target, also when the link is the last component
    EXPECT_FALSE(followed.noFollow);
    std::string p;
    ASSERT_EQ(refToPath(followed, &p), kPlatformOK);
    EXPECT_EQ(p, target);
    FileRef copy = followed;  // references copy by value
    EXPECT_EQ(copy.inode, followed.inode);
    EXPECT_NE(copy.inode, 0u);

    FileRef r;
    EXPECT_EQ(makeRefFromPath(dir / "dangling", &r), kFilesNotFound);
    EXPECT_EQ(makeRefFromPath(dir / "missing", &r), kFilesNotFound);
    EXPECT_EQ(makeRefFromPath("relative/path", &r), kFilesNotAbsolute);
    EXPECT_EQ(makeRefFromPath("-", &r), kFilesNotAbsolute);

    const FileRef folder = refOf(dir.path());
    FileRef link;
    ASSERT_EQ(makeRefForLink(folder, "dangling", &link), kPlatformOK);
    EXPECT_TRUE(link.noFollow);
    EXPECT_EQ(link.path, dir / "dangling");
    EXPECT_EQ(makeRefForLink(folder, "../etc", &link), kPlatformBadArgument);
    EXPECT_EQ(makeRefForLink(folder, "..", &link), kPlatformBadArgument);
    EXPECT_EQ(makeRefForLink(folder, "nothing", &link), kFilesNotFound);
}

TEST(CatalogInformation, PlainFilesFoldersAndLinks) {
    FixtureDir dir;
    const std::string f = dir.write("a.bin", std::string(5000, 'x'));
    dir.mkdir("folder");
    dir.symlink("a.bin", "alink");

    CatalogInfo info;
    ASSERT_EQ(getCatalogInfo(refOf(f), &info), kPlatformOK);
    EXPECT_FALSE(info.isDirectory());
    EXPECT_NE(info.volume, 0u);
    EXPECT_EQ(info.dataLogicalSize, 5000u);
    EXPECT_EQ(info.rsrcLogicalSize, 0u);
    EXPECT_EQ(info.fileType(), 0u);
    EXPECT_EQ(info.finderFlags(), 0u);
    struct stat st;
    ASSERT_EQ(stat(f.c_str(), &st), 0);
    EXPECT_EQ(info.contentModDate, st.st_mtime);
    EXPECT_GT(info.createDate, 0);
    EXPECT_LE(info.createDate, st.st_mtime);

    CatalogInfo d;
    ASSERT_EQ(getCatalogInfo(refOf(dir / "folder"), &d), kPlatformOK);
    EXPECT_TRUE(d.isDirectory());
    EXPECT_EQ(d.volume, info.volume);  // one number per volume
    EXPECT_FALSE(d.isMountPoint);

    FileRef link;
    ASSERT_EQ(makeRefForLink(refOf(dir.path()), "alink", &link), kPlatformOK);
    CatalogInfo l;
    ASSERT_EQ(getCatalogInfo(link, &l), kPlatformOK);
    EXPECT_EQ(l.fileType(), kTypeSymLink);
    EXPECT_EQ(l.creator(), kCreatorSymLink);
    EXPECT_EQ(l.dataLogicalSize, 5u);
    EXPECT_EQ(readFork(link, Fork::Data), "a.bin");  // the link's own text
}

TEST(CatalogInformation, AppleDoubleCompanionsGiveFinderInfoDatesAndResourceFork) {
    FixtureDir dir;
    const std::string doc = dir.write("doc.txt", "hello world\n");
    AppleDoubleSpec s;
    s.type = fourCC("TEXT");
    s.creator = fourCC("ttxt");
    s.flags = kFinderIsInvisible | 0x0400;
    s.rsrc = std::string(300, 'R') + "end";
    s.dates = true;
    s.createUnix = 1000000000;  // 2001-09-09
    dir.write("._doc.txt", makeAppleDouble(s));

    CatalogInfo info;
    ASSERT_EQ(getCatalogInfo(refOf(doc), &info), kPlatformOK);
    EXPECT_EQ(info.fileType(), fourCC("TEXT"));
    EXPECT_EQ(info.creator(), fourCC("ttxt"));
    EXPECT_EQ(info.finderFlags(), kFinderIsInvisible | 0x0400);
    EXPECT_EQ(info.rsrcLogicalSize, 303u);
    EXPECT_EQ(info.dataLogicalSize, 12u);
    EXPECT_EQ(info.createDate, 1000000000);

    EXPECT_EQ(readFork(refOf(doc), Fork::Data), "hello world\n");
    EXPECT_EQ(readFork(refOf(doc), Fork::Resource), s.rsrc);

    // The companion is not an item of its own in a folder walk; a look-alike without the magic is.
    dir.write("._fake", "just a file named like a companion");
    std::vector<std::string> names;
    ASSERT_EQ(listFolder(refOf(dir.path()), &names), kPlatformOK);
    EXPECT_EQ(names, (std::vector<std::string>{"._fake", "doc.txt"}));
    EXPECT_TRUE(isAppleDoubleCompanion(dir / "._doc.txt"));
    EXPECT_FALSE(isAppleDoubleCompanion(dir / "._fake"));
    CatalogInfo fake;
    ASSERT_EQ(getCatalogInfo(refOf(dir / "._fake"), &fake), kPlatformOK);
    EXPECT_EQ(fake.dataLogicalSize, 34u);
}

TEST(CatalogInformation, AppleSingleAndFinderInfoAttribute) {
    FixtureDir dir;
    const std::string a = dir.write("single", "x");
    AppleDoubleSpec s;
    s.magic = kAppleSingleMagic;
    s.type = fourCC("APPL");
    s.creator = fourCC("abcd");
    s.rsrc = "rsrc";
    dir.write("._single", makeAppleDouble(s));
    CatalogInfo info;
    ASSERT_EQ(getCatalogInfo(refOf(a), &info), kPlatformOK);
    EXPECT_EQ(info.fileType(), fourCC("APPL"));
    EXPECT_EQ(info.rsrcLogicalSize, 4u);

    // Without a companion the extended attribute serves, where the file system keeps user attributes.
    const std::string b = dir.write("attr", "y");
    std::uint8_t fi[32] = {};
    putBE32(fi, fourCC("PDF "));
    putBE32(fi + 4, fourCC("prvw"));
    putBE16(fi + 8, 0x8000);
    if (setxattr(b.c_str(), "user.com.apple.FinderInfo", fi, sizeof fi, 0) != 0)
        GTEST_SKIP() << "no user xattrs here";
    ASSERT_EQ(getCatalogInfo(refOf(b), &info), kPlatformOK);
    EXPECT_EQ(info.fileType(), fourCC("PDF "));
    EXPECT_EQ(info.creator(), fourCC("prvw"));
    EXPECT_EQ(info.finderFlags(), kFinderIsAlias);
}

TEST(Forks, OnlyRegularFilesAreReadAndMissingResourceForksAreEmpty) {
    FixtureDir dir;
    const std::string plain = dir.write("plain", "abc");
    PlatformStatus st;
    EXPECT_EQ(readFork(refOf(plain), Fork::Resource, &st), "");
    EXPECT_EQ(st, kPlatformOK);

    // A FIFO would block a reader that did not open it non-blocking; it is refused at once.
    const std::string fifo = dir / "pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ForkStream s;
    EXPECT_EQ(s.open(refOf(fifo), Fork::Data), kFilesNotRegular);
    EXPECT_FALSE(s.isOpen());
    EXPECT_EQ(s.open(refOf(dir.path()), Fork::Data), kFilesNotRegular);

    // A crafted companion whose resource fork runs past its end yields no resource fork.
    const std::string c = dir.write("crafted", "z");
    AppleDoubleSpec bad;
    bad.rsrc = "short";
    bad.rsrcLengthOverride = 0x7FFFFFFF;
    dir.write("._crafted", makeAppleDouble(bad));
    CatalogInfo info;
    ASSERT_EQ(getCatalogInfo(refOf(c), &info), kPlatformOK);
    EXPECT_EQ(info.rsrcLogicalSize, 0u);
    EXPECT_EQ(readFork(refOf(c), Fork::Resource), "");
}

TEST(Forks, SeekAndPositions) {
    FixtureDir dir;
    const std::string f = dir.write("f", "0123456789");
    ForkStream s;
    ASSERT_EQ(s.open(refOf(f), Fork::Data), kPlatformOK);
    std::int64_t pos = -1;
    ASSERT_EQ(s.seek(-3, SeekOrigin::End, &pos), kPlatformOK);
    EXPECT_EQ(pos, 7);
    char buf[8];
    std::size_t got = 0;
    ASSERT_EQ(s.read(buf, sizeof buf, &got), kPlatformOK);
    EXPECT_EQ(std::string(buf, got), "789");
    EXPECT_EQ(s.seek(-20, SeekOrigin::Current, &pos), kFilesBadPosition);
    ASSERT_EQ(s.seek(100, SeekOrigin::Start, &pos), kPlatformOK);
    ASSERT_EQ(s.read(buf, sizeof buf, &got), kPlatformOK);
    EXPECT_EQ(got, 0u);
    ForkStream moved(std::move(s));
    EXPECT_TRUE(moved.isOpen());
    EXPECT_FALSE(s.isOpen());
    s.close();
    EXPECT_EQ(s.read(buf, 1, &got), kFilesNotOpen);
}

TEST(AppleDoubleParser, RefusesWhatIsNotAppleDoubleAndStaysInBounds) {
    AppleDoubleInfo info;
    std::vector<std::uint8_t> ok = makeAppleDouble({});
    EXPECT_TRUE(parseAppleDouble(ok.data(), ok.size(), ok.size(), &info));
    EXPECT_TRUE(info.hasFinderInfo);
    EXPECT_FALSE(parseAppleDouble(ok.data(), 20, ok.size(), &info));  // shorter than a header
    std::vector<std::uint8_t> wrong = ok;
    wrong[3] = 0x08;
    EXPECT_FALSE(parseAppleDouble(wrong.data(), wrong.size(), wrong.size(), &info));
    // A header that claims 65535 entries but holds one: only the one is looked at.
    std::vector<std::uint8_t> many = ok;
    putBE16(many.data() + 24, 0xFFFF);
    EXPECT_TRUE(parseAppleDouble(many.data(), many.size(), many.size(), &info));
    // Finder information beyond the bytes at hand is ignored.
    EXPECT_TRUE(parseAppleDouble(ok.data(), 40, ok.size(), &info));
    EXPECT_FALSE(info.hasFinderInfo);
    EXPECT_EQ(companionPath("/a/b"), "/a/._b");
    EXPECT_EQ(companionPath("/"), "");
}

// An entry pointing into the header itself (offset 0) would hand the header's bytes over as the
// fork, the Finder information or the dates: each is left out and said, the others still taken.
TEST(AppleDoubleParser, AnEntryInsideItsOwnHeaderIsLeftOutAndSaid) {
    AppleDoubleSpec spec;
    spec.type = fourCC("TEXT");
    spec.rsrc = "fork bytes";
    spec.dates = true;
    spec.createUnix = 1'000'000'000;
    const std::vector<std::uint8_t> good = makeAppleDouble(spec);
    struct Case {
        std::uint32_t entry;
        const char* said;
    } cases[] = {{2, "its resource fork lies at offset 0"},
                 {9, "its Finder information lies at offset 0"},
                 {8, "its dates entry lies at offset 0"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        std::vector<std::uint8_t> bytes = good;
        for (std::size_t i = 0; i < getBE16(bytes.data() + 24); ++i)
            if (getBE32(bytes.data() + 26 + 12 * i) == c.entry) putBE32(bytes.data() + 26 + 12 * i + 4, 0);
        AppleDoubleInfo info;
        ASSERT_TRUE(parseAppleDouble(bytes.data(), bytes.size(), bytes.size(), &info));
        EXPECT_EQ(info.hasResourceFork, c.entry != 2);
        EXPECT_EQ(info.hasFinderInfo, c.entry != 9);
        EXPECT_EQ(info.hasDates, c.entry != 8);
        EXPECT_NE(info.defect.find(c.said), std::string::npos) << info.defect;
        EXPECT_NE(info.defect.find("inside its own header; it is left out"), std::string::npos);
    }
    // An empty fork may say offset 0: it reads nothing.
    AppleDoubleSpec empty;
    empty.emptyRsrcEntry = true;
    std::vector<std::uint8_t> bytes = makeAppleDouble(empty);
    putBE32(bytes.data() + 26 + 12 * 1 + 4, 0);
    AppleDoubleInfo info;
    ASSERT_TRUE(parseAppleDouble(bytes.data(), bytes.size(), bytes.size(), &info));
    EXPECT_EQ(info.defect, "");
}

TEST(Volumes, MountPointsOtherThanRoot) {
    FixtureDir dir;
    EXPECT_FALSE(isMountPoint("/"));
    EXPECT_FALSE(isMountPoint(dir.path()));
    if (access("/proc/self", F_OK) == 0) {
        EXPECT_TRUE(isMountPoint("/proc"));
    }
    std::uint64_t freeBytes = 0;
    ASSERT_EQ(volumeFreeBytes(dir.path(), &freeBytes), kPlatformOK);
    EXPECT_GT(freeBytes, 0u);
}

// genisoimage reads the same companions (--osx-double) and writes their type, creator, flags
// and resource fork into an ISO 9660 image with Apple extensions; what it wrote must match.
TEST(OutsideReader, GenisoimageSeesTheSameFinderInfoAndResourceLength) {
    if (std::system("command -v genisoimage >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "genisoimage not installed";
    FixtureDir dir;
    struct Item {
        const char* name;
        const char* type;
        const char* creator;
        std::uint16_t flags;
        std::size_t rsrc;
    } items[] = {
        {"doc.txt", "TEXT", "ttxt", 0x4000, 300},
        {"app.bin", "APPL", "abcd", 0x2400, 4096},
        {"pict.jpg", "JPEG", "prvw", 0x0000, 17},
    };
    for (const auto& it : items) {
        dir.write(std::string("src/") + it.name, std::string("data of ") + it.name);
        AppleDoubleSpec s;
        s.type = fourCC(*reinterpret_cast<const char(*)[5]>(it.type));
        s.creator = fourCC(*reinterpret_cast<const char(*)[5]>(it.creator));
        s.flags = it.flags;
        s.rsrc = std::string(it.rsrc, 'r');
        dir.write(std::string("src/._") + it.name, makeAppleDouble(s));
    }
    const std::string iso = dir / "out.iso";
    const std::string cmd =
        "genisoimage -quiet -r -apple --osx-double -o '" + iso + "' '" + (dir / "src") + "' 2>/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);

    // Read the root directory records: each carries the Apple extension "AA" (type, creator,
    // flags); a resource fork is an associated file (flag 0x04) of the same name.
    std::ifstream in(iso, std::ios::binary);
    std::vector<std::uint8_t> img((std::istreambuf_iterator<char>(in)), {});
    ASSERT_GT(img.size(), 17u * 2048);
    const std::uint8_t* pvd = img.data() + 16 * 2048;
    const std::uint8_t* rootRec = pvd + 156;
    const std::uint32_t rootLbn = getLE32(rootRec + 2);
    const std::uint32_t rootLen = getLE32(rootRec + 10);
    ASSERT_LE(std::uint64_t(rootLbn) * 2048 + rootLen, img.size());
    struct Seen {
        std::uint32_t type = 0, creator = 0;
        std::uint16_t flags = 0;
        std::uint32_t rsrcLen = 0;
    };
    std::map<std::string, Seen> seen;
    for (std::uint32_t off = 0; off < rootLen;) {
        const std::uint8_t* r = img.data() + std::size_t(rootLbn) * 2048 + off;
        if (r[0] == 0) {
            off = (off / 2048 + 1) * 2048;
            continue;
        }
        const std::uint8_t nameLen = r[32];
        const std::string name(reinterpret_cast<const char*>(r + 33), nameLen);
        std::size_t su = 33 + nameLen + ((nameLen + 1) % 2);
        for (; su + 4 <= r[0];) {
            const std::uint8_t len = r[su + 2];
            if (len < 4) break;
            if (r[su] == 'A' && r[su + 1] == 'A' && len >= 14) {
                Seen& s = seen[name];
                s.type = getBE32(r + su + 4);
                s.creator = getBE32(r + su + 8);
                s.flags = getBE16(r + su + 12);
                if (r[25] & 0x04) s.rsrcLen = getLE32(r + 10);
            }
            su += len;
        }
        off += r[0];
    }
    for (const auto& it : items) {
        CatalogInfo info;
        ASSERT_EQ(getCatalogInfo(refOf(dir / (std::string("src/") + it.name)), &info), kPlatformOK);
        std::string isoName = it.name;
        for (char& c : isoName) c = char(toupper(static_cast<unsigned char>(c)));
        isoName += ";1";
        ASSERT_TRUE(seen.count(isoName)) << isoName;
        const Seen& s = seen[isoName];
        EXPECT_EQ(s.type, info.fileType()) << it.name;
        EXPECT_EQ(s.creator, info.creator()) << it.name;
        EXPECT_EQ(s.flags, info.finderFlags()) << it.name;
        EXPECT_EQ(s.rsrcLen, info.rsrcLogicalSize) << it.name;
    }
}

namespace {

void expectSameInfo(const CatalogInfo& a, const CatalogInfo& b, const std::string& what) {
    EXPECT_EQ(a.volume, b.volume) << what;
    EXPECT_EQ(a.nodeFlags, b.nodeFlags) << what;
    EXPECT_EQ(a.mode, b.mode) << what;
    EXPECT_EQ(a.uid, b.uid) << what;
    EXPECT_EQ(a.gid, b.gid) << what;
    EXPECT_EQ(a.linkCount, b.linkCount) << what;
    EXPECT_EQ(a.createDate, b.createDate) << what;
    EXPECT_EQ(a.contentModDate, b.contentModDate) << what;
    EXPECT_EQ(a.attributeModDate, b.attributeModDate) << what;
    EXPECT_EQ(a.accessDate, b.accessDate) << what;
    EXPECT_EQ(a.dataLogicalSize, b.dataLogicalSize) << what;
    EXPECT_EQ(a.rsrcLogicalSize, b.rsrcLogicalSize) << what;
    EXPECT_EQ(std::memcmp(a.finderInfo, b.finderInfo, 16), 0) << what;
    EXPECT_EQ(std::memcmp(a.extFinderInfo, b.extFinderInfo, 16), 0) << what;
    EXPECT_EQ(a.isMountPoint, b.isMountPoint) << what;
}

}  // namespace

namespace {

// A folder of every kind of entry a walk meets: files with and without companions (valid, invalid,
// dangling), a folder with a companion, links to a file, a folder and nothing, and a link to the
// folder itself ("toplink"). Answers whether the file system took the Finder information attribute.
bool makeKindsOfEntries(FixtureDir& dir) {
    dir.mkdir("top");
    dir.mkdir("top/sub");
    dir.write("top/plain", "plain");
    dir.write("top/.hidden", "h");
    AppleDoubleSpec s;
    s.type = fourCC("TEXT");
    s.creator = fourCC("ttxt");
    s.flags = kFinderIsInvisible;
    s.rsrc = "fork";
    s.dates = true;
    s.createUnix = 1000000000;
    dir.write("top/withcomp", "w");
    dir.write("top/._withcomp", makeAppleDouble(s));
    dir.write("top/._sub", makeAppleDouble(s));         // a folder's companion
    dir.write("top/._fake", "not a companion at all");  // an ordinary file
    dir.write("top/nomagic", "n");
    dir.write("top/._nomagic", "no magic here either, just text");
    dir.symlink(dir / "top/plain", "top/filelink");
    dir.symlink(dir / "top/sub", "top/folderlink");
    dir.symlink(dir / "top/gone", "top/dangling");
    dir.symlink(dir / "top/gone", "top/._dangling");  // a companion name that opens nothing
    dir.symlink(dir / "top", "toplink");
    // The attribute serves only where there is no companion with Finder information.
    std::uint8_t fi[32] = {};
    putBE32(fi, fourCC("PDF "));
    putBE16(fi + 8, kFinderIsAlias);
    bool xattrs = setxattr((dir / "top/plain").c_str(), "user.com.apple.FinderInfo", fi, sizeof fi, 0) == 0;
    if (xattrs) {
        EXPECT_EQ(setxattr((dir / "top/withcomp").c_str(), "user.com.apple.FinderInfo", fi, sizeof fi, 0), 0);
        EXPECT_EQ(setxattr((dir / "top/sub").c_str(), "user.com.apple.FinderInfo", fi, sizeof fi, 0), 0);
    }
    return xattrs;
}

}  // namespace

// The short way of a folder walk must give exactly what resolving each item's path gives.
TEST(FolderWalk, EntriesGiveTheSameReferencesAndCatalogInformationAsPaths) {
    FixtureDir dir;
    const bool xattrs = makeKindsOfEntries(dir);

    for (const std::string via : {"top", "toplink"}) {
        const FileRef folder = refOf(dir / via);
        std::vector<std::string> names;
        std::vector<FolderEntry> entries;
        ASSERT_EQ(listFolder(folder, &names), kPlatformOK);
        ASSERT_EQ(listFolderEntries(folder, &entries), kPlatformOK);
        ASSERT_EQ(entries.size(), names.size());
        EXPECT_EQ(names, (std::vector<std::string>{"._dangling", "._fake", "._nomagic", ".hidden", "dangling",
                                                   "filelink", "folderlink", "nomagic", "plain", "sub",
                                                   "withcomp"}));
        std::size_t shortWays = 0;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const FolderEntry& e = entries[i];
            const std::string path = dir / via + "/" + e.name;
            ASSERT_EQ(e.name, names[i]);
            struct stat lst;
            ASSERT_EQ(lstat(path.c_str(), &lst), 0) << path;
            if (e.kind != FolderEntry::Kind::Unknown) {
                EXPECT_EQ(e.kind == FolderEntry::Kind::Link, S_ISLNK(lst.st_mode)) << path;
            }
            EXPECT_EQ(e.companionListed,
                      e.name == "withcomp" || e.name == "sub" || e.name == "nomagic" || e.name == "dangling")
                << path;

            FileRef ref;
            CatalogInfo info;
            const bool shortWay = refAndInfoInFolder(folder, e, &ref, &info);
            FileRef plainRef;
            CatalogInfo plainInfo;
            const PlatformStatus plain = makeRefFromPath(path, &plainRef);
            if (S_ISLNK(lst.st_mode)) {
                EXPECT_FALSE(shortWay) << "links take the plain way: " << path;
                continue;
            }
            ASSERT_TRUE(shortWay) << path;
            ++shortWays;
            ASSERT_EQ(plain, kPlatformOK) << path;
            ASSERT_EQ(getCatalogInfo(plainRef, &plainInfo), kPlatformOK);
            EXPECT_EQ(ref.path, plainRef.path);
            EXPECT_EQ(ref.path, refOf(dir.path()).path + "/top/" + e.name);
            EXPECT_EQ(ref.device, plainRef.device) << path;
            EXPECT_EQ(ref.inode, plainRef.inode) << path;
            EXPECT_FALSE(ref.noFollow);
            expectSameInfo(info, plainInfo, path);
        }
        EXPECT_EQ(shortWays, 7u);
    }

    // What the fixture is meant to show: the companion wins over the attribute, the attribute
    // serves alone, an invalid companion is none.
    CatalogInfo info;
    const FileRef folder = refOf(dir / "top");
    std::vector<FolderEntry> entries;
    ASSERT_EQ(listFolderEntries(folder, &entries), kPlatformOK);
    std::map<std::string, CatalogInfo> byName;
    for (const FolderEntry& e : entries) {
        FileRef ref;
        if (refAndInfoInFolder(folder, e, &ref, &info)) byName[e.name] = info;
    }
    EXPECT_EQ(byName["withcomp"].fileType(), fourCC("TEXT"));
    EXPECT_EQ(byName["withcomp"].rsrcLogicalSize, 4u);
    EXPECT_EQ(byName["withcomp"].createDate, 1000000000);
    EXPECT_EQ(byName["nomagic"].rsrcLogicalSize, 0u);
    if (xattrs) {
        EXPECT_EQ(byName["plain"].fileType(), fourCC("PDF "));
    }

    // A reference taken as a link, or a null one, is no folder to walk the short way.
    FileRef linkRef;
    ASSERT_EQ(makeRefForLink(refOf(dir.path()), "toplink", &linkRef), kPlatformOK);
    FileRef ref;
    EXPECT_FALSE(refAndInfoInFolder(linkRef, entries[0], &ref, &info));
    EXPECT_FALSE(refAndInfoInFolder(FileRef(), entries[0], &ref, &info));
    FolderEntry dots;
    dots.name = "..";
    EXPECT_FALSE(refAndInfoInFolder(folder, dots, &ref, &info));
}

// Checking many paths at once must answer exactly what resolving each path and reading its
// catalog information answers: for every kind of entry, through a linked folder, for paths that
// leave and come back to a folder, and for paths that name nothing or are no paths to take.
TEST(ItemChecker, AnswersWhatResolvingEachPathAnswers) {
    FixtureDir dir;
    makeKindsOfEntries(dir);
    dir.write("top/sub/inner", "i");
    dir.write("top/sub/._inner", makeAppleDouble(AppleDoubleSpec{}));
    const std::string base = dir.path();
    std::vector<std::string> paths;
    for (const std::string via : {"/top/", "/toplink/"})
        for (const char* name : {"plain", ".hidden", "withcomp", "._withcomp", "sub", "._sub", "._fake",
                                 "nomagic", "filelink", "folderlink", "dangling", "._dangling", "missing"})
            paths.push_back(base + via + name);
    paths.insert(
        paths.end(),
        {base + "/top/sub/inner", base + "/top/plain", base + "/top/sub/../withcomp", base + "/top/./plain",
         base + "/top/plain/", base + "/top/plain/x", base + "/gone/plain", base + "/top", base, "/",
         "top/plain", "", base + "/top/" + std::string(300, 'n'), base + std::string("/top/pl\0ain", 11)});
    ItemChecker checker;
    for (int round = 0; round < 2; ++round) {  // the second round finds its folders known
        for (const std::string& path : paths) {
            FileRef ref, plainRef;
            CatalogInfo info, plainInfo;
            PlatformStatus plain = makeRefFromPath(path, &plainRef);
            if (plain == kPlatformOK) plain = getCatalogInfo(plainRef, &plainInfo);
            const PlatformStatus got = checker.check(path, &ref, &info);
            ASSERT_EQ(got, plain) << path;
            if (got != kPlatformOK) continue;
            EXPECT_EQ(ref.path, plainRef.path) << path;
            EXPECT_EQ(ref.device, plainRef.device) << path;
            EXPECT_EQ(ref.inode, plainRef.inode) << path;
            EXPECT_EQ(ref.noFollow, plainRef.noFollow) << path;
            expectSameInfo(info, plainInfo, path);
        }
    }
    // What the listing spares must still be found: a companion is looked at where one is listed.
    FileRef ref;
    CatalogInfo info;
    ASSERT_EQ(checker.check(base + "/top/withcomp", &ref, &info), kPlatformOK);
    EXPECT_EQ(info.rsrcLogicalSize, 4u);
    EXPECT_EQ(checker.check(base + "/top/plain", nullptr, &info), kPlatformBadArgument);
}
