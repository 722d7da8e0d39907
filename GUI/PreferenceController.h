// The preferences panel: every control writes its user preference the moment it changes (and the
// store is synchronised); there is no OK or Cancel. Tabs: general switches, burning (cache size
// and the volumes that may hold temporary files), the burn-progress colours with an animated
// sample (tab "ProgressBar"), and MP3 encoding. One instance per process, made at the end of
// launching; its window is built when first shown.
#pragma once

#include <QPushButton>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/appkit/Document.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QTabWidget;
class QTableView;

namespace tvx::appkit {
class RepeatingTimer;
}
namespace tvx::gui {
class BurnCustomProgress;
class PanelTableModel;
}  // namespace tvx::gui

// The temporary-folder manager's volume operations the panel works through: the volumes found at
// launch (reference numbers), their names and free space, and which of them may hold temporary
// files. Volumes are remembered by name.
class TempVolumeSource {
  public:
    virtual ~TempVolumeSource() = default;
    virtual std::vector<std::int32_t> availableVolumes() = 0;
    virtual std::string volumeName(std::int32_t vid) = 0;  // "" for a volume gone since
    virtual std::uint64_t freeSpaceInBytes(std::int32_t vid) = 0;
    virtual bool isVolumeSelected(std::int32_t vid) = 0;
    virtual void markVolumeWithVID(std::int32_t vid, bool select) = 0;
    virtual void markAllVolumes(bool select) = 0;
    // The names of the unselected volumes (a volume whose name cannot be read is left out).
    virtual std::vector<std::string> unselectedVolumesByName() = 0;
    // Deselects every volume of these names.
    virtual void updateVolumesWithUnselectedArray(const std::vector<std::string>& names) = 0;
};

// A colour well: a button showing its colour that opens the colour panel.
class ColorWell : public QPushButton {
    Q_OBJECT
  public:
    explicit ColorWell(QWidget* parent = nullptr);
    QColor color() const { return color_; }
    void setColor(const QColor& color);

  signals:
    // The user chose a colour in the panel.
    void colorChosen();

  private:
    void activate();
    QColor color_;
};

class PreferenceController : public tvx::appkit::WindowController {
    Q_OBJECT
  public:
    // `volumes`: the temporary-folder manager's volumes (null: no volume table rows).
    explicit PreferenceController(TempVolumeSource* volumes = nullptr);
    ~PreferenceController() override;

    // From the layout chooser's drawer check box: stores "No PopUp Drawer for Layout Switch"; the
    // panel's own switch follows when the panel is loaded.
    void setNoPopUpDrawer(bool on);

    // The actions of the controls (each reads its control).
    void setSkipSplash();
    void setNoPopUpDrawerFromPanel();
    void setTestSrc();
    void setSrcOption();
    void setCacheSize();
    void setBorderColor();
    void setFillColor();
    void setTextColor();
    void applyColors();
    void useDefaultColors();
    void setMp3EncQuality();
    void setMp3EncBitrate();
    void setMp3EncChannel();
    void setMp3EncDefault();
    void setUseAllAvailableVolumes();
    void setVolumeUse(int row, bool on);

    void showAnimationIfNeeded();
    void startAnimateTimer();
    void stopAnimateTimer();
    void animateFunction();
    void tabViewDidSelectTabViewItem(int index);

    int percent() const { return percent_; }
    tvx::appkit::RepeatingTimer* animationTimer() const { return animateProgTimer; }
    tvx::gui::BurnCustomProgress* sample() const { return sampleProgressBar; }

  protected:
    QMainWindow* makeWindow() override;
    void windowDidLoad() override;

  private:
    bool eventFilter(QObject* watched, QEvent* event) override;
    QWidget* makeGeneralTab();
    QWidget* makeBurningTab();
    QWidget* makeProgressTab();
    QWidget* makeMp3Tab();
    void setMp3PopUps(bool defaults);
    QString volumeCell(int row, const QString& column) const;

    QTabWidget* preferenceTabView = nullptr;
    QCheckBox* skipSplashSwitch = nullptr;
    QCheckBox* noPopupDrawerSwitch = nullptr;
    QCheckBox* testSrcDriveSwitch = nullptr;
    QButtonGroup* srcSpeedOptionMatrix = nullptr;
    QWidget* srcSpeedOptionBox_ = nullptr;
    QCheckBox* useAllAvailableVolumesSwitch = nullptr;
    QComboBox* ramButton = nullptr;
    ColorWell* borderColorWell = nullptr;
    ColorWell* fillColorWell = nullptr;
    ColorWell* textColorWell = nullptr;
    tvx::gui::BurnCustomProgress* sampleProgressBar = nullptr;
    QPushButton* applyButton = nullptr;
    QPushButton* useDefaultButton = nullptr;
    QPushButton* closeButton = nullptr;
    QTableView* tempFolderSelectView = nullptr;
    tvx::gui::PanelTableModel* volumeModel_ = nullptr;
    QComboBox* mp3EncQualityButton = nullptr;
    QComboBox* mp3EncBitrateButton = nullptr;
    QComboBox* mp3EncChannelButton = nullptr;
    QCheckBox* mp3EncDefaultSwitch = nullptr;
    TempVolumeSource* volumes_ = nullptr;
    std::vector<std::int32_t> volumeArray;
    tvx::appkit::RepeatingTimer* animateProgTimer = nullptr;
    int percent_ = 0;
};

extern PreferenceController* g_preferenceController;
