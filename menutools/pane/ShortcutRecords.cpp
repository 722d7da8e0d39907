/*
 * Turns the stored shortcut records of one application into table rows and writes a restored
 * original back. buildSCArray pairs each item's current and original record, derives comparable
 * key texts with translateKeyAndCmdKey, and deletes pairs that no longer differ. beginRestore then
 * copies the chosen row and any row already using its original shortcut into a context, and
 * restoreOriginal writes from that context alone. The domain is the only lasting state, so rows go
 * stale after a write until buildSCArray runs again.
 */
#include "menutools/pane/ShortcutRecords.h"

#include <strings.h>

#include <algorithm>
#include <map>

#include "platform/text/Text.h"
#include "platform/toolbox/Keyboard.h"

using tb::Plist;
using tb::PlistDict;

namespace {

// Key codes of the function keys F1 to F15.
constexpr std::uint16_t kFunctionKeyCodes[15] = {122, 120, 99,  118, 96,  97,  98, 100,
                                                 101, 109, 103, 111, 105, 107, 113};

// Integers pass through unchanged, while a real must fit in 32 bits before it is truncated. The d
// != d test drops NaN, which would pass both range comparisons.
std::optional<std::int64_t> numberField(const Plist& record, std::string_view key) {
    const Plist* v = record.find(key);
    if (!v) return std::nullopt;
    if (v->isInteger()) return v->asInteger();
    if (v->isReal()) {
        const double d = v->asReal();
        if (d != d || d > 2147483647.0 || d < -2147483648.0) return std::nullopt;
        return static_cast<std::int64_t>(d);
    }
    return std::nullopt;
}

std::optional<std::string> stringField(const Plist& record, std::string_view key) {
    const std::string* s = record.findString(key);
    if (!s) return std::nullopt;
    return *s;
}

bool isItemKey(const std::string& key) {
    return key.size() >= 2 && key.front() == ':' && key.back() == ':';
}

bool emptyOrMissing(const std::optional<std::string>& s) {
    return !s || s->empty();
}

// Changes ASCII letters only, whatever the locale, so the bytes of multi-byte UTF-8 characters
// stay intact.
std::string lowered(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

}  // namespace

// A key code other than -1 overrides the character code. For example, key code 122 gives "F1"
// whatever cmdKey holds, while key code -1 with cmdKey 97 keeps 97 ('a') and gives "A". With
// neither value the character stays 0 and the text is empty.
std::string translateKeyAndCmdKey(std::optional<std::int64_t> keyCode, std::optional<std::int64_t> cmdKey) {
    std::int64_t character = cmdKey.value_or(0);
    if (keyCode) {
        const auto code16 = static_cast<std::uint16_t>(*keyCode);
        for (int i = 0; i < 15; ++i)
            if (kFunctionKeyCodes[i] == code16) return "F" + std::to_string(i + 1);
        if (*keyCode != -1) character = static_cast<unsigned char>(tb::KeyTranslate(code16, 0));
    }
    unsigned char byte = static_cast<unsigned char>(character & 0xFF);
    if (byte >= 'a' && byte <= 'z') byte = static_cast<unsigned char>(byte - 'a' + 'A');
    if (byte == 0) return {};
    std::string utf8;
    tvx::text::macRomanToUtf8(std::string(1, static_cast<char>(byte)), &utf8);
    return utf8;
}

std::string shortcutString(const std::optional<std::string>& keyText, std::int64_t modifiers) {
    if (emptyOrMissing(keyText)) return {};
    std::string out;
    if (modifiers & kShortcutShift) out += "\u21E7";
    if (modifiers & kShortcutControl) out += "\u2303";
    if (modifiers & kShortcutOption) out += "\u2325";
    if (modifiers & kShortcutCommand) out += "\u2318";
    switch (static_cast<unsigned char>((*keyText)[0])) {
        case 28:
            out += "\u2190";
            break;
        case 29:
            out += "\u2192";
            break;
        case 30:
            out += "\u2191";
            break;
        case 31:
            out += "\u2193";
            break;
        case 8:
            out += "\u232B";
            break;
        default:
            out += *keyText;
    }
    return out;
}

// Reading also tidies the domain, so calling this can write to it. A null or global ID returns
// before anything is touched.
std::vector<ShortcutTableRow> buildSCArray(std::string_view domain, const ApplicationID& id) {
    std::vector<ShortcutTableRow> out;
    auto settings = AppPrefsCopyValue(domain, kAppPrefsGlobalID, kAppPrefsCustomSettingsKey);
    if (!settings || id.isNull() || id.isGlobal()) return out;
    const PlistDict* app = settings->findDict(id.str());
    if (!app) return out;

    std::map<std::string, ShortcutTableRow> rows;  // by item key
    for (const auto& [key, record] : *app) {
        if (!isItemKey(key) || !record.isDict()) continue;
        // The original of ":Save:" is stored under ":Save:o:"; dropping the last two characters
        // gives the shared row key. The size test keeps ":o:" itself an ordinary item key.
        const bool original = key.size() >= 3 && key.ends_with(":o:") && key.size() > 3;
        const std::string itemKey = original ? key.substr(0, key.size() - 2) : key;
        if (!isItemKey(itemKey)) continue;
        ShortcutTableRow& row = rows[itemKey];
        row.key = itemKey;
        if (original) {
            if (auto t = stringField(record, "t")) row.title = t;
            row.originalCmdKey = numberField(record, "cK");
            row.originalKeyCode = numberField(record, "kc");
            // A record without "mod" counts as modifiers 0, while a row with no original record at
            // all keeps nullopt. That difference keeps a one-sided row from comparing as the same.
            row.originalModifiers = numberField(record, "mod").value_or(0);
            row.originalTranslatedKey = translateKeyAndCmdKey(row.originalKeyCode, row.originalCmdKey);
        } else {
            row.cmdKey = numberField(record, "cK");
            row.keyCode = numberField(record, "kc");
            row.modifiers = numberField(record, "mod").value_or(0);
            row.translatedKey = translateKeyAndCmdKey(row.keyCode, row.cmdKey);
        }
    }
    for (auto& [itemKey, row] : rows) {
        const bool same =
            row.translatedKey == row.originalTranslatedKey && row.modifiers == row.originalModifiers;
        // The second test also drops items with no key text on either side, even if their
        // modifiers differ, since neither record then describes a usable shortcut.
        if (same || (emptyOrMissing(row.translatedKey) && emptyOrMissing(row.originalTranslatedKey))) {
            AppPrefsSetValue(domain, id, itemKey, std::nullopt);
            AppPrefsSetValue(domain, id, itemKey + "o:", std::nullopt);
            continue;
        }
        out.push_back(row);
    }
    // The map delivers rows in item key order and the stable sort keeps that order among equal
    // titles. Untitled rows compare as empty and come first.
    std::stable_sort(out.begin(), out.end(), [](const ShortcutTableRow& a, const ShortcutTableRow& b) {
        return lowered(a.title.value_or("")) < lowered(b.title.value_or(""));
    });
    return out;
}

int findKey(const std::vector<ShortcutTableRow>& rows, const std::optional<std::string>& keyText,
            std::optional<std::int64_t> modifiers, bool inOriginal) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& r = rows[i];
        const auto& mods = inOriginal ? r.originalModifiers : r.modifiers;
        const auto& text = inOriginal ? r.originalTranslatedKey : r.translatedKey;
        if (mods && modifiers && *mods == *modifiers && text == keyText) return static_cast<int>(i);
    }
    return -1;
}

// An index outside the rows, such as -1 for no selection, gives a context with an empty row key,
// which restoreOriginal ignores.
RestoreContext beginRestore(const ApplicationID& application, const std::vector<ShortcutTableRow>& rows,
                            int selected) {
    RestoreContext c;
    c.application = application;
    if (selected < 0 || selected >= static_cast<int>(rows.size())) return c;
    c.row = rows[static_cast<std::size_t>(selected)];
    // The search looks at current shortcuts. It cannot find the selected row itself in rows from
    // buildSCArray, because a row whose current shortcut equals its original was dropped there. A
    // row without original modifiers finds no clash.
    const int clash = findKey(rows, c.row.originalTranslatedKey, c.row.originalModifiers, false);
    if (clash >= 0) c.clash = rows[static_cast<std::size_t>(clash)];
    return c;
}

// Only the current record is rewritten. The pair is then equal, so the next buildSCArray removes
// both records and the item leaves the table.
void restoreOriginal(std::string_view domain, const RestoreContext& c) {
    if (c.row.key.empty() || c.application.isNull() || c.application.isGlobal()) return;
    PlistDict current;
    if (c.row.originalModifiers) current.emplace("mod", Plist::integer(*c.row.originalModifiers));
    if (c.row.originalKeyCode) current.emplace("kc", Plist::integer(*c.row.originalKeyCode));
    if (c.row.originalCmdKey) current.emplace("cK", Plist::integer(*c.row.originalCmdKey));
    if (c.row.title) current.emplace("t", Plist::string(*c.row.title));
    AppPrefsSetValue(domain, c.application, c.row.key, Plist::dict(std::move(current)));
    if (c.clash) {
        // Key code -1 without "cK" translates to an empty key text, so the clashing item has no
        // shortcut. Its original record stays, which lets it be restored later.
        PlistDict none{{"mod", Plist::integer(0)}, {"kc", Plist::integer(-1)}};
        if (c.clash->title) none.emplace("t", Plist::string(*c.clash->title));
        AppPrefsSetValue(domain, c.application, c.clash->key, Plist::dict(std::move(none)));
    }
}
