// Command lines of a window test's own making (no outside input in them), through the shell: the
// outside programs that make its fixtures and read back what a window wrote.
#pragma once

#include <QString>

#include "tests/support/Commands.h"

namespace tvx::test {

// The command's standard output and error, without the white space around them.
inline QString sh(const QString& command) {
    return QString::fromStdString(capture(command.toStdString())).trimmed();
}

// Whether the command ran and succeeded; its output is dropped.
inline bool shOk(const QString& command) {
    return run((command + " >/dev/null 2>&1").toStdString()) == 0;
}

}  // namespace tvx::test
