// Burn progress, burn start and options, the pre-burn checks and the waits. Placeholders until the
// burning steps land: the window refuses to burn.
#include <QLabel>
#include <QSlider>

#include "GUI/BaseLayout/BaseLayoutWinCtlr.h"

namespace tvx::gui {

void BaseLayoutWinCtlr::burnCompleted(int) {}

bool BaseLayoutWinCtlr::BSburnDisc(QObject*) {
    return false;
}

void BaseLayoutWinCtlr::BSstartDiscBurn(QObject*) {}

void BaseLayoutWinCtlr::BSCancelSheet(QObject*) {}

void BaseLayoutWinCtlr::BSToggleSmartSwitch(QObject*) {}

void BaseLayoutWinCtlr::PSImageCancel(QObject*) {}

void BaseLayoutWinCtlr::BSupdateSpeed(QObject*) {
    // Until the options sheet decides, the highest offered speed is chosen.
    if (!BSspeedSlider || speedArray.empty()) return;
    BSspeedSlider->setValue(BSspeedSlider->maximum());
    moveCurrentSpeedText(BScurSpeedField, BSspeedSlider);
    burningSpeed = static_cast<std::uint32_t>(speedAtPosition(BSspeedSlider->value()));
}

}  // namespace tvx::gui
