#include "engine/filesystems/HFSNames.h"

#include <unicode/normalizer2.h>
#include <unicode/uniset.h>
#include <unicode/unistr.h>

#include <array>
#include <cstring>
#include <memory>

#include "engine/filesystems/CharacterSets.h"
#include "platform/text/Text.h"

namespace hfsnames {

namespace {

// The HFS order of Mac Roman, as the Macintosh sorts catalog names: control bytes first in byte
// order, then these groups in ascending order; the bytes of one group share a place (case pairs,
// look-alike spaces), so names differing only there are the same name on an HFS volume.
constexpr const char* kOrderGroups[] = {
    "\x20\xCA", "\x21",     "\x22",     "\xD2",     "\xD3",     "\xC7",     "\xC8",     "\x23",
    "\x24",     "\x25",     "\x26",     "\x27",     "\xD4",     "\xD5",     "\x28",     "\x29",
    "\x2A",     "\x2B",     "\x2C",     "\x2D",     "\x2E",     "\x2F",     "\x30",     "\x31",
    "\x32",     "\x33",     "\x34",     "\x35",     "\x36",     "\x37",     "\x38",     "\x39",
    "\x3A",     "\x3B",     "\x3C",     "\x3D",     "\x3E",     "\x3F",     "\x40",     "\x41\x61",
    "\x88\xCB", "\x80\x8A", "\x8B\xCC", "\x81\x8C", "\xAE\xBE", "\x60",     "\x87",     "\x89",
    "\xBB",     "\x42\x62", "\x43\x63", "\x82\x8D", "\x44\x64", "\x45\x65", "\x83\x8E", "\x8F",
    "\x90",     "\x91",     "\x46\x66", "\x47\x67", "\x48\x68", "\x49\x69", "\x92",     "\x93",
    "\x94",     "\x95",     "\x4A\x6A", "\x4B\x6B", "\x4C\x6C", "\x4D\x6D", "\x4E\x6E", "\x84\x96",
    "\x4F\x6F", "\x85\x9A", "\x9B\xCD", "\xAF\xBF", "\xCE\xCF", "\x97",     "\x98",     "\x99",
    "\xBC",     "\x50\x70", "\x51\x71", "\x52\x72", "\x53\x73", "\xA7",     "\x54\x74", "\x55\x75",
    "\x86\x9F", "\x9C",     "\x9D",     "\x9E",     "\x56\x76", "\x57\x77", "\x58\x78", "\x59\x79",
    "\xD8",     "\x5A\x7A", "\x5B",     "\x5C",     "\x5D",     "\x5E",     "\x5F",     "\x7B",
    "\x7C",     "\x7D",     "\x7E",     "\x7F",     "\xA0",     "\xA1",     "\xA2",     "\xA3",
    "\xA4",     "\xA5",     "\xA6",     "\xA8",     "\xA9",     "\xAA",     "\xAB",     "\xAC",
    "\xAD",     "\xB0",     "\xB1",     "\xB2",     "\xB3",     "\xB4",     "\xB5",     "\xB6",
    "\xB7",     "\xB8",     "\xB9",     "\xBA",     "\xBD",     "\xC0",     "\xC1",     "\xC2",
    "\xC3",     "\xC4",     "\xC5",     "\xC6",     "\xC9",     "\xD0",     "\xD1",     "\xD6",
    "\xD7",     "\xD9",     "\xDA",     "\xDB",     "\xDC",     "\xDD",     "\xDE",     "\xDF",
    "\xE0",     "\xE1",     "\xE2",     "\xE3",     "\xE4",     "\xE5",     "\xE6",     "\xE7",
    "\xE8",     "\xE9",     "\xEA",     "\xEB",     "\xEC",     "\xED",     "\xEE",     "\xEF",
    "\xF0",     "\xF1",     "\xF2",     "\xF3",     "\xF4",     "\xF5",     "\xF6",     "\xF7",
    "\xF8",     "\xF9",     "\xFA",     "\xFB",     "\xFC",     "\xFD",     "\xFE",     "\xFF",
};

std::array<std::uint8_t, 256> buildOrder() {
    std::array<std::uint8_t, 256> order{};
    unsigned place = 0;
    for (unsigned c = 0; c < 0x20; ++c) order[c] = std::uint8_t(place++);
    for (const char* group : kOrderGroups) {
        for (const char* p = group; *p; ++p) order[static_cast<std::uint8_t>(*p)] = std::uint8_t(place);
        ++place;
    }
    return order;
}

const std::array<std::uint8_t, 256>& orderTable() {
    static const std::array<std::uint8_t, 256> table = buildOrder();
    return table;
}

std::string toUtf8(const icu::UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

}  // namespace

std::uint8_t HFSCharOrder(std::uint8_t c) {
    return orderTable()[c];
}

int HFSRelString(const std::uint8_t* a, std::size_t lengthA, const std::uint8_t* b, std::size_t lengthB) {
    const auto& order = orderTable();
    const std::size_t n = lengthA < lengthB ? lengthA : lengthB;
    for (std::size_t i = 0; i < n; ++i) {
        const int d = int(order[a[i]]) - int(order[b[i]]);
        if (d != 0) return d < 0 ? -1 : 1;
    }
    if (lengthA == lengthB) return 0;
    return lengthA < lengthB ? -1 : 1;
}

std::string TitleToMacRoman(std::string_view utf8Title, bool* exact) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    std::string composed(utf8Title);
    if (U_SUCCESS(status)) {
        const icu::UnicodeString s =
            icu::UnicodeString::fromUTF8(icu::StringPiece(utf8Title.data(), int32_t(utf8Title.size())));
        const icu::UnicodeString n = nfc->normalize(s, status);
        if (U_SUCCESS(status)) composed = toUtf8(n);
    }
    std::string out;
    const bool ok = tvx::text::utf8ToMacRoman(composed, &out, '?');
    for (char& c : out)
        if (c == ':') c = '/';
    if (exact) *exact = ok;
    return out;
}

std::u16string TitleToHFSPlus(std::string_view utf8Title) {
    // The format's decomposition leaves these ranges as they are (compatibility ideographs,
    // punctuation and symbols), so names written elsewhere match ours.
    static const icu::Normalizer2* decomposer = [] {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
        if (U_FAILURE(status)) return static_cast<const icu::Normalizer2*>(nullptr);
        auto* set = new icu::UnicodeSet(
            UNICODE_STRING_SIMPLE("[^\\u2000-\\u2FFF\\uF900-\\uFAFF\\U0002F800-\\U0002FAFF]"), status);
        if (U_FAILURE(status)) return nfd;
        set->freeze();
        return static_cast<const icu::Normalizer2*>(new icu::FilteredNormalizer2(*nfd, *set));
    }();
    std::u16string units;
    tvx::text::utf8ToUtf16(utf8Title, &units);
    if (decomposer) {
        UErrorCode status = U_ZERO_ERROR;
        const icu::UnicodeString s(reinterpret_cast<const UChar*>(units.data()), int32_t(units.size()));
        const icu::UnicodeString d = decomposer->normalize(s, status);
        if (U_SUCCESS(status))
            units.assign(reinterpret_cast<const char16_t*>(d.getBuffer()), std::size_t(d.length()));
    }
    for (char16_t& c : units)
        if (c == u':') c = u'/';
    return units;
}

std::string NameCandidate(std::string_view utf8Title, int k, std::uint16_t maxChars) {
    const std::string title(utf8Title);
    if (title.empty() || maxChars == 0) return {};
    const std::size_t chars = tvx::text::utf8Length(title);
    std::unique_ptr<char[]> out(new char[std::size_t(maxChars) * 4 + 1]);
    if (k == 0) {
        if (chars <= maxChars) return title;
        return CS_TruncateFileName(title.c_str(), out.get(), 0, maxChars) == 0 ? std::string(out.get())
                                                                               : std::string();
    }
    const std::string suffix = "~" + std::to_string(k);
    if (chars + suffix.size() <= maxChars) return tvx::text::titleWithCounter(title, unsigned(k));
    // Too long for the counter: cut the base so that title, counter and extension fit.
    const std::uint16_t cut = chars > maxChars ? maxChars : std::uint16_t(chars > 1 ? chars - 1 : 1);
    if (CS_TruncateFileName(title.c_str(), out.get(), std::int16_t(k > 32767 ? 32767 : k), cut) != 0)
        return {};
    std::string r(out.get());
    if (tvx::text::utf8Length(r) > maxChars) return {};
    return r;
}

}  // namespace hfsnames
