#include "platform/appkit/UserDefaults.h"

#include <memory>

namespace tvx::appkit {

namespace {
std::unique_ptr<prefs::PreferencesDomain>& slot() {
    static std::unique_ptr<prefs::PreferencesDomain> domain;
    return domain;
}
}  // namespace

prefs::PreferencesDomain& UserDefaults::standard() {
    auto& d = slot();
    if (!d) {
        d = std::make_unique<prefs::PreferencesDomain>(kApplicationDomain);
        d->load();
    }
    return *d;
}

void UserDefaults::reset() {
    slot().reset();
}

}  // namespace tvx::appkit
