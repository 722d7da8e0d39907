// Property lists on disk: one bounded reader and one atomic writer, shared by the preferences store
// and the layout documents. Files may be hand-edited or come from anywhere, so the reader takes XML
// property lists only, caps their size and checks their nesting depth before the parser sees them
// (the parser recurses once per level and overflows its stack on deep nesting).
#pragma once

#include <plist/plist.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tvx::prefs {

struct PlistLimits {
    std::size_t maxBytes = 8u << 20;
    int maxDepth = 128;
};

// Truncated: the text ends inside a tag, comment or declaration, or before the elements it opened
// are closed and the parser can make sense of it (a file cut short).
enum class PlistRead { Ok, Missing, TooLarge, TooDeep, NotXml, NotPlist, IoError, Truncated };

const char* plistReadText(PlistRead result);

// How the elements of `xml` nest (comments, declarations and CDATA are skipped): within `maxDepth`
// and all closed, within it with some left open at the end, deeper than it, or ending inside a tag.
enum class Nesting { Closed, LeftOpen, TooDeep, CutInTag };
Nesting nestingOf(std::string_view xml, int maxDepth);

// Parses an XML property list (a NUL in the text, raw or as a character reference, is refused).
// On Ok `*out` holds a new node the caller frees with plist_free.
PlistRead parseXmlPlist(std::string_view bytes, plist_t* out, const PlistLimits& limits = {});
// The same for text already held in a string, parsed where it lies (no copy of a large file).
PlistRead parseXmlPlistText(const std::string& text, plist_t* out, const PlistLimits& limits = {});
// The same for `size` bytes at `text` followed by a NUL (text[size] == 0), parsed where they lie.
PlistRead parseXmlPlistText(const char* text, std::size_t size, plist_t* out, const PlistLimits& limits = {});

// An XML property list read in pieces whose one large data value is decoded as it comes, never held
// whole: the value under `key` in the top-level dictionary, when written plainly (a literal key, then
// the data as base64 and white space alone), goes to `sink` in decoded pieces; the rest of the text
// is kept and parsed as parseXmlPlistText parses it, the value then absent from what it gives.
// Where the text could be read otherwise than this reading takes it (the key twice, a key written
// with a character reference, data in another form, a text that does not parse), uncertain() tells
// the caller to read the whole text the ordinary way: nothing it handed to the sink then counts.
class PlistDataDiverter {
  public:
    using Sink = std::function<void(const std::uint8_t* bytes, std::size_t length)>;
    PlistDataDiverter(std::string key, Sink sink, const PlistLimits& limits = {});
    // The next piece of the text; false once the reading is uncertain (feeding more is useless).
    bool feed(const char* bytes, std::size_t length);
    // After the last piece: the parse of the rest (Ok with `*out` set, as parseXmlPlistText).
    // Nothing is parsed once uncertain.
    PlistRead finish(plist_t* out);
    bool uncertain() const { return uncertain_; }
    // Whether the value went to the sink (only then is it absent from what finish gave).
    bool diverted() const { return diverted_; }

  private:
    enum class Mode { Text, Data, DataEnd };
    void scanText();
    void decode(const char* bytes, std::size_t length);
    void put(std::uint8_t value);
    void flush();
    void fail() { uncertain_ = true; }

    std::string key_;
    Sink sink_;
    PlistLimits limits_;
    std::string text_;         // the text without the diverted value
    std::size_t scan_ = 0;     // where the tag scan of text_ resumes
    std::size_t endFrom_ = 0;  // where the search for the end of the construct at scan_ resumes
    std::size_t fed_ = 0;      // every byte fed, the value's included
    int depth_ = 0;
    int opened_[2] = {0, 0};                    // elements opened at depth 1 and 2
    bool plistOpen_ = false;                    // the top-level element is <plist>
    bool topIsDict_ = false;                    // and the <dict> in it is open
    std::size_t keyStart_ = std::string::npos;  // text of a top-level key being read
    std::size_t keyEnd_ = std::string::npos;    // just past the last top-level key's end tag
    bool lastKeyIsOurs_ = false;
    int keysOfOurs_ = 0;
    Mode mode_ = Mode::Text;
    bool uncertain_ = false;
    bool diverted_ = false;
    std::uint8_t quad_[4] = {};
    int inQuad_ = 0;
    int padding_ = 0;                // '=' seen in the current group; after a padded group only white space
    std::vector<std::uint8_t> out_;  // decoded bytes not yet handed on
    std::size_t outUsed_ = 0;
};

// Reads and parses the file at `path` (not following a final link).
PlistRead readXmlPlistFile(const std::string& path, plist_t* out, const PlistLimits& limits = {});

// The text of a string node (empty for another type).
std::string stringOf(plist_t node);

// A copy of `node` whose strings and keys hold no control characters XML cannot carry.
plist_t cleanedCopy(plist_t node);

// The XML bytes of `node` after cleaning.
std::string xmlBytes(plist_t node);

// Writes `bytes` to `path` atomically: a new temporary file beside it, fsync, rename over the old
// file, fsync of the folder. Answers false (and leaves the old file alone) on any failure.
bool writeFileAtomically(const std::string& path, std::string_view bytes);

// xmlBytes + writeFileAtomically.
bool writeXmlPlistAtomically(const std::string& path, plist_t node);

}  // namespace tvx::prefs
