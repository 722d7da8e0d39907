// The write speeds offered for the destination's medium and the speed slider of the burn options.
#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <algorithm>

#include "GUI/BaseLayout/BaseLayoutWinCtlr.h"
#include "engine/burn/queries/DriveActions.h"
#include "platform/appkit/Strings.h"

namespace tvx::gui {

namespace {

tvx::Status askTheMedium(DC_DeviceRef ref, int* writeOnce, std::uint16_t* lowest, std::uint16_t* highest,
                         MMC_SenseData* sense) {
    return GDT_GetMediaSpeed(ref, writeOnce, lowest, highest, sense);
}

BaseLayoutWinCtlr::MediaSpeedQuery& mediaSpeedQuery() {
    static BaseLayoutWinCtlr::MediaSpeedQuery query = &askTheMedium;
    return query;
}

// Places the speed labels again whenever the slider gets its size (the sheet lays itself out only
// when it shows, after the speeds were set up).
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

QString speedText(int speed) {
    return appkit::formatString(QStringLiteral("%dx"), {static_cast<long long>(speed)});
}

}  // namespace

void BaseLayoutWinCtlr::setMediaSpeedQuery(MediaSpeedQuery query) {
    mediaSpeedQuery() = query ? std::move(query) : BaseLayoutWinCtlr::MediaSpeedQuery(&askTheMedium);
}

void BaseLayoutWinCtlr::watchSpeedSlider() {
    auto* watcher = new SliderWatcher(BSspeedSlider, [this] {
        if (!speedArray.empty()) moveCurrentSpeedText(BScurSpeedField, BSspeedSlider);
    });
    BSspeedSlider->installEventFilter(watcher);
}

void BaseLayoutWinCtlr::setupSpeedSlider(int) {
    std::vector<int> drive;
    for (int bit = 0; bit < 32; ++bit)
        if (deviceSpeed & (1u << bit)) drive.push_back(bit == 0 ? 1 : 2 * bit);
    speedArray.clear();
    int writeOnce = 0;
    std::uint16_t low = 0, high = 0;
    resultCode = mediaSpeedQuery()(dstDriveRef, &writeOnce, &low, &high, &sense);
    int from = drive.empty() ? 0 : drive.front(), to = drive.empty() ? 0 : drive.back();
    // CD-R media are limited by the drive alone; a failed or empty answer leaves the drive's range.
    if (!writeOnce && low != 0 && high != 0) {
        from = low;
        to = high;
    }
    for (int s : drive)
        if (s >= from && s <= to) speedArray.push_back(s);
    // A medium whose range excludes every speed of the drive is offered the drive's own speeds.
    if (speedArray.empty()) speedArray = drive;

    const bool none = speedArray.empty();
    for (QPushButton* b : {BSburnDiscButton, BSburnSessionButton})
        if (b) b->setEnabled(!none);
    if (none) {
        lastSliderPos = -1;
        burningSpeed = 0;
        BSspeedSlider->setEnabled(false);
        BSrecommendedSwitch->setEnabled(false);
        BSminSpeedField->setText(QStringLiteral("-"));
        BSmaxSpeedField->setText(QStringLiteral("-"));
        BScurSpeedField->clear();
        return;
    }
    const int first = speedArray.front(), last = speedArray.back();
    {
        const QSignalBlocker quiet(BSspeedSlider);
        BSspeedSlider->setRange(positionOfSpeed(first), positionOfSpeed(last));
        BSspeedSlider->setTickInterval(1);
    }
    lastSliderPos = positionOfSpeed(last);
    if (first == last) {
        burningSpeed = static_cast<std::uint32_t>(first);
        {
            const QSignalBlocker quiet(BSspeedSlider);
            BSspeedSlider->setValue(BSspeedSlider->maximum());
        }
        moveCurrentSpeedText(BScurSpeedField, BSspeedSlider);
        BSmaxSpeedField->setText(QStringLiteral("-"));
        BSspeedSlider->setEnabled(false);
        BSrecommendedSwitch->setChecked(true);
        BSrecommendedSwitch->setEnabled(false);
        return;
    }
    BSspeedSlider->setEnabled(true);
    BSrecommendedSwitch->setEnabled(true);
    BSminSpeedField->setText(speedText(first));
    BSmaxSpeedField->setText(speedText(last));
    BSupdateSpeed(nullptr);
}

bool BaseLayoutWinCtlr::isSupportedSpeed(int speed) const {
    for (int s : speedArray)
        if (s == speed) return true;
    return false;
}

void BaseLayoutWinCtlr::moveCurrentSpeedText(QLabel* label, QSlider* slider) {
    if (!label || !slider || speedArray.empty()) return;
    int p = slider->value();
    const auto offered = [this](int q) { return isSupportedSpeed(speedAtPosition(q)); };
    if (!offered(p)) {
        // Above position 1 a choice snaps down to the nearest offered speed, at 0 and 1 up; where
        // that finds none it takes the nearest offered speed the other way.
        int best = -1;
        const bool down = p > 1;
        if (down) {
            for (int q = p; q >= 0 && best < 0; --q)
                if (offered(q)) best = q;
        }
        for (int q = p + 1; q <= slider->maximum() && best < 0; ++q)
            if (offered(q)) best = q;
        for (int q = p - 1; q >= 0 && best < 0; --q)
            if (offered(q)) best = q;
        p = best;
    }
    {
        const QSignalBlocker quiet(slider);
        slider->setValue(p);
    }
    const int first = speedArray.front(), last = speedArray.back();
    if (p == slider->minimum()) {
        BSminSpeedField->clear();
        BSmaxSpeedField->setText(speedText(last));
    } else if (p == slider->maximum()) {
        BSmaxSpeedField->clear();
        BSminSpeedField->setText(speedText(first));
    } else {
        BSminSpeedField->setText(speedText(first));
        BSmaxSpeedField->setText(speedText(last));
    }
    label->setText(speedText(speedAtPosition(p)));
    QWidget* row = label->parentWidget();
    if (!row) return;
    // The labels stand under the ticks: the current one under its tick, the end ones at the ends.
    QStyleOptionSlider opt;
    opt.initFrom(slider);
    opt.orientation = slider->orientation();
    opt.minimum = slider->minimum();
    opt.maximum = slider->maximum();
    opt.sliderPosition = p;
    opt.sliderValue = p;
    const QRect handle =
        slider->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, slider);
    const int span = slider->width() - handle.width();
    const int x =
        QStyle::sliderPositionFromValue(slider->minimum(), slider->maximum(), p, span) + handle.width() / 2;
    // Slider and labels share the sheet: positions go through it.
    const auto inRow = [row, slider](int sx) {
        return row->mapFrom(row->window(), slider->mapTo(slider->window(), QPoint(sx, 0))).x();
    };
    for (QLabel* l : {BSminSpeedField, BSmaxSpeedField, label}) l->adjustSize();
    if (row && row->window() == slider->window()) {
        BSminSpeedField->move(inRow(0), 0);
        BSmaxSpeedField->move(inRow(slider->width()) - BSmaxSpeedField->width(), 0);
        // Under the last tick it would spill past the row's end, where it is cut: it stops there.
        int at = inRow(x) - label->width() / 2;
        if (row->width() >= label->width()) at = std::clamp(at, 0, row->width() - label->width());
        label->move(at, 0);
    }
    row->update();
}

}  // namespace tvx::gui
