// Text encodings and dates of the engine.
//
// Titles are UTF-8 throughout. Joliet and HFS Plus names are UTF-16 made from them (big-endian
// units on disc), HFS names Mac Roman through iconv. Dates on Apple volumes are seconds since
// 1 January 1904; we keep them in 64 bits so nothing wraps in 2040.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace tvx::text {

// ---- UTF-8 ----

// True when `s` is well-formed UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF).
bool isValidUtf8(std::string_view s);

// A title from a file name as the file system hands it over: valid UTF-8 stays as it is; any
// byte that is not part of a well-formed sequence is taken as Latin-1, so nothing is lost and
// the result is always valid UTF-8.
std::string titleFromFileName(std::string_view name);
// Byte offset of the dot of a title's short extension: among its last five characters, not its
// first; npos when it has none.
std::size_t shortExtensionStart(std::string_view title);
// The title with "~k" in front of its short extension ("makefile~1", "Read~2.me"): the form of a
// counter that keeps items of alike titles apart.
std::string titleWithCounter(std::string_view title, unsigned k);

// Number of characters (code points) of well-formed UTF-8; a stray byte counts as one.
std::size_t utf8Length(std::string_view s);

// The longest prefix of `s` of at most `maxBytes` bytes that does not split a character.
std::size_t utf8CutPoint(std::string_view s, std::size_t maxBytes);

// The byte length of the first `maxChars` characters of `s` (all of it when shorter).
std::size_t utf8CharsPrefix(std::string_view s, std::size_t maxChars);

// ---- UTF-16 ----

// UTF-8 to UTF-16 code units. Ill-formed input bytes become U+FFFD; answers false when any did.
bool utf8ToUtf16(std::string_view in, std::u16string* out);
// UTF-16 to UTF-8. Unpaired surrogates become U+FFFD; answers false when any did.
bool utf16ToUtf8(std::u16string_view in, std::string* out);

// The longest prefix of `s` of at most `maxUnits` units that does not split a surrogate pair.
std::size_t utf16CutPoint(std::u16string_view s, std::size_t maxUnits);

// Big-endian units as they go to disc (Joliet, HFS Plus): 2 bytes a unit at `out`.
void putUtf16BE(std::u16string_view s, std::uint8_t* out);
std::u16string getUtf16BE(const std::uint8_t* in, std::size_t units);

// ---- Mac Roman (iconv "MACINTOSH") ----

// UTF-8 to Mac Roman. Characters Mac Roman cannot hold become `replacement`; ill-formed bytes
// too. Answers true when the conversion was exact (nothing replaced).
bool utf8ToMacRoman(std::string_view in, std::string* out, char replacement = '?');
// Mac Roman to UTF-8 (every byte has a character; always exact unless iconv is missing).
bool macRomanToUtf8(std::string_view in, std::string* out);

// ---- Dates ----

// Seconds between 1904-01-01 and 1970-01-01.
inline constexpr std::int64_t kSeconds1904To1970 = 2082844800;

// Unix time (UTC) to seconds since 1904 in local time (the Apple volume convention), and back.
// The way back picks the earlier instant when a local time occurs twice (autumn change).
std::int64_t unixToLocal1904(std::int64_t unixSeconds);
std::int64_t local1904ToUnix(std::int64_t local1904);

// Unix time to seconds since 1904 in UTC, and back (HFS Plus keeps some dates in UTC).
inline constexpr std::int64_t unixToUtc1904(std::int64_t unixSeconds) {
    return unixSeconds + kSeconds1904To1970;
}
inline constexpr std::int64_t utc1904ToUnix(std::int64_t utc1904) {
    return utc1904 - kSeconds1904To1970;
}

// Unix time to a local calendar date: tm_sec..tm_wday filled (Sunday 0), tm_yday and tm_isdst 0.
// False when the time is out of range (the record is then left alone).
bool unixToLocalTm(std::int64_t unixSeconds, std::tm* out);
// A local calendar date (tm_sec..tm_year; the rest ignored) to Unix time.
std::int64_t localTmToUnix(const std::tm& local);
// Seconds the local calendar date lies ahead of GMT (east positive) in the zone in force then.
std::int64_t localTmOffsetFromGMT(const std::tm& local);
// A local calendar date to local seconds since 1904 (its fields read as they stand), and back.
std::int64_t localTmTo1904(const std::tm& local);
void local1904ToTm(std::int64_t local1904, std::tm* out);

}  // namespace tvx::text
