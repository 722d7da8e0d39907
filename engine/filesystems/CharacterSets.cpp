/*
 * Turns titles into the names that disc file systems accept, and orders those names. Text enters
 * as UTF-8 or Mac Roman, chosen by the converter that CS_UC_Init makes and CS_UC_Term frees, and
 * becomes UTF-16 for Unicode and Joliet names. ISO names take another path: characters are first
 * reduced to d-characters, then fitted into 8.3 form with an optional counter that the caller
 * raises to tell clashing names apart. The comparison functions at the end serve lookups and the
 * ISO 9660 directory order.
 */
#include "engine/filesystems/CharacterSets.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "engine/filesystems/FastUnicodeCompare.h"
#include "platform/text/Text.h"

// One encoding serves both directions. Code here tests for Mac Roman alone, so any other value is
// handled as UTF-8.
struct CS_ConverterPair {
    CS_TextEncoding encoding;
};

namespace {

// Plain ranges keep the result independent of the locale and exclude bytes from 0x80 up.
bool isAsciiAlnum(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

char upper(unsigned char c) {
    return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : char(c);
}

// Joliet forbids the control characters and * / : ; ? \ in names.
bool isJolietForbidden(std::uint32_t c) {
    return c < 0x20 || c == 0x2A || c == 0x2F || c == 0x3A || c == 0x3B || c == 0x3F || c == 0x5C;
}

// Counted in UTF-16 units with extension and counter included, so a character outside the basic
// plane uses two.
constexpr std::size_t kJolietMaxUnits = 64;

bool isHighSurrogate(char16_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}

// Where the extension of a Joliet name starts (its last dot), or npos when it has none: a dot
// that starts or ends the name does not make one.
std::size_t jolietExtension(std::u16string_view units) {
    const std::size_t dot = units.rfind(u'.');
    // ".profile" and "name." have no extension; "a.tar.gz" has ".gz", starting at index 5.
    if (dot == std::u16string_view::npos || dot == 0 || dot + 1 == units.size())
        return std::u16string_view::npos;
    return dot;
}

// The first `keep` units of a base, one fewer when that would end on half a surrogate pair.
std::size_t baseCut(std::u16string_view base, std::size_t keep) {
    if (keep >= base.size()) return base.size();
    // For "A" followed by a surrogate pair, keep = 2 would end on the pair's first half, so only
    // "A" stays.
    if (keep > 0 && isHighSurrogate(base[keep - 1])) --keep;
    return keep;
}

// Byte length of the character that starts at s[i] (a stray byte is a character of its own).
std::size_t charLen(std::string_view s, std::size_t i) {
    return tvx::text::utf8CharsPrefix(s.substr(i), 1);
}

// Walks `text` character by character, mapping each to one output byte, at most outSize - 1.
template <class Map>
std::uint16_t mapChars(const char* text, char* out, std::uint16_t outSize, Map map) {
    const std::string_view s(text);
    std::uint16_t n = 0;
    // The limit leaves one byte free for a terminator but writes none; that is up to the caller.
    // An outSize of 0 or 1 gives no output.
    for (std::size_t i = 0; i < s.size() && n + 1 < outSize;) {
        const std::size_t len = charLen(s, i);
        // A multi-byte character becomes a single "_", so output bytes match input characters: "é"
        // gives one underscore, not two.
        out[n++] = len == 1 ? map(static_cast<unsigned char>(s[i])) : '_';
        i += len;
    }
    return n;
}

bool toUtf16(const CS_ConverterPair* pair, std::string_view text, std::u16string* out) {
    if (pair->encoding == kCS_EncodingMacRoman) {
        std::string utf8;
        if (!tvx::text::macRomanToUtf8(text, &utf8)) return false;
        return tvx::text::utf8ToUtf16(utf8, out);
    }
    return tvx::text::utf8ToUtf16(text, out);
}

// Copies without a bound or a terminator, so callers must cut `units` to the capacity of CS_UniStr
// first.
void setUniStr(CS_UniStr* out, std::u16string_view units) {
    out->length = std::uint16_t(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) out->unicode[i] = units[i];
}

// Counter 0 means "no counter" and gives the empty text, so a first name stays unnumbered.
std::string decimal(std::uint32_t v) {
    return v == 0 ? std::string() : std::to_string(v);
}

}  // namespace

CS_UCConverters CS_UC_Init(CS_TextEncoding* encoding) {
    CS_TextEncoding enc = kCS_EncodingUTF8;
    // An unknown encoding is replaced by UTF-8 and written back, so the caller learns which one is
    // in use.
    if (encoding == nullptr || *encoding == kCS_UnknownEncoding) {
        if (encoding) *encoding = enc;
    } else {
        enc = *encoding;
    }
    // Running out of memory gives null instead of an exception; the conversion functions accept a
    // null converter and do nothing useful with it.
    auto* pair = new (std::nothrow) CS_ConverterPair{enc};
    return pair;
}

void CS_UC_Term(CS_UCConverters* pair) {
    if (pair == nullptr || *pair == nullptr) return;
    delete *pair;
    *pair = nullptr;
}

void CS_UC_To_UnicodeStr(CS_UCConverters pair, const char* text, CS_UniStr* out, std::uint32_t) {
    if (pair == nullptr || text == nullptr || out == nullptr) return;
    std::u16string units;
    if (!toUtf16(pair, text, &units)) units.clear();  // unconvertible: no name rather than a wrong one
    units.resize(tvx::text::utf16CutPoint(units, kCS_UniStrMax));
    setUniStr(out, units);
}

void CS_UC_From_UnicodeStr(CS_UCConverters pair, const CS_UniStr* in, char* out, std::uint32_t outSize) {
    if (pair == nullptr || in == nullptr || out == nullptr || outSize == 0) return;
    // The stored length is capped at the array's capacity, so a damaged length cannot make the
    // view read past it.
    const std::u16string_view units(reinterpret_cast<const char16_t*>(in->unicode),
                                    in->length <= kCS_UniStrMax ? in->length : kCS_UniStrMax);
    std::string text;
    tvx::text::utf16ToUtf8(units, &text);
    std::size_t cut;
    if (pair->encoding == kCS_EncodingMacRoman) {
        std::string roman;
        tvx::text::utf8ToMacRoman(text, &roman);
        text.swap(roman);
        // Mac Roman has one byte per character, so any byte is a good place to cut. UTF-8 needs
        // utf8CutPoint, which keeps a character from being split.
        cut = text.size() < outSize - 1 ? text.size() : outSize - 1;
    } else {
        cut = tvx::text::utf8CutPoint(text, outSize - 1);
    }
    std::memcpy(out, text.data(), cut);
    out[cut] = '\0';
}

void CS_UC_To_JolietStr(CS_UCConverters pair, const char* title, CS_UniStr* out, std::uint32_t counter,
                        std::uint32_t) {
    // Emptied first, so that each early return below leaves a valid empty name and not the
    // caller's old one.
    if (out) out->length = 0;
    if (pair == nullptr || title == nullptr || out == nullptr || title[0] == '\0') return;
    std::u16string units;
    if (!toUtf16(pair, title, &units)) return;
    for (char16_t& u : units)
        if (isJolietForbidden(u)) u = u'_';
    // "." and ".." mean the folder itself and its parent on a file system, so as titles they
    // become "_" and "__".
    if (units == u"." || units == u"..") units.assign(units.size(), u'_');
    setUniStr(out, CS_JolietNumbered(units, counter));
}

std::u16string CS_JolietNumbered(std::u16string_view name, std::uint32_t counter) {
    const std::string text = decimal(counter);
    return CS_JolietWithCounterText(name, std::u16string(text.begin(), text.end()));
}

// Puts the digits between base and extension: "Report.txt" with "2" gives "Report2.txt". `digits`
// must not exceed 64 units, or the unsigned subtraction for `room` wraps.
std::u16string CS_JolietWithCounterText(std::u16string_view name, std::u16string_view digits) {
    std::size_t ext = jolietExtension(name);
    // An extension that leaves no room for a base and the counter is cut like the rest.
    if (ext != std::u16string_view::npos && name.size() - ext + digits.size() + 1 > kJolietMaxUnits)
        ext = std::u16string_view::npos;
    const std::u16string_view base = name.substr(0, ext == std::u16string_view::npos ? name.size() : ext);
    const std::u16string_view extension =
        ext == std::u16string_view::npos ? std::u16string_view() : name.substr(ext);
    // The counter replaces the end of the base, so the name never passes 64 units.
    const std::size_t room = kJolietMaxUnits - extension.size() - digits.size();
    // For a 70-unit name ending in ".txt" with "12", room is 64 - 4 - 2 = 58, and 58 + 2 + 4 makes
    // exactly 64. A short base is kept whole and the counter is simply added.
    std::u16string out(base.substr(0, baseCut(base, room)));
    out += digits;
    out += extension;
    return out;
}

// The result has no terminator; the returned count marks its end. CS_To_D_Chars_Set does write
// one.
std::uint16_t CS_To_A_Chars_Set(const char* text, char* out, std::uint16_t outSize) {
    if (text == nullptr || text[0] == '\0' || out == nullptr || outSize == 0) return 0;
    return mapChars(text, out, outSize, [](unsigned char c) -> char {
        // Letters are handled before the range test, because lower case lies above 0x5F and would
        // otherwise turn into underscores.
        if (isAsciiAlnum(c)) return upper(c);
        if (c < 0x20 || c > 0x5F) return '_';
        if (c == 0x23 || c == 0x24 || c == 0x40 || (c >= 0x5B && c <= 0x5E)) return '_';
        return char(c);
    });
}

std::uint16_t CS_To_D_Chars_Set(const char* text, char* out, std::uint16_t outSize) {
    if (text == nullptr || text[0] == '\0' || out == nullptr || outSize == 0) return 0;
    const std::uint16_t n = mapChars(
        text, out, outSize, [](unsigned char c) -> char { return isAsciiAlnum(c) ? upper(c) : '_'; });
    out[n] = '\0';
    return n;
}

std::string CS_To_D_Chars(const char* title) {
    if (title == nullptr || title[0] == '\0') return std::string();
    // Every character becomes one d-character, so the title's character count bounds the result.
    const std::size_t chars = tvx::text::utf8Length(title);
    // One extra byte holds the terminator, and the cap stops at what outSize can express, so a
    // result has at most 65534 characters. "Café 1" has 6 characters, gets cap 7 and gives
    // "CAF__1".
    const std::uint16_t cap = chars + 1 < 0xFFFF ? std::uint16_t(chars + 1) : 0xFFFF;
    std::string d(cap, '\0');
    d.resize(CS_To_D_Chars_Set(title, d.data(), cap));
    return d;
}

// Works on text whose dots have already become underscores, so the last "_" is taken as the
// extension's dot: "README_TXT" gives "README.TXT", but "MY_FILE" also gives "MY.FIL".
// `counterText` may have at most 8 characters, because the subtractions from 8 are unsigned.
std::string CS_ISO_8_3_FromDChars(std::string_view dChars, std::string_view counterText, bool isFolder,
                                  bool appendVersion) {
    const std::string d(dChars);
    const std::string c(counterText);
    std::string name;
    if (isFolder) {
        if (c.empty()) {
            name = d.substr(0, 8);
        } else {
            // The counter takes the place of the last characters: "DOCUMENTS" with "3" gives
            // "DOCUMEN3". Folders get neither a dot nor a version.
            name = d.substr(0, 8 - c.size()) + c;
        }
    } else if (const std::size_t p = d.rfind('_'); p != std::string::npos) {
        std::string base = d.substr(0, p);
        const std::string ext = d.substr(p + 1, 3);
        // A name and an extension that are both empty (the title was one non-d-character) would
        // read as ".": the "_" stays as the name.
        if (base.empty() && ext.empty()) base = "_";
        // "LONGFILENAME" becomes "LONGF~ME", keeping its last two characters because titles often
        // differ only at their end. A counter "12" then overwrites the tail, giving "LONGF~12".
        if (base.size() > 8) base = base.substr(0, 5) + "~" + base.substr(base.size() - 2);
        if (!c.empty()) {
            if (base.size() + c.size() <= 8)
                base += c;
            else
                base = base.substr(0, 8 - c.size()) + c;
        }
        name = base + "." + ext;
    } else {
        const std::string t = d + c;
        if (t.size() <= 8) {
            // The dot stays even without an extension: "README" gives "README.".
            name = t + ".";
        } else if (t.size() <= 11) {
            name = t.substr(0, 8) + "." + t.substr(8);
        } else if (c.empty()) {
            name = d.substr(0, 8) + "." + d.substr(8, 3);
        } else {
            // Here d and c together exceed 11 characters, so u has exactly 11 and its last three
            // are the extension. "ABCDEFGHIJKL" with "7" gives "ABCDEFGHIJ7", then "ABCDEFGH.IJ7".
            const std::string u = d.substr(0, 11 - c.size()) + c;
            name = u.substr(0, 8) + "." + u.substr(u.size() - 3);
        }
    }
    if (appendVersion && !isFolder) name += ";1";
    return name;
}

std::uint16_t CS_To_ISO_8_3_Name(const char* title, char* out, std::uint32_t counter, bool isFolder,
                                 bool appendVersion) {
    if (title == nullptr || out == nullptr) return 0;
    const std::string name =
        CS_ISO_8_3_FromDChars(CS_To_D_Chars(title), decimal(counter), isFolder, appendVersion);
    // No size is passed in, so `out` must have room: with a counter of up to 8 digits the longest
    // name is 8 + 1 + 3 characters plus ";1", 15 bytes with the terminator.
    std::memcpy(out, name.c_str(), name.size() + 1);
    return std::uint16_t(name.size());
}

// All digits or none: 4294967295 needs 11 bytes, and a smaller buffer gets an empty text and the
// answer 0. Unlike decimal, the value 0 is written as "0".
std::uint16_t CS_ULong_To_Chars(std::uint32_t value, char* out, std::uint16_t outSize) {
    if (out == nullptr) return 0;
    const std::string digits = std::to_string(value);
    if (outSize < digits.size() + 1) {
        if (outSize > 0) out[0] = '\0';
        return 0;
    }
    std::memcpy(out, digits.c_str(), digits.size() + 1);
    return std::uint16_t(digits.size());
}

// Lengths count characters while `out` is filled in bytes, so it must be sized for multi-byte
// text. "Holiday pictures.jpeg" with maxLength 12 and counter 3 keeps ".jpeg", cuts the base to
// "Holiday", then replaces its end: "Holid~3.jpeg". The answer is 0 on success and 0xFFFF on
// failure.
std::uint16_t CS_TruncateFileName(const char* name, char* out, std::int16_t counter,
                                  std::uint16_t maxLength) {
    if (name == nullptr || name[0] == '\0' || out == nullptr) return 0xFFFF;
    out[0] = '\0';
    const std::string_view s(name);
    const std::size_t chars = tvx::text::utf8Length(s);
    // A name that already fits is copied unchanged and the counter is ignored, so this function
    // alone does not make short names differ.
    if (chars <= maxLength) {
        std::memcpy(out, name, s.size() + 1);
        return 0;
    }
    std::string suffix;
    if (counter != 0) suffix = "~" + std::to_string(counter).substr(0, 6);

    // A dot among the last five characters (not the first character) starts a kept extension.
    std::size_t extStart = std::string_view::npos;  // byte offset of the dot
    std::size_t extChars = 0;
    {
        std::size_t charIndex = 0;
        for (std::size_t i = 0; i < s.size(); i += charLen(s, i), ++charIndex) {
            // Later dots overwrite earlier ones, so the last suitable dot wins: "a.b.c" keeps
            // ".c".
            if (s[i] == '.' && charIndex > 0 && chars - charIndex <= 5) {
                extStart = i;
                extChars = chars - charIndex;
            }
        }
    }
    std::string base;
    std::string ext;
    if (extStart != std::string_view::npos && extChars <= maxLength) {
        ext = std::string(s.substr(extStart));
        base = std::string(s.substr(0, tvx::text::utf8CharsPrefix(s, maxLength - extChars)));
    } else {
        base = std::string(s.substr(0, tvx::text::utf8CharsPrefix(s, maxLength)));
    }
    if (!suffix.empty()) {
        const std::size_t baseChars = tvx::text::utf8Length(base);
        // The suffix is plain ASCII, so its bytes equal its characters. If the base is too short
        // to hold it, the call fails and `out` stays empty.
        if (suffix.size() > baseChars) return 0xFFFF;
        base.resize(tvx::text::utf8CharsPrefix(base, baseChars - suffix.size()));
        base += suffix;
    }
    const std::string result = base + ext;
    std::memcpy(out, result.c_str(), result.size() + 1);
    return 0;
}

// Working byte by byte is enough for UTF-8, since bytes from 0x80 up are not forbidden and pass
// through. Nothing is shortened, so `out` needs the name's length plus 3 bytes. "a:b" with a
// version gives "a_b;1" and 5.
std::uint16_t CS_To_ISO_Romeo(const char* name, char* out, bool appendVersion) {
    if (name == nullptr || out == nullptr) return 0;
    std::size_t n = 0;
    for (; name[n] != '\0'; ++n)
        out[n] = isJolietForbidden(static_cast<unsigned char>(name[n])) ? '_' : name[n];
    if (appendVersion) {
        out[n++] = ';';
        out[n++] = '1';
    }
    out[n] = '\0';
    return std::uint16_t(n);
}

// Orders by the text behind the pointers, not by address, so the strings must stay unchanged while
// a sorted container holds them.
bool Unicode_Compare::operator()(const CS_UniStr* a, const CS_UniStr* b) const {
    return FastUnicodeCompare(a->unicode, a->length, b->unicode, b->length) == -1;
}

bool Unicode_Equals::operator()(const CS_UniStr* key) const {
    return FastUnicodeCompare(key->unicode, key->length, s_->unicode, s_->length) == 0;
}

namespace {

// The views point into the identifier that was parsed, so it must outlive them.
struct IdentifierParts {
    std::string_view name, extension;
    std::uint64_t version = 0;
};

// The first dot splits, so "A.B.C" has the extension "B.C". A missing version counts as 0 and
// characters other than digits in it are skipped. Digits stop counting once the value reaches
// 32-bit size, so the 64-bit sum cannot overflow.
IdentifierParts identifierParts(std::string_view id) {
    IdentifierParts p;
    const std::size_t semicolon = id.find(';');
    const std::string_view file = id.substr(0, semicolon);
    if (semicolon != std::string_view::npos)
        for (char c : id.substr(semicolon + 1))
            if (c >= '0' && c <= '9' && p.version < 0xFFFFFFFFu)
                p.version = p.version * 10 + unsigned(c - '0');
    const std::size_t dot = file.find('.');
    p.name = file.substr(0, dot);
    if (dot != std::string_view::npos) p.extension = file.substr(dot + 1);
    return p;
}

// Byte order with the shorter field padded with spaces (0x20).
int comparePadded(std::string_view a, std::string_view b) {
    const std::size_t n = std::max(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        // The cast makes bytes from 0x80 up sort after ASCII even where char is signed.
        const auto x = std::uint8_t(i < a.size() ? a[i] : ' ');
        const auto y = std::uint8_t(i < b.size() ? b[i] : ' ');
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

}  // namespace

// Fields are compared apart because plain byte order differs: "A-B.TXT" would precede "A.TXT" as
// "-" is below ".", but here the padding space puts "A" first.
bool ISO9660IdentifierLess(std::string_view a, std::string_view b) {
    const IdentifierParts x = identifierParts(a);
    const IdentifierParts y = identifierParts(b);
    if (const int c = comparePadded(x.name, y.name)) return c < 0;
    if (const int c = comparePadded(x.extension, y.extension)) return c < 0;
    // Reversed on purpose: higher versions come first, so "A.TXT;2" precedes "A.TXT;1".
    if (x.version != y.version) return x.version > y.version;
    // "A" and "A." are equal in every field; byte order still separates them, so different
    // identifiers never count as equal in a sort.
    return a < b;
}
