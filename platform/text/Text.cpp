/*
 * Converts text between UTF-8, UTF-16 and Mac Roman, and dates between Unix time, calendar fields
 * and seconds since 1904. UTF-8 is decoded by one strict routine that reports an ill-formed
 * sequence as length 0; its callers then either give up or treat that byte as a unit of its own
 * and step on by one. Mac Roman goes through an iconv loop that hands bad input to a callback.
 * Dates pass through a count of days since 1970, and the time zone enters only through
 * localtime_r, called under one shared mutex.
 */
#include "platform/text/Text.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/core/ByteOrder.h"

namespace tvx::text {

namespace {

// Decodes one well-formed UTF-8 sequence at s[i]; answers its length (0 when ill-formed).
std::size_t decodeUtf8(std::string_view s, std::size_t i, char32_t* cp) {
    // Reads without a bounds check, so i must lie inside s and k must stay below the length tested
    // further down.
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
    const std::size_t left = s.size() - i;
    const unsigned char c = b(0);
    if (c < 0x80) {
        *cp = c;
        return 1;
    }
    std::size_t n;
    char32_t v;
    char32_t min;
    // C0 and C1 could only start overlong forms and 80 to BF are continuation bytes, so none of
    // them is accepted as a lead byte.
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        v = c & 0x1F;
        min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        v = c & 0x0F;
        min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        v = c & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    // Has to come before the loop, which would otherwise read past the end when a sequence is cut
    // off.
    if (left < n) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        if ((b(k) & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: E2 82 AC gives 2, then 0x82, then 0x20AC.
        v = (v << 6) | (b(k) & 0x3F);
    }
    // The lead byte alone does not rule out overlongs, surrogates or values that are too large: E0
    // 80 80 decodes to 0, below the 0x800 that three bytes must reach.
    if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
    *cp = v;
    return n;
}

// Picks the shortest form by range, so U+20AC becomes E2 82 AC. It does not check cp; callers pass
// decoded characters, Latin-1 bytes or U+FFFD.
void appendUtf8(std::string* out, char32_t cp) {
    if (cp < 0x80) {
        out->push_back(char(cp));
    } else if (cp < 0x800) {
        out->push_back(char(0xC0 | (cp >> 6)));
        out->push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out->push_back(char(0xE0 | (cp >> 12)));
        out->push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(char(0x80 | (cp & 0x3F)));
    } else {
        out->push_back(char(0xF0 | (cp >> 18)));
        out->push_back(char(0x80 | ((cp >> 12) & 0x3F)));
        out->push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(char(0x80 | (cp & 0x3F)));
    }
}

void appendUtf16(std::u16string* out, char32_t cp) {
    if (cp < 0x10000) {
        out->push_back(char16_t(cp));
    } else {
        // What is left after the subtraction is 20 bits, ten for each half: U+1F600 leaves 0xF600,
        // which gives D83D and DE00.
        cp -= 0x10000;
        out->push_back(char16_t(0xD800 + (cp >> 10)));
        out->push_back(char16_t(0xDC00 + (cp & 0x3FF)));
    }
}

// Runs iconv over the whole input. On an unconvertible or ill-formed input sequence `onBad` is
// asked how many input bytes to skip and what to emit instead; answers false if any was met.
template <class OnBad>
bool runIconv(const char* to, const char* from, std::string_view in, std::string* out, OnBad onBad) {
    out->clear();
    iconv_t cd = iconv_open(to, from);
    // With no converter available the answer is false and `out` stays empty, unlike an inexact
    // conversion, which still delivers its text.
    if (cd == iconv_t(-1)) return false;
    bool exact = true;
    char* inp = const_cast<char*>(in.data());
    std::size_t inLeft = in.size();
    char buf[1024];
    while (inLeft > 0) {
        char* outp = buf;
        std::size_t outLeft = sizeof buf;
        const std::size_t r = iconv(cd, &inp, &inLeft, &outp, &outLeft);
        // Appended before the error is looked at, because iconv may have converted a good stretch
        // ahead of the bad sequence and the replacement must follow it.
        out->append(buf, std::size_t(outp - buf));
        if (r == std::size_t(-1)) {
            // Only the buffer was full; its content is already in `out`, so the next round carries
            // on from the advanced `inp` with an empty buffer.
            if (errno == E2BIG) continue;
            // EILSEQ (unconvertible or ill-formed) or EINVAL (cut at the end).
            exact = false;
            // `onBad` must answer at least 1 and at most the length it was given: 0 would loop
            // forever, and more would wrap `inLeft`.
            const std::size_t skip = onBad(std::string_view(inp, inLeft), out);
            inp += skip;
            inLeft -= skip;
        }
    }
    char* outp = buf;
    std::size_t outLeft = sizeof buf;
    // A null input asks iconv to write whatever it still needs to return to its initial state.
    iconv(cd, nullptr, nullptr, &outp, &outLeft);
    out->append(buf, std::size_t(outp - buf));
    iconv_close(cd);
    return exact;
}

}  // namespace

bool isValidUtf8(std::string_view s) {
    char32_t cp;
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t n = decodeUtf8(s, i, &cp);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::size_t shortExtensionStart(std::string_view s) {
    const std::size_t chars = utf8Length(s);
    std::size_t best = std::string_view::npos;
    std::size_t index = 0;
    for (std::size_t i = 0; i < s.size(); ++index) {
        // The dot itself counts among the five, so an extension has at most four characters:
        // "photo.jpeg" has 10 characters with the dot at index 5, and 10 - 5 passes. Later dots
        // overwrite `best`, so the last one wins. Index 0 is left out so that a name like ".rc" is
        // not all extension.
        if (s[i] == '.' && index > 0 && chars - index <= 5) best = i;
        const std::size_t next = utf8CharsPrefix(s.substr(i), 1);
        i += next ? next : 1;
    }
    return best;
}

// The counter goes at the dot found by shortExtensionStart, or at the end when there is none. The
// result is longer than the title and is not cut to any limit here.
std::string titleWithCounter(std::string_view title, unsigned k) {
    const std::string suffix = "~" + std::to_string(k);
    const std::size_t dot = shortExtensionStart(title);
    if (dot == std::string_view::npos) return std::string(title) + suffix;
    return std::string(title.substr(0, dot)) + suffix + std::string(title.substr(dot));
}

std::string titleFromFileName(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    char32_t cp;
    for (std::size_t i = 0; i < name.size();) {
        const std::size_t n = decodeUtf8(name, i, &cp);
        if (n == 0) {
            // Only bytes from 0x80 up can get here, and each becomes two bytes: a lone E9 turns
            // into C3 A9.
            appendUtf8(&out, static_cast<unsigned char>(name[i]));
            ++i;
        } else {
            out.append(name.substr(i, n));
            i += n;
        }
    }
    return out;
}

// Steps exactly as utf8CharsPrefix does, so counts from here and offsets from there agree on
// ill-formed text too.
std::size_t utf8Length(std::string_view s) {
    std::size_t count = 0;
    char32_t cp;
    for (std::size_t i = 0; i < s.size(); ++count) {
        const std::size_t n = decodeUtf8(s, i, &cp);
        i += n ? n : 1;
    }
    return count;
}

std::size_t utf8CutPoint(std::string_view s, std::size_t maxBytes) {
    if (s.size() <= maxBytes) return s.size();
    // s[cut] is the first byte left out and exists because s is longer than maxBytes. For "a"
    // followed by C3 A9 and a limit of 2, s[2] is a continuation byte, so the cut moves back to 1.
    std::size_t cut = maxBytes;
    // Step back over continuation bytes to the start of the character that would be split.
    while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
    return cut;
}

std::size_t utf8CharsPrefix(std::string_view s, std::size_t maxChars) {
    std::size_t i = 0;
    char32_t cp;
    for (std::size_t c = 0; c < maxChars && i < s.size(); ++c) {
        const std::size_t n = decodeUtf8(s, i, &cp);
        i += n ? n : 1;
    }
    return i;
}

bool utf8ToUtf16(std::string_view in, std::u16string* out) {
    out->clear();
    // Enough for any input: no byte yields more than one unit, and four-byte sequences yield two.
    out->reserve(in.size());
    bool exact = true;
    char32_t cp;
    for (std::size_t i = 0; i < in.size();) {
        const std::size_t n = decodeUtf8(in, i, &cp);
        if (n == 0) {
            exact = false;
            cp = 0xFFFD;
            // Skips a single byte, so a broken sequence may give several U+FFFD, but a good
            // character right after it is not swallowed.
            i += 1;
        } else {
            i += n;
        }
        appendUtf16(out, cp);
    }
    return exact;
}

bool utf16ToUtf8(std::u16string_view in, std::string* out) {
    out->clear();
    out->reserve(in.size());
    bool exact = true;
    for (std::size_t i = 0; i < in.size(); ++i) {
        char32_t cp = in[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < in.size() && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) {
            // Undoes the split made by appendUtf16: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
            // 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (in[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
            exact = false;
        }
        appendUtf8(out, cp);
    }
    return exact;
}

std::size_t utf16CutPoint(std::u16string_view s, std::size_t maxUnits) {
    if (s.size() <= maxUnits) return s.size();
    std::size_t cut = maxUnits;
    // s[cut] is the first unit left out: when it is a low surrogate whose high half is kept, drop both.
    if (cut > 0 && s[cut] >= 0xDC00 && s[cut] <= 0xDFFF && s[cut - 1] >= 0xD800 && s[cut - 1] <= 0xDBFF)
        --cut;
    return cut;
}

// `out` must have room for twice s.size() bytes; no terminator or length is written.
void putUtf16BE(std::u16string_view s, std::uint8_t* out) {
    for (std::size_t i = 0; i < s.size(); ++i) putBE16(out + 2 * i, s[i]);
}

// The caller must make sure that 2 * units bytes can be read at `in`.
std::u16string getUtf16BE(const std::uint8_t* in, std::size_t units) {
    std::u16string s(units, u'\0');
    for (std::size_t i = 0; i < units; ++i) s[i] = char16_t(getBE16(in + 2 * i));
    return s;
}

bool utf8ToMacRoman(std::string_view in, std::string* out, char replacement) {
    return runIconv("MACINTOSH", "UTF-8", in, out, [&](std::string_view rest, std::string* o) {
        // Skip the whole character that Mac Roman lacks (or one stray byte) and mark it.
        char32_t cp;
        // The input is UTF-8, so a character that decodes is skipped whole and leaves one
        // replacement rather than one for each of its bytes.
        std::size_t n = decodeUtf8(rest, 0, &cp);
        o->push_back(replacement);
        return n ? n : std::size_t(1);
    });
}

bool macRomanToUtf8(std::string_view in, std::string* out) {
    return runIconv("UTF-8", "MACINTOSH", in, out, [](std::string_view, std::string* o) {
        appendUtf8(o, 0xFFFD);
        return std::size_t(1);
    });
}

// ---- Dates ----

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (month 1-12).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, which puts the leap day at the very end: January and February
    // belong to the year before. 1970-01-01 becomes year 1969, day 306, in era 4, and 584388 +
    // 135080 - 719468 gives 0.
    y -= m <= 2;
    // Division truncates towards zero, so negative years are shifted first to round down; `yoe`
    // then stays within 0 to 399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The inverse of daysFromCivil, through the same 400-year eras of 146097 days. Day 59 gives
// year-of-era 370, day 0 and March-based month 0, which is 1970-03-01.
void civilFromDays(std::int64_t z, std::int64_t* y, unsigned* m, unsigned* d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    *d = doy - (153 * mp + 2) / 5 + 1;
    *m = mp < 10 ? mp + 3 : mp - 9;
    *y = static_cast<std::int64_t>(yoe) + era * 400 + (*m <= 2);
}

// Field-wise seconds since 1970 of a calendar date read as UTC (no time zone involved).
std::int64_t fieldsToSeconds(const std::tm& t) {
    // Normalise the month so that out-of-range months carry into the year.
    std::int64_t year = std::int64_t(t.tm_year) + 1900;
    // tm_mon -1 becomes December of the year before, and 12 becomes January of the next.
    std::int64_t mon = t.tm_mon;
    year += mon / 12;
    mon %= 12;
    if (mon < 0) {
        mon += 12;
        year -= 1;
    }
    // Days are added to the first of the month, and hours, minutes and seconds are plain sums, so
    // values beyond their usual range carry over too.
    const std::int64_t days = daysFromCivil(year, unsigned(mon + 1), 1) + (t.tm_mday - 1);
    return days * 86400 + std::int64_t(t.tm_hour) * 3600 + std::int64_t(t.tm_min) * 60 + t.tm_sec;
}

void secondsToFields(std::int64_t s, std::tm* out) {
    std::int64_t days = s / 86400;
    std::int64_t rem = s % 86400;
    // Rounds down for times before 1970: -1 gives day -1 and 86399 seconds, that is 1969-12-31
    // 23:59:59.
    if (rem < 0) {
        rem += 86400;
        days -= 1;
    }
    std::int64_t y;
    unsigned m, d;
    civilFromDays(days, &y, &m, &d);
    out->tm_year = int(y - 1900);
    out->tm_mon = int(m - 1);
    out->tm_mday = int(d);
    out->tm_hour = int(rem / 3600);
    out->tm_min = int((rem % 3600) / 60);
    out->tm_sec = int(rem % 60);
    // 11 is Thursday's 4 plus 7, which keeps the sum positive when days % 7 is negative: day -1
    // gives 3, a Wednesday.
    out->tm_wday = int(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
    out->tm_yday = 0;
    out->tm_isdst = 0;
}

// Guards the localtime_r calls below. It is not recursive, so localTmToUnix must not be called
// with it held.
std::mutex& tzMutex() {
    static std::mutex m;
    return m;
}

}  // namespace

bool unixToLocalTm(std::int64_t unixSeconds, std::tm* out) {
    if (!out) return false;
    const std::time_t t = static_cast<std::time_t>(unixSeconds);
    std::tm local{};
    {
        std::lock_guard<std::mutex> lock(tzMutex());
        if (!localtime_r(&t, &local)) return false;
    }
    // Fields are copied one by one after success, so a failure leaves `out` untouched and its zone
    // members are never written.
    out->tm_sec = local.tm_sec;
    out->tm_min = local.tm_min;
    out->tm_hour = local.tm_hour;
    out->tm_mday = local.tm_mday;
    out->tm_mon = local.tm_mon;
    out->tm_year = local.tm_year;
    out->tm_wday = local.tm_wday;
    out->tm_yday = 0;
    out->tm_isdst = 0;
    return true;
}

std::int64_t localTmToUnix(const std::tm& local) {
    // The local fields read as UTC, less the zone offset in force then. The offset is found from
    // a first guess and checked once more, which settles every change of summer time.
    const std::int64_t asUtc = fieldsToSeconds(local);
    auto offsetAt = [](std::int64_t unixSeconds) -> std::int64_t {
        const std::time_t t = static_cast<std::time_t>(unixSeconds);
        std::tm l{};
        std::lock_guard<std::mutex> lock(tzMutex());
        // A time that localtime_r cannot convert counts as offset 0, so its fields are then read
        // as UTC.
        if (!localtime_r(&t, &l)) return 0;
        return l.tm_gmtoff;
    };
    // The first offset is looked up as if the local fields were UTC and may fall on the wrong side
    // of a change; the second lookup uses the corrected instant.
    std::int64_t guess = asUtc - offsetAt(asUtc);
    const std::int64_t off2 = offsetAt(guess);
    guess = asUtc - off2;
    // In the autumn hour that occurs twice, take the earlier instant.
    const std::int64_t earlier = guess - 3600;
    // With +2 h in summer, +1 h in winter and the change at 01:00 UTC, local 02:30 first gives
    // 01:30 UTC. An hour earlier the offset is +2 h, and 00:30 + 2 h is 02:30 again, so 00:30 UTC
    // is returned.
    if (offsetAt(earlier) != off2 && earlier + offsetAt(earlier) == asUtc) return earlier;
    return guess;
}

std::int64_t localTmOffsetFromGMT(const std::tm& local) {
    return fieldsToSeconds(local) - localTmToUnix(local);
}

std::int64_t localTmTo1904(const std::tm& local) {
    return fieldsToSeconds(local) + kSeconds1904To1970;
}

void local1904ToTm(std::int64_t local1904, std::tm* out) {
    if (out) secondsToFields(local1904 - kSeconds1904To1970, out);
}

std::int64_t unixToLocal1904(std::int64_t unixSeconds) {
    std::tm local{};
    // When no local date can be had, the UTC value stands in for the local one.
    if (!unixToLocalTm(unixSeconds, &local)) return unixSeconds + kSeconds1904To1970;
    return localTmTo1904(local);
}

// Goes through calendar fields because the zone offset depends on the date, so subtracting a
// constant would not do.
std::int64_t local1904ToUnix(std::int64_t local1904) {
    std::tm t{};
    local1904ToTm(local1904, &t);
    return localTmToUnix(t);
}

}  // namespace tvx::text
