#include "platform/toolbox/MenuFile.h"

#include "platform/toolbox/Keyboard.h"

namespace tb {

namespace {

bool parseCode(const Plist& v, OSType* out) {
    if (v.isString() && v.asString().size() == 4) {
        *out = fourCharCode(v.asString());
        return true;
    }
    if (v.isInteger() && v.asInteger() >= 0 && v.asInteger() <= 0xFFFFFFFFll) {
        *out = OSType(v.asInteger());
        return true;
    }
    return false;
}

bool intIn(const Plist* v, std::int64_t lo, std::int64_t hi, std::int64_t* out) {
    if (!v || !v->isInteger() || v->asInteger() < lo || v->asInteger() > hi) return false;
    *out = v->asInteger();
    return true;
}

OSStatus buildMenu(const Plist& d, int depth, MenuRef* out);

// Fills item `index` of `menu` from its description; kMenuFileBadErr on any value of a wrong type.
OSStatus fillItem(MenuRef menu, MenuItemIndex index, const Plist& d, int depth) {
    MenuItem& it = *GetMenuItem(menu, index);
    std::int64_t n = 0;
    for (const auto& [key, v] : d.asDict()) {
        if (key == "Title") {
            if (!v.isString()) return kMenuFileBadErr;
            it.title = v.asString();
        } else if (key == "Command") {
            if (!parseCode(v, &it.command)) return kMenuFileBadErr;
        } else if (key == "Key") {
            if (!v.isString() || v.asString().size() != 1) return kMenuFileBadErr;
            it.keyChar = static_cast<unsigned char>(v.asString()[0]);
            it.virtualKey = false;
        } else if (key == "FKey") {
            if (!intIn(&v, 1, 15, &n)) return kMenuFileBadErr;
            it.keyChar = functionKeyVirtualKey(int(n));
            it.virtualKey = true;
            if (!it.glyph) it.glyph = functionKeyGlyph(int(n));
        } else if (key == "VirtualKey") {
            if (!intIn(&v, 0, 127, &n)) return kMenuFileBadErr;
            it.keyChar = std::uint16_t(n);
            it.virtualKey = true;
        } else if (key == "Glyph") {
            if (!intIn(&v, 0, 0xFFFF, &n)) return kMenuFileBadErr;
            it.glyph = std::uint16_t(n);
        } else if (key == "Modifiers") {
            if (!v.isArray()) return kMenuFileBadErr;
            for (const Plist& m : v.asArray()) {
                if (!m.isString()) return kMenuFileBadErr;
                const std::string& s = m.asString();
                if (s == "shift")
                    it.modifiers |= kMenuShiftModifier;
                else if (s == "option")
                    it.modifiers |= kMenuOptionModifier;
                else if (s == "control")
                    it.modifiers |= kMenuControlModifier;
                else if (s == "nocommand")
                    it.modifiers |= kMenuNoCommandModifier;
                else
                    return kMenuFileBadErr;
            }
        } else if (key == "Attributes") {
            if (!intIn(&v, 0, 0xFFFFFFFFll, &n)) return kMenuFileBadErr;
            it.attributes |= MenuItemAttributes(n);
        } else if (key == "Disabled" || key == "Separator") {
            if (!v.isBoolean()) return kMenuFileBadErr;
            if (v.asBoolean())
                it.attributes |= key == "Disabled" ? kMenuItemAttrDisabled : kMenuItemAttrSeparator;
        } else if (key == "Mark") {
            if (v.isString() && v.asString() == "check")
                it.mark = kMenuCheckMark;
            else if (intIn(&v, 0, 0x10FFFF, &n))
                it.mark = std::uint32_t(n);
            else
                return kMenuFileBadErr;
        } else if (key == "Indent") {
            if (!intIn(&v, 0, 32, &n)) return kMenuFileBadErr;
            it.indent = std::int16_t(n);
        } else if (key == "Icon") {
            if (!v.isString()) return kMenuFileBadErr;
            it.icon = v.asString();
        } else if (key == "RefCon") {
            if (!intIn(&v, 0, INT64_MAX, &n)) return kMenuFileBadErr;
            it.refCon = std::uintptr_t(n);
        } else if (key == "Font") {
            const std::string* family = v.findString("Family");
            const Plist* size = v.find("Size");
            if (!v.isDict() || !family || (size && !size->isReal() && !size->isInteger()))
                return kMenuFileBadErr;
            it.font.family = *family;
            it.font.size = !size ? 0 : size->isReal() ? size->asReal() : double(size->asInteger());
        } else if (key == "Submenu") {
            if (depth + 1 > kMenuFileMaxDepth) return kMenuFileBadErr;
            MenuRef sub = nullptr;
            if (OSStatus s = buildMenu(v, depth + 1, &sub); s != noErr) return s;
            SetMenuItemHierarchicalMenu(menu, index, sub);
            ReleaseMenu(sub);  // the item holds it now
        } else if (key == "Properties") {
            if (!v.isDict()) return kMenuFileBadErr;
            for (const auto& [name, bytes] : v.asDict()) {
                if (name.size() != 9 || name[4] != '/' || !bytes.isData()) return kMenuFileBadErr;
                GetMenuItem(menu, index)
                    ->properties[{fourCharCode(name.substr(0, 4)), fourCharCode(name.substr(5))}] =
                    bytes.asData();
            }
        } else {
            return kMenuFileBadErr;  // a key we do not know is a file we do not understand
        }
    }
    return noErr;
}

OSStatus buildMenu(const Plist& d, int depth, MenuRef* out) {
    if (!d.isDict()) return kMenuFileBadErr;
    std::int64_t id = 0;
    if (d.find("ID") && !intIn(d.find("ID"), 1, 32767, &id)) return kMenuFileBadErr;
    const Plist* title = d.find("Title");
    const Plist* items = d.find("Items");
    if ((title && !title->isString()) || (items && !items->isArray())) return kMenuFileBadErr;
    if (items && items->asArray().size() > kMenuFileMaxItems) return kMenuFileBadErr;
    MenuRef menu = nullptr;
    if (OSStatus s = CreateNewMenu(MenuID(id), 0, &menu); s != noErr) return s;
    if (title) menu->setTitle(title->asString());
    if (items) {
        for (const Plist& item : items->asArray()) {
            MenuItemIndex index = 0;
            OSStatus s = item.isDict() ? AppendMenuItemWithText(menu, "", 0, 0, &index) : kMenuFileBadErr;
            if (s == noErr) s = fillItem(menu, index, item, depth);
            if (s != noErr) {
                ReleaseMenu(menu);
                return s;
            }
        }
    }
    *out = menu;
    return noErr;
}

OSStatus readFile(const std::string& path, Plist* out) {
    PlistError err = PlistError::None;
    auto v = readPlistFile(path, &err, kMenuFileCap);
    if (!v) return err == PlistError::NotFound ? fnfErr : kMenuFileBadErr;
    if (!v->isDict()) return kMenuFileBadErr;
    *out = std::move(*v);
    return noErr;
}

std::string nibPath(const BundleRef& bundle, const std::string& fileName) {
    return bundle ? bundle->resourcePath(fileName, "menus") : std::string();
}

}  // namespace

OSStatus CreateMenuFromDescription(const Plist& description, MenuRef* out) {
    if (!out) return paramErr;
    return buildMenu(description, 0, out);
}

OSStatus CreateMenuBarFromFile(const std::string& path) {
    Plist file;
    if (OSStatus s = readFile(path, &file); s != noErr) return s;
    const PlistArray* bar = file.findArray("MenuBar");
    if (!bar) return kMenuFileBadErr;
    std::vector<MenuRef> made;
    MenuRef apple = nullptr;
    for (const Plist& d : *bar) {
        MenuRef m = nullptr;
        const Plist* mark = d.find("AppleMenu");
        OSStatus s = mark && !mark->isBoolean() ? kMenuFileBadErr : buildMenu(d, 0, &m);
        if (s == noErr && mark && mark->asBoolean()) {
            if (apple) s = kMenuFileBadErr;  // one Apple menu
            apple = m;
        }
        if (s != noErr) {
            if (m) ReleaseMenu(m);
            for (MenuRef done : made) ReleaseMenu(done);
            return s;
        }
        made.push_back(m);
    }
    for (MenuRef m : made) {
        InsertMenu(m, 0);
        ReleaseMenu(m);  // the bar holds it
    }
    if (apple) SetAppleMenu(apple);
    return noErr;
}

OSStatus CreateMenuFromFile(const std::string& path, const std::string& menuName, MenuRef* out) {
    if (!out) return paramErr;
    Plist file;
    if (OSStatus s = readFile(path, &file); s != noErr) return s;
    const PlistDict* menus = file.findDict("Menus");
    if (!menus) return kMenuFileBadErr;
    auto it = menus->find(menuName);
    if (it == menus->end()) return menuNotFoundErr;
    return buildMenu(it->second, 0, out);
}

OSStatus CreateMenuBarFromNib(const BundleRef& bundle, const std::string& fileName) {
    const std::string p = nibPath(bundle, fileName);
    return p.empty() ? fnfErr : CreateMenuBarFromFile(p);
}

OSStatus CreateMenuFromNib(const BundleRef& bundle, const std::string& fileName, const std::string& menuName,
                           MenuRef* out) {
    const std::string p = nibPath(bundle, fileName);
    return p.empty() ? fnfErr : CreateMenuFromFile(p, menuName, out);
}

}  // namespace tb
