// Notices reach the notification server on the session bus with their texts as given (markup
// characters escaped) and the application's hints; a bus without a server, or no bus at all, costs
// the caller nothing but a false answer.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "platform/desktopnotify/DesktopNotifications.h"
#include "tests/support/NotificationStandIn.h"

using tvx::desktop::Notice;
using tvx::desktop::postNotice;

namespace {

Notice notice() {
    Notice n;
    n.appName = "Torvane X";
    n.iconName = "torvanex";
    n.desktopEntry = "torvanex";
    n.summary = "“Holiday & Friends” — Burn Complete";
    n.body = "Time elapsed: 1:05 <disc ejected>";
    return n;
}

}  // namespace

TEST(DesktopNotifications, ANoticeReachesTheServerAsGiven) {
    tvx::test::NotificationStandIn server;
    ASSERT_TRUE(server.ready()) << "the stand-in could not own org.freedesktop.Notifications";
    ASSERT_TRUE(postNotice(notice()));
    EXPECT_EQ(server.nextNotice().value_or("none"),
              R"({"app": "Torvane X", "icon": "torvanex", "summary": "“Holiday & Friends” — Burn Complete", )"
              R"("body": "Time elapsed: 1:05 &lt;disc ejected&gt;", "hints": ["urgency", "desktop-entry"]})");
    // Without a desktop entry the hint is left out.
    Notice bare = notice();
    bare.desktopEntry.clear();
    ASSERT_TRUE(postNotice(bare));
    EXPECT_NE(server.nextNotice().value_or("none").find(R"("hints": ["urgency"])"), std::string::npos);
}

TEST(DesktopNotifications, NoServerOrNoBusCostsNothing) {
    // A bus where no server runs drops the notice; the sender does not wait for it.
    EXPECT_TRUE(postNotice(notice()));
    // No bus at all.
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string saved = address ? address : "";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tvx-bus", 1);
    EXPECT_FALSE(postNotice(notice()));
    ::setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), 1);
}

TEST(DesktopNotifications, BodyMarkupIsEscaped) {
    EXPECT_EQ(tvx::desktop::escapeBodyMarkup("a<b>&c"), "a&lt;b&gt;&amp;c");
    EXPECT_EQ(tvx::desktop::escapeBodyMarkup("plain"), "plain");
}
