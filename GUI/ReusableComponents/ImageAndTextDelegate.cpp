#include "GUI/ReusableComponents/ImageAndTextDelegate.h"

#include <QIcon>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace tvx::gui {

QRect ImageAndTextDelegate::imageFrameForCellFrame(const QRect& cell, const QSize& image) {
    if (image.isEmpty()) return {};
    const int top = cell.y() + static_cast<int>(std::ceil((cell.height() - image.height()) / 2.0));
    return QRect(QPoint(cell.x() + kGap, top), image);
}

QRect ImageAndTextDelegate::textFrameForCellFrame(const QRect& cell, const QSize& image) {
    if (image.isEmpty()) return cell;
    const int column = kGap + image.width();
    return cell.adjusted(column, 0, 0, 0);
}

QSize ImageAndTextDelegate::iconSize(const QStyleOptionViewItem& option, const QModelIndex& index) {
    const QVariant decoration = index.data(Qt::DecorationRole);
    if (decoration.canConvert<QPixmap>() && !decoration.value<QPixmap>().isNull())
        return decoration.value<QPixmap>().deviceIndependentSize().toSize();
    if (decoration.canConvert<QIcon>() && !decoration.value<QIcon>().isNull())
        return option.decorationSize.isValid() ? option.decorationSize : QSize(16, 16);
    return {};
}

void ImageAndTextDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    option->features &= ~QStyleOptionViewItem::HasDecoration;
    option->icon = QIcon();
    option->decorationSize = QSize();
}

void ImageAndTextDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    const QSize image = iconSize(option, index);
    QStyleOptionViewItem text = option;
    if (!image.isEmpty()) {
        const QRect column(option.rect.x(), option.rect.y(), kGap + image.width(), option.rect.height());
        if (option.backgroundBrush.style() != Qt::NoBrush) painter->fillRect(column, option.backgroundBrush);
        const QRect at = imageFrameForCellFrame(option.rect, image);
        const QVariant decoration = index.data(Qt::DecorationRole);
        // Source-over: the icon's transparent parts let the background show.
        if (decoration.canConvert<QPixmap>() && !decoration.value<QPixmap>().isNull())
            painter->drawPixmap(at, decoration.value<QPixmap>());
        else
            decoration.value<QIcon>().paint(painter, at);
        text.rect = textFrameForCellFrame(option.rect, image);
    }
    QStyledItemDelegate::paint(painter, text, index);
}

QSize ImageAndTextDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.rwidth() += kGap + std::max(0, iconSize(option, index).width());
    return size;
}

void ImageAndTextDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                                const QModelIndex& index) const {
    QStyleOptionViewItem text = option;
    text.rect = textFrameForCellFrame(option.rect, iconSize(option, index));
    QStyledItemDelegate::updateEditorGeometry(editor, text, index);
}

}  // namespace tvx::gui
