// The layout windows' sheets on their own, driven by keys and clicks: every way out of a sheet (its
// Cancel, Escape, the frame's close box) takes the one path its owner names, a sheet the flow ends
// never counts as cancelled, the processing sheet cannot be left while its work cannot be
// cancelled, and the burn-options sheet's speed slider offers and snaps to what it was given.
#include <QCheckBox>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include "GUI/AudioArea/Mp3EncodingSheet.h"
#include "GUI/BurnFlow/BlankDiscWaitSheet.h"
#include "GUI/BurnFlow/BurnOptionsSheet.h"
#include "GUI/BurnFlow/BurnProgressSheet.h"
#include "GUI/BurnFlow/BurnResultSheet.h"
#include "GUI/BurnFlow/MissingFilesSheet.h"
#include "GUI/BurnFlow/ProcessingSheet.h"
#include "GUI/DataArea/FilePropertiesSheet.h"
#include "tests/GUI/WindowGeometry.h"
#include "tests/GUI/WindowHarness.h"
#include "tests/support/QtTestMain.h"

using namespace tvx::gui;
using tvx::test::find;

namespace {

enum class Way { Button, Escape, CloseBox };

// Ends `sheet` one way; `button` is its Cancel (or only) button.
void leave(QDialog* sheet, const char* button, Way way) {
    switch (way) {
        case Way::Button:
            QVERIFY(tvx::test::click(sheet, button));
            break;
        case Way::Escape:
            tvx::test::pressEscape(sheet);
            break;
        case Way::CloseBox:
            tvx::test::closeFrame(sheet);
            break;
    }
}

}  // namespace

class SheetsTest : public QObject {
    Q_OBJECT
    std::unique_ptr<QMainWindow> window_;

  private slots:
    void init() {
        tvx::test::failOnConnectWarnings();
        window_ = std::make_unique<QMainWindow>();
        window_->resize(600, 400);
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    }
    void cleanup() { window_.reset(); }

    // Each sheet's Cancel (or only button), Escape and close box say the same one thing, once per
    // gesture, and the sheet's owner decides whether it goes.
    void everyWayOutSaysTheSameOnce_data() {
        QTest::addColumn<int>("way");
        QTest::newRow("button") << int(Way::Button);
        QTest::newRow("Escape") << int(Way::Escape);
        QTest::newRow("close box") << int(Way::CloseBox);
    }
    void everyWayOutSaysTheSameOnce() {
        QFETCH(int, way);
        QWidget* w = window_.get();
        int said = 0;
        const auto count = [&said] { ++said; };
        const struct {
            SheetDialog* sheet;
            const char* button;
        } sheets[] = {
            {[&] {
                 auto* s = new BurnProgressSheet(w);
                 connect(s, &BurnProgressSheet::cancelRequested, this, count);
                 return s;
             }(),
             "PSburnProgressCancelButton"},
            {[&] {
                 auto* s = new BurnResultSheet(w);
                 connect(s, &BurnResultSheet::dismissed, this, count);
                 return s;
             }(),
             "ASOkButton"},
            {[&] {
                 auto* s = new BlankDiscWaitSheet(w);
                 connect(s, &BlankDiscWaitSheet::cancelRequested, this, count);
                 return s;
             }(),
             "PSWaitCancelButton"},
            {[&] {
                 auto* s = new MissingFilesSheet(w);
                 connect(s, &MissingFilesSheet::finished, this, count);
                 return s;
             }(),
             "missingFilesCancelButton"},
            {[&] {
                 auto* s = new FilePropertiesSheet(w);
                 connect(s, &FilePropertiesSheet::cancelled, this, count);
                 return s;
             }(),
             "FPCancelButton"},
            {[&] {
                 auto* s = new ProcessingSheet(w);
                 s->beginSteps("Verifying Files", 10);
                 connect(s, &ProcessingSheet::cancelRequested, this, count);
                 return s;
             }(),
             "PSImageCancelButton"},
            {[&] {
                 auto* s = new BurnOptionsSheet(w);
                 s->setCancelAction(count);
                 return s;
             }(),
             "BScancelBurnOptionsButton"},
        };
        for (const auto& k : sheets) {
            said = 0;
            k.sheet->present();
            QVERIFY(k.sheet->isVisible());
            QCOMPARE(k.sheet->windowModality(), Qt::WindowModal);
            leave(k.sheet, k.button, Way(way));
            QVERIFY2(said == 1, qPrintable(k.sheet->objectName()));
            // The owner did not end it: it is still up, with its way out.
            QVERIFY2(k.sheet->isVisible(), qPrintable(k.sheet->objectName()));
            k.sheet->dismiss();
            QVERIFY(!k.sheet->isVisible());
            QCOMPARE(said, 1);  // the flow's end is no cancel
        }
    }

    // On a narrow window each sheet's longest texts wrap within its width (or, a file's one-line
    // name, are cut in the middle): the engine's longest error with a drive's sense on the result,
    // a long plan note and refusal on the options, 255-character file names while files are checked
    // or encoded. The sheet lies on its window, nothing in it cut or overlapping.
    void longTextsStayWithinANarrowWindow_data() {
        QTest::addColumn<QString>("sheet");
        for (const char* s : {"result", "stopped result", "options", "processing", "MP3 encoding"})
            QTest::newRow(s) << QString(s);
    }
    void longTextsStayWithinANarrowWindow() {
        QFETCH(QString, sheet);
        window_->resize(480, 400);
        QTRY_COMPARE(window_->width(), 480);
        QWidget* w = window_.get();
        const QString longest = tvx::appkit::localizedString("EngineErrorMsgs", "-1135");
        const QString name = QString(251, QLatin1Char('n')) + ".wav";
        SheetDialog* shown = nullptr;
        if (sheet == "result") {
            auto* s = new BurnResultSheet(w);
            s->showResult(tvx::appkit::guiMsg("Burn Complete With Warnings"), longest, longest,
                          "((03h, 11h, 05h), Medium Error, L-EC uncorrectable error)", true);
            s->present();
            shown = s;
        } else if (sheet == "stopped result") {
            // As the flow leaves it after an earlier result: empty, its second line hidden.
            auto* s = new BurnResultSheet(w);
            s->showResult(QString(), QString(), tvx::appkit::guiMsg("No Errors"), QString());
            s->showResult(tvx::appkit::guiMsg("Burn Complete"),
                          "Time Elapsed: 0:42\n" + tvx::appkit::guiMsg("Session Complete"),
                          tvx::appkit::guiMsg("No Errors"), QString());
            s->present();
            shown = s;
        } else if (sheet == "options") {
            auto* s = new BurnOptionsSheet(w);
            s->offerSpeeds({4, 8, 16});
            s->present();
            s->showNotice(longest + "\n" + longest);
            s->showRefusal(longest);
            shown = s;
        } else if (sheet == "processing") {
            auto* s = new ProcessingSheet(w);
            s->beginSteps("Verifying Files", 10);
            s->present();
            s->showStep(3, name);
            shown = s;
        } else {
            auto* s = new Mp3EncodingSheet(w);
            s->begin();
            s->present();
            s->showProgress(100, 50, name);
            shown = s;
        }
        QCoreApplication::processEvents();
        QVERIFY(shown->isVisible());
        QVERIFY(tvx::test::saveShotWithSheet(
            w, shown, tvx::test::shotFolder() + "/narrow-" + QString(sheet).replace(' ', '-') + ".png"));
        const QStringList faults = tvx::test::sheetFaults(w, shown);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
        shown->dismiss();
    }

    // While the sizing runs its sheet has no Cancel, and Escape and the close box leave it up.
    void theProcessingSheetStaysWhileItsWorkCannotBeCancelled() {
        ProcessingSheet sheet(window_.get());
        int cancels = 0;
        connect(&sheet, &ProcessingSheet::cancelRequested, this, [&] { ++cancels; });
        sheet.beginWithoutEnd("Processing Data");
        sheet.present();
        QVERIFY(!find<QPushButton>(&sheet, "PSImageCancelButton")->isVisible());
        tvx::test::pressEscape(&sheet);
        tvx::test::closeFrame(&sheet);
        QVERIFY(sheet.isVisible());
        QCOMPARE(cancels, 0);
        sheet.finish();
        QVERIFY(!sheet.isVisible());
        // The next work that can be cancelled has its Cancel back.
        sheet.beginSteps("Verifying Files", 5);
        sheet.present();
        QVERIFY(find<QPushButton>(&sheet, "PSImageCancelButton")->isVisible());
    }

    // The slider offers the speeds it was given, between its end labels; the user's moves snap to an
    // offered speed; one speed fixes it, none disables it and both burn buttons.
    void theSpeedSliderOffersAndSnaps() {
        BurnOptionsSheet sheet(window_.get());
        sheet.present();
        auto* slider = find<QSlider>(&sheet, "BSspeedSlider");
        auto* minLabel = find<QLabel>(&sheet, "BSminSpeedField");
        auto* maxLabel = find<QLabel>(&sheet, "BSmaxSpeedField");
        auto* current = find<QLabel>(&sheet, "BScurSpeedField");
        auto* recommended = find<QCheckBox>(&sheet, "BSrecommendedSwitch");
        const struct {
            std::vector<int> offered;
            int min, max;
        } ranges[] = {{{1, 2, 4}, 0, 2}, {{1, 2, 4, 6, 8}, 0, 4}, {{42, 48}, 21, 24}, {{8, 16}, 4, 8}};
        for (const auto& r : ranges) {
            sheet.offerSpeeds(r.offered);
            QCOMPARE(slider->minimum(), r.min);
            QCOMPARE(slider->maximum(), r.max);
            QVERIFY(slider->isEnabled() && recommended->isEnabled());
        }
        // The user's moves with the keys snap to an offered speed.
        const struct {
            std::vector<int> offered;
            int from;
            Qt::Key key;
            int endsAt;
        } moves[] = {
            {{42, 48}, 21, Qt::Key_Right, 21},  // 44x is not offered: back down
            {{1, 4}, 0, Qt::Key_Right, 2},      // at 0 and 1 a choice snaps up
            {{1, 6}, 0, Qt::Key_Right, 3},
            {{1, 6}, 3, Qt::Key_Left, 0},  // 4x is not offered: down to 1x
            {{1, 2, 4, 6, 8}, 2, Qt::Key_Right, 3},
        };
        for (const auto& m : moves) {
            sheet.offerSpeeds(m.offered);
            sheet.moveTo(m.from);
            slider->setFocus();
            QTest::keyClick(slider, m.key);
            QCOMPARE(slider->value(), m.endsAt);
            QCOMPARE(current->text(), QString("%1x").arg(BurnOptionsSheet::speedAtPosition(m.endsAt)));
            QCOMPARE(sheet.chosenSpeed(), BurnOptionsSheet::speedAtPosition(m.endsAt));
        }
        // At the lowest position, the lowest label gives way to the current one.
        sheet.offerSpeeds({1, 2, 4, 6, 8});
        slider->setFocus();
        QTest::keyClick(slider, Qt::Key_Home);
        QCOMPARE(minLabel->text(), QString());
        QCOMPARE(maxLabel->text(), QStringLiteral("8x"));
        // One speed: chosen, nothing to move, and named once, also after the sheet is laid out anew
        // (a resize places the labels again).
        sheet.offerSpeeds({6});
        QCOMPARE(sheet.chosenSpeed(), 6);
        QVERIFY(!slider->isEnabled());
        QVERIFY(recommended->isChecked() && !recommended->isEnabled());
        for (int pass = 0; pass < 2; ++pass) {
            QCOMPARE(minLabel->text(), QString());
            QCOMPARE(maxLabel->text(), QString());
            QCOMPARE(current->text(), QStringLiteral("6x"));
            sheet.resize(sheet.size() + QSize(40, 0));
            QCoreApplication::processEvents();
        }
        // No speed at all: nothing can be burnt.
        sheet.offerSpeeds({});
        QCOMPARE(sheet.chosenSpeed(), 0);
        QVERIFY(!slider->isEnabled() && !recommended->isEnabled());
        QCOMPARE(minLabel->text(), QStringLiteral("-"));
        QCOMPARE(maxLabel->text(), QStringLiteral("-"));
        QVERIFY(!find<QPushButton>(&sheet, "BSburnDiscButton")->isEnabled());
        QVERIFY(!find<QPushButton>(&sheet, "BSburnSessionButton")->isEnabled());
    }
};

TVX_QTEST_MAIN(SheetsTest)
#include "SheetsTest.moc"
