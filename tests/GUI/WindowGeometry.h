// How a window lays out what it shows, read from the widgets' geometry on screen: controls that
// overlap, that stick out of what holds them, or that are too small for their text; sheets that do
// not lie on their window.
#pragma once

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QStringList>
#include <QTextDocument>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace tvx::test {

namespace geometry_detail {

inline bool isControl(const QWidget* w) {
    if (qobject_cast<const QScrollBar*>(w)) return false;  // a part of its scroll area
    return qobject_cast<const QLabel*>(w) || qobject_cast<const QAbstractButton*>(w) ||
           qobject_cast<const QComboBox*>(w) || qobject_cast<const QLineEdit*>(w) ||
           qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QAbstractItemView*>(w) ||
           qobject_cast<const QProgressBar*>(w) || qobject_cast<const QAbstractSlider*>(w);
}

inline QString nameOf(const QWidget* w) {
    const QString name = w->objectName().isEmpty() ? w->accessibleName() : w->objectName();
    QString text;
    if (auto* l = qobject_cast<const QLabel*>(w)) text = l->text();
    if (auto* b = qobject_cast<const QAbstractButton*>(w)) text = b->text();
    return QStringLiteral("%1 %2 \"%3\"")
        .arg(QString::fromLatin1(w->metaObject()->className()), name, text.left(40));
}

// `w` inside `root`'s own window, shown, and not part of another control (a table's header, a combo
// box's field).
inline bool counts(const QWidget* w, const QWidget* root) {
    if (!w->isVisible() || !isControl(w)) return false;
    for (const QWidget* p = w->parentWidget(); p && p != root; p = p->parentWidget())
        if (p->isWindow() || isControl(p)) return false;
    return true;
}

// A label without text shows nothing that could lie on top of another control.
inline bool showsNothing(const QWidget* w) {
    auto* l = qobject_cast<const QLabel*>(w);
    return l && l->text().isEmpty() && l->pixmap().isNull() && !l->movie();
}

inline QRect rectIn(const QWidget* w, const QWidget* root) {
    return QRect(w->mapTo(root, QPoint(0, 0)), w->size());
}

// What the label's text needs, at its font: the widest line, or the rich text's own width.
inline int textWidth(const QLabel* l) {
    const QString text = l->text();
    const bool rich =
        l->textFormat() == Qt::RichText || (l->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
    if (rich) {
        QTextDocument doc;
        doc.setDefaultFont(l->font());
        doc.setDocumentMargin(0);
        doc.setHtml(text);
        return int(std::ceil(doc.idealWidth()));
    }
    const QFontMetrics fm(l->font());
    int widest = 0;
    for (const QString& line : text.split(QLatin1Char('\n')))
        widest = std::max(widest, fm.horizontalAdvance(line));
    return widest;
}

// What is too small for its text, or "" when it fits.
inline QString tooSmall(const QWidget* w) {
    if (auto* l = qobject_cast<const QLabel*>(w)) {
        if (l->text().isEmpty()) return {};
        const int m = l->margin() + std::max(0, l->indent());
        const QRect room = l->contentsRect().adjusted(m, l->margin(), -m, -l->margin());
        if (l->wordWrap()) {
            const int needed = l->heightForWidth(l->width());
            return needed > l->height()
                       ? QStringLiteral("needs %1 px of height, has %2").arg(needed).arg(l->height())
                       : QString();
        }
        const int needed = textWidth(l);
        if (needed > room.width())
            return QStringLiteral("text needs %1 px, has %2").arg(needed).arg(room.width());
        const int lines = int(l->text().count(QLatin1Char('\n'))) + 1;
        const int tall = QFontMetrics(l->font()).height();
        if (lines == 1 && tall > room.height())
            return QStringLiteral("text needs %1 px of height, has %2").arg(tall).arg(room.height());
        return {};
    }
    // Buttons, switches and pop-ups say what their text and frame need.
    if (qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QComboBox*>(w)) {
        const QSize needed = qobject_cast<const QComboBox*>(w) ? w->minimumSizeHint() : w->sizeHint();
        if (needed.width() > w->width() || needed.height() > w->height())
            return QStringLiteral("needs %1x%2, has %3x%4")
                .arg(needed.width())
                .arg(needed.height())
                .arg(w->width())
                .arg(w->height());
    }
    return {};
}

}  // namespace geometry_detail

// What is wrong with how `root` lays out its shown controls (labels, buttons, pop-ups, fields,
// lists, bars), one line each: two that overlap, one that sticks out of a widget holding it (or of
// `root`), one too small for its text (its font's width of the text against the label's width).
// Empty when nothing is. Other windows (sheets) and the insides of a control are not looked at; what
// sits in a scroll area may be scrolled out of sight.
inline QStringList layoutFaults(const QWidget* root) {
    using namespace geometry_detail;
    QStringList faults;
    QList<const QWidget*> shown;
    for (const QWidget* w : root->findChildren<QWidget*>())
        if (counts(w, root)) shown << w;
    for (int i = 0; i < shown.size(); ++i) {
        const QWidget* w = shown[i];
        const QRect r = rectIn(w, root);
        for (int j = i + 1; j < shown.size(); ++j) {
            const QWidget* o = shown[j];
            if (w->isAncestorOf(o) || o->isAncestorOf(w) || showsNothing(w) || showsNothing(o)) continue;
            if (r.intersects(rectIn(o, root)))
                faults << QStringLiteral("%1 at %2,%3 %4x%5 overlaps %6")
                              .arg(nameOf(w))
                              .arg(r.x())
                              .arg(r.y())
                              .arg(r.width())
                              .arg(r.height())
                              .arg(nameOf(o));
        }
        for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
            // What a scroll area holds may lie out of its sight.
            auto* area = qobject_cast<const QAbstractScrollArea*>(p->parentWidget());
            if (area && area->viewport() == p) break;
            if (!rectIn(p, root).contains(r))
                faults << QStringLiteral("%1 sticks out of %2").arg(nameOf(w), nameOf(p));
            if (p == root) break;
        }
        if (const QString small = tooSmall(w); !small.isEmpty()) faults << nameOf(w) + ": " + small;
    }
    return faults;
}

// What of `sheet` lies outside `window`'s width or above its top, and what it shows that reaches
// into the sheet's margins or is laid out wrong (layoutFaults), one line each. Hanging from the
// window's top, a sheet taller than a short window reaches below it.
inline QStringList sheetFaults(const QWidget* window, const QWidget* sheet) {
    QStringList faults;
    const QRect outer = window->frameGeometry(), frame = sheet->frameGeometry();
    if (frame.left() < outer.left() || frame.right() > outer.right() || frame.top() < outer.top())
        faults << QStringLiteral("%1 spans %2,%3..%4,%5, its window %6,%7..%8,%9")
                      .arg(sheet->objectName())
                      .arg(frame.left())
                      .arg(frame.top())
                      .arg(frame.right())
                      .arg(frame.bottom())
                      .arg(outer.left())
                      .arg(outer.top())
                      .arg(outer.right())
                      .arg(outer.bottom());
    const QRect inside =
        sheet->layout() ? sheet->rect().marginsRemoved(sheet->layout()->contentsMargins()) : sheet->rect();
    for (const QWidget* w : sheet->findChildren<QWidget*>()) {
        if (!w->isVisible() || w->parentWidget() != sheet) continue;
        const QRect r(w->mapTo(sheet, QPoint(0, 0)), w->size());
        if (!inside.contains(r))
            faults << QStringLiteral("%1 at x %2..%3 leaves the margin of %4 (%5..%6)")
                          .arg(w->objectName())
                          .arg(r.left())
                          .arg(r.right())
                          .arg(sheet->objectName())
                          .arg(inside.left())
                          .arg(inside.right());
    }
    return faults << layoutFaults(sheet);
}

}  // namespace tvx::test
