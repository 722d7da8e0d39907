// The burn flow built alone, with a drive area and a content part of the test's own, over simulated
// drives and the recording engine: the press's refusals begin no attempt; a press goes through the
// file check and the sizing to the options sheet, whose Escape ends the attempt with the drive ready
// and the part's controls back; the burn is given the part's kind and its shares of the settings.
#include <QMainWindow>
#include <QTest>
#include <memory>

#include "GUI/BurnFlow/BurnFlow.h"
#include "GUI/Common/BurnProcessSeam.h"
#include "GUI/DataModels/DeviceListManager.h"
#include "GUI/Destination/DestinationBar.h"
#include "engine/content/ContentTree.h"
#include "tests/GUI/PartHarness.h"
#include "tests/GUI/RecordingEngine.h"
#include "tests/GUI/WindowHarness.h"
#include "tests/support/QtTestMain.h"
#include "tools/mkimage/TreeFromFolder.h"

using tvx::gui::BurnFlow;
using tvx::gui::DestinationBar;
using tvx::gui::LayoutKind;
using tvx::gui::layoutTraits;
using tvx::test::click;
using tvx::test::shownSheet;

namespace {

constexpr const char* kMachine = R"({"drives": [
  {"device": "sr0", "vendor": "TVXSIM", "product": "DVD-RW SIMWRITER", "medium": {"type": "blank-cd-r"}},
  {"device": "sr1", "vendor": "TVXSIM", "product": "DVD-RW SIMWRITER"}]})";

// A content part of the test's own: a data tree, and what the flow told it.
struct StubPart : tvx::gui::ContentPart {
    FS_Tree* tree = nullptr;
    bool holdsContent = true;
    int settled = 0;
    int cleared = 0;
    QList<bool> inUse;

    void settleForPress() override { ++settled; }
    bool checkContent() override { return holdsContent; }
    void setInUse(bool on) override { inUse << on; }
    void clearSelection() override { ++cleared; }
    std::uint32_t burnKind() const override { return kBP_KindData; }
    void addContent(LayoutContent& c) const override { c.tree = tree; }
    void addAcceptedSettings(BP_Settings& s) const override {
        s.dataDiscFormat = DataFormat(DataFormat::kJoliet);
        s.bXA = true;
    }
    void addSettings(BP_Settings& s, const BP_Settings&) const override {
        s.dataTree = tree;
        s.isoIdentifiers.system = "STUB";
    }
};

}  // namespace

class BurnFlowTest : public QObject {
    Q_OBJECT
    std::unique_ptr<tvx::test::SimMachine> machine_;
    std::unique_ptr<tvx::test::TempFolder> dir_;
    tvx::test::RecordingEngine api_;
    std::unique_ptr<FS_Tree> tree_;

    // The flow of a data window, its drive area and the part in a window of their own.
    struct Flow {
        tvx::test::PartHost host{layoutTraits(LayoutKind::Data)};
        DestinationBar bar{host};
        BurnFlow flow{host, layoutTraits(LayoutKind::Data), bar, host.busyCounter(), nullptr};
        StubPart part;
        explicit Flow(FS_Tree* tree) {
            host.bar = &bar;
            host.follow(flow);
            host.addToArea(bar.makeArea(host.area()));
            flow.makeSheets(host.hostWindow());
            part.tree = tree;
            flow.setParts({&part});
            host.hostWindow()->show();
            bar.listDrives();
        }
        ~Flow() { flow.windowGoing(); }
        QMainWindow* window() { return host.hostWindow(); }
        void choose(DC_DeviceRef ref) {
            QVERIFY(tvx::test::choose(bar.popUp(), g_updatedDeviceList->getIndexOfDeviceByRef(ref)));
            bar.takeChosen(QStringLiteral("Layout"));
            QCOMPARE(bar.ref(), ref);
        }
        bool press() { return flow.press(bar.burnButton()); }
    };

  private slots:
    void init() {
        tvx::test::failOnConnectWarnings();
        dir_ = std::make_unique<tvx::test::TempFolder>("tvx-burnflow");
        dir_->write("Photos/one.jpg", std::string(70000, 'p'));
        dir_->write("Photos/two.jpg", std::string(9000, 'q'));
        std::string error;
        tree_.reset(BuildTreeFromFolder(dir_->file("Photos"), {}, &error));
        QVERIFY2(tree_, error.c_str());
        machine_ = std::make_unique<tvx::test::SimMachine>();
        QVERIFY2(machine_->start(kMachine, dir_->path(), &error), error.c_str());
        api_ = tvx::test::RecordingEngine();
        tvx::gui::setBurnProcessApi(&api_);
    }
    void cleanup() {
        tvx::gui::setBurnProcessApi(nullptr);
        machine_.reset();
        tree_.reset();
        dir_.reset();
    }

    // A busy destination, a drive without a disc and a part with nothing to burn: no attempt
    // begins and no process is made; what the part holds in hand was settled first.
    void refusalsBeginNoAttempt_data() {
        QTest::addColumn<QString>("why");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("busy drive") << "busy"
                                    << "Drive Busy";
        QTest::newRow("no disc") << "no disc"
                                 << "Media Not Found";
        QTest::newRow("nothing to burn") << "empty"
                                         << "";
    }
    void refusalsBeginNoAttempt() {
        QFETCH(QString, why);
        QFETCH(QString, refusal);
        Flow f(tree_.get());
        f.choose(machine_->ref(why == "no disc" ? 1 : 0));
        if (why == "busy") g_updatedDeviceList->updateStatus(machine_->ref(0), kDriveBusy);
        f.part.holdsContent = why != "empty";
        QVERIFY(!f.press());
        QVERIFY(!f.flow.inUse());
        QCOMPARE(f.host.refusals, refusal.isEmpty() ? QStringList() : QStringList{refusal});
        QCOMPARE(f.part.settled, 1);
        QVERIFY(f.part.inUse.isEmpty());
        QCOMPARE(api_.creates, 0);
        tvx::test::closeSheets(f.window());
    }

    // A press on a blank CD: the check and the sizing run, the options sheet comes with the drive
    // busy and the part's controls off; its Escape ends the attempt, the drive ready again and the
    // part's controls back.
    void aPressComesToTheOptionsSheetWhoseEscapeEndsIt() {
        Flow f(tree_.get());
        const DC_DeviceRef sr0 = machine_->ref(0);
        f.choose(sr0);
        QVERIFY(f.press());
        QVERIFY(f.flow.inUse());
        QTRY_VERIFY(shownSheet(f.window(), "burnOptionSheet"));
        QCOMPARE(f.part.inUse, QList<bool>{true});
        QCOMPARE(g_updatedDeviceList->statusOfDevice(sr0), std::uint32_t(kDriveBusy));
        QCOMPARE(api_.types, std::vector<std::uint32_t>{kBP_KindData | kBP_RouteToDrive});  // the sizing
        QVERIFY(f.flow.running());
        tvx::test::pressEscape(shownSheet(f.window(), "burnOptionSheet"));
        QVERIFY(!shownSheet(f.window(), "burnOptionSheet"));
        QVERIFY(!f.flow.inUse());
        QCOMPARE(f.part.inUse, (QList<bool>{true, false}));
        QVERIFY(f.part.cleared >= 1);
        QCOMPARE(g_updatedDeviceList->statusOfDevice(sr0), std::uint32_t(kDriveReady));
    }

    // Burn Disc: the burn is the part's kind, planned with its format and switches, started with
    // its tree and identifiers, and it closes the disc.
    void theBurnIsGivenThePartsKindAndShares() {
        Flow f(tree_.get());
        f.choose(machine_->ref(0));
        QVERIFY(f.press());
        QTRY_VERIFY(shownSheet(f.window(), "burnOptionSheet"));
        api_.failBurn = true;  // the start is refused: the given value is what counts here
        QVERIFY(click(f.window(), "BSburnDiscButton"));
        QCOMPARE(api_.types.back(), kBP_KindData | kBP_RouteToDrive);
        QCOMPARE(api_.given.size(), std::size_t(2));  // the sizing's value, then the burn's
        const BP_Settings& sized = api_.given.front();
        QCOMPARE(std::uint32_t(sized.dataDiscFormat.code()), std::uint32_t(DataFormat::kJoliet));
        QVERIFY(sized.bXA);
        const BP_Settings& given = api_.given.back();
        QCOMPARE(std::uint32_t(given.dataDiscFormat.code()), std::uint32_t(DataFormat::kJoliet));
        QVERIFY(given.bXA);
        QCOMPARE(given.dataTree, tree_.get());
        QCOMPARE(given.isoIdentifiers.system, std::string("STUB"));
        QCOMPARE(given.dstDevice, machine_->ref(0));
        QVERIFY(given.bCloseDisc);
        QTRY_VERIFY(shownSheet(f.window(), "alertSheet"));
        QVERIFY(click(shownSheet(f.window(), "alertSheet"), "ASOkButton"));
        QVERIFY(!f.flow.inUse());
        QCOMPARE(f.part.inUse, (QList<bool>{true, false}));
    }
};

TVX_QTEST_MAIN(BurnFlowTest)
#include "BurnFlowTest.moc"
