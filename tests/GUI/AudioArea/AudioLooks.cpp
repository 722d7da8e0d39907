// Saves pictures of the audio editing area (tracks, totals, preview bar, options drawer) and of the
// CD-Text sheet, for a person to look at: tvx-audio-looks OUTDIR FILE...
#include <QApplication>
#include <QMainWindow>
#include <QTimer>

#include "GUI/AudioArea/AudioEditingArea.h"
#include "platform/appkit/Alert.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 3) return 2;
    const QString out = QString::fromLocal8Bit(argv[1]);
    QMainWindow w;
    auto* a = new tvx::gui::AudioEditingArea(tvx::gui::layoutTraits(tvx::gui::LayoutKind::MixedMode), &w);
    w.setCentralWidget(a);
    w.resize(760, 480);
    w.show();
    QStringList files;
    for (int i = 2; i < argc; ++i) files << QString::fromLocal8Bit(argv[i]);
    a->addChosenFiles(files);
    a->setDataTotalSize(1000000);
    a->table()->selectRowList({1});
    a->singleAudioAction();
    a->optionsButton()->click();
    QTimer::singleShot(500, [&] {
        w.grab().save(out + "/audio-area.png");
        a->doubleAudioAction();
        QTimer::singleShot(500, [&] {
            if (auto* s = tvx::appkit::currentSheet(&w)) s->grab().save(out + "/cd-text-sheet.png");
            app.quit();
        });
    });
    return app.exec();
}
