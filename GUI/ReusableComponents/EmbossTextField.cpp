#include "GUI/ReusableComponents/EmbossTextField.h"

#include <QPainter>
#include <QStyle>

namespace tvx::gui {

void EmbossTextField::paintEvent(QPaintEvent* event) {
    {
        QPainter p(this);
        p.setPen(Qt::white);
        p.setFont(font());
        const QRect moved = contentsRect().translated(-1, 1);
        p.drawText(moved, static_cast<int>(alignment()) | (wordWrap() ? Qt::TextWordWrap : 0), text());
    }
    QLabel::paintEvent(event);
}

}  // namespace tvx::gui
