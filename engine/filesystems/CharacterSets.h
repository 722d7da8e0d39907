// Disc names and character sets: the names that ISO 9660, Joliet and HFS accept, made from the
// titles of content nodes.
//
// Titles are UTF-8. The ISO 9660 rules apply per character, not per byte (an accented letter is one
// "_", never two), and no cut ever splits a character. Joliet names are UTF-16 made from the title.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// A UTF-16 name of at most 255 units, with its length in front. Units are kept in the machine's
// order; writers put them on disc most significant byte first.
inline constexpr std::uint16_t kCS_UniStrMax = 255;
struct CS_UniStr {
    std::uint16_t length;
    std::uint16_t unicode[kCS_UniStrMax];
};

// Text encodings in the sense of the converter: the system encoding of this platform is UTF-8;
// Mac Roman is the 8-bit encoding of HFS. kCS_UnknownEncoding asks for the system's.
using CS_TextEncoding = std::uint32_t;
inline constexpr CS_TextEncoding kCS_EncodingMacRoman = 0;
inline constexpr CS_TextEncoding kCS_EncodingUnicodeDefault = 0x100;
inline constexpr CS_TextEncoding kCS_EncodingUTF8 = 0x08000100;
inline constexpr CS_TextEncoding kCS_UnknownEncoding = 0xFFFF;

// A converter pair: the system text encoding to UTF-16 and back. Owned by the caller of
// CS_UC_Init, released with CS_UC_Term; one thread at a time.
struct CS_ConverterPair;
using CS_UCConverters = CS_ConverterPair*;

CS_UCConverters CS_UC_Init(CS_TextEncoding* encoding);
void CS_UC_Term(CS_UCConverters* pair);

// The whole text into `out` (at most 255 units, never half a surrogate pair). Text that cannot be
// converted gives an empty name.
void CS_UC_To_UnicodeStr(CS_UCConverters pair, const char* text, CS_UniStr* out, std::uint32_t ignored);
// `in` into `out` (at most outSize - 1 bytes, never half a character), zero-terminated.
void CS_UC_From_UnicodeStr(CS_UCConverters pair, const CS_UniStr* in, char* out, std::uint32_t outSize);
// The Joliet name of a title: forbidden characters (control characters included) become "_", at
// most 64 units (the extension is kept), and a non-zero counter replaces the end of the name in
// front of the last dot. "." and "..", which every reader takes for a directory itself and its
// parent, become "_" and "__". Length 0 when there is none.
void CS_UC_To_JolietStr(CS_UCConverters pair, const char* title, CS_UniStr* out, std::uint32_t counter,
                        std::uint32_t ignored);
// The Joliet name with counter k (0: none) made from a converted name whose characters are
// allowed: the base keeps what fits in front of the digits and the extension within 64 units,
// never half a surrogate pair.
std::u16string CS_JolietNumbered(std::u16string_view name, std::uint32_t counter);
// As CS_JolietNumbered with the counter's digits given as text (at most 10 units).
std::u16string CS_JolietWithCounterText(std::u16string_view name, std::u16string_view digits);

// a-characters: letters and digits upper case, the other allowed ASCII kept, everything else "_".
// No terminator is written, so a field filled with spaces keeps them. Answers the characters written.
std::uint16_t CS_To_A_Chars_Set(const char* text, char* out, std::uint16_t outSize);
// d-characters: letters and digits upper case, everything else "_"; zero-terminated. Answers the
// number of characters written (at most outSize - 1).
std::uint16_t CS_To_D_Chars_Set(const char* text, char* out, std::uint16_t outSize);
// The d-characters of a whole title (one for each character).
std::string CS_To_D_Chars(const char* title);
// The 8.3 name made from a title's d-characters with the counter's digits given as text (empty:
// none, at most 8), so the names of one title are made without converting it again per counter.
std::string CS_ISO_8_3_FromDChars(std::string_view dChars, std::string_view counterText, bool isFolder,
                                  bool appendVersion);
// 8.3 name of a title with a uniqueness counter (0: none); out holds at least 15 bytes.
std::uint16_t CS_To_ISO_8_3_Name(const char* title, char* out, std::uint32_t counter, bool isFolder,
                                 bool appendVersion);
// Decimal text of value; empty and 0 when outSize cannot hold the digits and the terminator.
std::uint16_t CS_ULong_To_Chars(std::uint32_t value, char* out, std::uint16_t outSize);
// A name cut to exactly maxLength characters keeping a short extension, with "~counter" in front
// of it when counter is not 0. 0 on success, 0xFFFF when it cannot be made. `out` must hold
// 4 x maxLength + 1 bytes (UTF-8).
std::uint16_t CS_TruncateFileName(const char* name, char* out, std::int16_t counter, std::uint16_t maxLength);
// The name with each forbidden Joliet character replaced by "_", ";1" appended when asked.
// `out` holds strlen(name) + 3 bytes.
std::uint16_t CS_To_ISO_Romeo(const char* name, char* out, bool appendVersion);

// ECMA-119 9.3: the order of the records of a directory by file identifier: by file name, then by
// extension (the shorter of each padded with spaces), then by version number, highest first. A
// directory identifier is all name. Identifiers that tie are ordered by their bytes.
bool ISO9660IdentifierLess(std::string_view a, std::string_view b);

// The order of the Joliet names of one directory (FastUnicodeCompare).
struct Unicode_Compare {
    bool operator()(const CS_UniStr* a, const CS_UniStr* b) const;
};

// Two names that differ only in case are equal.
struct Unicode_Equals {
    explicit Unicode_Equals(const CS_UniStr* s) : s_(s) {}
    bool operator()(const CS_UniStr* key) const;
    template <class Pair>
    requires requires(const Pair& p) { p.first; }
    bool operator()(const Pair& entry) const { return (*this)(entry.first); }

  private:
    const CS_UniStr* s_;
};
