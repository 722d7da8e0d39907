// The drive area built alone, over simulated drives, as a window would hold it: the destination side's
// writers and image writer, Burn following a closed tray, the source side's readers and the image
// reader with its disc, and an image path of any length cut in the middle to the room the area has at
// every width of its window, the whole path in the tool tip.
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "GUI/Destination/DestinationBar.h"
#include "platform/appkit/Panels.h"
#include "platform/appkit/Strings.h"
#include "platform/appkit/Workspace.h"
#include "tests/GUI/PartHarness.h"
#include "tests/GUI/WindowGeometry.h"
#include "tests/GUI/WindowHarness.h"
#include "tests/support/QtTestMain.h"

using tvx::gui::DestinationBar;
using tvx::gui::kImageWriterRef;
using tvx::gui::LayoutKind;
using tvx::gui::layoutTraits;

namespace {

constexpr const char* kMachine = R"({"drives": [
  {"device": "sr0", "vendor": "TVXSIM", "product": "DVD-RW SIMWRITER", "medium": {"type": "blank-cd-r"}},
  {"device": "sr1", "vendor": "TVXSIM", "product": "CD-ROM SIMREADER", "kind": "reader",
   "medium": {"type": "cd-rom", "sessions": [{"tracks": [{"audio": true, "blocks": 900}, {"audio": true, "blocks": 600}]}]}}]})";

QStringList itemsOf(const QComboBox* box) {
    QStringList items;
    for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
    return items;
}

}  // namespace

class DestinationBarTest : public QObject {
    Q_OBJECT
    std::unique_ptr<tvx::test::SimMachine> machine_;
    std::unique_ptr<tvx::test::TempFolder> dir_;

    struct Area {
        tvx::test::PartHost host;
        DestinationBar bar;
        QFrame* frame;
        Area(DestinationBar::Side side)
            : host(layoutTraits(LayoutKind::CDCopy)),
              bar(host, side, nullptr),
              frame(bar.makeArea(host.area())) {
            host.bar = &bar;
            host.addToArea(frame);
            // As a window follows its drive area.
            QObject::connect(&bar, &DestinationBar::chosen, &bar, [this] {
                if (bar.side() == DestinationBar::Side::Destination)
                    bar.takeChosen(QStringLiteral("Holiday"));
            });
            QObject::connect(&bar, &DestinationBar::statusShown, &bar,
                             [this] { host.updateControlStates(); });
            host.hostWindow()->show();
            bar.listDrives();
        }
        QLabel* discField() const {
            return tvx::test::find<QLabel>(frame, bar.side() == DestinationBar::Side::Source
                                                      ? "srcDiscSizeField"
                                                      : "layoutDiscTypeField");
        }
    };

  private slots:
    void init() {
        tvx::test::failOnConnectWarnings();
        dir_ = std::make_unique<tvx::test::TempFolder>("tvx-bar");
        machine_ = std::make_unique<tvx::test::SimMachine>();
        std::string error;
        QVERIFY2(machine_->start(kMachine, dir_->path(), &error), error.c_str());
    }
    void cleanup() {
        machine_.reset();
        dir_.reset();
    }

    // The destination side lists the writers and the image writer; the image writer without a file
    // is given one in the Documents folder after the document; Burn follows what the destination takes.
    void theDestinationTakesWritersAndTheImageWriter() {
        Area a(DestinationBar::Side::Destination);
        QCOMPARE(
            itemsOf(a.bar.popUp()),
            (QStringList{QString::fromStdString(g_updatedDeviceList->titleOfDrive(machine_->ref(0), true)),
                         tvx::appkit::guiMsg("CD Image Writer")}));
        QVERIFY(tvx::test::choose(a.bar.popUp(), 0));
        QCOMPARE(a.bar.ref(), machine_->ref(0));
        QVERIFY(a.bar.takesBurn());
        a.bar.showControls(true, true);
        QVERIFY(a.bar.burnButton()->isEnabled());
        // An open tray takes no burn: the drive is asked, since the list sees only no disc.
        QCOMPARE(machine_->drive(0)->setTray(true), tvx::PlatformStatus(0));
        tvx::test::SimMachine::pump();
        g_updatedDeviceList->checkDiskStatusProgress(machine_->ref(0));
        a.bar.showStatus();
        QVERIFY(DestinationBar::trayIsOpen(machine_->ref(0)));
        QVERIFY(!a.bar.takesBurn());
        a.bar.showControls(true, true);
        QVERIFY(!a.bar.burnButton()->isEnabled());
        QCOMPARE(a.discField()->text(), tvx::appkit::guiMsg("Tray Opened"));

        QVERIFY(tvx::test::choose(a.bar.popUp(), 1));
        QCOMPARE(a.bar.ref(), kImageWriterRef);
        QCOMPARE(a.bar.imagePath(), DestinationBar::documentsFolder() + "/Holiday.kcd");
        QVERIFY(a.bar.takesBurn());
        QVERIFY(a.bar.changeImageButton()->isVisible());
        QCOMPARE(a.discField()->text(), tvx::appkit::Workspace::abbreviateWithTilde(a.bar.imagePath()));
    }

    // The source side lists the drives that read and the image reader, and shows the sessions and
    // tracks of what it reads.
    void theSourceTakesReadersAndTheImageReader() {
        Area a(DestinationBar::Side::Source);
        const QStringList items = itemsOf(a.bar.popUp());
        QVERIFY2(items.contains(tvx::appkit::guiMsg("CD Image Reader")), qPrintable(items.join('|')));
        a.bar.select(machine_->ref(1));
        a.bar.showStatus();
        QVERIFY(a.bar.discInfo());
        QCOMPARE(int(a.bar.discInfo()->tracks), 2);
        QCOMPARE(tvx::test::find<QLabel>(a.frame, "sessionTrackField")->text(),
                 tvx::appkit::formatString(tvx::appkit::guiMsg("Session/Track Format"), {1LL, 2LL}));
        QVERIFY2(a.bar.discLine().startsWith(tvx::appkit::guiMsg("Audio Disc")),
                 qPrintable(a.bar.discLine()));
        // The image reader with no image names none.
        a.bar.select(kImageWriterRef);
        a.bar.setImagePath(QString());
        a.bar.showStatus();
        QVERIFY(!a.bar.discInfo());
        QCOMPARE(a.discField()->text(), tvx::appkit::guiMsg("Choose Image"));
    }

    // An image in a deep folder: the path is cut in the middle to the room the area has, whatever
    // the window's width (the file's name stays whole at the end), the whole path is the tool tip,
    // and the window can still be made as small as with a short path.
    void aLongImagePathIsCutInTheMiddleAtEveryWidth_data() {
        QTest::addColumn<bool>("source");
        QTest::newRow("destination") << false;
        QTest::newRow("source") << true;
    }
    void aLongImagePathIsCutInTheMiddleAtEveryWidth() {
        QFETCH(bool, source);
        Area a(source ? DestinationBar::Side::Source : DestinationBar::Side::Destination);
        const QString shortPath = QString::fromStdString(dir_->file("copy.kcd"));
        const QString deep =
            QString::fromStdString(dir_->mkdir(std::string(120, 'd') + "/" + std::string(60, 'e')));
        const QString longPath = deep + "/the copy of the disc.kcd";
        const auto showImage = [&](const QString& path) {
            if (source) {
                a.bar.select(kImageWriterRef);
                a.bar.setImagePath(path);
                a.bar.showStatus();
            } else {
                QVERIFY(tvx::test::choose(a.bar.popUp(), a.bar.popUp()->count() - 1));
                tvx::appkit::setPanelAnswerer([path](const tvx::appkit::PanelRequest&) { return path; });
                QVERIFY(tvx::test::click(a.bar.changeImageButton()));
                tvx::appkit::setPanelAnswerer({});
            }
            QCoreApplication::processEvents();
        };
        QMainWindow* w = a.host.hostWindow();
        showImage(shortPath);
        const int leastWithShortPath = w->minimumSizeHint().width();
        showImage(longPath);
        QCOMPARE(a.bar.imagePath(), longPath);
        QLabel* field = a.discField();
        const QString whole = tvx::appkit::Workspace::abbreviateWithTilde(longPath);
        QCOMPARE(field->toolTip(), whole);
        QCOMPARE(w->minimumSizeHint().width(), leastWithShortPath);
        for (int width : {w->minimumSizeHint().width(), 500, 700, 1000, 2600}) {
            w->resize(std::max(width, w->minimumSizeHint().width()), w->height());
            QCoreApplication::processEvents();
            const QString shown = field->text();
            QVERIFY2(field->fontMetrics().horizontalAdvance(shown) <= field->contentsRect().width(),
                     qPrintable(QString("%1 px: \"%2\" in %3 px").arg(width).arg(shown).arg(field->width())));
            if (shown != whole) {
                QVERIFY2(shown.contains(QChar(0x2026)), qPrintable(shown));
                QVERIFY2(shown.endsWith(QStringLiteral("disc.kcd")), qPrintable(shown));
                QCOMPARE(shown.left(4), whole.left(4));
            }
            const QStringList faults = tvx::test::layoutFaults(w);
            QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
        }
        // Wide enough, the whole path shows: the window made as much wider as the path lacks, and a
        // pixel more (the path lies under TMPDIR, whose length is the caller's; a text exactly as
        // wide as its room is still cut).
        for (int tries = 0; tries < 4; ++tries) {
            const int lacking = field->fontMetrics().horizontalAdvance(whole) - field->contentsRect().width();
            if (lacking < 0) break;
            w->resize(w->width() + lacking + 1, w->height());
            QCoreApplication::processEvents();
        }
        QVERIFY2(field->text() == whole, qPrintable(QString("%1 px of %2 in a window of %3 px")
                                                        .arg(field->contentsRect().width())
                                                        .arg(field->fontMetrics().horizontalAdvance(whole))
                                                        .arg(w->width())));
        if (!source) {
            // What the line says is the whole of it, cut or not.
            w->resize(w->minimumSizeHint().width(), w->height());
            QCoreApplication::processEvents();
            QCOMPARE(a.bar.discLine(), whole);
        }
    }
};

TVX_QTEST_MAIN(DestinationBarTest)
#include "DestinationBarTest.moc"
