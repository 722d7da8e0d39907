// Plays one file through the preview bar on the sound device and exits when it has played: the
// real sound path's test records what comes out of a private sound server.
#include <QApplication>
#include <QTimer>
#include <cstdio>

#include "GUI/ReusableComponents/AudioPreviewView.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: tvx-preview-play FILE\n");
        return 2;
    }
    tvx::gui::AudioPreviewView view;
    if (!view.playButton()->isEnabled()) {
        std::fprintf(stderr, "no sound output: %s\n", qPrintable(view.playButton()->toolTip()));
        return 3;
    }
    if (!view.load(QString::fromLocal8Bit(argv[1]))) return 4;
    view.showLoaded();
    QObject::connect(view.player(), &tvx::appkit::AudioPlayer::finished, &app, [&] {
        // Let the server drain what it holds before the client goes.
        QTimer::singleShot(300, &app, &QApplication::quit);
    });
    view.playButton()->click();
    QTimer::singleShot(60000, &app, [] { QApplication::exit(5); });
    return app.exec();
}
