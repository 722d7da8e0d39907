// A session appended to a disc carries the earlier session's files as that session had them: the
// first session is imported, a second one built from the imported tree and written behind it, and
// isoinfo reads both back (flags, extents, resource forks).
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>

#include "engine/filesystems/DPM_FS_ISO9660.h"
#include "tests/engine/content/SessionImportTestSupport.h"
#include "tests/engine/filesystems/IsoTestSupport.h"

using namespace tvx::testing;

namespace {

// The block a CD gives a second session (lead-out, lead-in and pregap after the first), rounded up
// as makeTwoSessionDisc does.
std::uint32_t secondSessionStart(const std::string& image) {
    const auto blocks = std::uint32_t(std::filesystem::file_size(image) / kTNC_BlockSize);
    return (blocks + 11400 + 31) / 32 * 32;
}

// Builds a session of `tree` starting at `start` and writes it there into the disc image.
void appendSession(FS_Tree* tree, const std::string& image, std::uint32_t start, bool apple) {
    DPM_FS_ISO9660 b(tree, DPM_FS_ISO9660::kISO9660Joliet, start, apple, true, false);
    std::uint16_t bs = 0;
    ASSERT_GT(b.PrepareAll(&bs, nullptr, nullptr), 0u);
    tvx::Status st = 0;
    const auto bytes = isotest::pullAll(b, 16, &st);
    ASSERT_EQ(st, tvx::kNoErr);
    std::fstream f(image, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(std::streamoff(start) * kTNC_BlockSize);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    ASSERT_TRUE(f.good());
}

std::map<std::string, ListedItem> isoinfo(const std::string& image, std::uint32_t start, bool joliet) {
    std::vector<std::string> args{"isoinfo", "-l", "-i", image};
    if (joliet) args.push_back("-J");
    if (start) args.insert(args.end(), {"-T", std::to_string(start)});
    std::string out;
    EXPECT_EQ(runTool(args, &out), 0) << out;
    return parseIsoinfoListing(out);
}

// Every item of session 1 is in session 2 with its flags, extent and size.
void expectCarriedForward(const std::map<std::string, ListedItem>& first,
                          const std::map<std::string, ListedItem>& second) {
    ASSERT_FALSE(first.empty());
    for (const auto& [path, item] : first) {
        const auto it = second.find(path);
        ASSERT_NE(it, second.end()) << path;
        EXPECT_EQ(it->second.flags, item.flags) << path;
        EXPECT_EQ(it->second.date, item.date) << path;
        if (!item.folder) {
            EXPECT_EQ(it->second.extent, item.extent) << path;
            EXPECT_EQ(it->second.size, item.size) << path;
        }
    }
}

// Sets the process's zone for as long as it lives, and puts the one before back.
class Zone {
  public:
    explicit Zone(const char* tz) {
        if (const char* was = std::getenv("TZ")) before_ = was;
        set(tz);
    }
    ~Zone() {
        if (before_)
            set(before_->c_str());
        else
            ::unsetenv("TZ"), ::tzset();
    }
    static void set(const char* tz) {
        ::setenv("TZ", tz, 1);
        ::tzset();
    }

  private:
    std::optional<std::string> before_;
};

void setModified(const std::string& path, std::int64_t unixSeconds) {
    const timespec times[2] = {{time_t(unixSeconds), 0}, {time_t(unixSeconds), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

std::int64_t modifiedOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? std::int64_t(st.st_mtime) : -1;
}

class AppendedSession : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!toolOnPath("isoinfo") || !toolOnPath("genisoimage"))
            GTEST_SKIP() << "isoinfo or genisoimage missing";
    }
    TempDir dir;
};

TEST_F(AppendedSession, HiddenAndVisibleItemsKeepTheirFlags) {
    const std::string src = dir / "src";
    writeFile(src + "/shown.txt", "shown");
    writeFile(src + "/hidden.txt", "hidden");
    writeFile(src + "/Sub/inner.txt", std::string(3000, 'i'));
    writeFile(src + "/Secret/deep.txt", "deep");
    const std::string image = dir / "disc.img";
    std::string log;
    ASSERT_EQ(runTool({"genisoimage", "-quiet", "-J", "-V", "FIRST", "-hidden", "hidden.txt", "-hidden",
                       "Secret", "-o", image, src},
                      &log),
              0)
        << log;

    FileSectorReader reader(image);
    TreeHolder t;
    ASSERT_EQ(TNC_ImportTrack(reader, 0, &t.tree, nullptr), 0);
    writeFile(dir / "new.txt", "new");
    auto* added = new FS_Node((dir / "new.txt").c_str(), "new.txt", nullptr, false);
    ASSERT_EQ(t.tree->GetRootNode()->AddChild(added), 0);
    const std::uint32_t start = secondSessionStart(image);
    appendSession(t.tree, image, start, false);

    for (const bool joliet : {false, true}) {
        SCOPED_TRACE(joliet ? "Joliet" : "ISO 9660");
        const auto first = isoinfo(image, 0, joliet);
        const auto second = isoinfo(image, start, joliet);
        expectCarriedForward(first, second);
        // The fixture shows what it means to: one hidden file, one hidden folder, the rest shown.
        unsigned hidden = 0;
        for (const auto& [path, item] : first) hidden += item.flags & 0x01;
        EXPECT_EQ(hidden, 2u);
        const auto fresh = second.find(joliet ? "new.txt" : "NEW.TXT;1");
        ASSERT_NE(fresh, second.end());
        EXPECT_EQ(fresh->second.flags, 0u);
    }
}

TEST_F(AppendedSession, AppleSessionKeepsEveryFork) {
    // Session 1 as this system writes it: Joliet names, resource forks as associated records of the
    // ISO 9660 tree only, among them a file whose data fork is empty and one with a long name.
    const std::string src = dir / "src";
    struct Mac {
        std::string rel, data, rsrc;
    };
    const Mac files[] = {
        {"Application", "", std::string(5000, 'r')},
        {"Read Me.txt", "read me", "icon"},
        {"Folder With A Long Name/Some Document With A Long Name.doc", std::string(4096, 'd'),
         std::string(300, 'x')},
        {"Folder With A Long Name/Suitcase", "", std::string(2049, 's')},
        {"plain.txt", "no fork", ""},
    };
    for (const Mac& m : files) {
        writeFile(src + "/" + m.rel, m.data);
        if (m.rsrc.empty()) continue;
        AppleDoubleSpec spec;
        spec.type = fourCC("APPL");
        spec.creator = fourCC("TVXa");
        spec.rsrc = m.rsrc;
        const auto slash = m.rel.rfind('/');
        const std::string companion = slash == std::string::npos
                                          ? "._" + m.rel
                                          : m.rel.substr(0, slash + 1) + "._" + m.rel.substr(slash + 1);
        const auto bytes = makeAppleDouble(spec);
        writeFile(src + "/" + companion, std::string(bytes.begin(), bytes.end()));
    }
    auto tree = isotest::treeFrom(src, "MAC");
    ASSERT_TRUE(tree);
    tree->MAC_SetUseResourceFork(true);
    const std::string image = dir / "disc.img";
    { std::ofstream create(image); }
    appendSession(tree.get(), image, 0, true);

    FileSectorReader reader(image);
    TreeHolder t;
    TNC_ImportReport report;
    ASSERT_EQ(TNC_ImportTrack(reader, 0, &t.tree, &report), 0);
    EXPECT_TRUE(report.skipped.empty());
    const auto items = treeItems(t.tree);
    EXPECT_EQ(items.at("Application")->HFS_creatorType(), fourCC("TVXa"));
    t.tree->MAC_SetUseResourceFork(true);
    const std::uint32_t start = secondSessionStart(image);
    appendSession(t.tree, image, start, true);

    const auto first = isoinfo(image, 0, false);
    const auto second = isoinfo(image, start, false);
    std::size_t forks = 0;
    for (const auto& [path, item] : first) forks += (item.flags & 0x04) ? 1 : 0;
    EXPECT_EQ(forks, 4u);
    expectCarriedForward(first, second);
    // osirrox takes the appended session as the disc and reads every data fork whole.
    if (toolOnPath("osirrox")) {
        const std::string out = dir / "out";
        std::string log;
        ASSERT_EQ(runTool({"osirrox", "-joliet", "on", "-indev", image, "-load", "sbsector",
                           std::to_string(start), "-extract", "/", out},
                          &log),
                  0)
            << log;
        for (const Mac& m : files) {
            const auto got = readFile(out + "/" + m.rel);
            EXPECT_EQ(std::string(got.begin(), got.end()), m.data) << m.rel;
        }
    }
}

// A disc written in Tokyo and appended to in UTC: the earlier items keep their names with their
// letter case (Joliet keeps "ab.txt" beside "Ab.txt") and their dates as recorded, so isoinfo
// lists both sessions alike and osirrox restores the same times from either.
TEST_F(AppendedSession, CaseTwinsAndDatesSurviveAZoneChange) {
    // 2024-05-01 00:30 in Tokyo is still 30 April in UTC: a date moved by the zone shows.
    constexpr std::int64_t kHalfPastMidnightInTokyo = 1714491000;
    const std::string src = dir / "src";
    writeFile(src + "/ab.txt", "lower");
    writeFile(src + "/Ab.txt", "upper case");
    writeFile(src + "/Dated/inner.txt", "inner");
    writeFile(src + "/Dated/Twin/x", "x");
    writeFile(src + "/dated/y", "y");
    for (const char* p : {"/ab.txt", "/Ab.txt", "/Dated/inner.txt", "/Dated/Twin/x", "/Dated/Twin", "/Dated",
                          "/dated/y", "/dated"})
        setModified(src + p, kHalfPastMidnightInTokyo);
    const std::string image = dir / "disc.img";
    { std::ofstream create(image); }
    {
        Zone tokyo("Asia/Tokyo");
        auto tree = isotest::treeFrom(src, "ZONES");
        ASSERT_TRUE(tree);
        appendSession(tree.get(), image, 0, false);
    }
    Zone utc("UTC");
    FileSectorReader reader(image);
    TreeHolder t;
    TNC_ImportReport report;
    ASSERT_EQ(TNC_ImportTrack(reader, 0, &t.tree, &report), 0);
    EXPECT_TRUE(report.skipped.empty());
    const std::uint32_t start = secondSessionStart(image);
    appendSession(t.tree, image, start, false);

    for (const bool joliet : {false, true}) {
        SCOPED_TRACE(joliet ? "Joliet" : "ISO 9660");
        const auto first = isoinfo(image, 0, joliet);
        const auto second = isoinfo(image, start, joliet);
        EXPECT_EQ(first.size(), second.size());
        expectCarriedForward(first, second);
        if (joliet) {
            for (const char* p : {"ab.txt", "Ab.txt", "Dated", "dated", "Dated\\Twin\\x", "dated\\y"})
                EXPECT_EQ(second.count(p), 1u) << p;
            EXPECT_EQ(second.at("ab.txt").date, "May  1 2024");
        }
    }
    if (!toolOnPath("osirrox")) return;
    for (const std::uint32_t session : {0u, start}) {
        SCOPED_TRACE(session);
        const std::string out = dir / ("out" + std::to_string(session));
        std::string log;
        ASSERT_EQ(runTool({"osirrox", "-joliet", "on", "-indev", image, "-load", "sbsector",
                           std::to_string(session), "-extract", "/", out},
                          &log),
                  0)
            << log;
        EXPECT_EQ(readFile(out + "/ab.txt"), readFile(src + "/ab.txt"));
        EXPECT_EQ(readFile(out + "/Ab.txt"), readFile(src + "/Ab.txt"));
        EXPECT_EQ(readFile(out + "/dated/y"), readFile(src + "/dated/y"));
        for (const char* p : {"/ab.txt", "/Ab.txt", "/Dated/inner.txt", "/Dated/Twin/x"})
            EXPECT_EQ(modifiedOf(out + p), kHalfPastMidnightInTokyo) << p;
    }
}

}  // namespace
