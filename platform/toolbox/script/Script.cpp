// The script language of the driver: one action a line, words separated by blanks, "name=value"
// arguments where an action takes several. "#" starts a comment line.
//
//   load-menus <file>                      the menu bar of a menu interface file
//   key kcod=<n> kmod=<n> chars=<text>     a key-down through the application
//   menu-key kcod=<n> kmod=<n> chars=<text> [query]   the menu-key test (performs unless query)
//   mouse-down x=<n> y=<n> [button=<n>] [clicks=<n>] | mouse-up x= y= | drag x= y= | move x= y=
//   modifiers <n>                          the modifier keys held from now on (kmod bits)
//   window <title> | scroll-bar x= y= w= h=   a host window under the mouse, a scroll bar in it
//   hold <time> | advance <time>           fake time passes (3s, 500ms)
//   open-menu <menu> | hover <n> | key-in-menu kcod= kmod= chars= | choose <n> | close
//   answer <n>                             the answer of the next pop-up (0 dismisses)
//   popup <menu> | contextual <menu>       pops a menu up
//   context-menu [<menu>] [files=<a>,<b>] [record] [help=<type>]
//                                          ContextualMenuSelect with a selection of files (none:
//                                          no selection; "record": a record); the menu shown is
//                                          dumped into the log
//   pump | wait-run-loop-entry
//   dump-menu <menu>                       the dump of a menu, into the log
//   set-flash <n> | set-sysv <n>           toolbox settings
// <menu> is "apple", a menu ID or a bar menu's title.
#include <cstdlib>
#include <map>
#include <sstream>

#include "platform/toolbox/AECoercion.h"
#include "platform/toolbox/Exports.h"
#include "platform/toolbox/MenuFile.h"
#include "platform/toolbox/MenuTracking.h"
#include "platform/toolbox/System.h"
#include "platform/toolbox/script/Driver.h"

namespace tb::test {

namespace {

bool number(const std::string& s, long long* out) {
    if (s.empty()) return false;
    char* end = nullptr;
    *out = std::strtoll(s.c_str(), &end, 0);
    return *end == '\0';
}

bool duration(const std::string& s, double* out) {
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    const std::string unit = end;
    if (end == s.c_str() || v < 0) return false;
    if (unit == "s")
        *out = v;
    else if (unit == "ms")
        *out = v / 1000;
    else
        return false;
    return true;
}

struct Args {
    std::vector<std::string> words;
    std::map<std::string, std::string> named;
    bool get(const std::string& k, long long* out) const {
        auto it = named.find(k);
        return it != named.end() && number(it->second, out);
    }
};

Args split(const std::string& line) {
    Args a;
    std::istringstream in(line);
    std::string w;
    while (in >> w) {
        const std::size_t eq = w.find('=');
        if (eq != std::string::npos && eq > 0)
            a.named[w.substr(0, eq)] = w.substr(eq + 1);
        else
            a.words.push_back(w);
    }
    return a;
}

bool keyArgs(const Args& a, std::uint32_t* code, std::uint32_t* mods, std::string* chars) {
    long long c = 0, m = 0;
    if (!a.get("kcod", &c)) return false;
    a.get("kmod", &m);
    *code = std::uint32_t(c);
    *mods = std::uint32_t(m);
    auto it = a.named.find("chars");
    *chars = it == a.named.end() ? std::string() : it->second;
    return true;
}

bool pointArgs(const Args& a, Point* p) {
    long long x = 0, y = 0;
    if (!a.get("x", &x) || !a.get("y", &y)) return false;
    *p = Point{double(x), double(y)};
    return true;
}

// ContextualMenuSelect as a host calls it: the host's menu (or none) and the selection as a list
// of file descriptors.
bool contextMenu(const Args& a, Driver& d, const std::string& base) {
    const std::string name = a.words.size() > 1 ? a.words[1] : std::string();
    MenuRef menu = nullptr;
    if (!name.empty() && name != "record") {
        menu = findMenu(name);
        if (!menu) return false;
    }
    AEDesc selection;
    bool hasSelection = false;
    if (auto it = a.named.find("files"); it != a.named.end()) {
        selection = AECreateList(false);
        hasSelection = true;
        std::istringstream in(it->second);
        for (std::string path; std::getline(in, path, ',');)
            if (!path.empty())
                AEPutDesc(selection, 0, FileDescForPath(path[0] == '/' ? path : base + "/" + path));
    }
    for (const auto& w : a.words)
        if (w == "record") {
            selection = AECreateList(true);
            AEPutParamDesc(selection, fourCC("xxxx"), MakeTypeDesc(typeType, fourCC("null")));
            hasSelection = true;
        }
    long long help = 0;
    a.get("help", &help);
    SetPopUpObserver([&d](MenuRef shown, Point) {
        d.note("contextual-menu shown");
        d.dump(shown);
    });
    std::uint32_t type = 0;
    std::int16_t id = 0;
    std::uint16_t item = 0;
    const OSStatus s = ContextualMenuSelect(menu, GetGlobalMouse(), false, std::uint32_t(help), nullptr,
                                            hasSelection ? &selection : nullptr, &type, &id, &item);
    SetPopUpObserver(nullptr);
    d.note("context-menu status=" + std::to_string(s) + " type=" + std::to_string(type) +
           " menu=" + std::to_string(id) + " item=" + std::to_string(item));
    d.pump();
    return true;
}

// Runs one action; false when it cannot.
bool runLine(const std::string& cmd, const Args& a, Driver& d, const std::string& base) {
    std::uint32_t code = 0, mods = 0;
    std::string chars;
    Point p;
    long long n = 0;
    double t = 0;
    const std::string arg = a.words.size() > 1 ? a.words[1] : std::string();
    if (cmd == "load-menus" && !arg.empty()) {
        const std::string path = arg[0] == '/' ? arg : base + "/" + arg;
        return CreateMenuBarFromFile(path) == noErr;
    }
    if (cmd == "key" && keyArgs(a, &code, &mods, &chars)) {
        d.keyDown(code, mods, chars);
        return true;
    }
    if (cmd == "menu-key" && keyArgs(a, &code, &mods, &chars)) {
        d.menuKey(code, mods, chars, arg == "query");
        return true;
    }
    if (cmd == "mouse-down" && pointArgs(a, &p)) {
        long long button = 1, clicks = 1;
        a.get("button", &button);
        a.get("clicks", &clicks);
        d.mouseDown(p, std::uint32_t(button), std::uint32_t(clicks));
        return true;
    }
    if (cmd == "mouse-up" && pointArgs(a, &p)) return d.mouseUp(p), true;
    if (cmd == "drag" && pointArgs(a, &p)) return d.mouseDrag(p), true;
    if (cmd == "move" && pointArgs(a, &p)) return d.mouseMove(p), true;
    if (cmd == "modifiers" && number(arg, &n)) return CurrentInputState().modifiers = std::uint32_t(n), true;
    if (cmd == "window" && !arg.empty()) return d.useWindow(arg), true;
    if (cmd == "scroll-bar" && pointArgs(a, &p)) {
        long long w = 0, h = 0;
        if (!a.get("w", &w) || !a.get("h", &h) || !d.window()) return false;
        d.window()->addControlArea(kControlKindScrollBar, p.x, p.y, double(w), double(h));
        return true;
    }
    if ((cmd == "hold" || cmd == "advance") && duration(arg, &t)) return d.advance(t), true;
    if (cmd == "open-menu") {
        MenuRef m = findMenu(arg);
        return m && d.openMenu(m) == noErr;
    }
    if (cmd == "hover" && number(arg, &n)) return d.hover(MenuItemIndex(n)) == noErr;
    if (cmd == "key-in-menu" && keyArgs(a, &code, &mods, &chars))
        return d.keyInMenu(code, mods, chars) == noErr;
    if (cmd == "choose" && number(arg, &n)) return d.choose(MenuItemIndex(n)) == noErr;
    if (cmd == "close") return d.close(), true;
    if (cmd == "answer" && number(arg, &n)) return d.queueAnswer(MenuItemIndex(n)), true;
    if (cmd == "popup" || cmd == "contextual") {
        MenuRef m = findMenu(arg);
        if (!m) return false;
        if (cmd == "popup") {
            const std::int32_t r = PopUpMenuSelect(m, 0, 0, 0);
            d.note("popup result=" + std::to_string(r & 0xFFFF));
        } else {
            std::uint32_t type = 0;
            std::int16_t id = 0;
            std::uint16_t item = 0;
            ContextualMenuSelect(m, GetGlobalMouse(), false, 0, nullptr, nullptr, &type, &id, &item);
            d.note("contextual type=" + std::to_string(type) + " menu=" + std::to_string(id) +
                   " item=" + std::to_string(item));
        }
        d.pump();
        return true;
    }
    if (cmd == "context-menu") return contextMenu(a, d, base);
    if (cmd == "pump") return d.pump(), true;
    if (cmd == "wait-run-loop-entry") return d.enterRunLoop(), true;
    if (cmd == "dump-menu") {
        MenuRef m = findMenu(arg);
        if (!m) return false;
        d.dump(m);
        return true;
    }
    if (cmd == "set-flash" && number(arg, &n)) return SetMenuFlashSetting(std::int16_t(n)), true;
    if (cmd == "set-sysv" && number(arg, &n)) return SetSystemVersionSetting(std::int32_t(n)), true;
    return false;
}

}  // namespace

bool runScript(const std::string& text, Driver& driver, const std::string& baseFolder, std::string* error) {
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        const std::size_t start = line.find_first_not_of(" \t\r");
        if (start == std::string::npos || line[start] == '#') continue;
        const Args a = split(line);
        if (a.words.empty() || !runLine(a.words[0], a, driver, baseFolder)) {
            if (error) *error = "line " + std::to_string(number) + ": " + line;
            return false;
        }
    }
    return true;
}

}  // namespace tb::test
