// main() of a Qt Test executable: a private temporary root holds the run's XDG folders and HOME
// (so preferences, data, the single-instance folder and caches never touch the user's, and what the
// caller's XDG_DATA_HOME holds never reaches a test), then the test class runs. Test classes call
// failOnConnectWarnings() in init() so a broken connect fails.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTest>
#include <QWidget>
#include <cstdio>
#include <string>

#include "tests/support/TempFolder.h"

namespace tvx::test {

class QtTestEnvironment {
  public:
    QtTestEnvironment() : root_("tvx-qt") {
        for (const char* var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR",
                                "XDG_CACHE_HOME", "HOME"}) {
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

// Where screenshots go: TVX_SHOT_DIR when set (for a person to look at), else a folder of the run's
// own, so the pictures are still taken and checked.
inline QString shotFolder() {
    QString folder = qEnvironmentVariable("TVX_SHOT_DIR");
    if (folder.isEmpty()) folder = qEnvironmentVariable("XDG_CACHE_HOME") + QStringLiteral("/shots");
    QDir().mkpath(folder);
    return folder;
}

// Saves a picture of the widget and answers whether it shows something: saved, and of more than one
// colour (a window that drew nothing is one flat colour).
inline bool saveShot(QWidget* widget, const QString& file) {
    const QImage image = widget->grab().toImage();
    if (image.isNull() || !image.save(file)) return false;
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            if (image.pixel(x, y) != first) return true;
    return false;
}

// The exit code ctest reads for a test that could not run (SKIP_RETURN_CODE).
inline constexpr int kSkipExitCode = 77;

// Runs the test class. A run in which any test function skipped (QSKIP: a tool or a display
// missing) and none failed exits kSkipExitCode, so it shows as skipped, never as passed. The
// result is read from a copy of the log written beside the console's.
inline int runQtTest(QObject* test, int argc, char** argv, const std::string& root) {
    QStringList args;
    for (int i = 0; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    const bool ownLog = !args.contains(QStringLiteral("-o"));
    const QString log = QString::fromStdString(root) + QStringLiteral("/qtest-log.txt");
    if (ownLog)
        args << "-o" << log + ",txt"
             << "-o"
             << "-,txt";
    const int failures = QTest::qExec(test, args);
    if (failures != 0 || !ownLog) return failures;
    QFile f(log);
    if (!f.open(QIODevice::ReadOnly)) return failures;
    while (!f.atEnd()) {
        if (f.readLine().startsWith("SKIP   :")) {
            std::fprintf(stderr, "A test function skipped: the run counts as skipped.\n");
            return kSkipExitCode;
        }
    }
    return 0;
}

}  // namespace tvx::test

#define TVX_QTEST_MAIN(TestClass)                                           \
    int main(int argc, char** argv) {                                       \
        tvx::test::QtTestEnvironment environment;                           \
        QApplication app(argc, argv);                                       \
        TestClass test;                                                     \
        return tvx::test::runQtTest(&test, argc, argv, environment.root()); \
    }
