// Engine status codes and a drive's sense bytes as user text: the title is the code's text from
// "EngineErrorMsgs" (the decimal code when the table lacks it), the message the sense text. The
// application hands in the sense-text function at start-up (this layer includes no engine header).
#pragma once

#include <QString>
#include <cstdint>
#include <functional>

class QWidget;

namespace tvx::appkit {

struct SenseBytes {
    std::uint8_t key = 0, code = 0, qualifier = 0;
};

class ErrorManager {
  public:
    using SenseTextFunction = std::function<QString(const SenseBytes&)>;
    static void setSenseTextFunction(SenseTextFunction fn);

    // A critical alert sheet on `window` with one "OK"; returns at once.
    static void displayError(std::int16_t code, QWidget* window, const SenseBytes* sense);
    // Stores both texts, or nothing when either output is null.
    static void errorStrings(std::int16_t code, const SenseBytes* sense, QString* title, QString* message);
};

}  // namespace tvx::appkit
