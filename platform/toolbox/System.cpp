/*
 * Holds host settings as plain globals with defaults: system version, screen areas, application
 * font and two host flags. Setters change what later reads return and notify nobody.
 */
#include "platform/toolbox/System.h"

namespace tb {

namespace {
std::int32_t g_version = 0x1040;
Rect g_frame{0, 0, 1280, 800};
Rect g_visible{0, 0, 1280, 778};  // below a 22-point menu bar
}  // namespace

OSStatus Gestalt(OSType selector, std::int32_t* response) {
    if (!response) return paramErr;
    // An unknown selector leaves the response untouched.
    if (selector != gestaltSystemVersion) return gestaltUndefSelectorErr;
    *response = g_version;
    return noErr;
}

void SetSystemVersionSetting(std::int32_t version) {
    g_version = version;
}

Rect MainScreenFrame() {
    return g_frame;
}
Rect MainScreenVisibleFrame() {
    return g_visible;
}

void SetMainScreenSetting(const Rect& frame, const Rect& visible) {
    g_frame = frame;
    g_visible = visible;
}

}  // namespace tb

namespace tb {

namespace {
std::string g_fontFamily = "Sans";
double g_fontSize = 13;
}  // namespace

void SetApplicationFontSetting(const std::string& family, double pointSize) {
    // Each part is taken on its own: an empty family or a size of 0 or less keeps the current
    // value.
    if (!family.empty()) g_fontFamily = family;
    if (pointSize > 0) g_fontSize = pointSize;
}

std::string ApplicationFontFamily() {
    return g_fontFamily;
}

// At the default 13 points this gives 11; at 26 it gives 22.
double SmallSystemFontSize() {
    return g_fontSize * 11.0 / 13.0;
}

}  // namespace tb

namespace tb {

namespace {
bool g_desktopHost = false;
bool g_showsMenus = true;
}  // namespace

void SetDesktopHost(bool onDesktop) {
    g_desktopHost = onDesktop;
}

bool IsDesktopHost() {
    return g_desktopHost;
}

void SetHostShowsMenus(bool shows) {
    g_showsMenus = shows;
}

bool HostShowsMenus() {
    return g_showsMenus;
}

}  // namespace tb
