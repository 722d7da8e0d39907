#include "GUI/ReusableComponents/ElidedLabel.h"

#include <QFontMetrics>
#include <QResizeEvent>

namespace tvx::gui {

namespace {

// The least a cut text keeps: its ends around the ellipsis.
constexpr int kLeastCharacters = 12;

}  // namespace

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
}

void ElidedLabel::setFullText(const QString& text, const QString& toolTip) {
    full_ = text;
    toolTip_ = toolTip;
    updateGeometry();
    showWhatFits();
}

QSize ElidedLabel::sizeHint() const {
    const QFontMetrics fm(font());
    const QMargins m = contentsMargins();
    return QSize(fm.horizontalAdvance(full_) + m.left() + m.right(), QLabel::minimumSizeHint().height());
}

QSize ElidedLabel::minimumSizeHint() const {
    const QFontMetrics fm(font());
    const QMargins m = contentsMargins();
    const int least = fm.averageCharWidth() * kLeastCharacters + m.left() + m.right();
    return QSize(std::min(least, sizeHint().width()), QLabel::minimumSizeHint().height());
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    showWhatFits();
}

void ElidedLabel::showWhatFits() {
    const QString shown =
        fontMetrics().elidedText(full_, Qt::ElideMiddle, std::max(0, contentsRect().width()));
    if (shown != text()) setText(shown);
    setToolTip(!toolTip_.isEmpty() ? toolTip_ : shown != full_ ? full_ : QString());
}

}  // namespace tvx::gui
