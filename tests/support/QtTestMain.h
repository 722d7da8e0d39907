// main() of a Qt Test executable: a private temporary root holds the run's XDG folders and HOME
// (so preferences, the single-instance folder and caches never touch the user's), then the test
// class runs. Test classes call failOnConnectWarnings() in init() so a broken connect fails.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <QApplication>
#include <QDir>
#include <QRegularExpression>
#include <QTest>
#include <string>

#include "tests/support/TempFolder.h"

namespace tvx::test {

class QtTestEnvironment {
  public:
    QtTestEnvironment() : root_("tvx-qt") {
        for (const char* var : {"XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "XDG_CACHE_HOME", "HOME"}) {
            const std::string dir = root_.mkdir(var);
            ::chmod(dir.c_str(), 0700);
            ::setenv(var, dir.c_str(), 1);
        }
    }
    const std::string& root() const { return root_.path(); }

  private:
    TempFolder root_;
};

inline void failOnConnectWarnings() {
    QTest::failOnWarning(QRegularExpression(QStringLiteral("QObject::connect")));
}

}  // namespace tvx::test

#define TVX_QTEST_MAIN(TestClass)                 \
    int main(int argc, char** argv) {             \
        tvx::test::QtTestEnvironment environment; \
        QApplication app(argc, argv);             \
        TestClass test;                           \
        return QTest::qExec(&test, argc, argv);   \
    }
