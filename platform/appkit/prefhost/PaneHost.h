// The preferences program's window: the pane named on its command line, else the list of the
// panes found in the PreferencePanes folders. A pane is a ".prefPane" bundle whose executable is
// loaded once and whose factory (named by "TVXPaneFactory" in its Info.plist) makes the pane.
#pragma once

#include <QWidget>
#include <memory>
#include <string>

#include "platform/appkit/PreferencePane.h"

class QListWidget;
class QStackedLayout;

namespace tvx::appkit {

// Loads the pane of a bundle; null (with the reason in *error) when the bundle, its executable or
// its factory cannot be had, or the pane fails the checks of preferencePaneTrusted. The executable stays
// loaded for the life of the process.
std::unique_ptr<PreferencePane> loadPreferencePane(const std::string& bundlePath, std::string* error);

// The ".prefPane" bundles of the PreferencePanes folders (user, local, system), names sorted; a
// pane that fails the checks (preferencePaneTrusted) is left out with one line on standard error.
std::vector<std::string> installedPreferencePanes();

// Whether a pane passes the checks modules and plug-ins pass (TrustedOpen.h): its bundle, its
// executable and every folder from its domain's Library folder (else from the folder holding it)
// belong to root or the user and are writable by nobody else, and none of them is a link.
bool preferencePaneTrusted(const std::string& bundlePath, std::string* reason);

class PaneHostWindow : public QWidget {
    Q_OBJECT
  public:
    explicit PaneHostWindow(QWidget* parent = nullptr);
    ~PaneHostWindow() override;

    // Shows a pane: its view is made and mainViewDidLoad called the first time, willSelect before
    // every showing. False when it cannot be loaded.
    bool showPane(const std::string& bundlePath, std::string* error = nullptr);
    // Shows the list of installed panes.
    void showList();

    PreferencePane* currentPane() const { return current_; }

  private:
    struct Loaded {
        std::string path;
        std::unique_ptr<PreferencePane> pane;
        QWidget* view = nullptr;
    };
    QStackedLayout* stack_ = nullptr;
    QListWidget* list_ = nullptr;
    std::vector<Loaded> loaded_;
    PreferencePane* current_ = nullptr;
};

}  // namespace tvx::appkit
