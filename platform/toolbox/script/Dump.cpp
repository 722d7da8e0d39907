/*
 * Writes a menu and its submenus as indented text, one line per item, in a form that can be
 * compared between runs. dumpMenu prints the heading and hands over to dumpItems, which calls
 * itself for submenus and builds each line from the small formatters above it. Paths under the
 * given root are shortened so that output does not depend on where the files lie. The code reads
 * the model without changing it and keeps no state between calls.
 */
#include "platform/toolbox/script/Dump.h"

#include <cstdio>

#include "platform/toolbox/Bundle.h"
#include "platform/toolbox/Keyboard.h"

namespace tb::test {

namespace {

std::string hex32(std::uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", v);
    return buf;
}

// Escapes control characters so that a title cannot break the one-line layout: a tab becomes \x09.
// Bytes from 0x80 up pass unchanged, which keeps UTF-8 intact; the loop variable must be unsigned,
// or those bytes could compare as below 0x20.
std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

// Matches whole path components: with root "/a/b", "/a/b/c" becomes "<root>/c" but "/a/bc" stays
// as it is. The root must come without a trailing slash, since the character after it has to be
// the separator.
std::string rooted(const std::string& path, const std::string& root) {
    if (!root.empty() && path.compare(0, root.size(), root) == 0 &&
        (path.size() == root.size() || path[root.size()] == '/'))
        return "<root>" + path.substr(root.size());
    return path;
}

// A virtual key prints as "v" and its code, preceded by "F5/" and the like when it is a function
// key. Otherwise a visible ASCII character prints as itself and others as a code point, so a space
// shows as "U+0020". A glyph is appended as in "Q/g3", or stands alone as "g3".
std::string keyText(const MenuItem& it) {
    std::string k;
    if (it.virtualKey) {
        const int f = functionKeyNumber(it.keyChar);
        k = f ? "F" + std::to_string(f) + "/v" + std::to_string(it.keyChar)
              : "v" + std::to_string(it.keyChar);
    } else if (it.keyChar) {
        if (it.keyChar > 0x20 && it.keyChar < 0x7F) {
            k = std::string(1, char(it.keyChar));
        } else {
            char buf[12];
            std::snprintf(buf, sizeof buf, "U+%04X", it.keyChar);
            k = buf;
        }
    }
    if (it.glyph) k += (k.empty() ? "g" : "/g") + std::to_string(it.glyph);
    return k.empty() ? "-" : k;
}

// The command key is implied in a menu's modifiers, so "-" means command alone and "nocmd" marks
// its absence.
std::string modsText(std::uint8_t m) {
    std::string out;
    auto add = [&](const char* s) { out += (out.empty() ? "" : "+") + std::string(s); };
    if (m & kMenuShiftModifier) add("shift");
    if (m & kMenuOptionModifier) add("opt");
    if (m & kMenuControlModifier) add("ctrl");
    if (m & kMenuNoCommandModifier) add("nocmd");
    return out.empty() ? "-" : out;
}

std::string markText(std::uint32_t mark) {
    if (mark == kMenuNoMark) return "-";
    if (mark == kMenuCheckMark) return "check";
    char buf[16];
    std::snprintf(buf, sizeof buf, "U+%04X", mark);
    return buf;
}

void dumpItems(MenuRef menu, const std::string& root, int level, std::string& out, int depth) {
    const auto& items = menu->items();
    for (std::size_t i = 0; i < items.size(); ++i) {
        const MenuItem& it = items[i];
        char idx[32];
        // Numbered from 1, as the toolbox counts menu items.
        std::snprintf(idx, sizeof idx, "%3zu", i + 1);
        out += std::string(std::size_t(level) * 4, ' ') + idx + " " + quoted(it.title) +
               " cmd=" + hex32(it.command) + " key=" + keyText(it) + " mods=" + modsText(it.modifiers);
        char attrs[16];
        std::snprintf(attrs, sizeof attrs, "0x%X", it.attributes);
        out += std::string(" attrs=") + attrs + " mark=" + markText(it.mark);
        // From here on, fields appear only when set, which keeps plain items short.
        if (it.indent) out += " indent=" + std::to_string(it.indent);
        if (!it.icon.empty()) out += " icon=" + quoted(rooted(it.icon, root));
        if (!it.font.family.empty() || it.font.size != 0) {
            char size[32];
            std::snprintf(size, sizeof size, "%g", it.font.size);
            out += " font=" + quoted(it.font.family) + "/" + size;
        }
        if (it.refCon) out += " refcon=" + std::to_string(it.refCon);
        if (!it.properties.empty()) {
            out += " props=";
            bool first = true;
            for (const auto& [key, bytes] : it.properties) {
                out += (first ? "" : ",") + formatProperty(key.first, key.second, bytes, root);
                first = false;
            }
        }
        if (it.submenu) out += " sub=" + std::to_string(it.submenu->id());
        out += "\n";
        // The depth limit ends the recursion if a submenu leads back to one of its parents. The
        // submenu's ID is printed above even when its items are not.
        if (it.submenu && depth < 16) dumpItems(it.submenu, root, level + 1, out, depth + 1);
    }
}

}  // namespace

// One unprintable character turns the whole code into hex, so the result is either readable text
// or a full eight-digit number.
std::string formatCode(OSType c) {
    const std::string t = fourCharText(c);
    for (unsigned char ch : t)
        if (ch < 0x20 || ch > 0x7E) return hex32(c);
    return t;
}

// File references are decoded to paths, with "<bad>" when decoding fails. Other data prints as
// hex, cut after 16 bytes with the full size added: 20 bytes give 32 digits and then "..(20)".
std::string formatProperty(OSType creator, OSType tag, const std::vector<std::uint8_t>& bytes,
                           const std::string& root) {
    std::string out = formatCode(creator) + "/" + formatCode(tag) + ":";
    if (tag == fourCC("fref")) {
        auto r = decodeMenuFileRef(bytes.data(), bytes.size());
        return out + (r ? rooted(r->path, root) : "<bad>");
    }
    if (tag == fourCC("frfs")) {
        auto rs = decodeMenuFileRefs(bytes.data(), bytes.size());
        if (!rs) return out + "<bad>";
        std::string list;
        for (const auto& r : *rs) list += (list.empty() ? "" : "|") + rooted(r.path, root);
        return out + "[" + list + "]";
    }
    out += "0x";
    char buf[4];
    for (std::size_t i = 0; i < bytes.size() && i < 16; ++i) {
        std::snprintf(buf, sizeof buf, "%02X", bytes[i]);
        out += buf;
    }
    if (bytes.size() > 16) out += "..(" + std::to_string(bytes.size()) + ")";
    return out;
}

// A null or unknown menu gives a "menu ?" line instead of being dereferenced, so a dump always
// yields at least one line.
std::string dumpMenu(MenuRef menu, const std::string& root) {
    if (!menu || !GetMenuID(menu)) return "menu ?\n";
    std::string out = "menu " + std::to_string(menu->id()) + " " + quoted(menu->title());
    const MenuItemFont& font = menu->font();
    if (!font.family.empty() || font.size != 0) {
        char size[32];
        std::snprintf(size, sizeof size, "%g", font.size);
        out += " font=" + quoted(font.family) + "/" + size;
    }
    out += "\n";
    dumpItems(menu, root, 0, out, 0);
    return out;
}

}  // namespace tb::test
