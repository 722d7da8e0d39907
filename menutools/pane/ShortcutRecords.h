// The customised shortcuts of one application, as the pane shows them: one row per menu item,
// built from the item's current record (":key:") and original record (":key:o:") in the
// application's settings dictionary. Records come from an outside recorder: a record that is no
// dictionary is skipped, and a field of another type than its own reads as absent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "menutools/appsettings/AppSettings.h"

// Modifier bits of a shortcut record.
inline constexpr std::int64_t kShortcutCommand = 0x100, kShortcutShift = 0x200, kShortcutOption = 0x800,
                              kShortcutControl = 0x1000;

struct ShortcutTableRow {
    std::string key;  // the item key, ":...:" ("Key" and "SettingsKey")
    std::optional<std::string> title;
    std::optional<std::int64_t> cmdKey, keyCode, modifiers;
    std::optional<std::string> translatedKey;  // UTF-8; empty when the key types no character
    std::optional<std::int64_t> originalCmdKey, originalKeyCode, originalModifiers;
    std::optional<std::string> originalTranslatedKey;
    bool operator==(const ShortcutTableRow&) const = default;
};

// The key text of a key code and character code (either may be absent): "F1" ... "F15" for the
// function keys, else the character the key types on the US layout (or the character code when the
// key code is -1), its low byte upper-cased by the C locale's rule, as one Mac Roman character in
// UTF-8; empty when that byte is 0.
std::string translateKeyAndCmdKey(std::optional<std::int64_t> keyCode, std::optional<std::int64_t> cmdKey);

// The text of a shortcut: the modifier glyphs (shift, control, option, command) then the key, the
// control characters 28-31 and 8 as their arrow and delete glyphs. Empty for no key text (the
// caller shows "None").
std::string shortcutString(const std::optional<std::string>& keyText, std::int64_t modifiers);

// Reads the shortcut rows of an application, sorted by title (case-insensitively). An item whose
// current and original shortcuts no longer differ loses both records in the domain and is left out.
std::vector<ShortcutTableRow> buildSCArray(std::string_view domain, const ApplicationID& id);

// The first row whose shortcut (the original one with `inOriginal`) has these modifiers and this
// key text (missing matching missing); modifiers must be present on both sides. -1 when none.
int findKey(const std::vector<ShortcutTableRow>& rows, const std::optional<std::string>& keyText,
            std::optional<std::int64_t> modifiers, bool inOriginal);

// What a restore sheet acts on, taken when the sheet begins: a rebuild of the table while the sheet
// is up does not change which application and which items its answer writes.
struct RestoreContext {
    ApplicationID application;
    ShortcutTableRow row;
    std::optional<ShortcutTableRow> clash;  // another item that uses the shortcut to restore
};

// The restore sheet's context for the selected row: the clash is looked up among `rows`.
RestoreContext beginRestore(const ApplicationID& application, const std::vector<ShortcutTableRow>& rows,
                            int selected);

// Writes the row's original shortcut as its current one and takes the clash item's shortcut away
// ({"mod" 0, "kc" -1, "t" its title}).
void restoreOriginal(std::string_view domain, const RestoreContext& context);
