// Controller of the preferences panel. Until the panel exists it offers what the chooser needs:
// storing the drawer switch.
#pragma once

class PreferenceController {
  public:
    // Stores "No PopUp Drawer for Layout Switch" and synchronises the store.
    void setNoPopUpDrawer(bool on);
};

extern PreferenceController* g_preferenceController;
