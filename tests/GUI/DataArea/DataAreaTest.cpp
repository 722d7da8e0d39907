// The data area built alone, as a window holds it, used through its controls: its share of a burn
// (the tree, the format and switches the sizing plans with, the identifiers typed in its drawer),
// what it settles before a press, and its note on an appended DVD session.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include "GUI/DataArea/DataArea.h"
#include "GUI/DataArea/DataLayoutModel.h"
#include "engine/burn/answers/DiscAnswers.h"
#include "engine/content/ContentTree.h"
#include "platform/appkit/Panels.h"
#include "platform/appkit/Strings.h"
#include "tests/GUI/PartHarness.h"
#include "tests/GUI/WindowHarness.h"
#include "tests/support/QtTestMain.h"

using tvx::gui::DataArea;
using tvx::gui::LayoutKind;
using tvx::gui::layoutTraits;
using tvx::test::click;
using tvx::test::find;

class DataAreaTest : public QObject {
    Q_OBJECT
    std::unique_ptr<tvx::test::TempFolder> dir_;

    // The area in a window of its own, as the data window builds it.
    struct Area {
        tvx::test::PartHost host;
        DataArea area;
        explicit Area(LayoutKind kind) : host(layoutTraits(kind)), area(host, nullptr) {
            host.addToArea(area.makePane(host.area()));
            area.makeSheets(host.hostWindow());
            area.setUp();
            area.refresh();
            host.hostWindow()->show();
        }
        QWidget* window() { return host.hostWindow(); }
        // Items added with Add, chosen in its panel.
        bool add(const QString& path) {
            tvx::appkit::setPanelAnswerer([path](const tvx::appkit::PanelRequest&) { return path; });
            const bool clicked = click(window(), "addDataTrackButton");
            tvx::appkit::setPanelAnswerer({});
            return clicked;
        }
    };

  private slots:
    void init() {
        tvx::test::failOnConnectWarnings();
        dir_ = std::make_unique<tvx::test::TempFolder>("tvx-dataarea");
    }
    void cleanup() { dir_.reset(); }

    // What the area gives a burn: its tree for the check and the sizing, the format and switches
    // chosen in its pop-up and drawer at the acceptance, and at the start its tree with the
    // identifiers typed into the drawer.
    void itsShareOfABurnIsWhatItsControlsShow() {
        Area a(LayoutKind::Data);
        const std::string photo = dir_->write("Photos/one.jpg", std::string(5000, 'x'));
        QVERIFY(a.add(QString::fromStdString(dir_->file("Photos"))));
        QCOMPARE(a.area.burnKind(), kBP_KindData);
        LayoutContent content;
        a.area.addContent(content);
        QCOMPARE(content.tree, a.area.tree());
        QVERIFY(content.list == nullptr);
        QCOMPARE(a.area.tree()->GetRootNode()->GetChildren().size(), std::size_t(1));  // "Photos"

        // Joliet, not the format a new layout starts with, and XA on in the drawer.
        auto* format = find<QComboBox>(a.window(), "formatButton");
        const std::uint32_t code = DataFormat::kJoliet;
        QVERIFY(code != layoutTraits(LayoutKind::Data).startFormat);
        QVERIFY(tvx::test::choose(format, format->findData(code)));
        QVERIFY(click(a.window(), "dataOptionsButton"));
        auto* xa = find<QCheckBox>(a.window(), "ISO9660_cdromXASwitch");
        if (!xa->isChecked()) QVERIFY(click(xa));
        auto* apple = find<QCheckBox>(a.window(), "ISO9660_addAppleExtSwitch");
        const bool appleOn = apple->isChecked();
        tvx::test::typeInto(find<QLineEdit>(a.window(), "ISO9660_systemNameField"), "LINUX");
        tvx::test::typeInto(find<QLineEdit>(a.window(), "ISO9660_publisherNameField"), "Torvane Players");

        BP_Settings accepted;
        a.area.addAcceptedSettings(accepted);
        QCOMPARE(std::uint32_t(accepted.dataDiscFormat.code()), code);
        QVERIFY(accepted.bXA);
        QCOMPARE(accepted.bAppleExt, appleOn);
        BP_Settings chosen;
        chosen.bEncodeCDText = true;
        BP_Settings start;
        a.area.addSettings(start, chosen);
        QCOMPARE(start.dataTree, a.area.tree());
        QCOMPARE(start.isoIdentifiers.system, std::string("LINUX"));
        QCOMPARE(start.isoIdentifiers.publisher, std::string("Torvane Players"));
        QVERIFY(start.audioList == nullptr);
        QVERIFY(!start.bEncodeCDText);  // not the data area's to give

        // Before a press the drawer closes.
        auto* drawer = find<QWidget>(a.window(), "optionsDrawerPanel");
        QVERIFY(drawer->isVisible());
        a.area.settleForPress();
        QTRY_VERIFY(!drawer->isVisible());
    }

    // An appended session holds none of the earlier ones' files unless they were imported: the
    // options sheet says so for a disc holding data, DVD or CD; a disc of audio only, a blank disc
    // or an image file says nothing.
    void anAppendedSessionIsNoted() {
        Area a(LayoutKind::Data);
        dir_->write("new.txt", "new");
        QVERIFY(a.add(QString::fromStdString(dir_->file("new.txt"))));
        const QStringList said{tvx::appkit::guiMsg("Earlier Session Not Shown")};
        const struct {
            const char* name;
            bool dvd;
            std::uint8_t status;
            std::uint16_t trackType;
            bool toDrive;
            bool noted;
        } cases[] = {
            {"appendable DVD", true, 2, kGDT_TrackTypeMode1, true, true},
            {"appendable CD", false, 2, kGDT_TrackTypeMode1, true, true},
            {"appendable CD of audio", false, 2, kGDT_TrackTypeAudio, true, false},
            {"blank DVD", true, 0, kGDT_TrackTypeMode1, true, false},
            {"image file", true, 2, kGDT_TrackTypeMode1, false, false},
        };
        for (const auto& c : cases) {
            GDT_DiscInfo disc{};
            disc.isDVD = c.dvd;
            disc.discStatus = c.status;
            disc.tracks = c.status == 0 ? 0 : 1;
            disc.track[0].trackType = c.trackType;
            tvx::gui::BurnNoteFacts f;
            f.toDrive = c.toDrive;
            f.disc = &disc;
            QVERIFY2(a.area.optionNotes(f) == (c.noted ? said : QStringList{}), c.name);
        }
    }
};

TVX_QTEST_MAIN(DataAreaTest)
#include "DataAreaTest.moc"
