// The corpus of ordinary-folder trouble rendered by the raw-image tool in every data format and
// read back by every outside reader the project uses: every file's bytes equal, names within
// their rules, dates true whatever zone the image was built in.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "engine/filesystems/DPM_FS_HFS.h"
#include "engine/filesystems/DPM_FS_HFSPlus.h"
#include "engine/filesystems/DPM_FS_ISO9660.h"
#include "platform/text/Text.h"
#include "tests/engine/filesystems/ImageCorpus.h"
#include "tests/engine/filesystems/IsoTestSupport.h"

using namespace isotest;
using tvx::testing::FixtureDir;

#ifndef TVX_MKIMAGE
#error "the test needs the path of the mkimage tool"
#endif

namespace {

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool ascii(const std::string& s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80 || static_cast<unsigned char>(c) < 0x20) return false;
    return true;
}

// One corpus file and the paths each side of an image gives it.
struct Entry {
    const corpus::File* file;
    std::string iso;     // "/DIR/NAME.EXT;1"
    std::string joliet;  // "/Dir/Name.ext" (UTF-8)
    std::string hfs;     // ":Dir:Name" (Mac Roman)
    std::string plus;    // "Dir/Name" (UTF-8 of the stored, decomposed name)
};

class ImageCorpus : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = new FixtureDir;
        files_ = new std::vector<corpus::File>(corpus::make(*dir_, "Corpus"));
        entries_ = new std::vector<Entry>;
        // The names each builder gives, over the tree the tool builds from the same folder.
        auto tree = treeFrom(dir_->path() + "/Corpus");
        ASSERT_TRUE(tree);
        DPM_FS_ISO9660 iso(tree.get(), DPM_FS_ISO9660::kISO9660Joliet, 0, false, true, false);
        DPM_FS_HFS hfs(tree.get());
        DPM_FS_HFSPlus plus(tree.get());
        ASSERT_EQ(iso.GenerateStuffsForHeaders(), tvx::kNoErr);
        ASSERT_EQ(hfs.GenerateStuffsForHeaders(), tvx::kNoErr);
        ASSERT_EQ(plus.GenerateStuffsForHeaders(), tvx::kNoErr);
        std::map<std::string, const corpus::File*> bySource;
        for (const corpus::File& f : *files_) bySource[dir_->path() + "/Corpus/" + f.rel] = &f;
        collect(iso, hfs, plus, tree->GetRootNode(), Entry{}, bySource);
        ASSERT_EQ(entries_->size(), files_->size());
    }
    static void TearDownTestSuite() {
        delete entries_;
        delete files_;
        delete dir_;
    }

    static void collect(const DPM_FS_ISO9660& iso, const DPM_FS_HFS& hfs, const DPM_FS_HFSPlus& plus,
                        FS_Node* folder, const Entry& at,
                        const std::map<std::string, const corpus::File*>& bySource) {
        for (const auto& [title, node] : folder->GetChildren()) {
            std::string j, p;
            tvx::text::utf16ToUtf8(iso.JolietNameOf(node), &j);
            tvx::text::utf16ToUtf8(plus.CatalogNameOf(node), &p);
            Entry e{nullptr, at.iso + "/" + iso.ISO9660NameOf(node), at.joliet + "/" + j,
                    at.hfs + ":" + hfs.CatalogNameOf(node), at.plus.empty() ? p : at.plus + "/" + p};
            if (node->IsFolder()) {
                collect(iso, hfs, plus, node, e, bySource);
            } else {
                const auto it = bySource.find(node->GetFSRef()->path);
                ASSERT_NE(it, bySource.end()) << node->GetFSRef()->path;
                e.file = it->second;
                entries_->push_back(e);
            }
        }
    }

    // Builds the corpus in a format, in a time zone; answers the image's path.
    static std::string build(const std::string& format, const std::string& zone) {
        const std::string image = dir_->path() + "/corpus-" + format + ".img";
        std::string out;
        const int rc = run("TZ=" + zone + " " + TVX_MKIMAGE + " --format " + format + " " +
                               quote(dir_->path() + "/Corpus") + " " + quote(image),
                           &out);
        EXPECT_EQ(rc, 0) << out;
        // The case twins are renamed where the format folds letter case, and said so.
        const bool folds = (std::stoul(format, nullptr, 0) & 0xFF) != 0;
        EXPECT_EQ(out.find(": named \"makefile~1\" on HFS") != std::string::npos, folds) << out;
        EXPECT_EQ(out.find(": named \"Read~1.me\" on HFS") != std::string::npos, folds) << out;
        return image;
    }

    // The ISO 9660 side (Joliet when the image has it), through isoinfo, isovfy, xorriso,
    // osirrox, iso-info and 7z.
    static void expectIsoSide(const std::string& image, bool joliet, bool hybrid) {
        std::string out;
        ASSERT_EQ(run("isoinfo -d -i " + quote(image), &out), 0) << out;
        EXPECT_EQ(out.find("Joliet with UCS level 1 found") != std::string::npos, joliet) << out;
        ASSERT_EQ(run("isoinfo -l -i " + quote(image), &out), 0) << out;
        EXPECT_NE(out.find("MAKEFILE.;1"), std::string::npos) << out;
        if (joliet) {
            ASSERT_EQ(run("isoinfo -J -l -i " + quote(image), &out), 0) << out;
            EXPECT_NE(out.find(" makefile \n"), std::string::npos) << out;
            EXPECT_NE(out.find(" Makefile \n"), std::string::npos) << out;
            EXPECT_EQ(out.find("makefile~1"), std::string::npos) << out;
        }
        ASSERT_EQ(run("isovfy " + quote(image), &out), 0) << out;
        EXPECT_EQ(out.find("**"), std::string::npos) << out;
        ASSERT_EQ(run("xorriso -indev " + quote(image) + " -find / -type f", &out), 0) << out;
        std::size_t listed = 0;
        for (std::size_t at = out.find("\n'/"); at != std::string::npos; at = out.find("\n'/", at + 1))
            ++listed;
        EXPECT_EQ(listed, files_->size()) << "every file once, no resource fork of its own";
        // Names without an emoji: libcdio's reader cannot list a folder holding a non-BMP name.
        if (!joliet) {
            EXPECT_EQ(run("iso-info --no-header -l " + quote(image), &out), 0) << out;
        }
        if (!hybrid) {
            EXPECT_EQ(run("7z l " + quote(image), &out), 0) << out;
        }

        const std::string x = image + ".iso.x";
        ASSERT_EQ(run("TZ=UTC osirrox -indev " + quote(image) + " -extract / " + quote(x), &out), 0) << out;
        int isoinfoReads = 0;
        for (const Entry& e : *entries_) {
            std::string path = joliet ? e.joliet : e.iso.substr(0, e.iso.size() - 2);
            if (!joliet && path.back() == '.') path.pop_back();  // shown without an empty extension
            EXPECT_TRUE(readAll(x + path) == e.file->bytes) << path;
            if (joliet) {
                std::u16string units;
                tvx::text::utf8ToUtf16(path.substr(path.rfind('/') + 1), &units);
                EXPECT_LE(units.size(), 64u) << path;
            }
            if (e.file->modified != 0) {
                struct stat st {};
                ASSERT_EQ(::stat((x + path).c_str(), &st), 0) << path;
                EXPECT_EQ(st.st_mtime, e.file->modified) << path;
            }
            // isoinfo -x on a sample: the first files of each folder outside the long group.
            const std::string& name = joliet ? e.joliet : e.iso;
            if (ascii(name) && e.file->rel.rfind("long/", 0) != 0 && e.file->rel.rfind("wide/", 0) != 0) {
                std::string got;
                ASSERT_EQ(run("isoinfo " + std::string(joliet ? "-J " : "") + "-i " + quote(image) + " -x " +
                                  quote(name),
                              &got),
                          0);
                EXPECT_TRUE(got == e.file->bytes) << name;
                ++isoinfoReads;
            }
        }
        EXPECT_GE(isoinfoReads, 8);
    }

    static void expectPartitionMap(const std::string& image, const char* type) {
        std::string out;
        ASSERT_EQ(run("partx --show " + quote(image), &out), 0) << out;
        EXPECT_NE(out.find(" 2    36 "), std::string::npos) << out;  // the volume's partition at block 36
        ASSERT_EQ(run("blkid -p -O 18432 " + quote(image), &out), 0) << out;
        EXPECT_NE(out.find(std::string("TYPE=\"") + type + "\""), std::string::npos) << out;
    }

    // The HFS side through hfsutils: every file outside the big groups copied out, the long group
    // and the wide folder listed whole.
    static void expectHfsSide(const std::string& image) {
        const std::string env = "HOME=" + quote(dir_->path()) + " ";
        std::string out;
        ASSERT_EQ(run(env + "hmount " + quote(image), &out), 0) << out;
        std::string listing;
        ASSERT_EQ(run(env + "hls -R", &listing), 0) << listing;
        for (const Entry& e : *entries_) {
            const std::string name = e.hfs.substr(e.hfs.rfind(':') + 1);
            if (ascii(name)) {
                EXPECT_NE(listing.find(name), std::string::npos) << e.hfs;
            }
            if (e.file->rel.rfind("long/", 0) == 0 || e.file->rel.rfind("wide/file", 0) == 0) continue;
            const std::string copy = image + ".hfs.out";
            ::unlink(copy.c_str());
            run(env + "hcopy -r " + quote(e.hfs) + " " + quote(copy), &out);
            EXPECT_TRUE(readAll(copy) == e.file->bytes) << e.hfs << ": " << out;
        }
        run(env + "humount");
    }

    // The HFS Plus side through 7-Zip: every fork of every file, and the dates.
    static void expectHfsPlusSide(const std::string& image) {
        std::string out;
        const std::string x = image + ".plus.x";
        ASSERT_EQ(run("7z x -y -thfs -o" + quote(x) + " " + quote(image), &out), 0) << out;
        for (const Entry& e : *entries_) {
            const std::string path = x + "/Corpus/" + e.plus;
            EXPECT_TRUE(readAll(path) == e.file->bytes) << e.plus;
            if (!e.file->rsrc.empty()) {
                EXPECT_TRUE(readAll(path + ":rsrc") == e.file->rsrc) << e.plus;
            }
        }
        ASSERT_EQ(run("TZ=UTC 7z l -slt -thfs " + quote(image), &out), 0) << out;
        for (const Entry& e : *entries_) {
            if (e.file->modified == 0) continue;
            const std::time_t t = time_t(e.file->modified);
            std::tm tm{};
            ::gmtime_r(&t, &tm);
            char text[32];
            std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
            const std::size_t at = out.find("Path = Corpus/" + e.plus + "\n");
            ASSERT_NE(at, std::string::npos) << e.plus;
            const std::size_t modified = out.find("Modified = ", at);
            ASSERT_NE(modified, std::string::npos);
            EXPECT_EQ(out.substr(modified + 11, 19), text) << e.plus;
        }
    }

    static FixtureDir* dir_;
    static std::vector<corpus::File>* files_;
    static std::vector<Entry>* entries_;
};

FixtureDir* ImageCorpus::dir_ = nullptr;
std::vector<corpus::File>* ImageCorpus::files_ = nullptr;
std::vector<Entry>* ImageCorpus::entries_ = nullptr;

bool haveReaders() {
    for (const char* t : {"isoinfo", "isovfy", "xorriso", "osirrox", "iso-info", "7z", "hmount", "hls",
                          "hcopy", "partx", "blkid"})
        if (!haveTool(t)) return false;
    return true;
}

TEST_F(ImageCorpus, JolietNamesKeepTheirRules) {
    std::map<std::string, std::string> joliet;
    for (const Entry& e : *entries_) joliet[e.file->rel] = e.joliet;
    EXPECT_EQ(joliet["names/tab\there.txt"], "/names/tab_here.txt");
    EXPECT_EQ(joliet["names/smile \xF0\x9F\x98\x80.txt"], "/names/smile \xF0\x9F\x98\x80.txt");
    // Joliet keeps letter case: the twins keep their own names.
    EXPECT_EQ(joliet["twins/makefile"], "/twins/makefile");
    EXPECT_EQ(joliet["twins/Docs/deeper/Read.me"], "/twins/Docs/deeper/Read.me");
    std::set<std::string> group;
    for (const Entry& e : *entries_)
        if (e.file->rel.rfind("long/", 0) == 0) group.insert(e.joliet);
    EXPECT_EQ(group.size(), std::size_t(corpus::kLongGroup));
}

// Formats in two build zones (Tokyo and New York alternate): the ISO 9660 side, the HFS side and
// the HFS Plus side each read back whole.
TEST_F(ImageCorpus, EveryFormatReadsBackWholeInEveryReader) {
    if (!haveReaders()) GTEST_SKIP() << "outside readers missing (scripts/install-deps.sh installs them)";
    struct Format {
        const char* code;
        const char* zone;
        bool iso, joliet, hfs, plus;
    } formats[] = {
        {"0x100", "Asia/Tokyo", true, false, false, false},
        {"0x200", "America/New_York", true, true, false, false},
        {"1", "Asia/Tokyo", false, false, true, false},
        {"2", "America/New_York", false, false, false, true},
        {"0x101", "America/New_York", true, false, true, false},
        {"0x102", "Asia/Tokyo", true, false, false, true},
        {"0x201", "Asia/Tokyo", true, true, true, false},
        {"0x202", "America/New_York", true, true, false, true},
    };
    for (const Format& f : formats) {
        SCOPED_TRACE(std::string(f.code) + " built in " + f.zone);
        const std::string image = build(f.code, f.zone);
        const bool hybrid = f.iso && (f.hfs || f.plus);
        if (f.iso) expectIsoSide(image, f.joliet, hybrid);
        if (f.hfs || f.plus) expectPartitionMap(image, f.plus ? "hfsplus" : "hfs");
        if (f.hfs) expectHfsSide(image);
        if (f.plus) expectHfsPlusSide(image);
    }
}

}  // namespace
