/*
 * Paints a read-only, single-selection table in three passes: stripes on the viewport, then Qt's
 * own cells and selection, then the column lines on top. Stripes are worked out in content
 * coordinates and shifted back by the scroll offset before they are drawn.
 */
#include "menutools/pane/KSLickableTableView.h"

#include <QHeaderView>
#include <QPaintEvent>
#include <QPainter>

KSLickableTableView::KSLickableTableView(QWidget* parent) : QTableView(parent) {
    setShowGrid(false);
    setAlternatingRowColors(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    setWordWrap(false);
    QPalette p = palette();
    p.setColor(QPalette::Base, Qt::white);
    setPalette(p);
    setRowMetrics(rowHeight_, spacing_);
}

void KSLickableTableView::setRowMetrics(int rowHeight, int verticalSpacing) {
    rowHeight_ = rowHeight;
    spacing_ = verticalSpacing;
    // The style's minimum section size can exceed a small pitch, so it is lowered before the pitch
    // is set.
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(rowPitch());
}

std::vector<int> KSLickableTableView::stripeRows(int top, int bottom, int pitch) {
    std::vector<int> out;
    if (pitch <= 0) return out;
    int first = top / pitch;
    // An even first row moves on to the next odd one: top 40, bottom 100 and pitch 18 give row 2,
    // then 3, so stripes start at 54 and 90.
    if (first % 2 == 0) ++first;
    for (int y = first * pitch; y < bottom; y += 2 * pitch) out.push_back(y);
    return out;
}

void KSLickableTableView::drawStripesInRect(QPainter& painter, const QRect& clip) {
    // Stripes count rows of the content, so they move with it when it scrolls.
    const int offset = verticalOffset();
    const int pitch = rowPitch();
    // QRect::bottom() is the last pixel row inside the rectangle, so 1 is added for the exclusive
    // end.
    for (int y : stripeRows(clip.top() + offset, clip.bottom() + 1 + offset, pitch))
        painter.fillRect(QRect(clip.left(), y - offset, clip.width(), pitch), stripeColor());
}

void KSLickableTableView::drawGridInClipRect(QPainter& painter, const QRect& clip) {
    const int columns = model() ? model()->columnCount(rootIndex()) : 0;
    for (int c = 0; c < columns; ++c) {
        if (isColumnHidden(c)) continue;
        const int right = columnViewportPosition(c) + columnWidth(c) - 1;
        if (right < clip.left() || right > clip.right()) continue;
        painter.fillRect(QRect(right, clip.top(), 1, clip.height()), gridColor());
    }
}

void KSLickableTableView::paintEvent(QPaintEvent* event) {
    {
        // This painter must end before the base class opens its own on the same viewport, hence
        // the inner block.
        QPainter painter(viewport());
        drawStripesInRect(painter, event->rect());
    }
    // The cells and the selection over the stripes, then the column lines over everything.
    QTableView::paintEvent(event);
    QPainter painter(viewport());
    drawGridInClipRect(painter, event->rect());
}
