/*
 * Keeps two replaceable callbacks and routes alerts through them. A plain alert is range-checked,
 * passed to the alert observer if one is set, and answered with the OK button; a confirmation
 * takes its answer from the confirm observer.
 */
#include "platform/toolbox/Dialogs.h"

namespace tb {

namespace {
AlertObserver& observer() {
    // Never freed, so an alert raised while the process exits still finds a live object.
    static AlertObserver* o = new AlertObserver;
    return *o;
}
ConfirmObserver& confirmObserver() {
    static ConfirmObserver* o = new ConfirmObserver;
    return *o;
}
}  // namespace

OSStatus StandardAlert(AlertType type, const std::string& title, const std::string& message,
                       std::int16_t* outItemHit) {
    if (type < kAlertStopAlert || type > kAlertPlainAlert) return paramErr;
    if (observer()) observer()(type, title, message);
    if (outItemHit) *outItemHit = kAlertStdAlertOKButton;
    return noErr;
}

void SetAlertObserver(AlertObserver o) {
    observer() = std::move(o);
}

bool ConfirmAlert(AlertType type, const std::string& title, const std::string& message,
                  const std::string& action) {
    // With a confirm observer set, the alert observer is not told of this alert.
    if (confirmObserver()) return confirmObserver()(type, title, message, action);
    if (observer()) observer()(type, title, message);
    return true;
}

void SetConfirmObserver(ConfirmObserver o) {
    confirmObserver() = std::move(o);
}

}  // namespace tb
