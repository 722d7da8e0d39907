// The top-level keys of the shortcut customiser's domain that the pane reads and writes, and the
// name of the notification through which the recorder and other processes say the domain changed.
#pragma once

#include "menutools/module/KeystaveDomain.h"

inline constexpr const char* kKeystaveRefreshNotification = "com.quillet.keystave.refresh";

inline constexpr const char* kKeystaveDisabledKey = "Disabled";
inline constexpr const char* kKeystaveDontShowTutorialKey = "DontShowTutorialSheet";
inline constexpr const char* kKeystaveHidePredefinedKey = "HidePredefinedExcludeListItems";
inline constexpr const char* kKeystaveNoInternetSyncKey = "ExcludeListNoInternetSync";
inline constexpr const char* kKeystaveLastInternetCheckKey = "ExcludeListLastInternetCheck";
// Where the predefined exclude list is fetched from (in place of the address the build names, if
// any), and the CA file that replaces the system's trust for that fetch (both optional).
inline constexpr const char* kKeystaveExcludeListURLKey = "ExcludeListURL";
inline constexpr const char* kKeystaveExcludeListCAFileKey = "ExcludeListCAFile";
