// Key equivalents as users write them: in an item description ("Key" and the four modifier keys,
// which count by presence) or at the end of a file name ("Mail-*[cmd+opt+M]*"), and how either
// becomes an item's command key, glyph and modifiers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/toolbox/Menus.h"
#include "platform/toolbox/PropertyList.h"

namespace halvard {

struct KeySpec {
    std::optional<std::string> key;
    bool option = false;
    bool shift = false;
    bool control = false;
    bool noCommand = false;

    bool anyModifier() const { return option || shift || control || noCommand; }
    bool operator==(const KeySpec&) const = default;
};

struct FKey {
    const char* name;
    std::uint16_t keyCode;
    std::uint16_t glyph;
};
inline constexpr FKey kFKeyTable[15] = {
    {"F1", 122, 111},  {"F2", 120, 112},  {"F3", 99, 113},   {"F4", 118, 114},  {"F5", 96, 115},
    {"F6", 97, 116},   {"F7", 98, 117},   {"F8", 100, 118},  {"F9", 101, 119},  {"F10", 109, 120},
    {"F11", 103, 121}, {"F12", 111, 122}, {"F13", 105, 135}, {"F14", 107, 136}, {"F15", 113, 137}};

// The key of an item description: "Key" (text) and the presence of the modifier keys.
KeySpec KeySpecFromDescription(const tb::Plist& description);

// Sets the item's key equivalent and modifiers: modifiers only when at least one is present; a
// text of two or more characters names a function key (any letter case) or gives no key; one
// character gives that character when it is 7-bit ASCII.
void ApplyKeySpec(tb::MenuRef menu, tb::MenuItemIndex index, const KeySpec& spec);

// The text between "-*[" and "]*" of a name: modifier words joined by "+", the key word last.
void ParseKeySpec(KeySpec& item, std::string_view spec);
void ParseModifierWord(KeySpec& item, std::string_view word);
void ParseKeyWord(KeySpec& item, std::string_view word);

// The name rules of folder menus: a two-character sort prefix ("01)Mail") is dropped, a key
// suffix ("Mail-*[M]*") is parsed into *spec and cut off, white space at both ends is removed.
std::string ApplyNameRules(std::string_view displayName, KeySpec* spec);

// A name of more than 6 characters ending in a key suffix: the part before "-*[" and the key
// text; nullopt otherwise. (The cut that key preloading uses, which drops no sort prefix.)
std::optional<std::pair<std::string, std::string>> SplitKeySuffix(std::string_view name);

}  // namespace halvard
