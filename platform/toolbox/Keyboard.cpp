#include "platform/toolbox/Keyboard.h"

#include <cctype>
#include <cstring>

#include "platform/toolbox/Events.h"

namespace tb {

namespace {

struct EvdevKey {
    int evdev;
    std::uint16_t mac;
};

// Linux input-event codes -> Mac virtual keys (ANSI layout). The Ctrl keys are the command keys.
constexpr EvdevKey kTable[] = {
    {1, 53},    {2, 18},    {3, 19},    {4, 20},    {5, 21},    {6, 23},    {7, 22},    {8, 26},
    {9, 28},    {10, 25},   {11, 29},   {12, 27},   {13, 24},   {14, 51},   {15, 48},   {16, 12},
    {17, 13},   {18, 14},   {19, 15},   {20, 17},   {21, 16},   {22, 32},   {23, 34},   {24, 31},
    {25, 35},   {26, 33},   {27, 30},   {28, 36},   {29, 55},   {30, 0},    {31, 1},    {32, 2},
    {33, 3},    {34, 5},    {35, 4},    {36, 38},   {37, 40},   {38, 37},   {39, 41},   {40, 39},
    {41, 50},   {42, 56},   {43, 42},   {44, 6},    {45, 7},    {46, 8},    {47, 9},    {48, 11},
    {49, 45},   {50, 46},   {51, 43},   {52, 47},   {53, 44},   {54, 60},   {55, 67},   {56, 58},
    {57, 49},   {58, 57},   {59, 122},  {60, 120},  {61, 99},   {62, 118},  {63, 96},   {64, 97},
    {65, 98},   {66, 100},  {67, 101},  {68, 109},  {69, 71},   {71, 89},   {72, 91},   {73, 92},
    {74, 78},   {75, 86},   {76, 87},   {77, 88},   {78, 69},   {79, 83},   {80, 84},   {81, 85},
    {82, 82},   {83, 65},   {87, 103},  {88, 111},  {96, 76},   {97, 54},   {98, 75},   {100, 61},
    {102, 115}, {103, 126}, {104, 116}, {105, 123}, {106, 124}, {107, 119}, {108, 125}, {109, 121},
    {110, 114}, {111, 117}, {117, 81},  {125, 59},  {126, 62},  {183, 105}, {184, 107}, {185, 113},
};

// Characters of the US layout by virtual key: plain, shifted.
struct KeyChars {
    std::uint16_t mac;
    char plain, shifted;
};
constexpr KeyChars kChars[] = {
    {0, 'a', 'A'},  {1, 's', 'S'},  {2, 'd', 'D'},    {3, 'f', 'F'},    {4, 'h', 'H'},    {5, 'g', 'G'},
    {6, 'z', 'Z'},  {7, 'x', 'X'},  {8, 'c', 'C'},    {9, 'v', 'V'},    {11, 'b', 'B'},   {12, 'q', 'Q'},
    {13, 'w', 'W'}, {14, 'e', 'E'}, {15, 'r', 'R'},   {16, 'y', 'Y'},   {17, 't', 'T'},   {18, '1', '!'},
    {19, '2', '@'}, {20, '3', '#'}, {21, '4', '$'},   {22, '6', '^'},   {23, '5', '%'},   {24, '=', '+'},
    {25, '9', '('}, {26, '7', '&'}, {27, '-', '_'},   {28, '8', '*'},   {29, '0', ')'},   {30, ']', '}'},
    {31, 'o', 'O'}, {32, 'u', 'U'}, {33, '[', '{'},   {34, 'i', 'I'},   {35, 'p', 'P'},   {36, '\r', '\r'},
    {37, 'l', 'L'}, {38, 'j', 'J'}, {39, '\'', '"'},  {40, 'k', 'K'},   {41, ';', ':'},   {42, '\\', '|'},
    {43, ',', '<'}, {44, '/', '?'}, {45, 'n', 'N'},   {46, 'm', 'M'},   {47, '.', '>'},   {48, '\t', '\t'},
    {49, ' ', ' '}, {50, '`', '~'}, {51, '\b', '\b'}, {53, 0x1B, 0x1B}, {76, 0x03, 0x03}, {117, 0x7F, 0x7F},
};

constexpr std::uint16_t kFKeys[] = {122, 120, 99, 118, 96, 97, 98, 100, 101, 109, 103, 111, 105, 107, 113};

}  // namespace

std::optional<std::uint16_t> macKeyFromEvdev(int evdevCode) {
    for (const auto& k : kTable)
        if (k.evdev == evdevCode) return k.mac;
    return std::nullopt;
}

char KeyTranslate(std::uint16_t virtualKey, std::uint32_t modifiers) {
    for (const auto& k : kChars) {
        if (k.mac != virtualKey) continue;
        const bool letter = std::isalpha(static_cast<unsigned char>(k.plain)) != 0;
        bool upper = (modifiers & (shiftKey | rightShiftKey)) != 0;
        if (letter && (modifiers & alphaLock)) upper = true;
        return upper ? k.shifted : k.plain;
    }
    return 0;
}

std::optional<std::uint16_t> virtualKeyForCharacter(char c, bool* needsShift) {
    for (const auto& k : kChars) {
        if (k.plain == c || k.shifted == c) {
            if (needsShift) *needsShift = k.plain != c;
            return k.mac;
        }
    }
    return std::nullopt;
}

int functionKeyNumber(std::uint16_t virtualKey) {
    for (int i = 0; i < 15; ++i)
        if (kFKeys[i] == virtualKey) return i + 1;
    return 0;
}

std::uint16_t functionKeyVirtualKey(int number) {
    return number >= 1 && number <= 15 ? kFKeys[number - 1] : 0;
}

std::uint16_t functionKeyGlyph(int number) {
    if (number >= 1 && number <= 12) return std::uint16_t(0x6F + number - 1);
    if (number >= 13 && number <= 15) return std::uint16_t(0x87 + number - 13);
    return 0;
}

std::uint32_t macModifiersFromNative(const NativeModifiers& n) {
    std::uint32_t m = 0;
    if (n.ctrl) m |= cmdKey;
    if (n.alt) m |= optionKey;
    if (n.super) m |= controlKey;
    if (n.shift) m |= shiftKey;
    if (n.capsLock) m |= alphaLock;
    switch (n.modifierKeyCode) {
        case 54:  // right shift
            if (n.shift) m |= rightShiftKey;
            break;
        case 100:  // right alt
            if (n.alt) m |= rightOptionKey;
            break;
        case 126:  // right super
            if (n.super) m |= rightControlKey;
            break;
        default:
            break;
    }
    return m;
}

}  // namespace tb
