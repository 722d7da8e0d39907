// Starts the application for a window test on a simulated machine described by a JSON file,
// without the splash: drives come from the description, releases are ignored.
#pragma once

#include <memory>
#include <string>

#include "GUI/AppController.h"
#include "GUI/TVXDefaults.h"
#include "platform/appkit/Application.h"
#include "platform/simdrive/DriveDescription.h"

namespace tvx::test {

// Null, with `error` set, when the description cannot be loaded.
inline std::unique_ptr<tvx::gui::AppController> launchOnMachine(const char* machineFile,
                                                                tvx::simdrive::LoadedDrives& machine,
                                                                std::string* error) {
    if (!tvx::simdrive::loadDriveDescriptionFile(machineFile, machine, error)) return nullptr;
    tvx::gui::AppController::Options o;
    o.backend = machine.backend;
    o.releaseDrive = [](DC_DeviceRef) {};
    tvx::gui::AppController::initialize();
    tvx::gui::setBoolDefault(TVXSkipSplashBoolKey, true);
    auto app = std::make_unique<tvx::gui::AppController>(o);
    tvx::appkit::Application::shared().setDelegate(app.get());
    tvx::appkit::Application::shared().finishLaunching({});
    return app;
}

}  // namespace tvx::test
