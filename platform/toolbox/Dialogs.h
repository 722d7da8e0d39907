// Modal alerts of the toolbox. There is no screen to show them on: an alert is handed to the alert
// observer (the scripted driver logs it) and answered with its default button.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/toolbox/Events.h"

namespace tb {

enum AlertType : std::int16_t {
    kAlertStopAlert = 0,
    kAlertNoteAlert = 1,
    kAlertCautionAlert = 2,
    kAlertPlainAlert = 3
};
inline constexpr std::int16_t kAlertStdAlertOKButton = 1;

OSStatus StandardAlert(AlertType type, const std::string& title, const std::string& message,
                       std::int16_t* outItemHit);

using AlertObserver = std::function<void(AlertType, const std::string& title, const std::string& message)>;
void SetAlertObserver(AlertObserver observer);

// An alert that asks before an action ("Are you sure you want to shut down your computer now?"):
// true when the person chose `action` over Cancel. The confirmation observer (the Qt face) asks;
// without one the alert observer is told and the action, the default button, is answered.
bool ConfirmAlert(AlertType type, const std::string& title, const std::string& message,
                  const std::string& action);

using ConfirmObserver = std::function<bool(AlertType, const std::string& title, const std::string& message,
                                           const std::string& action)>;
void SetConfirmObserver(ConfirmObserver observer);

}  // namespace tb
