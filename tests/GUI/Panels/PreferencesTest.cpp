// The preferences panel: each control's write, read back from the domain file with python's
// plistlib; volumes remembered by name across launches (volume lists of the test's own); the MP3
// default switch; the prompt matrix; the animated sample and its colours; the chooser's drawer box.
#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QMainWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <functional>
#include <map>

#include "GUI/Common/TVXDefaults.h"
#include "GUI/PreferenceController.h"
#include "GUI/ReusableComponents/BurnCustomProgress.h"
#include "platform/appkit/RepeatingTimer.h"
#include "platform/appkit/UserDefaults.h"
#include "tests/GUI/WindowHarness.h"
#include "tests/support/PythonSession.h"
#include "tests/support/QtTestMain.h"

namespace {

// What python's plistlib reads for a key of the domain file ("None" when absent); one interpreter
// answers every read-back of the run.
QString stored(const char* key) {
    // The interpreter starts on the first call and keeps the import, so later calls just send one
    // more line.
    static tvx::test::PythonSession python("import plistlib");
    using tvx::test::pythonString;
    // The file is opened afresh each time, so the answer is what has reached the disk and not what
    // the program holds in memory. repr gives Python's spelling, which the expected strings
    // follow: True, 2, ['Work'], or None for an absent key.
    return QString::fromStdString(python.run("print(repr(plistlib.load(open(" +
                                             pythonString(tvx::appkit::UserDefaults::standard().path()) +
                                             ", 'rb')).get(" + pythonString(key) + ")))"));
}

// The temporary-folder manager's volumes as a launch finds them: the stored unselected names are
// applied when it is made.
class FakeVolumes : public TempVolumeSource {
  public:
    // Every volume is selected first, and the stored names are applied afterwards. The order
    // matters because applying names can turn volumes off but not on.
    explicit FakeVolumes(std::map<std::int32_t, std::string> names) : names_(std::move(names)) {
        for (const auto& [vid, name] : names_) selected_[vid] = true;
        updateVolumesWithUnselectedArray(tvx::gui::stringArrayDefault(TVXArrayOfUnselectedDrivesKey));
    }
    std::vector<std::int32_t> availableVolumes() override {
        std::vector<std::int32_t> v;
        for (const auto& [vid, name] : names_) v.push_back(vid);
        return v;
    }
    std::string volumeName(std::int32_t vid) override { return names_[vid]; }
    // The cast makes the product 64-bit: volume 3 gives 4,608,000,000, too large for 32 bits. The
    // table shows that as 4.5 GB, and volume 1 as 1.5 GB.
    std::uint64_t freeSpaceInBytes(std::int32_t vid) override { return std::uint64_t(vid) * 1536000000; }
    bool isVolumeSelected(std::int32_t vid) override { return selected_[vid]; }
    void markVolumeWithVID(std::int32_t vid, bool select) override { selected_[vid] = select; }
    void markAllVolumes(bool select) override {
        for (auto& [vid, on] : selected_) on = select;
    }
    // Ids become names here, so the difference between two volumes of one name is lost. If both
    // are off, the name appears twice.
    std::vector<std::string> unselectedVolumesByName() override {
        std::vector<std::string> out;
        for (const auto& [vid, on] : selected_)
            if (!on) out.push_back(names_[vid]);
        return out;
    }
    // Turns off every volume that bears a listed name, so one stored Disk clears volumes 1 and 2.
    // Names that match no volume are ignored, and volumes not named keep their state.
    void updateVolumesWithUnselectedArray(const std::vector<std::string>& names) override {
        for (const auto& [vid, name] : names_)
            for (const auto& n : names)
                if (n == name) selected_[vid] = false;
    }

  private:
    // Both maps are keyed by volume id and walked in ascending order, so in the test below row 0
    // is volume 1 and row 2 is volume 3.
    std::map<std::int32_t, std::string> names_;
    std::map<std::int32_t, bool> selected_;
};

template <typename T>
T* outlet(PreferenceController& c, const char* name) {
    // Gives null when the window has no child of that type and name, so a wrong type fails just as
    // a misspelt name does.
    return c.window()->findChild<T*>(name);
}

// The control a screen reader calls by the text of `key` (its title, or the caption beside it).
template <typename T>
T* spoken(PreferenceController& c, const char* key) {
    return tvx::test::named<T>(c.window(), tvx::appkit::guiMsg(key));
}

// Goes through the model with the check-state role, the way an edit in the view does, so the
// panel's own handling and its write to the defaults take part.
void setCheck(QTableView* view, int row, bool on) {
    view->model()->setData(view->model()->index(row, 0), on ? Qt::Checked : Qt::Unchecked,
                           Qt::CheckStateRole);
}
bool checked(QTableView* view, int row) {
    return view->model()->index(row, 0).data(Qt::CheckStateRole).toInt() == Qt::Checked;
}

}  // namespace

class PreferencesTest : public QObject {
    Q_OBJECT

  private slots:
    void init() {
        tvx::test::failOnConnectWarnings();
        tvx::appkit::UserDefaults::reset();
        // Asking for the path brings the shared defaults into use again, perhaps with values from
        // the old file. That is why a reset follows the removal as well as preceding it, before
        // the defaults are registered on a clean start.
        QFile::remove(QString::fromStdString(tvx::appkit::UserDefaults::standard().path()));
        tvx::appkit::UserDefaults::reset();
        tvx::gui::registerDefaults();
    }

    // Follows one set of disks through two launches. Selection is kept per volume while the
    // program runs but stored by name, so two disks both called Disk differ within a session and
    // become alike in the next.
    void volumesAreRememberedByName() {
        const std::map<std::int32_t, std::string> disks{{1, "Disk"}, {2, "Disk"}, {3, "Work"}};
        {
            // The inner scope ends the first launch by destroying panel and volumes. The volumes
            // are declared first because the panel is given a pointer to them and must go before
            // they do.
            FakeVolumes volumes(disks);
            PreferenceController panel(&volumes);
            panel.showWindow();
            auto* table = outlet<QTableView>(panel, "tempFolderSelectView");
            QCOMPARE(table->model()->rowCount(), 3);
            QCOMPARE(table->model()->index(0, 1).data().toString(), QStringLiteral("Disk (1.5 GB free)"));
            QCOMPARE(table->model()->index(2, 1).data().toString(), QStringLiteral("Work (4.5 GB free)"));
            // Off and on again leaves nothing stored.
            setCheck(table, 2, false);
            QCOMPARE(stored(TVXArrayOfUnselectedDrivesKey), QStringLiteral("['Work']"));
            setCheck(table, 2, true);
            QCOMPARE(stored(TVXArrayOfUnselectedDrivesKey), QStringLiteral("None"));
            // One of two volumes of one name.
            setCheck(table, 0, false);
            QCOMPARE(stored(TVXArrayOfUnselectedDrivesKey), QStringLiteral("['Disk']"));
            // Row 1 shares the name but not the id, so it stays checked for now, although the
            // stored name already covers it.
            QVERIFY(checked(table, 1));
        }
        // The next launch: both volumes of that name are unselected.
        tvx::appkit::UserDefaults::reset();
        // Registered again after the reset, as a launch does. The check below that every volume is
        // used by default relies on it.
        tvx::gui::registerDefaults();
        // The constructor reads the stored ['Disk'], so volumes 1 and 2 start unselected and
        // volume 3 stays selected.
        FakeVolumes volumes(disks);
        PreferenceController panel(&volumes);
        panel.showWindow();
        auto* table = outlet<QTableView>(panel, "tempFolderSelectView");
        QVERIFY(!checked(table, 0));
        QVERIFY(!checked(table, 1));
        QVERIFY(checked(table, 2));

        // Using every volume selects them all and forgets the names; rows cannot be selected.
        auto* all = outlet<QCheckBox>(panel, "useAllAvailableVolumesSwitch");
        QVERIFY(all->isChecked());  // the registered default
        all->click();
        QCOMPARE(stored(TVXUseAllAvailableVolumesKey), QStringLiteral("False"));
        QVERIFY(!checked(table, 0));  // turning it off changes no volume
        // Switching back on does what switching off did not: it selects the volumes and removes
        // the stored names, so the key reads None.
        all->click();
        QCOMPARE(stored(TVXUseAllAvailableVolumesKey), QStringLiteral("True"));
        QCOMPARE(stored(TVXArrayOfUnselectedDrivesKey), QStringLiteral("None"));
        QVERIFY(checked(table, 0) && checked(table, 1));
        QCOMPARE(table->selectionMode(), QAbstractItemView::NoSelection);
    }

    void theMp3DefaultSwitchGovernsThePopUps() {
        auto& d = tvx::appkit::UserDefaults::standard();
        // The stored values differ from 0, 128 and 2, so a pop-up that showed its stored value
        // while the switch is on would fail the checks below.
        d.setInt(TVXMP3QualityKey, 2);
        d.setInt(TVXMP3BitRateKey, 320);
        d.setInt(TVXMP3ChannelKey, 1);
        d.synchronize();
        PreferenceController panel;
        panel.showWindow();
        auto* quality = spoken<QComboBox>(panel, "MP3 Quality Label");
        auto* rate = spoken<QComboBox>(panel, "MP3 Bitrate Label");
        auto* channels = spoken<QComboBox>(panel, "MP3 Channels Label");
        auto* defaults = spoken<QCheckBox>(panel, "MP3 Default Switch");
        QVERIFY(quality && rate && channels && defaults);
        // On: 0, 128 and 2 whatever is stored, the pop-ups disabled.
        QVERIFY(defaults->isChecked());
        QCOMPARE(quality->currentData().toInt(), 0);
        QCOMPARE(rate->currentData().toInt(), 128);
        QCOMPARE(channels->currentData().toInt(), 2);
        QVERIFY(!quality->isEnabled());
        defaults->click();
        QVERIFY(quality->isEnabled());
        QCOMPARE(stored(TVXMP3DefaultKey), QStringLiteral("False"));
        QCOMPARE(stored(TVXMP3QualityKey), QStringLiteral("2"));  // off writes nothing else
        defaults->click();
        QCOMPARE(stored(TVXMP3DefaultKey), QStringLiteral("True"));
        // The three values are joined without separators: 0, 128 and 2 make 01282. Switching on
        // has overwritten the stored 2, 320 and 1.
        QCOMPARE(stored(TVXMP3QualityKey) + stored(TVXMP3BitRateKey) + stored(TVXMP3ChannelKey),
                 QStringLiteral("01282"));
        // Off, each pop-up shows its key's tag and writes the tag chosen.
        defaults->click();
        PreferenceController second;
        // Switching on had stored 0, so 2 is written again before the second panel is shown. The
        // value it shows must then come from the key.
        d.setInt(TVXMP3QualityKey, 2);
        second.showWindow();
        QCOMPARE(outlet<QComboBox>(second, "mp3EncQualityButton")->currentData().toInt(), 2);
        auto* secondRate = outlet<QComboBox>(second, "mp3EncBitrateButton");
        secondRate->setCurrentIndex(secondRate->findData(192));
        // Changing the index from code does not emit activated, which Qt keeps for a user's
        // choice. The test emits it so that the panel stores the new tag.
        emit secondRate->activated(secondRate->currentIndex());
        QCOMPARE(stored(TVXMP3BitRateKey), QStringLiteral("192"));
        auto* cache = outlet<QComboBox>(second, "ramButton");
        // Nothing has stored a cache size in this test, so 2048 is the default.
        QCOMPARE(cache->currentData().toInt(), 2048);
        cache->setCurrentIndex(cache->findData(8192));
        emit cache->activated(cache->currentIndex());
        QCOMPARE(stored(TVXCacheSizeKey), QStringLiteral("8192"));
    }

    void thePromptMatrixAndTheSwitches() {
        PreferenceController panel;
        panel.showWindow();
        auto* matrix = outlet<QWidget>(panel, "srcSpeedOptionMatrix");
        // The children come back in the order they were added, so index 0 is row 0, and the checks
        // below expect the row number to be what is stored.
        const auto radios = matrix->findChildren<QRadioButton*>();
        QCOMPARE(radios.size(), 2);
        QVERIFY(radios[0]->isChecked());  // an absent key shows row 0
        radios[1]->click();
        QCOMPARE(stored(TVXTestSrcPromptKey), QStringLiteral("1"));
        radios[0]->click();
        QCOMPARE(stored(TVXTestSrcPromptKey), QStringLiteral("0"));
        auto* test = outlet<QCheckBox>(panel, "testSrcDriveSwitch");
        QVERIFY(matrix->isEnabled());
        // The switch starts on, so one click stores False, and the matrix that depends on it is
        // disabled at once.
        test->click();
        QCOMPARE(stored(TVXTestSrcSpeedKey), QStringLiteral("False"));
        QVERIFY(!matrix->isEnabled());
        outlet<QCheckBox>(panel, "skipSplashSwitch")->click();
        QCOMPARE(stored(TVXSkipSplashBoolKey), QStringLiteral("True"));
    }

    void theChoosersDrawerBoxBeforeThePanelWasShown() {
        PreferenceController panel;
        // Called while the window does not exist yet: the value goes to the defaults, and the
        // check box picks it up when the window is made.
        panel.setNoPopUpDrawer(true);
        QVERIFY(!panel.isWindowLoaded());
        QCOMPARE(stored(TVXNoPopUpDrawerKey), QStringLiteral("True"));
        panel.showWindow();
        QVERIFY(outlet<QCheckBox>(panel, "noPopupDrawerSwitch")->isChecked());
        // Now the window is there, so the call must also change the visible box, not just the
        // stored value.
        panel.setNoPopUpDrawer(false);
        QVERIFY(!outlet<QCheckBox>(panel, "noPopupDrawerSwitch")->isChecked());
    }

    void theSampleRunsOnItsTabAndItsColoursWaitForApply() {
        PreferenceController panel;
        panel.showWindow();
        auto* tabs = outlet<QTabWidget>(panel, "preferenceTabView");
        panel.showAnimationIfNeeded();
        QVERIFY(!panel.animationTimer());  // not on the sample's tab
        int progressTab = -1;
        // Finds the page by its object name, so the test does not depend on the order of the tabs.
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->widget(i)->objectName() == QLatin1String("ProgressBar")) progressTab = i;
        tabs->setCurrentIndex(progressTab);
        QVERIFY(panel.animationTimer());
        // Firing by hand replaces waiting: 98 firings bring the sample to 98. The loop then reads
        // 98, 99 and 100, with a firing after each reading.
        for (int i = 0; i < 98; ++i) panel.animationTimer()->fireNow();
        QList<int> seen;
        for (int i = 0; i < 3; ++i) {
            seen << panel.sample()->percentage();
            panel.animationTimer()->fireNow();
        }
        tabs->setCurrentIndex(0);
        QVERIFY(!panel.animationTimer());
        // Coming back makes a timer again. The sample reads 0, having passed 100, and one more
        // firing gives 1, which completes the expected list.
        tabs->setCurrentIndex(progressTab);
        seen << panel.sample()->percentage();
        panel.animationTimer()->fireNow();
        seen << panel.sample()->percentage();
        QCOMPARE(seen, (QList<int>{98, 99, 100, 0, 1}));
        panel.window()->close();
        QVERIFY(!panel.animationTimer());

        // A layout window's view changes only when the colours are applied.
        tvx::gui::BurnCustomProgress layoutView;
        auto* fill = spoken<ColorWell>(panel, "Fill Color Label");
        QVERIFY(fill);
        fill->setColor(Qt::green);
        // Called directly after the colour is set, so the check does not depend on the well
        // announcing a change made from code.
        panel.setFillColor();
        QCOMPARE(panel.sample()->fillColor(), QColor(Qt::green));
        QVERIFY(layoutView.fillColor() != QColor(Qt::green));
        // Green is stored as four fractions as soon as it is chosen. Waiting for Apply concerns
        // the other progress views, not the file.
        QCOMPARE(stored(TVXFillColor),
                 QStringLiteral("{'Red': 0.0, 'Green': 1.0, 'Blue': 0.0, 'Alpha': 1.0}"));
        // The test never connects layoutView to the panel, so the new colour has to reach it by a
        // route of their own.
        spoken<QPushButton>(panel, "Apply Colors Button")->click();
        QCOMPARE(layoutView.fillColor(), QColor(Qt::green));
        // The default colours need no Apply: the layout view, the wells and their colours are
        // checked right after this click, with blue for the fill and red for the border.
        spoken<QPushButton>(panel, "Default Colors Button")->click();
        QCOMPARE(layoutView.fillColor(), QColor(Qt::blue));
        QCOMPARE(fill->color(), QColor(Qt::blue));
        QCOMPARE(spoken<ColorWell>(panel, "Border Color Label")->color(), QColor(Qt::red));
    }

    // The Close button, Escape, Ctrl+W and the close box put the panel away, with its sample
    // stopped; what was changed stays.
    void thePanelClosesAsAnyWindowDoes() {
        PreferenceController panel;
        auto* tabs = outlet<QTabWidget>(panel, "preferenceTabView");
        const std::vector<std::function<void(QMainWindow*)>> ways = {
            [](QMainWindow* w) { w->findChild<QPushButton*>("closeButton")->click(); },
            [](QMainWindow* w) { QTest::keySequence(w, QKeySequence(Qt::Key_Escape)); },
            [](QMainWindow* w) { QTest::keySequence(w, QKeySequence(QKeySequence::Close)); },
            [](QMainWindow* w) { w->close(); },
        };
        // One panel serves the four rounds, so each way of closing must also leave a window that
        // can be shown again.
        for (const auto& closeIt : ways) {
            panel.showWindow();  // as the Preferences command shows it
            // From the second round on, the sample's tab is already current, so selecting it below
            // signals no change. This call is then what starts the timer again.
            panel.showAnimationIfNeeded();
            // Key sequences reach the window's shortcuts when it is active, so Escape and Ctrl+W
            // depend on this wait.
            QVERIFY(QTest::qWaitForWindowActive(panel.window()));
            tabs->setCurrentWidget(tabs->findChild<QWidget*>("ProgressBar"));
            QVERIFY(panel.animationTimer());
            // Changes a setting just before closing, to show that no way of closing takes it back.
            // The stored value goes True, False, True, False over the four rounds, and one change
            // undone would leave the wrong value at the end.
            outlet<QCheckBox>(panel, "skipSplashSwitch")->click();
            closeIt(panel.window());
            QVERIFY(!panel.window()->isVisible());
            QVERIFY(!panel.animationTimer());
        }
        QCOMPARE(stored(TVXSkipSplashBoolKey), QStringLiteral("False"));  // four clicks
    }
};

TVX_QTEST_MAIN(PreferencesTest)
#include "PreferencesTest.moc"
