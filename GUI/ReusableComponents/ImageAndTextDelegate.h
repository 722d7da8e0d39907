// The cell of the layouts' title columns: a small icon left of an editable text. The icon stands 3
// points in from the cell's left edge, vertically centred (its top at y + ceil((h - ih) / 2), y
// growing downward); the text, its editor included, takes the rest of the cell. The icon comes
// from the model's decoration role.
#pragma once

#include <QStyledItemDelegate>

namespace tvx::gui {

class ImageAndTextDelegate : public QStyledItemDelegate {
    Q_OBJECT
  public:
    static constexpr int kGap = 3;

    using QStyledItemDelegate::QStyledItemDelegate;

    // The icon's rectangle in a cell; empty without an icon.
    static QRect imageFrameForCellFrame(const QRect& cell, const QSize& image);
    // The part of the cell the text (and its editor) takes.
    static QRect textFrameForCellFrame(const QRect& cell, const QSize& image);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

  protected:
    // The text's part: the icon is drawn by the cell itself, never by the base class.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

  private:
    static QSize iconSize(const QStyleOptionViewItem& option, const QModelIndex& index);
};

}  // namespace tvx::gui
