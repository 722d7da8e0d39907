#include "GUI/ReusableComponents/BurnCustomProgress.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QtMath>
#include <algorithm>

#include "GUI/Common/TVXDefaults.h"

namespace tvx::gui {

namespace {

constexpr const char* kColorDidChange = "TVX_ColorDidChangeNotification";

QColor colourOf(const char* key) {
    const prefs::Rgba c = colorDefault(key);
    return QColor::fromRgbF(static_cast<float>(c.red), static_cast<float>(c.green),
                            static_cast<float>(c.blue), static_cast<float>(c.alpha));
}

QPointF onCircle(double radius, double degrees) {
    const double a = qDegreesToRadians(degrees);
    return {radius * std::cos(a), radius * std::sin(a)};
}

}  // namespace

BurnCustomProgress::BurnCustomProgress(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setAutoFillBackground(false);
    font_ = font();
    font_.setPointSize(12);
    font_.setBold(true);
    circlePath_ = createCirclePath();
    colorDidChange();
    m_percentage = 0;
    colourToken_ = NotificationCenter::defaultCenter().addObserver(
        kColorDidChange, nullptr, [this](const Notification&) { colorDidChange(); });
}

BurnCustomProgress::~BurnCustomProgress() {
    NotificationCenter::defaultCenter().removeObserver(colourToken_);
}

QPainterPath BurnCustomProgress::createCirclePath() {
    // Points are computed in our own angle sense (QPainterPath::arcTo turns the other way).
    constexpr int kSteps = 13;
    QPainterPath path;
    for (int i = 0; i <= kSteps; ++i) {
        const QPointF p = onCircle(4.0, 257.0 + 26.0 * i / kSteps);
        i == 0 ? path.moveTo(p) : path.lineTo(p);
    }
    for (int i = 0; i <= kSteps; ++i) path.lineTo(onCircle(3.0, 283.0 - 26.0 * i / kSteps));
    path.closeSubpath();
    return path;
}

void BurnCustomProgress::colorDidChange() {
    setBorderColor(colourOf(TVXBorderColor), colourOf(TVXFillColor), colourOf(TVXTextColor));
}

void BurnCustomProgress::setBorderColor(const QColor& border, const QColor& fill, const QColor& text) {
    setFillColor(fill, false);
    setBorderColor(border, false);
    setTextColor(text, false);
    update();
}

void BurnCustomProgress::setBorderColor(const QColor& colour, bool display) {
    m_BorderColor = colour;
    if (display) update();
}

void BurnCustomProgress::setFillColor(const QColor& colour, bool display) {
    m_FillColor = colour;
    if (display) update();
}

void BurnCustomProgress::setTextColor(const QColor& colour, bool display) {
    m_TextColor = colour;
    if (display) update();
}

void BurnCustomProgress::setProgressFont(const QFont& font) {
    font_ = font;
    update();
}

QString BurnCustomProgress::text() const {
    return QStringLiteral("%1 %").arg(m_percentage);
}

QRectF BurnCustomProgress::textRect() const {
    const QFontMetricsF m(font_);
    const QSizeF size(m.horizontalAdvance(text()), m.height());
    return QRectF(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size);
}

void BurnCustomProgress::drawCircle(QPainter& p) {
    const double w = width(), h = height();
    const double s = std::min(w, h) / 8.0;
    QColor outline = m_BorderColor;
    outline.setAlphaF(0.6f);
    QColor fill = m_FillColor;
    fill.setAlphaF(0.2f);
    int n = m_percentage / 8;
    for (int k = 1; k <= 12; ++k) {
        QTransform t;
        t.translate(w / 2, h / 2);
        t.rotate(30.0 * k);
        t.scale(s, s);
        const QPainterPath segment = t.map(circlePath_);
        p.setPen(QPen(outline, 1.0));
        p.setBrush(Qt::NoBrush);
        p.drawPath(segment);
        if (n > 0) p.fillPath(segment, fill);
        --n;
    }
}

void BurnCustomProgress::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    drawCircle(p);
    p.setFont(font_);
    p.setPen(m_TextColor);
    p.drawText(textRect(), Qt::AlignCenter, text());
}

}  // namespace tvx::gui
