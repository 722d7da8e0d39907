// A preference pane: a bundle ("<Name>.prefPane") whose executable the preferences program loads.
// Its Info.plist names a factory function ("TVXPaneFactory", extern "C", taking the bundle's path
// and answering a new pane); the program calls mainViewDidLoad once after the view was made and
// willSelect before each showing, and tells the pane when the program becomes active.
//
// The class has no signals and no meta-object: the pane's executable carries its own copy of this
// layer, so host and pane meet only through these virtual calls.
#pragma once

#include <string>

class QWidget;

namespace tvx::appkit {

inline constexpr const char* kPaneFactoryKey = "TVXPaneFactory";

class PreferencePane {
  public:
    explicit PreferencePane(std::string bundlePath) : bundlePath_(std::move(bundlePath)) {}
    virtual ~PreferencePane() = default;
    PreferencePane(const PreferencePane&) = delete;
    PreferencePane& operator=(const PreferencePane&) = delete;

    const std::string& bundlePath() const { return bundlePath_; }

    // The pane's view, made on the first call (the program owns it once it was asked for).
    virtual QWidget* loadMainView() = 0;
    virtual void mainViewDidLoad() {}
    virtual void willSelect() {}
    // The program became the active application.
    virtual void applicationDidBecomeActive() {}

  private:
    std::string bundlePath_;
};

using PaneFactory = PreferencePane* (*)(const char* bundlePath);

}  // namespace tvx::appkit
