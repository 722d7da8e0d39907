// The application's preferences domain, shared by every window: one PreferencesDomain loaded on
// first use from the domain folder of the moment ($XDG_CONFIG_HOME, which tests set).
#pragma once

#include "platform/prefs/PreferencesDomain.h"

namespace tvx::appkit {

inline constexpr const char* kApplicationDomain = "org.torvanex.TorvaneX";

class UserDefaults {
  public:
    static prefs::PreferencesDomain& standard();
    // Forgets the loaded domain (and its registered defaults); the next use reloads (tests).
    static void reset();
};

}  // namespace tvx::appkit
