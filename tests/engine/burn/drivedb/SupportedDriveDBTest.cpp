/*
 * Exercises the drive database library in process: byte-order helpers, encoder, record walk,
 * matching, validator, file reader and the choice between two copies. Most tests encode a small
 * valid database, damage chosen bytes of it and check how the library reacts, so the encoder's
 * layout test underpins the others. Offsets are written as plain numbers within a record, so a
 * change of layout has to be carried through here by hand. The resolver tests put copies into a
 * temporary shipped folder and user folder and ask which one is used. The last test changes
 * process-wide environment variables and puts them back at its end.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/burn/drivedb/SupportedDriveDB.h"
#include "tests/support/TempFolder.h"

using namespace tvx::bdb;
using Bytes = std::vector<std::uint8_t>;

namespace {

// The capabilities stay at the defaults of Record, so a test sets just the ones it looks at.
Record record(const std::string& vendor, const std::string& model) {
    Record r;
    r.vendor = vendor;
    r.model = model;
    return r;
}

// Taking a vector lets the tests write the records as a braced list.
Bytes database(std::uint32_t version, std::vector<Record> records) {
    return encodeDatabase(version, records);
}

// Offset of record i's byte `at` in a file.
std::size_t recordByte(std::size_t i, std::size_t at) {
    // Records follow the header without gaps: byte 33 of the second record is at kHeaderSize +
    // kRecordSize + 33.
    return kHeaderSize + i * kRecordSize + at;
}

bool hasFinding(const Validation& v, bool error, const std::string& part) {
    // Severity and text must match in the same finding; an error with other words beside a warning
    // with the right ones does not count.
    for (const auto& f : v.findings)
        if (f.error == error && f.text.find(part) != std::string::npos) return true;
    return false;
}

}  // namespace

// The inputs have bytes from 0x80 up, because a helper that took them as signed would spread the
// sign bit over the higher bytes: 0x80, 0xFF must give 0x80FF and not a negative number.
TEST(SupportedDriveDB, ByteOrderHelpersTakeEveryByteUnsigned) {
    EXPECT_EQ(append2Bytes(0x80, 0xFF), 0x80FF);
    EXPECT_EQ(append4Bytes(0xFF, 0x80, 0x01, 0xFE), 0xFF8001FEu);
    EXPECT_EQ(swap2Bytes(0x80FF), 0xFF80);
    EXPECT_EQ(swap4Bytes(0x80FF0102u), 0x0201FF80u);
    // The readers' way: append the bytes in file order, then swap, gives the little-endian value.
    EXPECT_EQ(swap4Bytes(append4Bytes(0x00, 0x00, 0x00, 0x80)), 0x80000000u);
    EXPECT_EQ(swap2Bytes(append2Bytes(0x34, 0x12)), 0x1234);
}

// Checks the encoder against fixed offsets first and the decoder afterwards. A round trip alone
// would pass if both had the same wrong offset.
TEST(SupportedDriveDB, EncoderLaysOutHeaderRecordsAndEndMarker) {
    Record sony = record("SONY", "CD-RW  CRX140E");
    sony.cap.bSAO = 0;
    sony.cap.dwCDRSpeedFlag = 0x80000001u;
    sony.cap.wOverburn = 0x0102;
    sony.cap.bBUNFormat = 7;
    const Bytes file = database(0x01020304, {sony});
    // One record is given but two are expected, since the encoder adds a record of zeros as the
    // end marker.
    ASSERT_EQ(file.size(), kHeaderSize + 2 * kRecordSize);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 10),
              (Bytes{0x88, 0x88, 0xB7, 0xBD, 0x00, 0x10, 4, 3, 2, 1}));
    EXPECT_TRUE(std::all_of(file.begin() + 10, file.begin() + kHeaderSize, [](auto b) { return b == 0; }));
    // The first byte of a used record is 1. The record walk ends at a record where it is 0.
    EXPECT_EQ(file[recordByte(0, 0)], 1);
    EXPECT_EQ(std::memcmp(&file[recordByte(0, 33)], "SONY\0", 5), 0);
    EXPECT_EQ(std::memcmp(&file[recordByte(0, 42)], "CD-RW  CRX140E\0", 15), 0);
    EXPECT_EQ(file[recordByte(0, 90)], 0);  // bSAO
    // 0x80000001 is stored low byte first, as 01 00 00 80; the 16-bit 0x0102 below becomes 02 01.
    EXPECT_EQ(Bytes(&file[recordByte(0, 91)], &file[recordByte(0, 95)]), (Bytes{0x01, 0, 0, 0x80}));
    EXPECT_EQ(Bytes(&file[recordByte(0, 121)], &file[recordByte(0, 123)]), (Bytes{0x02, 0x01}));
    // Offset 128 being the last byte makes a record 129 bytes long.
    EXPECT_EQ(file[recordByte(0, 128)], 7);  // bBUNFormat, the last byte
    EXPECT_TRUE(std::all_of(file.end() - kRecordSize, file.end(), [](auto b) { return b == 0; }));

    const Record back = decodeRecord(&file[kHeaderSize]);
    EXPECT_EQ(back.vendor, "SONY");
    EXPECT_EQ(back.model, "CD-RW  CRX140E");
    EXPECT_TRUE(back.cap == sony.cap);
}

TEST(SupportedDriveDB, RecordWalkStopsAtTheEndMarkerOrTheLastWholeRecord) {
    const Bytes two = database(1, {record("A", "1"), record("B", "2")});
    // Joins the vendors of the visited records, so one short string shows both how many records
    // were visited and in which order.
    auto walk = [](const Bytes& f) {
        std::string vendors;
        forEachRecord(f, [&](const std::uint8_t* rec) { vendors += decodeRecord(rec).vendor; });
        return vendors;
    };
    Bytes noMarker(two.begin(), two.end() - kRecordSize);
    Bytes partial = noMarker;
    // Appends the first 100 bytes of record A, less than the 129 of a whole record. Its first byte
    // is 1 and its vendor is readable, so a walk that did not check the remaining length would
    // answer "ABA".
    partial.insert(partial.end(), two.begin() + kHeaderSize, two.begin() + kHeaderSize + 100);
    Bytes zeroFirst = two;
    // Clears the first byte alone. The vendor "A" and a whole second record are still there, yet
    // the walk must answer nothing.
    zeroFirst[recordByte(0, 0)] = 0;
    struct Case {
        const char* what;
        Bytes file;
        const char* vendors;
    } cases[] = {
        {"with end marker", two, "AB"},
        {"without end marker", noMarker, "AB"},
        {"trailing partial record", partial, "AB"},
        {"all-zero first record", zeroFirst, ""},
        {"header only", Bytes(two.begin(), two.begin() + kHeaderSize), ""},
        {"shorter than a header", Bytes(two.begin(), two.begin() + 60), ""},
        {"empty", Bytes{}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(walk(c.file), c.vendors) << c.what;
}

// Matching is exact: case, the number of blanks, a trailing blank and a missing last character all
// make a difference, and a null vendor matches nothing.
TEST(SupportedDriveDB, MatchComparesInsideTheFieldsOnly) {
    Bytes file = database(1, {record("SONY", "CD-RW  CRX140E")});
    const std::uint8_t* rec = &file[kHeaderSize];
    EXPECT_TRUE(recordMatches(rec, "SONY", "CD-RW  CRX140E"));
    EXPECT_FALSE(recordMatches(rec, "SONY", "CD-RW CRX140E"));
    EXPECT_FALSE(recordMatches(rec, "Sony", "CD-RW  CRX140E"));
    EXPECT_FALSE(recordMatches(rec, "SONY ", "CD-RW  CRX140E"));
    EXPECT_FALSE(recordMatches(rec, "SONY", "CD-RW  CRX140"));
    EXPECT_FALSE(recordMatches(rec, nullptr, "CD-RW  CRX140E"));

    // Fields without their NUL: a drive whose name fills the field plus what follows it must not
    // match by reading on into the next field.
    Bytes noNul = file;
    // The vendor field is the 9 bytes from offset 33 and the model field the 31 bytes from offset
    // 42, directly behind it. Filling both leaves no NUL between them.
    std::memset(&noNul[recordByte(0, 33)], 'V', 9);
    std::memset(&noNul[recordByte(0, 42)], 'M', 31);
    const std::string nineV(9, 'V'), longM(31, 'M');
    EXPECT_FALSE(recordMatches(&noNul[kHeaderSize], nineV.c_str(), "CD-RW  CRX140E"));
    // Nine V and 31 M are what a compare would see if it ran on from the vendor into the model
    // field.
    EXPECT_FALSE(recordMatches(&noNul[kHeaderSize], (nineV + longM).c_str(), longM.c_str()));
    EXPECT_FALSE(recordMatches(&noNul[kHeaderSize], "SONY", longM.c_str()));
}

TEST(SupportedDriveDB, ValidatorFindsErrorsAndWarnings) {
    const Bytes good = database(5, {record("SONY", "CD-RW  CRX140E"), record("TVXSIM", "DVD-RW SIMWRITER")});
    using Edit = std::function<void(Bytes&)>;
    // A case changes a copy of the good file and names one finding to look for. An empty finding
    // means there must be none at all, so warnings are ruled out too. The version limit is tested
    // from both sides: 100000000 is 0x05F5E100, stored as 00 E1 F5 05, and is refused, while one
    // less passes.
    struct Case {
        const char* what;
        Edit edit;
        bool valid;
        bool error;  // the finding looked for is an error (else a warning)
        const char* finding;
    } cases[] = {
        {"as written", [](Bytes&) {}, true, false, ""},
        {"header only", [](Bytes& f) { f.resize(kHeaderSize); }, false, true, "no drive records"},
        {"only the end marker", [](Bytes& f) { f.erase(f.begin() + kHeaderSize, f.end() - kRecordSize); },
         false, true, "no drive records"},
        {"139 bytes", [](Bytes& f) { f.resize(139); }, false, true, "shorter"},
        {"over 1 MiB", [](Bytes& f) { f.resize(kMaxFileBytes + 1); }, false, true, "1 MiB"},
        {"bad magic", [](Bytes& f) { f[3] = 0xBE; }, false, true, "88 88 B7 BD"},
        {"bad 16", [](Bytes& f) { f[5] = 0x11; }, false, true, "88 88 B7 BD"},
        {"version 0", [](Bytes& f) { std::memset(&f[6], 0, 4); }, false, true, "version 0"},
        {"version 2^31", [](Bytes& f) { f[9] = 0x80; }, false, true, "version"},
        // A version no later database could pass would lock every later download out.
        {"version 2^31-1", [](Bytes& f) { std::memset(&f[6], 0xFF, 3), f[9] = 0x7F; }, false, true,
         "version"},
        {"version 100000000", [](Bytes& f) { f[6] = 0x00, f[7] = 0xE1, f[8] = 0xF5, f[9] = 0x05; }, false,
         true, "version 100000000"},
        {"version 99999999", [](Bytes& f) { f[6] = 0xFF, f[7] = 0xE0, f[8] = 0xF5, f[9] = 0x05; }, true,
         false, ""},
        {"record cut by the end",
         [](Bytes& f) {
             // Replaces the end marker by 60 nonzero bytes: a record that has begun but ends
             // before its 129 bytes.
             f.resize(f.size() - kRecordSize);
             f.insert(f.end(), 60, 1);
         },
         false, true, "cut"},
        {"no end marker", [](Bytes& f) { f.resize(f.size() - kRecordSize); }, false, true, "no end marker"},
        {"vendor without NUL", [](Bytes& f) { std::memset(&f[recordByte(1, 33)], 'V', 9); }, false, true,
         "vendor without a NUL"},
        {"empty vendor", [](Bytes& f) { f[recordByte(0, 33)] = 0; }, false, true, "vendor is not"},
        {"vendor with a control character", [](Bytes& f) { f[recordByte(0, 34)] = 0x07; }, false, true,
         "vendor is not"},
        {"model without NUL", [](Bytes& f) { std::memset(&f[recordByte(0, 42)], 'M', 31); }, false, true,
         "model without a NUL"},
        {"model of 17 characters", [](Bytes& f) { std::memset(&f[recordByte(0, 42)], 'M', 17); }, false, true,
         "model is not"},
        {"model of 8-bit text", [](Bytes& f) { f[recordByte(0, 42)] = 0xE9; }, false, true, "model is not"},
        {"duplicate", [](Bytes& f) { std::memcpy(&f[recordByte(1, 0)], &f[recordByte(0, 0)], kRecordSize); },
         true, false, "duplicate"},
        {"bBurnProof 4", [](Bytes& f) { f[recordByte(0, 100)] = 4; }, true, false, "bBurnProof 4"},
        {"bSAO 2", [](Bytes& f) { f[recordByte(0, 90)] = 2; }, true, false, "bSAO 2"},
        {"DVD bit 11", [](Bytes& f) { f[recordByte(1, 110)] = 0x08; }, true, false, "DVD speed bits"},
        {"bytes after the end marker", [](Bytes& f) { f.insert(f.end(), 3, 0); }, true, false,
         "3 bytes after the end marker"},
    };
    for (const auto& c : cases) {
        // Starts again from the good file, so the edits of one case do not reach the next.
        Bytes f = good;
        c.edit(f);
        const Validation v = validateDatabase(f);
        EXPECT_EQ(v.valid(), c.valid) << c.what;
        // The else branch may read the first finding for its message, because that text is
        // evaluated only when the list is not empty.
        if (*c.finding)
            EXPECT_TRUE(hasFinding(v, c.error, c.finding)) << c.what;
        else
            EXPECT_TRUE(v.findings.empty()) << c.what << ": " << v.findings.front().text;
    }
    const Validation v = validateDatabase(good);
    EXPECT_EQ(v.version, 5u);
    EXPECT_EQ(v.recordCount, 2u);
}

namespace {

// The two folders of the resolver, with writers for each copy.
struct Folders {
    tvx::test::TempFolder tmp{"tvx-bdb"};
    // The folders are created inside tmp, so tmp has to stay declared before this member: members
    // are initialised in the order of declaration.
    Locations where{tmp.mkdir("shipped"), tmp.mkdir("user")};

    std::string shipped(const Bytes& b) const { return tmp.write("shipped/Zava32.bdb", b); }
    std::string user(const Bytes& b) const { return tmp.write("user/Zava32.bdb", b); }
    // Tells three outcomes apart: true for the user's copy, false for the shipped one, and no
    // value when the resolver finds neither.
    std::optional<bool> resolvedIsUser() const {
        const auto r = resolveDatabase(where);
        if (!r) return std::nullopt;
        return r->perUser;
    }
};

}  // namespace

TEST(SupportedDriveDB, ReaderRefusesWhatIsNotASmallRegularFileOfTheUser) {
    Folders f;
    const std::string good = f.shipped(database(1, {record("A", "B")}));
    // With true the reader also demands that the file belongs to the current user; the foreign
    // file below shows the difference.
    EXPECT_TRUE(readDatabaseFile(good, true));

    const std::string link = f.tmp.symlink(good, "link.bdb");
    const std::string fifo = f.tmp.file("fifo.bdb");
    // Nobody writes to this FIFO, so an ordinary blocking open for reading would wait forever.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // 2 MiB, above the validator's limit of 1 MiB.
    const std::string big = f.tmp.write("big.bdb", Bytes(2u << 20, 1));
    const std::string foreign = f.tmp.write("foreign.bdb", database(1, {}));
    // Giving a file away normally needs root rights, so the ownership checks run only where the
    // change of owner worked.
    const bool canChown = ::chown(foreign.c_str(), ::geteuid() + 1, ::getegid()) == 0;
    // The owner is not checked here, so each of these must be refused for another reason: link,
    // FIFO, size, folder, missing file or empty name.
    for (const std::string& p : {link, fifo, big, f.tmp.path(), f.tmp.file("missing.bdb"), std::string()})
        EXPECT_FALSE(readDatabaseFile(p, false)) << p;  // the FIFO must not hang
    if (canChown) {
        EXPECT_FALSE(readDatabaseFile(foreign, true));
        // This database has no records, which the validator would refuse. The reader still answers
        // it, since reading does not include validation.
        EXPECT_TRUE(readDatabaseFile(foreign, false));
    }
}

// The user's copy wins if it is valid and either has a higher version than the shipped one or the
// shipped one cannot be used. At equal versions the shipped copy stays in use.
TEST(SupportedDriveDB, ResolverPrefersAValidNewerPerUserCopy) {
    const Bytes v2 = database(2, {record("A", "B")});
    const Bytes v3 = database(3, {record("A", "B")});
    // The damaged copies are made from version 3, so their version alone would let them win
    // against the shipped version 2.
    Bytes badMagic = v3;
    badMagic[0] = 0;
    Bytes partial = v3;
    // Leaves 10 bytes of the end marker and sets the first of them to 1, which turns the marker
    // into a record cut short.
    partial.resize(partial.size() - kRecordSize + 10);
    partial[partial.size() - 10] = 1;
    struct Case {
        const char* what;
        std::optional<Bytes> shipped;
        std::optional<Bytes> user;
        bool userAsLink;
        // No value means that nothing is resolved. An invalid shipped copy without a user copy
        // still resolves to the shipped one, hence false in that case.
        std::optional<bool> expectUser;
    } cases[] = {
        {"newer per-user copy", v2, v3, false, true},
        {"per-user copy not newer", v3, v3, false, false},
        {"per-user copy older", v3, v2, false, false},
        {"per-user copy with a bad magic", v2, badMagic, false, false},
        {"per-user copy with a partial record", v2, partial, false, false},
        {"per-user copy through a link", v2, v3, true, false},
        {"no shipped copy", std::nullopt, v2, false, true},
        {"shipped copy invalid", badMagic, v2, false, true},
        {"shipped copy invalid, no per-user copy", badMagic, std::nullopt, false, false},
        {"nothing", std::nullopt, std::nullopt, false, std::nullopt},
    };
    for (const auto& c : cases) {
        Folders f;
        if (c.shipped) f.shipped(*c.shipped);
        // The link leads to a valid, newer database, so the link itself is the one reason to pass
        // it over.
        if (c.user && c.userAsLink)
            f.tmp.symlink(f.tmp.write("elsewhere.bdb", *c.user), "user/Zava32.bdb");
        else if (c.user)
            f.user(*c.user);
        EXPECT_EQ(f.resolvedIsUser(), c.expectUser) << c.what;
    }
}

TEST(SupportedDriveDB, ResolverAnswersTheVersionInUse) {
    Folders f;
    EXPECT_EQ(resolvedVersionText(f.where), "unknown");
    // Nine bytes: the last byte of the version is missing, so no version can be told.
    f.shipped(Bytes{0x88, 0x88, 0xB7, 0xBD, 0, 0x10, 1, 2, 3});
    EXPECT_EQ(resolvedVersionText(f.where), "unknown");
    f.shipped(database(7, {record("SONY", "CD-RW  CRX140E")}));
    EXPECT_EQ(resolvedVersionText(f.where), "7");
    // 0x01000000 is 16777216. Read in the wrong byte order it would be 1, and the shipped 7 would
    // win.
    f.user(database(0x01000000, {record("SONY", "CD-RW  CRX140E")}));
    EXPECT_EQ(resolvedVersionText(f.where), "16777216");
}

TEST(SupportedDriveDB, DefaultLocationsFollowTheEnvironment) {
    tvx::test::TempFolder tmp("tvx-bdb-env");
    // The old values are copied into strings, since the pointer from getenv may not survive the
    // setenv below.
    const std::string oldRes = std::getenv("TVX_RESOURCE_DIR") ? std::getenv("TVX_RESOURCE_DIR") : "";
    const std::string oldXdg = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
    ::setenv("TVX_RESOURCE_DIR", tmp.path().c_str(), 1);
    ::setenv("XDG_DATA_HOME", (tmp.path() + "/data").c_str(), 1);
    const Locations where = defaultLocations();
    EXPECT_EQ(where.shippedFolder, tmp.path());
    EXPECT_EQ(where.userFolder, tmp.path() + "/data/torvanex");
    ::setenv("TVX_RESOURCE_DIR", "relative/resources", 1);
    // A relative folder is not taken over, so the result does not depend on the current directory.
    EXPECT_NE(defaultLocations().shippedFolder, "relative/resources");
    // Restores the environment for later tests in the same process. A variable that was set but
    // empty ends up unset.
    oldRes.empty() ? ::unsetenv("TVX_RESOURCE_DIR") : ::setenv("TVX_RESOURCE_DIR", oldRes.c_str(), 1);
    oldXdg.empty() ? ::unsetenv("XDG_DATA_HOME") : ::setenv("XDG_DATA_HOME", oldXdg.c_str(), 1);
}
