#include "GUI/PreferenceController.h"

#include "GUI/TVXDefaults.h"

PreferenceController* g_preferenceController = nullptr;

void PreferenceController::setNoPopUpDrawer(bool on) {
    tvx::gui::setBoolDefault(TVXNoPopUpDrawerKey, on);
}
