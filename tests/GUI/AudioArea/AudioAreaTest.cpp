// The audio area built alone, as a window holds it, used through its controls: the kind of disc its
// tracks make in each window, its share of a burn (the list, the disc's CD-Text, the CD-Text switch's
// choice), the CD-Text decision, its notes on the options sheet, and the tracks whose files its reader
// no longer takes after a failed burn.
#include <QLineEdit>
#include <QTest>
#include <fstream>

#include "GUI/AudioArea/AudioArea.h"
#include "GUI/AudioArea/AudioEditingArea.h"
#include "GUI/DataModels/CDTextFields.h"
#include "engine/content/ContentTree.h"
#include "platform/appkit/Strings.h"
#include "tests/GUI/PartHarness.h"
#include "tests/GUI/Shell.h"
#include "tests/GUI/WindowHarness.h"
#include "tests/support/QtTestMain.h"

using tvx::gui::AudioArea;
using tvx::gui::CDTextField;
using tvx::gui::LayoutKind;
using tvx::gui::layoutTraits;
using tvx::test::find;

class AudioAreaTest : public QObject {
    Q_OBJECT
    std::unique_ptr<tvx::test::TempFolder> dir_;
    QString fix(const char* name) const { return QString::fromStdString(dir_->file(name)); }

    struct Area {
        tvx::test::PartHost host;
        AudioArea area;
        explicit Area(LayoutKind kind) : host(layoutTraits(kind)), area(host, nullptr) {
            host.addToArea(area.makePane(host.area()));
            area.setUp();
            area.updateTotals(0);
            host.hostWindow()->show();
        }
        QWidget* window() { return host.hostWindow(); }
    };

  private slots:
    void initTestCase() {
        if (!tvx::test::shOk("command -v sox")) QSKIP("sox is needed for the fixtures");
        dir_ = std::make_unique<tvx::test::TempFolder>("tvx-audioarea");
        QVERIFY(
            tvx::test::shOk("sox -n -r 44100 -c 2 -b 16 " + fix("one.wav") + " synth 3 sine 440 vol 0.5"));
        QVERIFY(
            tvx::test::shOk("sox -n -r 44100 -c 2 -b 16 " + fix("two.wav") + " synth 5 sine 880 vol 0.5"));
    }
    void init() { tvx::test::failOnConnectWarnings(); }

    // Tracks alone make an audio CD; beside a data tree they make the whole disc theirs.
    void theKindOfDiscItsTracksMake() {
        const struct {
            LayoutKind kind;
            std::uint32_t burn;
        } cases[] = {{LayoutKind::Audio, kBP_KindAudio},
                     {LayoutKind::MixedMode, kBP_KindMixed},
                     {LayoutKind::CDExtra, kBP_KindExtra}};
        for (const auto& c : cases) {
            tvx::test::PartHost host(layoutTraits(c.kind));
            AudioArea area(host, nullptr);
            QCOMPARE(area.burnKind(), c.burn);
        }
    }

    // The list and the disc's CD-Text go to the burn, with the CD-Text switch's choice; the decision
    // answers whether there is text to write, and fills the empty fields with "-" when there is.
    void itsShareOfABurnAndItsCDText() {
        Area a(LayoutKind::Audio);
        QVERIFY(tvx::test::addTracks(a.window(), {fix("one.wav"), fix("two.wav")}));
        LayoutContent content;
        a.area.addContent(content);
        QCOMPARE(content.list, a.area.list());
        QVERIFY(content.tree == nullptr);
        QCOMPARE(SizeOfList(a.area.list()), 2u);
        QVERIFY(!a.area.prepareCDText());  // no text anywhere

        tvx::test::typeInto(find<QLineEdit>(a.window(), "audioTitleField"), "Tones");
        QVERIFY(a.area.prepareCDText());
        QCOMPARE(tvx::gui::cdTextFieldText(a.area.discCDText(), CDTextField::Title), std::string("Tones"));
        QCOMPARE(tvx::gui::cdTextFieldText(a.area.discCDText(), CDTextField::Performer), std::string("-"));

        for (bool encode : {true, false}) {
            BP_Settings chosen;
            chosen.bEncodeCDText = encode;
            BP_Settings start;
            a.area.addSettings(start, chosen);
            QCOMPARE(start.audioList, a.area.list());
            QCOMPARE(start.bEncodeCDText, encode);
            QCOMPARE(tvx::gui::cdTextFieldText(start.discCDText, CDTextField::Title), std::string("Tones"));
            QVERIFY(start.dataTree == nullptr);
        }

        // A writer that takes CD-Text only session at once, the switch off: the sheet says so.
        tvx::gui::BurnNoteFacts f;
        f.toDrive = true;
        f.writeContinue = true;
        f.cdTextSwitch.visible = true;
        f.cdTextSwitch.on = false;
        QCOMPARE(a.area.optionNotes(f),
                 QStringList{tvx::appkit::guiMsg("No CD-Text Without Session At Once")});
        f.writeContinue = false;
        QVERIFY(a.area.optionNotes(f).isEmpty());
    }

    // A track's file cut short after it was added: a failed burn names it.
    void aTrackCutShortIsNamedAfterAFailedBurn() {
        Area a(LayoutKind::Audio);
        QVERIFY(tvx::test::shOk("cp " + fix("two.wav") + " " + fix("cut.wav")));
        QVERIFY(tvx::test::addTracks(a.window(), {fix("one.wav"), fix("cut.wav")}));
        QVERIFY(a.area.unreadableSources().isEmpty());
        QVERIFY(tvx::test::shOk("truncate -s 100000 " + fix("cut.wav")));
        const QStringList lines = a.area.unreadableSources();
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.front().contains(fix("cut.wav")), qPrintable(lines.front()));
    }
};

TVX_QTEST_MAIN(AudioAreaTest)
#include "AudioAreaTest.moc"
