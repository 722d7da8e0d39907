// The shortcut customiser's preferences domain, shared by its pane and its module.
#pragma once

inline constexpr const char* kKeystaveDomain = "com.quillet.keystave";
