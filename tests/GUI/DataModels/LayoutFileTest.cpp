// The layout document record as outside input and as what other programs read, its CD-Text value,
// and the size and time texts of the layout windows.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "GUI/DataModels/LayoutCDText.h"
#include "GUI/DataModels/LayoutFileIO.h"
#include "GUI/DataModels/SizeTexts.h"
#include "engine/content/TreeMaps.h"
#include "tests/GUI/DataModels/LayoutSave.h"
#include "tests/support/TempFolder.h"

namespace {

// The body goes in as it is, without escaping, so callers pass finished key and value elements. A
// body can therefore also hold wrong types on purpose.
std::string plist(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + body +
           "</dict></plist>";
}

// Answers a record even for bytes that are no plist; hasDictionary() tells the two cases apart.
// The tree map stays stored as bytes in this way of reading.
std::shared_ptr<LayoutFileIO> parse(const std::string& bytes) {
    return LayoutFileIO::initWithXMLData(bytes);
}

// Runs a shell command; answers its exit status and output.
std::pair<int, std::string> run(const std::string& command) {
    std::string out;
    // Error output is merged into the answer, so a failed check can print why the command failed.
    FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    char buf[4096];
    while (p && std::fgets(buf, sizeof buf, p)) out += buf;
    // The output is read to its end before pclose, which waits for the command. If popen failed,
    // the status of -1 does not count as a normal exit, so the answer is -1, the same as for a
    // shell ended by a signal.
    const int status = p ? ::pclose(p) : -1;
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// Two trees hold different nodes for the same items, so lists of nodes are compared by their path
// names. The order of the nodes counts as well.
std::string paths(const std::vector<FS_Node*>& nodes) {
    std::string s;
    for (FS_Node* n : nodes) s += std::string(n->GetFullPathName()) + "\n";
    return s;
}

// strnlen stops at the end of the array, so a field filled to its last byte without a NUL is still
// read within bounds.
std::string field(const char (&f)[kAudioCDTextFieldSize]) {
    return std::string(f, strnlen(f, kAudioCDTextFieldSize));
}

}  // namespace

// The record is written and read back before it is checked, so the defaults seen here are those of
// a document that lacks the keys: file format 2 and all three flags off.
TEST(LayoutFileIO, AFreshRecordHoldsItsSignatureOnly) {
    LayoutFileIO fresh;
    const auto xml = fresh.XMLData();
    ASSERT_TRUE(xml);
    const auto back = parse(*xml);
    EXPECT_TRUE(back->IsValid());
    EXPECT_EQ(back->keys(), std::vector<std::string>{"Signature"});
    EXPECT_EQ(back->FileFormat(), 2);
    EXPECT_FALSE(back->writeXA());
    EXPECT_FALSE(back->ignoreAlias());
    EXPECT_FALSE(back->appendAppleExtension());
}

// A value of the wrong type or over its length cap is answered as absent, not converted or cut:
// the 65-character vendor and the 129-character volume set name both give nothing. The flags are
// looser, as the integer 3 counts as true, but the string "yes" does not.
TEST(LayoutFileIO, GettersTakeOnlyTheirTypeWithinTheirCaps) {
    const std::string longVendor(65, 'V');
    const auto r =
        parse(plist("<key>Signature</key><string>QOR TVX 9989</string>"
                    "<key>Destination Vendor</key><string>" +
                    longVendor +
                    "</string>"
                    "<key>Destination Model</key><integer>5</integer>"
                    "<key>Destination Version</key><string>1.00</string>"
                    "<key>Destination Path</key><string>/home/u/a.kcd</string>"
                    "<key>Source Vendor</key><string>CD Image File</string>"
                    "<key>Title</key><data>AAEC</data>"
                    "<key>FSTree Map</key><string>not data</string>"
                    "<key>FSList Map</key><data>AAEC</data>"
                    "<key>CDROM XA</key><integer>3</integer>"
                    "<key>Apple Extension</key><true/>"
                    "<key>Ignore Alias</key><string>yes</string>"
                    "<key>Data File Format</key><integer>4294967296</integer>"
                    "<key>Volume Set Name</key><string>" +
                    std::string(129, 'x') +
                    "</string>"
                    "<key>system Name</key><string>LINUX</string>"
                    "<key>CD Text</key><array/>"));
    EXPECT_FALSE(r->IsValid());  // one character off
    EXPECT_FALSE(r->DstVendor());
    EXPECT_FALSE(r->DstModel());
    EXPECT_EQ(r->DstVersion(), "1.00");
    EXPECT_EQ(r->DstCDImagePath(), "/home/u/a.kcd");
    // The vendor text "CD Image File" makes the source an image, although no source path is given.
    // The destination has a path and is still no image.
    EXPECT_TRUE(r->IsSrcCDImage());
    EXPECT_FALSE(r->IsDstCDImage());
    EXPECT_FALSE(r->Title());
    EXPECT_FALSE(r->FSTreeMap());
    // The base64 text AAEC decodes to the bytes 0, 1, 2.
    EXPECT_EQ(r->FSListMap(), (std::vector<std::uint8_t>{0, 1, 2}));
    EXPECT_TRUE(r->writeXA());
    EXPECT_TRUE(r->appendAppleExtension());
    EXPECT_FALSE(r->ignoreAlias());
    // 4294967296 is 2 to the power of 32, so the getter falls back to 2 instead of cutting the
    // number to 0.
    EXPECT_EQ(r->FileFormat(), 2);  // outside 32 bits
    EXPECT_FALSE(r->VolumeSetName());
    EXPECT_EQ(r->SystemName(), "LINUX");
    EXPECT_EQ(r->CdTextEntries(), nullptr);
    // A number that fits in 32 bits is handed back unchanged, even a negative one; the getter does
    // not check it against known formats.
    EXPECT_EQ(parse(plist("<key>Data File Format</key><integer>-5</integer>"))->FileFormat(), -5);
    EXPECT_EQ(parse(plist("<key>Data File Format</key><integer>512</integer>"))->FileFormat(), 512);
}

TEST(LayoutFileIO, WhatIsNoLayoutDictionaryGivesARecordWithoutOne) {
    // Nesting this deep would use up the stack of a reader that recurses once per level, so it has
    // to be refused with a problem text and not end in a crash.
    std::string deep;
    for (int i = 0; i < 200000; ++i) deep += "<array>";
    for (int i = 0; i < 200000; ++i) deep += "</array>";
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"garbage", "\x01\x02 no plist"},
        {"a top-level array", "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>"},
        {"200,000 nested arrays", "<?xml version=\"1.0\"?><plist version=\"1.0\">" + deep + "</plist>"},
        {"binary", "bplist00\xd0\x08\x00\x00\x00\x00\x00\x00\x01\x01\x00\x00\x00\x00\x00\x00\x00\x01"},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        // The record itself exists in each case, so callers can use it without a null check.
        // Without a dictionary its setters do nothing, its getters give their defaults and there
        // is no XML to write.
        const auto r = parse(c.bytes);
        EXPECT_FALSE(r->hasDictionary()) << c.what;
        EXPECT_FALSE(r->problem().empty()) << c.what;
        EXPECT_FALSE(r->XMLData()) << c.what;
        EXPECT_EQ(r->FileFormat(), 2) << c.what;
        r->SetTitle("ignored");
        EXPECT_FALSE(r->Title()) << c.what;
    }
    // Another program's dictionary opens as an empty layout of its own.
    const auto other = parse(plist("<key>Volume</key><string>Mine</string>"));
    EXPECT_TRUE(other->hasDictionary());
    EXPECT_FALSE(other->IsValid());
    EXPECT_EQ(other->FileFormat(), 2);
}

TEST(LayoutFileIO, SettersStoreWhatTheyAreGiven) {
    LayoutFileIO r;
    // Null texts are left out, but empty ones depend on the field. An empty destination path and
    // an empty volume set name are stored, while an empty vendor, version or source path leaves
    // its key out.
    r.SetDstDevice("", nullptr, "1.0", "");
    r.SetSrcDevice("SONY", "CRX", "", "");
    r.SetVolumeSetName("");
    r.SetSystemName(nullptr);
    r.SetTitle(nullptr);
    r.SetFileFormat(0x200);
    const auto back = parse(*r.XMLData());
    // The keys come back in the order in which they were set, after the signature, so this also
    // pins the order of the written document.
    EXPECT_EQ(back->keys(), (std::vector<std::string>{"Signature", "Destination Version", "Destination Path",
                                                      "Source Vendor", "Source Model", "Volume Set Name",
                                                      "Data File Format"}));
    EXPECT_EQ(back->DstCDImagePath(), "");
    EXPECT_FALSE(back->SrcCDImagePath());
    EXPECT_EQ(back->FileFormat(), 0x200);
}

// Titles and INQUIRY texts may hold control characters and bytes that are no UTF-8: what is
// written is still XML that other programs read.
TEST(LayoutFileIO, WrittenTextsAreReadByOtherPrograms) {
    tvx::test::TempFolder dir;
    LayoutFileIO r;
    r.SetTitle("Mix\x01 \xA9 2024");
    r.SetDstDevice("VEN\x01\xA9", "Model", "1.0", "");
    const std::string path = dir.write("a.tvxa", *r.XMLData());
    // The checks need xmllint and python3 on the path; if a tool is absent, the shell's exit
    // status of 127 fails them.
    EXPECT_EQ(run("xmllint --noout '" + path + "'").first, 0);
    const auto [rc, out] =
        run("python3 -c 'import plistlib,sys; d=plistlib.load(open(sys.argv[1],\"rb\")); "
            "print(d[\"Title\"], d[\"Destination Vendor\"])' '" +
            path + "'");
    EXPECT_EQ(rc, 0) << out;
    EXPECT_EQ(out, "Mix \xC2\xA9 2024 VEN\xC2\xA9\n");
}

TEST(LayoutFileIO, TheFileIsReadOnlyWhenItIsARegularFile) {
    tvx::test::TempFolder dir;
    const std::string fifo = dir / "pipe.tvxd";
    // With no writer on the pipe, a plain open for reading would hang the test, so the kind of
    // file has to be settled without waiting.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string error;
    EXPECT_FALSE(LayoutFileIO::initWithFile(fifo, &error));  // would block a reader forever
    // Unlike unreadable bytes, a path that is no regular file gives no record at all, so results
    // of initWithFile need a null check before use.
    EXPECT_FALSE(LayoutFileIO::initWithFile(dir.path(), &error));
    EXPECT_FALSE(LayoutFileIO::initWithFile(dir / "missing.tvxd", &error));
    const auto r =
        LayoutFileIO::initWithFile(dir.write("a.tvxd", plist("<key>Title</key><string>T</string>")));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Title(), "T");
}

// Documents saved before open and save to the same bytes: every kind of layout, and a document
// larger than one read (its tree map seen where the record holds it).
TEST(LayoutFileIO, DocumentsSavedBeforeOpenAndSaveIdentically) {
    tvx::test::TempFolder dir;
    // 300001 is one more than a multiple of 3, so the base64 text ends in padding. The term i /
    // 251 shifts the pattern as it goes on, so that a block read twice or left out shows up in the
    // comparison.
    std::vector<std::uint8_t> map(300001);
    for (std::size_t i = 0; i < map.size(); ++i) map[i] = std::uint8_t(i * 7 + i / 251);
    LayoutFileIO large;
    large.SetTitle("Large");
    large.SetFSTreeMap(map.data(), map.size());
    const std::string largePath = dir.write("large.tvxd", *large.XMLData());

    // TVX_SOURCE_DIR has to be defined by the build as a string literal, since it is joined to the
    // next literal at compile time.
    const std::string seeds = TVX_SOURCE_DIR "/tests/fixtures/fuzz/fuzz_layout_document/";
    for (const std::string& path :
         {seeds + "data.tvxd", seeds + "audio.tvxa", seeds + "mp3.tvx3", seeds + "mixed.tvxm",
          seeds + "copy.tvxc", seeds + "extra.tvxe", largePath}) {
        std::string error;
        const auto record = LayoutFileIO::initWithFile(path, &error);
        ASSERT_TRUE(record && record->hasDictionary()) << path << ": " << error;
        std::ifstream in(path, std::ios::binary);
        const std::string stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Equality of bytes is stricter than equality of content: key order, indentation and the
        // line breaks in the base64 text must come out as stored. A change to the writer's layout
        // fails here even if the documents still open.
        EXPECT_EQ(*record->XMLData(), stored) << path;
        const auto view = record->FSTreeMapBytes();
        const auto copy = record->FSTreeMap();
        // The view and the copy must agree on whether there is a map at all, since a layout may
        // come without one.
        ASSERT_EQ(view.has_value(), copy.has_value()) << path;
        if (view) {
            EXPECT_TRUE(std::equal(view->begin(), view->end(), copy->begin(), copy->end())) << path;
        }
    }
    const auto back = LayoutFileIO::initWithFile(largePath);
    ASSERT_TRUE(back && back->FSTreeMapBytes());
    // The begin and end come from separate calls, which works because each call gives a view of
    // the same bytes inside the record. With FSTreeMap(), which copies, they would belong to two
    // different vectors. The record must outlive such a view.
    EXPECT_TRUE(
        std::equal(back->FSTreeMapBytes()->begin(), back->FSTreeMapBytes()->end(), map.begin(), map.end()));
    EXPECT_FALSE(LayoutFileIO().FSTreeMapBytes());
}

// A data layout whose tree map is made into its tree as the file is read (never held whole) gives
// the tree the stored map gives, the same items to check, and saves to the same bytes; a document
// written in a way that reading cannot take for certain is read whole, to the same result.
TEST(LayoutFileIO, ATreeMapReadAsATreeSavesAsTheStoredMapDoes) {
    tvx::test::TempFolder dir;
    FS_Tree made;
    FS_Node* folder = nullptr;
    // Each item whose number divides by 50 is a folder at the top level, and the 49 items after it
    // go inside it. That makes 60 folders, and item 0 sets the first one before a file needs it.
    for (int i = 0; i < 3000; ++i) {
        const std::string title =
            "item with a rather long title " + std::to_string(i) + (i % 50 ? ".txt" : "");
        const std::string path = "/nonexistent/source folder/" + title;
        auto* node = new FS_Node(FS_StoredItem{title, path, true, i % 50 == 0, i % 100 == 0});
        made.Add(node, i % 50 == 0 ? nullptr : folder);
        if (i % 50 == 0) folder = node;
    }
    void* map = nullptr;
    std::uint32_t length = 0;
    ASSERT_EQ(TNC_FSTreeToTreeMap(&made, &map, &length), 0);
    LayoutFileIO large;
    large.SetTitle("Large");
    // The map is freed before the XML is made, so the record has to hold its own copy.
    large.SetFSTreeMap(map, length);
    // This key is written behind the map, so it is lost if reading does not pick up again
    // correctly where the map ends.
    large.SetVolumeSetName("after the map");
    std::free(map);
    const std::string largeXml = *large.XMLData();
    ASSERT_GT(largeXml.size(), 600000u);  // more than two pieces of a file read
    // AAAA stands for three zero bytes, far from the real map, so taking a different one of the
    // two entries than the whole read takes would change the result.
    std::string twice = largeXml;         // the key twice: the parser's reading decides
    twice.insert(twice.find("<key>Title</key>"), "<key>FSTree Map</key>\n\t<data>AAAA</data>\n\t");
    std::string spaced = largeXml;  // a key with a character reference
    // 21 is the length of the replaced key element. The reference &#32; is a space, so a parser
    // sees the same key, while a search for the literal text does not find it.
    spaced.replace(spaced.find("<key>FSTree Map</key>"), 21, "<key>FSTree&#32;Map</key>");

    const std::string seeds = TVX_SOURCE_DIR "/tests/fixtures/fuzz/fuzz_layout_document/";
    for (const std::string& path :
         {seeds + "data.tvxd", seeds + "mp3.tvx3", seeds + "mixed.tvxm", seeds + "extra.tvxe",
          seeds + "audio.tvxa", dir.write("large.tvxd", largeXml), dir.write("twice.tvxd", twice),
          dir.write("spaced.tvxd", spaced)}) {
        SCOPED_TRACE(path);
        // The stored map, made into a tree after a whole read, is the yardstick; the other ways of
        // reading must match its tree, its unchecked nodes and its saved bytes.
        const auto stored = LayoutFileIO::initWithFile(path);
        ASSERT_TRUE(stored && stored->hasDictionary());
        // Stays null if the layout has no map, and savedLayout() is then given a null tree in both
        // ways of reading.
        FS_Tree* raw = nullptr;
        std::vector<FS_Node*> unchecked;
        if (const auto bytes = stored->FSTreeMapBytes(); bytes && !bytes->empty()) {
            ASSERT_EQ(
                TNC_TreeMapToUncheckedFSTree(bytes->data(), std::uint32_t(bytes->size()), &raw, &unchecked),
                0);
        }
        const std::unique_ptr<FS_Tree> tree(raw);
        const std::string expected = savedLayout(*stored, tree.get());

        std::string error;
        const auto fromFile = LayoutFileIO::initWithFile(path, &error, LayoutFileIO::TreeMapRead::AsTree);
        ASSERT_TRUE(fromFile && fromFile->hasDictionary()) << error;
        std::ifstream in(path, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Pieces of one byte put a boundary at every possible place, inside tags and base64 groups
        // alike. 4093 is one more than a multiple of 4, so the cuts move through the groups of
        // four characters from piece to piece.
        for (const auto& record : {fromFile, LayoutFileIO::initWithXMLDataAsTree(text, 1),
                                   LayoutFileIO::initWithXMLDataAsTree(text, 4093)}) {
            // Holds for the twice and spaced documents too: even when the text has to be read
            // whole, the caller gets a tree and no stored map.
            EXPECT_FALSE(record->FSTreeMapBytes());
            std::vector<FS_Node*> left;
            // The tree passes to the caller here. The nodes in left belong to it, so their paths
            // can be read as long as the tree lives.
            const std::unique_ptr<FS_Tree> read(record->TakeFSTree(&left));
            EXPECT_EQ(read != nullptr, tree != nullptr);
            EXPECT_EQ(paths(left), paths(unchecked));
            EXPECT_EQ(savedLayout(*record, read.get()), expected);
            EXPECT_EQ(record->TakeFSTree(&left), nullptr);  // given once
        }
    }
}

// Documents are read and written on several threads at once (a record belongs to one thread).
TEST(LayoutFileIO, RecordsOfSeveralThreadsKeepApart) {
    std::vector<std::thread> threads;
    // The counter is atomic because four threads add to it. Each title names its thread and round,
    // such as T2-7, so a text that strayed in from another record is not counted. All 4 times 50
    // rounds must match.
    std::atomic<int> good{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t, &good] {
            for (int i = 0; i < 50; ++i) {
                LayoutFileIO r;
                r.SetTitle(("T" + std::to_string(t) + "-" + std::to_string(i)).c_str());
                const auto back = LayoutFileIO::initWithXMLData(*r.XMLData());
                if (back->Title() == "T" + std::to_string(t) + "-" + std::to_string(i)) ++good;
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(good.load(), 200);
}

TEST(LayoutCDText, TheDictionaryHoldsTheDiscAndEveryTrackWithTheirNonEmptyFields) {
    AudioCDText disc{}, tracks[3]{};
    storeCDTextField(disc.cdTextTitle, "Album");
    // Array positions count from 0 and keys from 1, so tracks[1] is written as "Track 2".
    storeCDTextField(tracks[1].cdTextPerformer, "Band");
    const AudioCDText* list[] = {&tracks[0], &tracks[1], &tracks[2]};
    plist_t d = cdTextDictionary(disc, list);
    LayoutFileIO r;
    r.SetCDTextEntries(d);
    const auto xml = *r.XMLData();
    const auto back = parse(xml);
    plist_t cd = back->CdTextEntries();
    ASSERT_NE(cd, nullptr);
    // Four entries are the disc and its three tracks. Tracks without texts keep an empty
    // dictionary, and this count is what shows that their entries exist.
    EXPECT_EQ(plist_dict_get_size(cd), 4u);
    // Items fetched from a dictionary still belong to it, so back has to stay alive while they are
    // examined.
    plist_t discEntry = plist_dict_get_item(cd, "Disc");
    ASSERT_NE(discEntry, nullptr);
    EXPECT_EQ(plist_dict_get_size(discEntry), 1u);
    EXPECT_NE(plist_dict_get_item(discEntry, "Title"), nullptr);
    for (const char* key : {"Track 1", "Track 3"})
        EXPECT_EQ(plist_dict_get_size(plist_dict_get_item(cd, key)), 0u);
    EXPECT_NE(plist_dict_get_item(plist_dict_get_item(cd, "Track 2"), "Performer"), nullptr);
}

TEST(LayoutCDText, ReadingCutsAtACharacterAndTakesOnlyTheListsTracks) {
    std::string eacute;
    // The title is 200 bytes long, 100 characters of two bytes each. The 158 bytes kept below are
    // 79 whole characters; an odd count would have split one.
    for (int i = 0; i < 100; ++i) eacute += "\xC3\xA9";
    std::string entries;
    for (int t = 1; t <= 5; ++t)
        entries += "<key>Track " + std::to_string(t) + "</key><dict><key>Title</key><string>T" +
                   std::to_string(t) + "</string><key>Composer</key><integer>7</integer></dict>";
    const auto r = parse(plist("<key>CD Text</key><dict><key>Disc</key><dict><key>Title</key><string>" +
                               eacute + "</string></dict>" + entries +
                               "<key>Track 0</key><dict><key>Title</key>"
                               "<string>none</string></dict></dict>"));
    AudioCDText disc{}, tracks[3]{};
    // The document does name Composer, but as an integer, and a value of the wrong type leaves the
    // field as it was.
    std::memset(tracks[0].cdTextComposer, 'k', 4);  // a field the file does not name stays
    AudioCDText* list[] = {&tracks[0], &tracks[1], &tracks[2]};
    // The list has three tracks, so the entries for tracks 4 and 5 and for the nonexistent Track 0
    // are passed over without writing outside the array.
    applyCdTextDictionary(r->CdTextEntries(), disc, list);
    EXPECT_EQ(field(disc.cdTextTitle).size(), 158u);
    // The rest of the field must be zero, with no half character left behind the cut.
    for (std::size_t i = 158; i < kAudioCDTextFieldSize; ++i) EXPECT_EQ(disc.cdTextTitle[i], 0) << i;
    EXPECT_EQ(field(tracks[0].cdTextTitle), "T1");
    EXPECT_EQ(field(tracks[2].cdTextTitle), "T3");
    EXPECT_EQ(field(tracks[0].cdTextComposer), "kkkk");
}

TEST(SizeTexts, SizesAndTimes) {
    // Bytes are first divided by 1024 into K, but the steps to MB and GB are by 1000: 1024000
    // bytes are 1000 K and show as 1.0MB. Digits are cut, not rounded: 4700000000 bytes are
    // 4589843 K, or 4.58 GB, and show as 4.5GB.
    const struct {
        std::uint64_t bytes;
        const char* text;
        const char* spaced;
    } sizes[] = {
        {0, "0Bytes", "0 Bytes"},
        {1023, "1023Bytes", "1023 Bytes"},
        {1024, "1K", "1 K"},
        {1023999, "999K", "999 K"},
        {1024000, "1.0MB", "1.0 MB"},
        {1048576, "1.0MB", "1.0 MB"},
        {1638400, "1.6MB", "1.6 MB"},
        {734003200, "716.8MB", "716.8 MB"},
        {1024000000, "1.0GB", "1.0 GB"},
        {1536000000, "1.5GB", "1.5 GB"},
        {2047999999, "1.9GB", "1.9 GB"},
        {4700000000, "4.5GB", "4.5 GB"},
        {UINT64_MAX, "18014398509.4GB", "18014398509.4 GB"},
    };
    for (const auto& s : sizes) {
        EXPECT_EQ(bytesToString(s.bytes), s.spaced) << s.bytes;  // what every window shows
        EXPECT_EQ(bytesToString(s.bytes, ""), s.text) << s.bytes;
    }
    // Fractions of a second are dropped, negative times show as zero, and minutes run on past 59:
    // 3725 seconds are 62 times 60 plus 5.
    const struct {
        double seconds;
        const char* text;
    } times[] = {{0, "0:00"}, {59.9, "0:59"}, {61, "1:01"}, {600, "10:00"}, {3725, "62:05"}, {-1, "0:00"}};
    for (const auto& t : times) EXPECT_EQ(secondsToTimeString(t.seconds), t.text) << t.seconds;
}
