// Property lists on disk: one bounded reader and one atomic writer, shared by the preferences store
// and the layout documents. Files may be hand-edited or come from anywhere, so the reader takes XML
// property lists only, caps their size and checks their nesting depth before the parser sees them
// (the parser recurses once per level and overflows its stack on deep nesting).
#pragma once

#include <plist/plist.h>

#include <cstddef>
#include <string>
#include <string_view>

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
