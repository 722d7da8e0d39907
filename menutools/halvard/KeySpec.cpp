/*
 * Reads key equivalents from an item description or a file name into a KeySpec, and sets a KeySpec
 * on a menu item. For a file name, ApplyNameRules drops the sort prefix, lets SplitKeySuffix cut
 * off the key text and hands that to ParseKeySpec, which feeds each word before a plus sign to
 * ParseModifierWord and the last one to ParseKeyWord. The parsers check only the form of a
 * function key; whether it exists is decided in ApplyKeySpec against kFKeyTable. Text that makes
 * no sense gives no key and no error.
 */
#include "menutools/halvard/KeySpec.h"

#include <strings.h>

#include <cctype>

#include "platform/text/Text.h"

namespace halvard {

namespace {

// Compares byte by byte. The casts are needed because std::tolower is undefined for negative char
// values.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Byte offset of the n-th character (0-based) of UTF-8 text; the size when there are fewer.
std::size_t charOffset(std::string_view s, std::size_t n) {
    return tvx::text::utf8CharsPrefix(s, n);
}

bool isBlank(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

// Only the presence of a modifier entry is tested, so one whose value is false still turns the
// modifier on.
KeySpec KeySpecFromDescription(const tb::Plist& description) {
    KeySpec spec;
    if (const std::string* key = description.findString("Key")) spec.key = *key;
    spec.option = description.find("KeyModifierOption") != nullptr;
    spec.shift = description.find("KeyModifierShift") != nullptr;
    spec.control = description.find("KeyModifierControl") != nullptr;
    spec.noCommand = description.find("KeyModifierNoCommand") != nullptr;
    return spec;
}

void ApplyKeySpec(tb::MenuRef menu, tb::MenuItemIndex index, const KeySpec& spec) {
    // With no modifier present the item's modifiers are left untouched, not set to 0.
    if (spec.anyModifier()) {
        std::uint8_t mods = 0;
        if (spec.option) mods |= tb::kMenuOptionModifier;
        if (spec.shift) mods |= tb::kMenuShiftModifier;
        if (spec.control) mods |= tb::kMenuControlModifier;
        if (spec.noCommand) mods |= tb::kMenuNoCommandModifier;
        tb::SetMenuItemModifiers(menu, index, mods);
    }
    // Modifiers set above stay on the item even when there is no usable key.
    if (!spec.key || spec.key->empty() || !tvx::text::isValidUtf8(*spec.key)) return;
    const std::string& text = *spec.key;
    // Characters are counted, not bytes: a single accented letter takes two bytes but must not be
    // looked up as a function key name.
    const std::size_t chars = tvx::text::utf8Length(text);
    if (chars >= 2) {
        for (const FKey& f : kFKeyTable) {
            // For example "f5" matches F5 and sets key code 96 and glyph 115, while "F16" matches
            // nothing and sets no key.
            if (equalsIgnoringCase(text, f.name)) {
                tb::SetMenuItemCommandKey(menu, index, true, f.keyCode);
                tb::SetMenuItemKeyGlyph(menu, index, f.glyph);
                return;
            }
        }
        return;
    }
    const auto c = static_cast<unsigned char>(text[0]);
    if (c < 0x80 && c >= 0x20) tb::SetMenuItemCommandKey(menu, index, false, c);
}

// Option, control and shift words only switch a flag on; a command word clears noCommand, which
// ParseKeySpec sets beforehand. Unknown words are ignored.
void ParseModifierWord(KeySpec& item, std::string_view word) {
    static constexpr std::string_view command[] = {"cmd", "command", "apple"};
    static constexpr std::string_view option[] = {"opt", "option", "alt"};
    static constexpr std::string_view control[] = {"cntl", "control", "ctl", "ctrl"};
    static constexpr std::string_view shift[] = {"shift", "sh"};
    for (auto w : command)
        if (equalsIgnoringCase(word, w)) item.noCommand = false;
    for (auto w : option)
        if (equalsIgnoringCase(word, w)) item.option = true;
    for (auto w : control)
        if (equalsIgnoringCase(word, w)) item.control = true;
    for (auto w : shift)
        if (equalsIgnoringCase(word, w)) item.shift = true;
}

void ParseKeyWord(KeySpec& item, std::string_view word) {
    if (word.empty() || word.size() >= 254) return;
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    // A lone "F" is the letter and falls through. Two or more bytes starting with F can only be a
    // function key, so "Foo" gives no key, not F.
    if (word.size() >= 2 && (word[0] == 'F' || word[0] == 'f')) {
        if (isDigit(word[1]) && (word.size() == 2 || isDigit(word[2]))) {
            std::string key(word);
            // Only the bytes at 1 and 2 were checked for digits, so "F99" is kept here and later
            // finds no table entry.
            key[0] = 'F';
            item.key = key;
        }
        return;
    }
    const auto c = static_cast<unsigned char>(word[0]);
    if (std::isalnum(c) && c < 0x80) {
        item.key = std::string(1, char(std::toupper(c)));
        // A plain letter or digit implies the command key: "M" means command-M. After "opt+M"
        // noCommand stays true, so command has to be written out, as in "cmd+opt+M". Function keys
        // never get this default.
        if (!item.option && !item.control && !item.shift) item.noCommand = false;
    }
}

// Flags already set in item are not cleared, so start from a fresh KeySpec. "cmd+opt+M" clears
// noCommand, sets option and then takes M as the key; "cmd+" ends in an empty word and leaves the
// key alone.
void ParseKeySpec(KeySpec& item, std::string_view spec) {
    item.noCommand = true;
    std::size_t start = 0;
    for (;;) {
        const std::size_t plus = spec.find('+', start);
        if (plus == std::string_view::npos) break;
        ParseModifierWord(item, spec.substr(start, plus - start));
        start = plus + 1;
    }
    const std::string_view last = spec.substr(start);
    if (!last.empty()) ParseKeyWord(item, last);
}

std::optional<std::pair<std::string, std::string>> SplitKeySuffix(std::string_view name) {
    if (tvx::text::utf8Length(name) <= 6) return std::nullopt;
    const std::size_t from = charOffset(name, 1);
    // The search starts at the second character, so the part before the mark is never empty.
    const std::size_t mark = name.find("-*[", from);
    if (mark == std::string_view::npos) return std::nullopt;
    if (name.size() < 2 || name.substr(name.size() - 2) != "]*") return std::nullopt;
    if (mark + 3 > name.size() - 2) return std::nullopt;  // the marks overlap: "x-*[]*" reads "]" as both
    // For "Mail-*[M]*" the mark is at 4 and the size is 10, so the name is bytes 0-3 and the key
    // is the 10 - 2 - 7 = 1 byte at 7.
    return std::make_pair(std::string(name.substr(0, mark)),
                          std::string(name.substr(mark + 3, name.size() - 2 - (mark + 3))));
}

std::string ApplyNameRules(std::string_view displayName, KeySpec* spec) {
    std::string name(displayName);
    if (tvx::text::isValidUtf8(name) && tvx::text::utf8Length(name) >= 4) {
        // In "01)Mail" these are 1, 2 and 3: the third character is ")" and three bytes are
        // erased. At least four characters are required, so something always remains.
        const std::size_t second = charOffset(name, 1), third = charOffset(name, 2),
                          fourth = charOffset(name, 3);
        const bool closes = fourth - third == 1 && name[third] == ')';
        // An opening parenthesis in either of the first two places makes it a bracketed text, so
        // "(1)Mail" stays whole.
        const bool opens = name[0] == '(' || (third - second == 1 && name[second] == '(');
        if (closes && !opens) name.erase(0, fourth);
    }
    if (auto split = SplitKeySuffix(name)) {
        KeySpec parsed;
        ParseKeySpec(parsed, split->second);
        // *spec is written only when a suffix was found. With a null spec the suffix is still cut
        // from the name.
        if (spec) *spec = parsed;
        name = split->first;
    }
    // Trimming comes last because cutting the suffix can expose a blank: "Mail -*[M]*" leaves
    // "Mail " first. A name of blanks only becomes empty.
    std::size_t b = 0, e = name.size();
    while (b < e && isBlank(static_cast<unsigned char>(name[b]))) ++b;
    while (e > b && isBlank(static_cast<unsigned char>(name[e - 1]))) --e;
    return name.substr(b, e - b);
}

}  // namespace halvard
