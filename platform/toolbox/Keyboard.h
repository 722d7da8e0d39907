// The keyboard: Mac virtual key codes from a fixed US-layout table of Linux evdev codes, the
// characters those keys type, and the modifier map of the face (command = Ctrl, option = Alt,
// control = Super, shift = Shift; caps lock from the native state).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tb {

inline constexpr std::uint16_t kVK_Return = 36, kVK_Tab = 48, kVK_Space = 49, kVK_Delete = 51,
                               kVK_Escape = 53, kVK_Command = 55, kVK_Shift = 56, kVK_CapsLock = 57,
                               kVK_Option = 58, kVK_Control = 59, kVK_RightShift = 60, kVK_RightOption = 61,
                               kVK_RightControl = 62, kVK_RightCommand = 54, kVK_F1 = 122, kVK_F5 = 96,
                               kVK_ForwardDelete = 117;

// The Mac virtual key of an evdev key code; nullopt for keys the table does not know.
std::optional<std::uint16_t> macKeyFromEvdev(int evdevCode);

// The character a key types on the US layout (shift or caps lock for capitals and upper symbols);
// 0 when it types none (function keys, modifiers).
char KeyTranslate(std::uint16_t virtualKey, std::uint32_t modifiers);
// The virtual key that types a character, and whether shift is needed; nullopt when none does.
std::optional<std::uint16_t> virtualKeyForCharacter(char c, bool* needsShift = nullptr);

// F-key number (1-15) of a virtual key, 0 when it is none; and back.
int functionKeyNumber(std::uint16_t virtualKey);
std::uint16_t functionKeyVirtualKey(int number);
// The menu glyph of an F-key (kMenuF1Glyph 0x6F ... F12 0x7A, F13-F15 0x87-0x89).
std::uint16_t functionKeyGlyph(int number);

struct NativeModifiers {
    bool ctrl = false, alt = false, super = false, shift = false, capsLock = false;
    int modifierKeyCode = 0;  // the evdev code of the modifier key just pressed, when one was
};
// The 'kmod' bits of a native modifier state.
std::uint32_t macModifiersFromNative(const NativeModifiers& native);

}  // namespace tb
