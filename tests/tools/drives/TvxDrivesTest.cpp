#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/TempFolder.h"

namespace {

std::string run(const std::string& command, int* status) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    const int rc = ::pclose(p);
    *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

std::string readText(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

// The example machine's drive list, with the capabilities of the database the build made (found
// next to the program, as an installed program finds its own) and no per-user copy.
TEST(TvxDrives, ListShowsTheExampleMachineWithItsShippedRecords) {
    tvx::test::TempFolder home("tvx-drives-home");
    const std::string src = TVX_SOURCE_DIR;
    int status = -1;
    const std::string out =
        run("env -u TVX_RESOURCE_DIR XDG_DATA_HOME='" + home.path() + "' TVX_SIMULATED_DRIVES='" + src +
                "/platform/simdrive/examples/machine.json' '" TVX_DRIVES_TOOL "' list",
            &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, readText(src + "/tests/tools/drives/list-machine.expected"));
}

// A list that cannot be made whole fails and says why: no drives loaded from a broken
// description file, or no database to tell supported drives.
TEST(TvxDrives, AListThatCannotBeMadeFails) {
    tvx::test::TempFolder home("tvx-drives-home");
    const std::string src = TVX_SOURCE_DIR;
    struct Case {
        const char* what;
        std::string env;
        const char* says;
    } cases[] = {
        {"a description file that is not there", "TVX_SIMULATED_DRIVES='" + home.path() + "/missing.json'",
         "simulated drives not loaded"},
        {"no database",
         "TVX_RESOURCE_DIR='" + home.path() + "' TVX_SIMULATED_DRIVES='" + src +
             "/platform/simdrive/examples/machine.json'",
         "no usable supported-drive database"},
    };
    for (const Case& c : cases) {
        int status = -1;
        const std::string out = run(
            "env XDG_DATA_HOME='" + home.path() + "' " + c.env + " '" TVX_DRIVES_TOOL "' list 2>&1", &status);
        EXPECT_EQ(status, 1) << c.what << "\n" << out;
        EXPECT_NE(out.find(c.says), std::string::npos) << c.what << "\n" << out;
    }
}

namespace {

// tvx-drives with these arguments on the example machine; its standard output and error.
std::string onExampleMachine(const std::string& args, int* status) {
    const std::string src = TVX_SOURCE_DIR;
    return run("env TVX_SIMULATED_DRIVES='" + src +
                   "/platform/simdrive/examples/machine.json' '" TVX_DRIVES_TOOL "' " + args + " 2>&1",
               status);
}

}  // namespace

// The disc queries of every entry, the CD-Text and the speeds, as a developer sees them.
TEST(TvxDrives, DiscCommandsDescribeTheExampleMachinesDiscs) {
    std::string out;
    for (const char* args :
         {"disc 1", "disc 2", "disc 3", "cdtext 2", "cdtext 1", "speed 1", "speed 2", "disc 4"}) {
        int status = -1;
        out += std::string("$ tvx-drives ") + args + "\n" + onExampleMachine(args, &status);
        out += "exit " + std::to_string(status) + "\n";
    }
    EXPECT_EQ(out, readText(std::string(TVX_SOURCE_DIR) + "/tests/tools/drives/disc-machine.expected"));
}

TEST(TvxDrives, AnExportedDiscReadsBackAsTheDiscCommandDescribesIt) {
    if (std::system("command -v cd-info >/dev/null 2>&1") != 0) GTEST_SKIP() << "cd-info not installed";
    tvx::test::TempFolder tmp("tvx-drives-export");
    int status = -1;
    onExampleMachine("export 2 '" + tmp.path() + "/disc'", &status);
    ASSERT_EQ(status, 0);
    const std::string cd =
        run("cd-info --no-device-info --no-cddb --cue-file='" + tmp.path() + "/disc/disc.cue'", &status);
    // `disc 2`: track 1 at 0, track 2 at 13500, used blocks 22500.
    EXPECT_NE(cd.find("  1: 00:02:00  000000 audio"), std::string::npos) << cd;
    EXPECT_NE(cd.find("  2: 03:02:00  013500 audio"), std::string::npos) << cd;
    EXPECT_NE(cd.find("170: 05:02:00  022500 leadout"), std::string::npos) << cd;
    EXPECT_NE(cd.find("TITLE: Closing"), std::string::npos) << cd;
}

namespace {

// The names in a folder, sorted, one a line ("-" for no folder).
std::string listing(const std::string& dir) {
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec)) return "-";
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    std::string out;
    for (const auto& n : names) out += n + "\n";
    return out;
}

}  // namespace

// An export writes its folder afresh: into a folder holding another disc's export it leaves what an
// export into a new folder holds, files of the same name equal, nothing of the other disc and no
// partial folder. A folder holding anything an export never writes is a person's own: refused, and
// left as it was.
TEST(TvxDrives, AnExportReplacesTheDiscExportedBeforeIt) {
    tvx::test::TempFolder tmp("tvx-drives-export");
    // Entry 1: a data CD; entry 2: an audio CD of two tracks with CD-Text.
    const std::string machine = tmp.write("machine.json", R"({"drives": [
      {"device": "sr0", "medium": {"type": "cd-rom", "sessions": [{"tracks": [{"blocks": 300}]}]}},
      {"device": "sr1", "medium": {"type": "cd-rom", "sessions": [{"tracks": [
         {"audio": true, "blocks": 600}, {"audio": true, "blocks": 450, "pregap": 0}]}],
         "cdText": [{"title": "Album"}, {"title": "One"}, {"title": "Two"}]}}]})");
    const auto exportTo = [&](int entry, const std::string& dir) {
        int status = -1;
        const std::string out =
            run("env TVX_SIMULATED_DRIVES='" + machine + "' '" TVX_DRIVES_TOOL "' export " +
                    std::to_string(entry) + " '" + dir + "' 2>&1",
                &status);
        return std::make_pair(status, out);
    };
    for (const auto& [first, second] : {std::pair{2, 1}, std::pair{1, 2}}) {
        SCOPED_TRACE("entry " + std::to_string(second) + " over entry " + std::to_string(first));
        const std::string shared = tmp / ("over" + std::to_string(second));
        const std::string fresh = tmp / ("fresh" + std::to_string(second));
        ASSERT_EQ(exportTo(first, shared).first, 0);
        ASSERT_EQ(exportTo(second, shared).first, 0);
        ASSERT_EQ(exportTo(second, fresh).first, 0);
        EXPECT_EQ(listing(shared), listing(fresh));
        EXPECT_NE(listing(shared).find("disc.cue"), std::string::npos) << listing(shared);
        for (const auto& e : std::filesystem::directory_iterator(fresh))
            EXPECT_EQ(readText(shared + "/" + e.path().filename().string()), readText(e.path().string()))
                << e.path().filename();
    }
    EXPECT_EQ(listing(tmp.path()), "fresh1\nfresh2\nmachine.json\nover1\nover2\n");

    // A folder of the person's own, beside an earlier export's files.
    const std::string own = tmp / "over1";
    tmp.write("over1/notes.txt", "mine\n");
    const std::string before = listing(own);
    const auto [status, says] = exportTo(2, own);
    EXPECT_EQ(status, 1) << says;
    EXPECT_NE(says.find("notes.txt"), std::string::npos) << says;
    EXPECT_EQ(listing(own), before);
    EXPECT_EQ(readText(own + "/notes.txt"), "mine\n");
}

namespace {

// The person's own files under `dir` (those whose text begins "mine"), with what each holds.
std::map<std::string, std::string> ownFiles(const std::string& dir) {
    std::map<std::string, std::string> own;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
        if (e.is_regular_file() && readText(e.path().string()).rfind("mine", 0) == 0)
            own[e.path().string()] = readText(e.path().string());
    return own;
}

}  // namespace

// Only what an export of ours wrote is ever replaced. A folder holding anything else (a lone
// disc.iso of the person's, their files in the folder they stand in or in a folder of it) is refused
// with nothing removed; the folder the person stands in, given as "." or by name, is written into
// and never replaced; a folder beside the one given is never touched, whatever its name.
TEST(TvxDrives, AnExportNeverRemovesWhatItDidNotWrite) {
    tvx::test::TempFolder tmp("tvx-drives-export");
    const std::string machine = tmp.write("machine.json", R"({"drives": [
      {"device": "sr0", "medium": {"type": "cd-rom", "sessions": [{"tracks": [{"blocks": 300}]}]}}]})");
    const struct {
        const char* name;
        std::vector<std::string> own;  // files of the person's, made before the row
        const char* standIn;           // the shell's folder, made before the row
        std::string dir;               // as given to export
        int status;
    } rows[] = {
        {"a lone disc.iso of the person's", {"a/disc.iso"}, "", tmp / "a", 1},
        {"a .DIR.partial of the person's beside DIR", {".b.partial/draft.txt"}, "", tmp / "b", 0},
        {"., holding the person's files", {"c/notes.txt"}, "c", ".", 1},
        {"., empty", {}, "d", ".", 0},
        {"., holding an earlier export", {}, "d", ".", 0},
        {"the folder stood in by name, holding an earlier export", {}, "d", tmp / "d", 0},
        {"a folder holding the one stood in", {}, "d", "..", 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        for (const std::string& f : row.own) tmp.write(f, "mine: " + f + "\n");
        const std::string at = tmp / row.standIn;
        std::filesystem::create_directories(at);
        const auto before = ownFiles(tmp.path());
        struct stat was {};
        ASSERT_EQ(::stat(at.c_str(), &was), 0);
        int status = -1;
        const std::string out = run("cd '" + at + "' && env TVX_SIMULATED_DRIVES='" + machine +
                                        "' '" TVX_DRIVES_TOOL "' export 1 '" + row.dir + "' 2>&1",
                                    &status);
        EXPECT_EQ(status, row.status) << out;
        EXPECT_EQ(ownFiles(tmp.path()), before) << out;
        struct stat now {};
        EXPECT_EQ(::stat(at.c_str(), &now), 0);
        EXPECT_EQ(now.st_ino, was.st_ino) << "the folder stood in was replaced\n" << out;
        const std::string dir = row.dir.front() == '/' ? row.dir : at + "/" + row.dir;
        if (row.status == 0) {
            EXPECT_FALSE(readText(dir + "/disc.cue").empty()) << out;
        }
    }
}

TEST(TvxDrives, WrongEntriesAndFormsAreRefused) {
    struct Case {
        const char* args;
        int status;
    };
    for (const Case& c : {Case{"disc 9", 1}, Case{"disc x", 1}, Case{"erase 1 sideways", 2}, Case{"disc", 2},
                          Case{"export 1", 2}, Case{"image-info /nonexistent.kcd", 1}}) {
        int status = -1;
        onExampleMachine(c.args, &status);
        EXPECT_EQ(status, c.status) << c.args;
    }
}

// An erase is followed while the drive says it is at the work. The drive pulled, the disc taken
// out or a hardware error in the middle of it ends the erase at once with what happened, as the
// drive said it (the blank itself would take an hour). No disc, or the tray open (the drive's
// answer to READ DISC INFORMATION), is refused before BLANK, in the words `disc` says it with.
TEST(TvxDrives, AnEraseEndsAtOnceWhenItsDriveOrDiscGoes) {
    tvx::test::TempFolder dir("tvx-drives-erase");
    const std::string disc = R"({"type": "cd-rw", "sessions": [{"tracks": [{"blocks": 300}]}]})";
    struct Case {
        const char* what;
        int blankSeconds;
        const char* fault;  // on READ DISC INFORMATION, armed by the BLANK
        int status;
        const char* says;
        std::string medium;
    } cases[] = {
        {"a drive at its work", 2, "", 0, "erased\n", disc},
        {"the drive pulled", 3600, R"({"kind": "vanish", "opcode": 81, "armedBy": 161})", 1,
         "error -1171: The drive is not available.", disc},
        {"the disc taken out", 3600, R"({"kind": "removeMedium", "opcode": 81, "armedBy": 161})", 1,
         "sense 2/3A/02", disc},
        {"a hardware error", 3600, R"({"opcode": 81, "armedBy": 161, "key": 4, "asc": 68})", 1,
         "sense 4/44/00", disc},
        {"no disc", 2, "", 1, "/sr0: no disc; there is nothing to erase\n", R"({"type": "none"})"},
        {"the tray open", 2, R"({"opcode": 81, "count": -1, "key": 2, "asc": 58, "ascq": 2})", 1,
         "/sr0: no disc, tray open; there is nothing to erase\n", disc},
    };
    for (const Case& c : cases) {
        const std::string machine = dir.write(
            "machine.json", std::string(R"({"drives": [{"device": "sr0", "seconds": {"blankMinimal": )") +
                                std::to_string(c.blankSeconds) + R"(}, "faults": [)" + c.fault +
                                R"(], "medium": )" + c.medium + "}]}");
        int status = -1;
        // The time limit stands for a person who would not wait: the erase must not need it.
        const std::string out = run(
            "timeout 30 env TVX_SIMULATED_DRIVES='" + machine + "' '" TVX_DRIVES_TOOL "' erase 1 quick 2>&1",
            &status);
        EXPECT_EQ(status, c.status) << c.what << "\n" << out;
        EXPECT_NE(out.find(c.says), std::string::npos) << c.what << "\n" << out;
    }
}
