// The burn-options sheet: the write speed on a slider with the lowest, highest and chosen speed
// under its ticks, the recommended-speed switch, the option switches (smart, test write, underrun
// protection, session-at-once, CD-Text), and Cancel, Burn Session and Burn Disc. It shows what the
// window's rules decide and says what the user did; Escape and the close box are its Cancel.
#pragma once

#include <QKeySequence>
#include <functional>
#include <vector>

#include "GUI/DataModels/BurnOptionRules.h"
#include "GUI/ReusableComponents/SheetDialog.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QShortcut;
class QSlider;

namespace tvx::gui {

class BurnOptionsSheet : public SheetDialog {
    Q_OBJECT
  public:
    enum class Switch { Smart, Simulate, Underrun, SAO, CDText };
    // Burn Disc closes the disc after the burn; Burn Session leaves it open for more. The buttons
    // carry their value as the property "tag".
    enum class Burn { Disc = 1, Session = 2 };

    explicit BurnOptionsSheet(QWidget* window);

    // The switches as they stand (on, enabled, shown) and the burn buttons' states.
    BurnOptionSwitches switches() const;
    void showSwitches(const BurnOptionSwitches& s);
    bool isOn(Switch s) const;
    void setOn(Switch s, bool on);
    void setAvailable(Switch s, bool enabled);
    // Windows without a track list keep the CD-Text switch's place empty.
    void offerCDText(bool offered);
    // A line under the switches saying what the burn will do otherwise than the layout asks;
    // empty hides it. Burn goes on regardless, Cancel goes back.
    void showNotice(const QString& text);
    // Why the burn will be refused, under the notice; Burn Disc and Burn Session stay disabled while
    // it shows. Empty hides it and gives the buttons back.
    void showRefusal(const QString& text);
    // Return burns the disc / adds a session (the default button).
    void makeBurnDiscDefault();
    void makeBurnSessionDefault();
    // The two burn buttons' keys (empty: none).
    void setBurnKeys(const QKeySequence& disc, const QKeySequence& session);

    // ---- The speed ----
    // The speeds offered for the medium, lowest first; none disables the slider and both burn
    // buttons, one fixes the slider with the recommendation on.
    void offerSpeeds(const std::vector<int>& speeds);
    bool isOffered(int speed) const;
    const std::vector<int>& offeredSpeeds() const { return speeds_; }
    // The slider's position (half the speed in x; 0 stands for 1x) and its highest position.
    int position() const;
    int highestPosition() const;
    // Moves the slider to `position`, snapped to an offered speed, and places the labels.
    void moveTo(int position);
    // The speed the slider stands for; 0 when none is offered.
    int chosenSpeed() const;
    bool recommendedOn() const;
    void setRecommendedOn(bool on);

    static int speedAtPosition(int position) { return int(speedOfPosition(position)); }
    static int positionOfSpeed(int speed) { return ::positionOfSpeed(speed); }

  signals:
    void switchClicked(Switch which);
    // The user moved the slider or clicked the recommended switch.
    void speedMovedByHand();
    void recommendedClicked();
    // Burn Disc or Burn Session (the button, by its key too).
    void burnClicked(QPushButton* button);

  private:
    QCheckBox* box(Switch s) const;
    // Burn Disc and Burn Session as the speeds, the rules and a refusal leave them.
    void enableBurnButtons();
    void placeSpeedLabels();
    int snapped(int position) const;

    QSlider* slider_;
    QLabel* minSpeed_;
    QLabel* maxSpeed_;
    QLabel* curSpeed_;
    QCheckBox* recommended_;
    QCheckBox* smart_;
    QCheckBox* simulate_;
    QCheckBox* underrun_;
    QCheckBox* sao_;
    QCheckBox* cdText_;
    QLabel* notice_;
    QLabel* refusal_;
    QPushButton* cancel_;
    QPushButton* burnSession_;
    QPushButton* burnDisc_;
    QShortcut* burnDiscKey_;
    QShortcut* burnSessionKey_;
    std::vector<int> speeds_;
    bool sessionEnabled_ = true;  // Burn Session as the window's rules leave it
};

}  // namespace tvx::gui
