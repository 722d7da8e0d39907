// tvx-bdb and the independent reader tools/bdb_dump.py, run as a user runs them.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/burn/drivedb/SupportedDriveDB.h"
#include "tests/engine/burn/KCDTestSupport.h"
#include "tools/bdb/BdbJson.h"

using namespace tvx::bdb;
using kcdtest::readFile;
using kcdtest::runCommand;
using Bytes = std::vector<std::uint8_t>;

namespace {

// The build passes the path of the built tool in through a macro, so these tests run that binary
// instead of linking its code.
const std::string kTool = TVX_BDB_TOOL;

// Wraps a word in single quotes for the shell, so a path with spaces stays one argument. The text
// must not hold a single quote itself, which would end the quoting early.
std::string quoted(const std::string& s) {
    return "'" + s + "'";
}

// Runs tvx-bdb; answers the exit status, standard output in *out.
int bdb(const std::string& args, std::string* out = nullptr) {
    int status = 0;
    // Error output is dropped: a refusal is judged by its exit status, and what is compared
    // between programs is standard output alone.
    const std::string o = runCommand(quoted(kTool) + " " + args + " 2>/dev/null", &status);
    if (out) *out = o;
    return status;
}

std::string shippedSource() {
    return kcdtest::sourceDir() + "/resources/bdb/drives.json";
}

}  // namespace

// Follows one database through the whole cycle: build from the shipped source, check, dump,
// rebuild from the dump, then rebuild with another version. Later steps compare against the bytes
// of the first build, so its status is asserted and ends the test on failure.
TEST(BdbTools, BuildCheckDumpAndTheIndependentReaderAgree) {
    tvx::test::TempFolder tmp("tvx-bdb-tool");
    const std::string z = tmp / "z.bdb";
    ASSERT_EQ(bdb("build " + quoted(shippedSource()) + " " + quoted(z)), 0);
    std::string checked;
    EXPECT_EQ(bdb("check " + quoted(z), &checked), 0);
    EXPECT_NE(checked.find("version 1, 3 records"), std::string::npos) << checked;

    const Bytes bytes = readFile(z);
    ASSERT_GE(bytes.size(), 10u);
    // Six fixed bytes come first, then the version as a little-endian 32-bit number, here 1.
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 10),
              (Bytes{0x88, 0x88, 0xB7, 0xBD, 0x00, 0x10, 1, 0, 0, 0}));

    std::string dumped;
    ASSERT_EQ(bdb("dump " + quoted(z), &dumped), 0);
    // Without python3 just this comparison is left out; the rebuild checks below still run.
    if (kcdtest::onPath("python3")) {
        int status = 0;
        const std::string independent = runCommand(
            "python3 " + quoted(kcdtest::sourceDir() + "/tools/bdb_dump.py") + " " + quoted(z), &status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(independent, dumped);
    }

    // The dump is a source again: building it gives the same bytes.
    const std::string again = tmp.write("dump.json", dumped);
    ASSERT_EQ(bdb("build " + quoted(again) + " " + quoted(tmp / "again.bdb")), 0);
    EXPECT_EQ(readFile(tmp / "again.bdb"), bytes);

    // Builds that differ only in version differ only in bytes 6-9.
    Source s;
    std::string error;
    ASSERT_TRUE(parseSource(dumped, &s, &error)) << error;
    // 0x05040302 gives four different version bytes, stored low byte first as 02 03 04 05. A
    // version such as 2 would change byte 6 alone and say nothing about the byte order.
    tmp.write("v9.json", sourceText(0x05040302, s.records));
    ASSERT_EQ(bdb("build " + quoted(tmp / "v9.json") + " " + quoted(tmp / "v9.bdb")), 0);
    const Bytes v9 = readFile(tmp / "v9.bdb");
    // Asserted before the loop, which indexes both files with the same i.
    ASSERT_EQ(v9.size(), bytes.size());
    std::vector<std::size_t> differing;
    for (std::size_t i = 0; i < v9.size(); ++i)
        if (v9[i] != bytes[i]) differing.push_back(i);
    EXPECT_EQ(differing, (std::vector<std::size_t>{6, 7, 8, 9}));
    EXPECT_EQ(Bytes(v9.begin() + 6, v9.begin() + 10), (Bytes{2, 3, 4, 5}));

    // Only the outputs are left: no temporary file stays beside them.
    std::size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(tmp.path()))
        files += e.path().extension() == ".bdb" ? 1 : 0;
    // The three are z.bdb, again.bdb and v9.bdb; the JSON sources written by the test are not
    // counted.
    EXPECT_EQ(files, 3u);
}

TEST(BdbTools, SourceFieldsTakeDefaultsAndSpeedListsBecomeSets) {
    Source s;
    std::string error;
    ASSERT_TRUE(parseSource(R"({"version": 3, "drives": [{"vendor": "V", "model": "M", "bBurnProof": 2,
        "dwCDRSpeedFlag": [1, 2, 62], "dwDVDRSpeedFlag": []}]})",
                            &s, &error))
        << error;
    ASSERT_EQ(s.records.size(), 1u);
    const DC_DeviceCap& cap = s.records[0].cap;
    EXPECT_EQ(cap.bBurnProof, 2);
    // The speeds 1, 2 and 62 set bits 0, 1 and 31: 1 + 2 + 0x80000000 = 0x80000003.
    EXPECT_EQ(cap.dwCDRSpeedFlag, 0x80000003u);
    // An empty list means no speeds, which differs from leaving the field out: a missing field
    // takes its default, as the lines below show.
    EXPECT_EQ(cap.dwDVDRSpeedFlag, 0u);
    EXPECT_EQ(cap.dwRWSpeedFlag, 119u);   // default
    EXPECT_EQ(cap.dwDVDRWSpeedFlag, 1u);  // default
    EXPECT_EQ(cap.wOverburn, 1);          // default
    EXPECT_EQ(speedsOfSet(0x80000003u), (std::vector<unsigned>{1, 2, 62}));
}

TEST(BdbTools, BuildRefusesABadSourceAndLeavesTheOutputAlone) {
    tvx::test::TempFolder tmp("tvx-bdb-bad");
    const std::string out = tmp.write("out.bdb", std::string("previous"));
    // The object is left open on purpose: a case appends one more field and then closes the drive,
    // the list and the source.
    const char* drive = R"({"vendor": "V", "model": "M")";
    // Many cases sit just past a limit: 2147483648 is 2^31, 256 does not fit a byte, the vendor
    // has 9 characters and the model 17. Others have an unknown key, a missing key, a speed
    // outside the set or a number where a list belongs.
    const std::string cases[] = {
        "not json",
        R"({"version": 0, "drives": []})",
        R"({"version": 2147483648, "drives": []})",
        R"({"version": 1})",
        R"({"version": 1, "drives": [], "extra": 1})",
        std::string(R"({"version": 1, "drives": [)") + drive + R"(, "dwCDRSpeedFlag": [3]}]})",
        std::string(R"({"version": 1, "drives": [)") + drive + R"(, "dwCDRSpeedFlag": [64]}]})",
        std::string(R"({"version": 1, "drives": [)") + drive + R"(, "dwCDRSpeedFlag": 119}]})",
        std::string(R"({"version": 1, "drives": [)") + drive + R"(, "bSAO": 256}]})",
        std::string(R"({"version": 1, "drives": [)") + drive + R"(, "wOverburn": -1}]})",
        std::string(R"({"version": 1, "drives": [)") + drive + R"(, "bSpeed": 1}]})",
        std::string(R"({"version": 1, "drives": [)") + drive + R"(, "signature": 1}]})",
        R"({"version": 1, "drives": [{"vendor": "NINECHARS", "model": "M"}]})",
        R"({"version": 1, "drives": [{"vendor": "V", "model": "SEVENTEEN CHARS.."}]})",
        R"({"version": 1, "drives": [{"vendor": "V"}]})",
    };
    for (const std::string& source : cases) {
        const std::string src = tmp.write("src.json", source);
        EXPECT_EQ(bdb("build " + quoted(src) + " " + quoted(out)), 1) << source;
        // The earlier content must survive a refused build, so the output may not be opened for
        // writing before the source has been accepted.
        EXPECT_EQ(readFile(out), (Bytes{'p', 'r', 'e', 'v', 'i', 'o', 'u', 's'})) << source;
    }
    // The two entries are out.bdb and src.json, which is rewritten for each case; a leftover
    // temporary file would make three.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tmp.path()), {}), 2);
}

TEST(BdbTools, CheckAndDumpRefuseAnInvalidFile) {
    tvx::test::TempFolder tmp("tvx-bdb-check");
    Record r;
    r.vendor = "V";
    r.model = "M";
    Bytes file = encodeDatabase(1, std::vector<Record>{r});
    file[kHeaderSize + kRecVendor + 1] = 'X';  // fine, still terminated
    // Fills the whole model field, so no terminating NUL is left in it. This is the fault that
    // check and dump must refuse.
    std::memset(&file[kHeaderSize + kRecModel], 'M', kRecModelField);
    const std::string bad = tmp.write("bad.bdb", file);
    EXPECT_EQ(bdb("check " + quoted(bad)), 1);
    EXPECT_EQ(bdb("dump " + quoted(bad)), 1);
    EXPECT_EQ(bdb("check " + quoted(tmp / "missing.bdb")), 1);
    // An unknown command answers 2, which keeps wrong usage apart from a refused file, which
    // answers 1.
    EXPECT_EQ(bdb("frobnicate"), 2);
}
