// The table view of both pane tables: every other row (the odd ones, counted from 0) painted pale
// blue under the cells and the selection, and a thin grey line at the right edge of every column;
// no horizontal lines. The row pitch is the row height plus the vertical spacing between rows.
#pragma once

#include <QColor>
#include <QTableView>

class KSLickableTableView : public QTableView {
    Q_OBJECT
    Q_PROPERTY(int rowPitch READ rowPitch)
  public:
    explicit KSLickableTableView(QWidget* parent = nullptr);

    static QColor stripeColor() { return QColor(237, 243, 254); }
    static QColor gridColor() { return QColor(230, 230, 230); }

    // Row height and vertical spacing (the pitch between rows is their sum).
    void setRowMetrics(int rowHeight, int verticalSpacing);
    int rowPitch() const { return rowHeight_ + spacing_; }

    // The y of each stripe that meets [top, bottom): odd rows, one pitch high.
    static std::vector<int> stripeRows(int top, int bottom, int pitch);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void drawStripesInRect(QPainter& painter, const QRect& clip);
    void drawGridInClipRect(QPainter& painter, const QRect& clip);
    int rowHeight_ = 16;
    int spacing_ = 2;
};
