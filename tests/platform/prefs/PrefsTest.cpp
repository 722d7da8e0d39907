// The preferences store: typed reads over the stored and registered layers, atomic writes that a
// second reader (plistutil) accepts, and hand-edited files that must not harm or be lost.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/prefs/PlistFile.h"
#include "platform/prefs/PreferencesDomain.h"
#include "tests/support/TempFolder.h"

using tvx::prefs::PreferencesDomain;
using tvx::prefs::Rgba;

namespace {

// Binary mode, so that the bytes compare exactly. A file that cannot be opened reads as an empty
// string.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Collects only what the command writes to standard output; a caller that wants its error messages
// too adds 2>&1. If the pipe cannot be opened the result is empty.
std::string run(const std::string& cmd) {
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    char buf[4096];
    size_t n;
    while (p && (n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    if (p) ::pclose(p);
    return out;
}

const char* kHead = R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)";
const char* kTail = "</dict></plist>";

}  // namespace

TEST(PreferencesDomain, StoredBeatsRegisteredAndWrongTypesReadAsNotStored) {
    tvx::test::TempFolder dir;
    // Written by hand because the typed setters give no way to store a value of the wrong type
    // under a key.
    dir.write("d.plist", std::string(kHead) +
                             "<key>Cache</key><string>4096</string>"
                             "<key>Splash</key><integer>1</integer>"
                             "<key>Mp3</key><integer>-7</integer>"
                             "<key>Huge</key><integer>5000000000</integer>"
                             "<key>Color</key><dict><key>Red</key><real>2</real></dict>"
                             "<key>Drives</key><array><string>A</string><integer>3</integer></array>" +
                             kTail);
    // The domain's name gives the file's name: "d" reads d.plist in the folder.
    PreferencesDomain d("d", dir.path());
    d.load();
    d.registerInt("Cache", 2048);
    d.registerBool("Splash", true);
    d.registerRgba("Color", {1, 0, 0, 1});
    // A stored value of the wrong type falls through to the registered default, here 2048; where
    // nothing is registered the read gives nullopt.
    EXPECT_EQ(d.intValue("Cache"), 2048);                 // a string where a number belongs
    EXPECT_EQ(d.boolValue("Splash"), true);               // a number where a boolean belongs
    EXPECT_EQ(d.intValue("Mp3"), -7);                     // negative numbers survive
    // Cut to 32 bits, 5000000000 would read as 705032704, a believable but wrong number, so it
    // counts as not stored.
    EXPECT_EQ(d.intValue("Huge"), std::nullopt);          // outside 32 bits
    // The stored dictionary has only Red, and that is 2; the registered colour comes back whole,
    // not mixed with stored components.
    EXPECT_EQ(d.rgbaValue("Color"), (Rgba{1, 0, 0, 1}));  // component outside 0..1
    // One element of another type spoils the whole array; the strings beside it are not handed out
    // as a shorter list.
    EXPECT_EQ(d.stringArray("Drives"), std::nullopt);     // an array holding a number
    EXPECT_EQ(d.intValue("Absent"), std::nullopt);
    // Asks only whether the key is in the stored layer, so it is true even though intValue()
    // passed over the value.
    EXPECT_TRUE(d.isStored("Cache"));
}

TEST(PreferencesDomain, WritesOnlyTheUsersLayerAtomicallyAndReadsItBack) {
    tvx::test::TempFolder dir;
    // Two levels below the temporary folder, so synchronize() has to create the folders as well as
    // the file.
    const std::string folder = dir.path() + "/cfg/torvanex";
    {
        PreferencesDomain d("org.example.App", folder);
        d.registerBool("Registered", true);
        d.setInt("Cache Size Button", -3);
        // The literal is split because a hex escape takes every hex digit that follows: "\x01b"
        // would be the single character 0x1B. The rest holds the characters that need escaping in
        // XML.
        d.setString("Name", std::string("a\x01") + "b<&>");
        d.setStringArray("Drives", {"Data", "Backup"});
        // Quarters are exact in binary, so the comparison after the round trip through text can be
        // exact.
        d.setRgba("Text Color Well", {0.25, 0.5, 0.75, 1});
        ASSERT_TRUE(d.synchronize());
    }
    const std::string path = folder + "/org.example.App.plist";
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    // Only the owner may enter the folder. The mask drops the file-type bits that st_mode also
    // carries.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // One entry means the plist alone; a temporary file left over from the atomic write would make
    // it two.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1)
        << "a temporary file was left";
    // Needs plistutil on the PATH. Its error output is merged in, so a failure shows up in the
    // message of the check below.
    const std::string text = run("plistutil -i '" + path + "' -f xml 2>&1");
    EXPECT_NE(text.find("<key>Cache Size Button</key>"), std::string::npos) << text;
    EXPECT_EQ(text.find("Registered"), std::string::npos) << "registered defaults are never written";

    PreferencesDomain back("org.example.App", folder);
    back.load();
    EXPECT_EQ(back.intValue("Cache Size Button"), -3);
    EXPECT_EQ(back.stringValue("Name"), "ab<&>");  // the control character is cleaned away
    EXPECT_EQ(back.stringArray("Drives"), (std::vector<std::string>{"Data", "Backup"}));
    EXPECT_EQ(back.rgbaValue("Text Color Well"), (Rgba{0.25, 0.5, 0.75, 1}));

    // Removes a value that came from the file, not from a setter on this object, and reads the
    // result with a third domain, so the change must have reached the disk.
    back.remove("Cache Size Button");
    ASSERT_TRUE(back.synchronize());
    PreferencesDomain again("org.example.App", folder);
    again.load();
    EXPECT_FALSE(again.isStored("Cache Size Button"));
}

TEST(PreferencesDomain, AFileThatDoesNotParseIsKeptAsideNotReplaced) {
    // The tags are balanced, so depth is the only thing wrong with this text. A parser that
    // recurses for each level could run out of stack on it.
    std::string deep = std::string(kHead) + "<key>x</key>";
    for (int i = 0; i < 200000; ++i) deep += "<array>";
    for (int i = 0; i < 200000; ++i) deep += "</array>";
    deep += kTail;
    const std::pair<const char*, std::string> cases[] = {
        {"text", "not a property list at all"},
        {"binary", std::string("bplist00\x08\x09", 10)},
        {"array root", R"(<?xml version="1.0"?><plist version="1.0"><array/></plist>)"},
        {"200000 nested arrays", deep},
        // libplist aborts the process when it hands out a string holding a NUL.
        {"NUL reference in a string", std::string(kHead) + "<key>k</key><string>a&#x0000;b</string>" + kTail},
        {"raw NUL in a string",
         std::string(kHead) + "<key>k</key><string>a" + std::string(1, '\0') + "b</string>" + kTail},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        // A new folder for each case, so a file set aside by an earlier one cannot be mistaken for
        // this one's.
        tvx::test::TempFolder dir;
        dir.write("d.plist", bytes);
        PreferencesDomain d("d", dir.path());
        d.load();
        ASSERT_FALSE(d.setAsidePath().empty());
        // The copy must match byte for byte, NULs included: it is the user's only remaining text
        // of the file.
        EXPECT_EQ(slurp(d.setAsidePath()), bytes);
        d.setBool("k", true);
        ASSERT_TRUE(d.synchronize());
        // Checked again after the save, since writing the new d.plist must not touch or replace
        // the file kept aside.
        EXPECT_EQ(slurp(d.setAsidePath()), bytes);
    }
}

TEST(PlistFile, NestingPreScanAndLimits) {
    using tvx::prefs::Nesting;
    using tvx::prefs::nestingOf;
    // Depth counts from 1 at the outermost element: b and c both stand at 2, which the limit still
    // allows.
    EXPECT_EQ(nestingOf("<a><b/><c></c></a>", 2), Nesting::Closed);
    // A self-closing element counts as a level too: c would be the third, one over the limit of 2.
    EXPECT_EQ(nestingOf("<a><b><c/></b></a>", 2), Nesting::TooDeep);
    // Tags inside a comment do not count. Only the last a does, at depth 1; counted as tags, the
    // three in the comment would exceed the limit.
    EXPECT_EQ(nestingOf("<!-- <a><a><a> --><a/>", 1), Nesting::Closed);
    EXPECT_EQ(nestingOf("<?xml version='1.0'?><!DOCTYPE plist><a></a>", 1), Nesting::Closed);
    // A text that ends inside a tag or a comment is CutInTag; one that ends between tags with
    // elements still open, as in the last case, is LeftOpen.
    EXPECT_EQ(nestingOf("<a", 5), Nesting::CutInTag);
    EXPECT_EQ(nestingOf("<a><!-- b", 5), Nesting::CutInTag);
    EXPECT_EQ(nestingOf("<a><b>text", 5), Nesting::LeftOpen);

    plist_t out = nullptr;
    tvx::prefs::PlistLimits small;
    small.maxBytes = 10;
    // Eleven bytes against a limit of ten: the size decides the answer, whatever the bytes are.
    EXPECT_EQ(tvx::prefs::parseXmlPlist(std::string(11, ' '), &out, small), tvx::prefs::PlistRead::TooLarge);
    EXPECT_EQ(tvx::prefs::readXmlPlistFile("/nonexistent/x.plist", &out), tvx::prefs::PlistRead::Missing);
    // Neither failed read set the pointer, so there is no tree to free.
    EXPECT_EQ(out, nullptr);
}

// Each way a file can be damaged reads as what happened to it: a shallow file cut short is never
// "nested too deeply".
TEST(PlistFile, DamagedTextsSayWhatIsWrong) {
    using tvx::prefs::PlistRead;
    // The cases below cut this one document at different places, so that the place of the cut is
    // all that differs between them.
    const std::string whole =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict><key>Signature</key>"
        "<string>QOR TVX 9988</string><key>Title</key><string>Holiday</string></dict></plist>";
    const struct {
        std::string text;
        PlistRead result;
    } cases[] = {
        {whole, PlistRead::Ok},
        {whole.substr(0, whole.find("<str") + 4), PlistRead::Truncated},     // inside a tag
        {whole.substr(0, whole.find("Holiday") + 3), PlistRead::Truncated},  // inside a value
        {whole.substr(0, whole.rfind("</dict>")), PlistRead::Truncated},     // before the last closes
        {whole.substr(0, 30), PlistRead::Truncated},                         // inside the declaration
        {"", PlistRead::NotXml},
        {"\x01\x02 garbage", PlistRead::NotXml},
        {"<html><body>a page</body></html>", PlistRead::NotPlist},
    };
    for (const auto& c : cases) {
        // Starts at null for each case, so a read that fails leaves nothing to free and no tree is
        // freed twice.
        plist_t out = nullptr;
        EXPECT_EQ(tvx::prefs::parseXmlPlist(c.text, &out), c.result) << c.text;
        if (out) plist_free(out);
    }
    std::string deep;
    for (int i = 0; i < 200; ++i) deep += "<array>";
    plist_t out = nullptr;
    // The text is both too deep (plist and 200 arrays make 201 levels) and unclosed; depth wins
    // over Truncated here.
    EXPECT_EQ(tvx::prefs::parseXmlPlist("<plist>" + deep, &out), PlistRead::TooDeep);
    EXPECT_STREQ(tvx::prefs::plistReadText(PlistRead::Truncated), "cut short");
}

// A data value read in pieces and decoded as it comes gives what the whole parse gives, or says it
// cannot be sure; never other bytes or another rest.
TEST(PlistFile, DivertedDataIsWhatTheWholeParseReads) {
    using tvx::prefs::PlistDataDiverter;
    using tvx::prefs::PlistRead;
    // Puts an entry before and one after the tested body, so that the rest has something to lose
    // on either side. The references in Title stand in a value and must not make the diverter
    // uncertain; those in a key do.
    const auto doc = [](const std::string& body) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist>\n<plist "
               "version=\"1.0\">\n<dict>\n"
               "\t<key>Title</key>\n\t<string>T &amp; &lt;x&gt;</string>\n" +
               body + "\t<key>Last</key>\n\t<integer>7</integer>\n</dict>\n</plist>\n";
    };
    // Ends the text just before the first match. The "cut short" case keeps "QUJD", a whole base64
    // group, so only the missing end tag shows that data was lost.
    const auto cut = [](const std::string& text, const char* before) {
        return text.substr(0, text.find(before));
    };
    // Diverted: the value went to the sink and the rest lacks it. Kept: nothing went to the sink
    // and the rest is the whole document. Uncertain: there is no rest, and the test makes no claim
    // about what reached the sink.
    enum Want { Diverted, Kept, Uncertain };
    const struct {
        const char* what;
        std::string text;
        Want want;
    } cases[] = {
        {"plain", doc("<key>Map</key><data>QUJDRA==</data>"), Diverted},
        {"lines and tabs", doc("\t<key>Map</key>\n\t<data>\n\tQUJD\n\tREVG\r\n\tRw==\n\t</data>\n"),
         Diverted},
        {"two pads", doc("<key>Map</key><data>QQ==</data>"), Diverted},
        {"one pad", doc("<key>Map</key><data>QUI=</data>"), Diverted},
        {"no pad", doc("<key>Map</key><data>QUJD</data>"), Diverted},
        {"empty", doc("<key>Map</key><data></data>"), Diverted},
        {"comment before", doc("<!-- <key>Map</key> --><key>Map</key> <data>QUJD</data>"), Diverted},
        {"cdata elsewhere",
         doc("<key>S</key><string><![CDATA[<key>Map</key>]]></string><key>Map</key><data>QUJD</data>"),
         Diverted},
        {"long comment", doc("<!-- " + std::string(3000, 'x') + " > x --><key>Map</key><data>QUJD</data>"),
         Diverted},
        {"long cdata",
         doc("<key>S</key><string><![CDATA[" + std::string(3000, ']') +
             " ]] > ]]></string>"
             "<key>Map</key><data>QUJD</data>"),
         Diverted},
        {"nested key", doc("<key>D</key><dict><key>Map</key><data>QUJD</data></dict>"), Kept},
        {"other type", doc("<key>Map</key><string>QUJD</string>"), Kept},
        {"comment between", doc("<key>Map</key><!-- x --><data>QUJD</data>"), Kept},
        {"no map", doc(""), Kept},
        {"twice", doc("<key>Map</key><data>QUJD</data><key>Map</key><data>REVG</data>"), Uncertain},
        {"reference in a key", doc("<key>Ma&#112;</key><data>QUJD</data>"), Uncertain},
        {"reference in another key", doc("<key>Map</key><data>QUJD</data><key>A&#112;</key><true/>"),
         Uncertain},
        {"cut group", doc("<key>Map</key><data>QUJ</data>"), Uncertain},
        {"pad inside", doc("<key>Map</key><data>QQ==QUJD</data>"), Uncertain},
        {"reference in data", doc("<key>Map</key><data>QU&#74;D</data>"), Uncertain},
        {"comment in data", doc("<key>Map</key><data>QU<!-- -->JD</data>"), Uncertain},
        {"other end tag", doc("<key>Map</key><data>QUJD</string>"), Uncertain},
        {"cut short", cut(doc("<key>Map</key><data>QUJDREVG</data>"), "REVG"), Uncertain},
    };
    for (const auto& c : cases) {
        plist_t whole = nullptr;
        // The whole parse is the yardstick for every piece size below, so it is made once and must
        // stay unchanged until the inner loop ends.
        const PlistRead wholeRead = tvx::prefs::parseXmlPlistText(c.text, &whole);
        // Pieces of one byte put a boundary inside every tag, reference and base64 group; 2 and 7
        // cut them at other places, and the last size feeds the text in one go.
        for (const std::size_t piece : {std::size_t(1), std::size_t(2), std::size_t(7), c.text.size()}) {
            SCOPED_TRACE(std::string(c.what) + ", pieces of " + std::to_string(piece));
            std::string sunk;
            // The sink may be called many times for one value, so it appends.
            PlistDataDiverter diverter("Map", [&](const std::uint8_t* b, std::size_t n) {
                sunk.append(reinterpret_cast<const char*>(b), n);
            });
            for (std::size_t at = 0; at < c.text.size(); at += piece)
                diverter.feed(c.text.data() + at, std::min(piece, c.text.size() - at));
            plist_t rest = nullptr;
            const PlistRead read = diverter.finish(&rest);
            // Asked after finish(), because a missing end shows only once no more text comes.
            EXPECT_EQ(diverter.uncertain(), c.want == Uncertain);
            if (c.want == Uncertain) {
                EXPECT_EQ(rest, nullptr);
                // Leaves out the free below, as rest is null here. The results are not compared
                // either: some of these texts fail the whole parse too.
                continue;
            }
            EXPECT_EQ(diverter.diverted(), c.want == Diverted);
            ASSERT_EQ(read, wholeRead);
            ASSERT_EQ(read, PlistRead::Ok);
            if (c.want == Diverted) {
                plist_t value = plist_dict_get_item(whole, "Map");
                std::uint64_t length = 0;
                const char* bytes = plist_get_data_ptr(value, &length);
                // For "plain", QUJDRA== must arrive as the four bytes ABCD. An empty value may
                // come with a null pointer, from which a std::string must not be built. The bytes
                // belong to the node and are not freed.
                EXPECT_EQ(sunk, std::string(bytes ? bytes : "", length));
                EXPECT_EQ(plist_dict_get_item(rest, "Map"), nullptr);
                // The key is taken out of a copy because the next piece size still needs the whole
                // tree.
                plist_t copy = plist_copy(whole);
                plist_dict_remove_item(copy, "Map");
                // Comparing the written XML covers keys, values and their order at once.
                EXPECT_EQ(tvx::prefs::xmlBytes(rest), tvx::prefs::xmlBytes(copy));
                plist_free(copy);
            } else {
                EXPECT_TRUE(sunk.empty());
                EXPECT_EQ(tvx::prefs::xmlBytes(rest), tvx::prefs::xmlBytes(whole));
            }
            plist_free(rest);
        }
        if (whole) plist_free(whole);
    }
}
