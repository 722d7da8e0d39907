#include "platform/appkit/ErrorManager.h"

#include "platform/appkit/Alert.h"
#include "platform/appkit/Strings.h"

namespace tvx::appkit {

namespace {
ErrorManager::SenseTextFunction& senseText() {
    static ErrorManager::SenseTextFunction fn;
    return fn;
}
}  // namespace

void ErrorManager::setSenseTextFunction(SenseTextFunction fn) {
    senseText() = std::move(fn);
}

void ErrorManager::errorStrings(std::int16_t code, const SenseBytes* sense, QString* title,
                                QString* message) {
    if (!title || !message) return;
    *title = localizedString(QStringLiteral("EngineErrorMsgs"), QString::number(code));
    *message = sense && senseText() ? senseText()(*sense) : QString();
}

void ErrorManager::displayError(std::int16_t code, QWidget* window, const SenseBytes* sense) {
    QString title, message;
    errorStrings(code, sense, &title, &message);
    auto* alert = new Alert(window ? window->window() : nullptr);
    alert->setIcon(QMessageBox::Critical);
    alert->setProperty("tvxErrorCode", int(code));
    alert->setTexts(title, message);
    alert->setButtonKeys({QStringLiteral("OK")});
    alert->beginSheet(window);
}

}  // namespace tvx::appkit
