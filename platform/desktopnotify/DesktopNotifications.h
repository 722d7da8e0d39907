// Desktop notifications: a short notice shown by the desktop's notification server, through the
// freedesktop interface org.freedesktop.Notifications on the session bus (sd-bus). Posting never
// waits for the server: the message is sent without asking for an answer, so a slow or missing
// server holds nobody up. Free of Qt.
#pragma once

#include <string>

namespace tvx::desktop {

struct Notice {
    std::string appName;       // the application's name, as the server lists it
    std::string iconName;      // a themed icon name ("torvanex"); empty: none
    std::string desktopEntry;  // the desktop entry's name without ".desktop" (a hint)
    std::string summary;       // one line
    std::string body;          // plain text; characters the server reads as markup are escaped
    int timeoutMs = -1;        // -1: the server's default
};

// Sends the notice. False when there is no session bus or the message could not be sent; a bus
// without a notification server drops it.
bool postNotice(const Notice& notice);

// The body as the interface carries it: &, < and > escaped (servers may read a small markup).
std::string escapeBodyMarkup(const std::string& text);

}  // namespace tvx::desktop
