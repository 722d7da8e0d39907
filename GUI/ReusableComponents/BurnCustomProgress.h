// A percentage shown as a ring of twelve segments, each standing for 8 per cent, filled clockwise
// from one o'clock, with the number in the middle. Its three colours are user preferences; every
// such view follows "TVX_ColorDidChangeNotification" at once. Callers set the percentage and
// repaint; values are not clamped.
#pragma once

#include <QColor>
#include <QFont>
#include <QPainterPath>
#include <QWidget>

#include "platform/notify/NotificationCenter.h"

namespace tvx::gui {

class BurnCustomProgress : public QWidget {
    Q_OBJECT
  public:
    explicit BurnCustomProgress(QWidget* parent = nullptr);
    ~BurnCustomProgress() override;

    // Reads the three colour preferences and applies them.
    void colorDidChange();
    void setBorderColor(const QColor& border, const QColor& fill, const QColor& text);
    void setBorderColor(const QColor& colour, bool display);
    void setFillColor(const QColor& colour, bool display);
    void setTextColor(const QColor& colour, bool display);
    void setProgressFont(const QFont& font);

    void setPercentage(int percentage) { m_percentage = percentage; }
    void incrementPercentage(int delta) { m_percentage += delta; }
    void resetPercentage() { m_percentage = 0; }
    int percentage() const { return m_percentage; }

    const QPainterPath& circlePath() const { return circlePath_; }
    void setCirclePath(const QPainterPath& path) { circlePath_ = path; }
    // The unit segment: between radii 3 and 4, from 257 to 283 degrees (angles from +x towards +y,
    // y growing downward), centred on twelve o'clock.
    static QPainterPath createCirclePath();

    QColor borderColor() const { return m_BorderColor; }
    QColor fillColor() const { return m_FillColor; }
    QColor textColor() const { return m_TextColor; }
    // The text shown: the number, a blank and "%".
    QString text() const;
    // Where the text is drawn: centred in the view.
    QRectF textRect() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void drawCircle(QPainter& painter);

    QFont font_;
    QPainterPath circlePath_;
    QColor m_BorderColor;
    QColor m_FillColor;
    QColor m_TextColor;
    int m_percentage = 0;
    NotificationCenter::Token colourToken_ = 0;
};

}  // namespace tvx::gui
