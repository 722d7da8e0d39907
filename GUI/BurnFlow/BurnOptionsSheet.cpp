#include "GUI/BurnFlow/BurnOptionsSheet.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QVBoxLayout>
#include <algorithm>

#include "GUI/ReusableComponents/Outlets.h"

namespace tvx::gui {

namespace {

QString speedText(int speed) {
    return appkit::formatString(QStringLiteral("%dx"), {static_cast<long long>(speed)});
}

// Places the speed labels again whenever the slider gets its size (the sheet lays itself out only
// when it shows, after the speeds were offered).
class SliderWatcher : public QObject {
  public:
    SliderWatcher(QObject* parent, std::function<void()> place) : QObject(parent), place_(std::move(place)) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Show) place_();
        return QObject::eventFilter(watched, event);
    }

  private:
    std::function<void()> place_;
};

}  // namespace

BurnOptionsSheet::BurnOptionsSheet(QWidget* window) : SheetDialog(window, "burnOptionSheet", "Burn Options") {
    auto* v = new QVBoxLayout(this);
    auto* speedBox = outlet(new QWidget(this), "speedBox", appkit::guiMsg("Burn Speed"));
    auto* sv = new QVBoxLayout(speedBox);
    auto* title = outletLabel(speedBox, "speedTitle", "Burn Speed");
    title->setText(appkit::guiMsg("Burn Speed"));
    sv->addWidget(title);
    slider_ = outlet(new QSlider(Qt::Horizontal, speedBox), "BSspeedSlider", appkit::guiMsg("Burn Speed"));
    slider_->setTickPosition(QSlider::TicksBelow);
    slider_->setTickInterval(1);
    slider_->setPageStep(1);
    sv->addWidget(slider_);
    // The three labels lie under the slider's ticks; the current one moves with the choice.
    auto* labels = outlet(new QWidget(speedBox), "speedLabels", appkit::guiMsg("Burn Speed"));
    labels->setMinimumHeight(20);
    minSpeed_ = outletLabel(labels, "BSminSpeedField", "Lowest Speed");
    maxSpeed_ = outletLabel(labels, "BSmaxSpeedField", "Highest Speed");
    curSpeed_ = outletLabel(labels, "BScurSpeedField", "Chosen Speed");
    curSpeed_->setStyleSheet(QStringLiteral("font-weight: bold"));
    sv->addWidget(labels);
    v->addWidget(speedBox);
    slider_->installEventFilter(new SliderWatcher(slider_, [this] {
        if (!speeds_.empty()) moveTo(slider_->value());
    }));
    connect(slider_, &QSlider::valueChanged, this, [this] { moveTo(slider_->value()); });
    // A hand on the slider is a move away from the recommendation; the window's own settings are not.
    connect(slider_, &QSlider::actionTriggered, this, [this] {
        QMetaObject::invokeMethod(
            this, [this] { emit speedMovedByHand(); }, Qt::QueuedConnection);
    });

    auto* grid = new QGridLayout;
    recommended_ = outletCheckBox(this, "BSrecommendedSwitch", "Recommended Speed");
    smart_ = outletCheckBox(this, "BSsmartSwitch", "Smart Burn");
    simulate_ = outletCheckBox(this, "BSsimulateSwitch", "Simulate Burn");
    underrun_ = outletCheckBox(this, "BSbufferUnderrunSwitch", "Buffer Underrun Protection");
    sao_ = outletCheckBox(this, "BSsaoSwitch", "Session At Once");
    cdText_ = outletCheckBox(this, "BScdTextSwitch", "Write CD-Text");
    grid->addWidget(recommended_, 0, 0);
    grid->addWidget(smart_, 0, 1);
    grid->addWidget(simulate_, 1, 0);
    grid->addWidget(underrun_, 1, 1);
    grid->addWidget(sao_, 2, 0);
    grid->addWidget(cdText_, 2, 1);
    v->addLayout(grid);
    // What the burn will not do as the layout asks (texts cut, a form the drive cannot write).
    notice_ = new QLabel(this);
    notice_->setObjectName(QStringLiteral("BSnoticeField"));
    notice_->setWordWrap(true);
    notice_->setMaximumWidth(420);
    notice_->hide();
    v->addWidget(notice_);
    // Why the burn will be refused: said before Burn, which stays out of reach.
    refusal_ = new QLabel(this);
    refusal_->setObjectName(QStringLiteral("BSrefusalField"));
    refusal_->setWordWrap(true);
    refusal_->setMaximumWidth(420);
    refusal_->setStyleSheet(QStringLiteral("font-weight: bold"));
    refusal_->hide();
    v->addWidget(refusal_);
    connect(recommended_, &QCheckBox::clicked, this, [this] { emit recommendedClicked(); });
    for (Switch s : {Switch::Smart, Switch::Simulate, Switch::Underrun, Switch::SAO, Switch::CDText})
        connect(box(s), &QCheckBox::clicked, this, [this, s] { emit switchClicked(s); });

    auto* row = new QHBoxLayout;
    cancel_ = outletButton(this, "BScancelBurnOptionsButton", "Cancel");
    burnSession_ = outletButton(this, "BSburnSessionButton", "Burn Session");
    burnDisc_ = outletButton(this, "BSburnDiscButton", "Burn Disc");
    row->addWidget(cancel_);
    row->addStretch();
    row->addWidget(burnSession_);
    row->addWidget(burnDisc_);
    v->addLayout(row);
    for (QPushButton* b : {cancel_, burnSession_, burnDisc_}) {
        b->setAutoDefault(false);
        addGuardedButton(b);
    }
    connect(cancel_, &QPushButton::clicked, this, [this] { reject(); });
    burnDisc_->setProperty("tag", int(Burn::Disc));
    burnSession_->setProperty("tag", int(Burn::Session));
    connect(burnDisc_, &QPushButton::clicked, this, [this] { emit burnClicked(burnDisc_); });
    connect(burnSession_, &QPushButton::clicked, this, [this] { emit burnClicked(burnSession_); });
    // The two burn buttons' keys belong to this sheet only.
    burnDiscKey_ = new QShortcut(this);
    burnDiscKey_->setContext(Qt::WidgetWithChildrenShortcut);
    connect(burnDiscKey_, &QShortcut::activated, this, [this] {
        if (burnDisc_->isEnabled()) burnDisc_->click();
    });
    burnSessionKey_ = new QShortcut(this);
    burnSessionKey_->setContext(Qt::WidgetWithChildrenShortcut);
    connect(burnSessionKey_, &QShortcut::activated, this, [this] {
        if (burnSession_->isEnabled()) burnSession_->click();
    });
    // Windows that offer CD-Text show its switch; the others keep its place empty.
    QSizePolicy keep = cdText_->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    cdText_->setSizePolicy(keep);
    offerCDText(false);
}

QCheckBox* BurnOptionsSheet::box(Switch s) const {
    switch (s) {
        case Switch::Smart:
            return smart_;
        case Switch::Simulate:
            return simulate_;
        case Switch::Underrun:
            return underrun_;
        case Switch::SAO:
            return sao_;
        case Switch::CDText:
            return cdText_;
    }
    return smart_;
}

BurnOptionSwitches BurnOptionsSheet::switches() const {
    BurnOptionSwitches r;
    auto get = [](const QCheckBox* b, OptionSwitch& sw) {
        sw.on = b->isChecked();
        sw.enabled = b->isEnabled();
        sw.visible = !b->isHidden();
    };
    get(smart_, r.smart);
    get(simulate_, r.simulate);
    get(underrun_, r.underrun);
    get(sao_, r.sao);
    get(cdText_, r.cdText);
    r.burnSessionEnabled = sessionEnabled_;
    r.burnDiscOnReturn = burnDisc_->isDefault();
    return r;
}

void BurnOptionsSheet::showSwitches(const BurnOptionSwitches& s) {
    auto put = [](QCheckBox* b, const OptionSwitch& sw) {
        b->setChecked(sw.on);
        b->setEnabled(sw.enabled);
        b->setVisible(sw.visible);
    };
    put(smart_, s.smart);
    put(simulate_, s.simulate);
    put(underrun_, s.underrun);
    put(sao_, s.sao);
    put(cdText_, s.cdText);
    sessionEnabled_ = s.burnSessionEnabled;
    enableBurnButtons();
    if (s.burnDiscOnReturn) makeBurnDiscDefault();
}

bool BurnOptionsSheet::isOn(Switch s) const {
    return box(s)->isChecked();
}

void BurnOptionsSheet::setOn(Switch s, bool on) {
    box(s)->setChecked(on);
}

void BurnOptionsSheet::setAvailable(Switch s, bool enabled) {
    box(s)->setEnabled(enabled);
}

void BurnOptionsSheet::offerCDText(bool offered) {
    cdText_->setEnabled(offered);
    cdText_->setVisible(offered);
}

void BurnOptionsSheet::showNotice(const QString& text) {
    notice_->setText(text);
    notice_->setAccessibleName(text);
    notice_->setVisible(!text.isEmpty());
    placeOnWindow();
}

void BurnOptionsSheet::showRefusal(const QString& text) {
    refusal_->setText(text);
    refusal_->setAccessibleName(text);
    refusal_->setVisible(!text.isEmpty());
    enableBurnButtons();
    placeOnWindow();
}

void BurnOptionsSheet::enableBurnButtons() {
    const bool burnable = !speeds_.empty() && refusal_->text().isEmpty();
    burnDisc_->setEnabled(burnable);
    burnSession_->setEnabled(burnable && sessionEnabled_);
}

void BurnOptionsSheet::makeBurnDiscDefault() {
    burnSession_->setDefault(false);
    burnDisc_->setDefault(true);
}

void BurnOptionsSheet::makeBurnSessionDefault() {
    burnDisc_->setDefault(false);
    burnSession_->setDefault(true);
}

void BurnOptionsSheet::setBurnKeys(const QKeySequence& disc, const QKeySequence& session) {
    burnDiscKey_->setKey(disc);
    burnSessionKey_->setKey(session);
}

// ---- The speed ----

void BurnOptionsSheet::offerSpeeds(const std::vector<int>& speeds) {
    speeds_ = speeds;
    const bool none = speeds_.empty();
    sessionEnabled_ = !none;
    enableBurnButtons();
    if (none) {
        slider_->setEnabled(false);
        recommended_->setEnabled(false);
        minSpeed_->setText(QStringLiteral("-"));
        maxSpeed_->setText(QStringLiteral("-"));
        curSpeed_->clear();
        return;
    }
    const int first = speeds_.front(), last = speeds_.back();
    {
        const QSignalBlocker quiet(slider_);
        slider_->setRange(positionOfSpeed(first), positionOfSpeed(last));
        slider_->setTickInterval(1);
    }
    if (first == last) {
        {
            const QSignalBlocker quiet(slider_);
            slider_->setValue(slider_->maximum());
        }
        moveTo(slider_->maximum());
        slider_->setEnabled(false);
        recommended_->setChecked(true);
        recommended_->setEnabled(false);
        return;
    }
    slider_->setEnabled(true);
    recommended_->setEnabled(true);
    minSpeed_->setText(speedText(first));
    maxSpeed_->setText(speedText(last));
}

bool BurnOptionsSheet::isOffered(int speed) const {
    return std::find(speeds_.begin(), speeds_.end(), speed) != speeds_.end();
}

int BurnOptionsSheet::position() const {
    return slider_->value();
}

int BurnOptionsSheet::highestPosition() const {
    return slider_->maximum();
}

int BurnOptionsSheet::chosenSpeed() const {
    return speeds_.empty() ? 0 : speedAtPosition(slider_->value());
}

bool BurnOptionsSheet::recommendedOn() const {
    return recommended_->isChecked();
}

void BurnOptionsSheet::setRecommendedOn(bool on) {
    recommended_->setChecked(on);
}

int BurnOptionsSheet::snapped(int p) const {
    const auto offered = [this](int q) { return isOffered(speedAtPosition(q)); };
    if (offered(p)) return p;
    // Above position 1 a choice snaps down to the nearest offered speed, at 0 and 1 up; where that
    // finds none it takes the nearest offered speed the other way.
    int best = -1;
    if (p > 1)
        for (int q = p; q >= 0 && best < 0; --q)
            if (offered(q)) best = q;
    for (int q = p + 1; q <= slider_->maximum() && best < 0; ++q)
        if (offered(q)) best = q;
    for (int q = p - 1; q >= 0 && best < 0; --q)
        if (offered(q)) best = q;
    return best;
}

void BurnOptionsSheet::moveTo(int position) {
    if (speeds_.empty()) return;
    int p = snapped(position);
    if (p < 0) p = std::clamp(position, slider_->minimum(), slider_->maximum());
    {
        const QSignalBlocker quiet(slider_);
        slider_->setValue(p);
    }
    const int first = speeds_.front(), last = speeds_.back();
    if (first == last) {
        // One speed: the slider's one place; no range to name at its ends.
        minSpeed_->clear();
        maxSpeed_->clear();
    } else if (p == slider_->minimum()) {
        minSpeed_->clear();
        maxSpeed_->setText(speedText(last));
    } else if (p == slider_->maximum()) {
        maxSpeed_->clear();
        minSpeed_->setText(speedText(first));
    } else {
        minSpeed_->setText(speedText(first));
        maxSpeed_->setText(speedText(last));
    }
    curSpeed_->setText(speedText(speedAtPosition(p)));
    placeSpeedLabels();
}

void BurnOptionsSheet::placeSpeedLabels() {
    QWidget* row = curSpeed_->parentWidget();
    // The labels stand under the ticks: the current one under its tick, the end ones at the ends.
    QStyleOptionSlider opt;
    opt.initFrom(slider_);
    opt.orientation = slider_->orientation();
    opt.minimum = slider_->minimum();
    opt.maximum = slider_->maximum();
    opt.sliderPosition = slider_->value();
    opt.sliderValue = slider_->value();
    const QRect handle =
        slider_->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, slider_);
    const int span = slider_->width() - handle.width();
    const int x =
        QStyle::sliderPositionFromValue(slider_->minimum(), slider_->maximum(), slider_->value(), span) +
        handle.width() / 2;
    // Slider and labels share the sheet: positions go through it.
    const auto inRow = [row, this](int sx) {
        return row->mapFrom(row->window(), slider_->mapTo(slider_->window(), QPoint(sx, 0))).x();
    };
    for (QLabel* l : {minSpeed_, maxSpeed_, curSpeed_}) l->adjustSize();
    if (row->window() == slider_->window()) {
        minSpeed_->move(inRow(0), 0);
        maxSpeed_->move(inRow(slider_->width()) - maxSpeed_->width(), 0);
        // Under the last tick it would spill past the row's end, where it is cut: it stops there.
        int at = inRow(x) - curSpeed_->width() / 2;
        if (row->width() >= curSpeed_->width()) at = std::clamp(at, 0, row->width() - curSpeed_->width());
        curSpeed_->move(at, 0);
    }
    row->update();
}

}  // namespace tvx::gui
