// A one-line label whose text is cut in the middle to the width it has, the whole text in its tool
// tip: a long path neither widens its window nor runs out of it, at any size of the window.
#pragma once

#include <QLabel>
#include <QString>

namespace tvx::gui {

class ElidedLabel : public QLabel {
    Q_OBJECT
  public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    // `toolTip` stands beside the text; when none is given, a text shown cut has itself as its tool tip.
    void setFullText(const QString& text, const QString& toolTip = QString());
    const QString& fullText() const { return full_; }

    // As wide as the whole text would like; never needing more than a few characters.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void showWhatFits();

    QString full_;
    QString toolTip_;
};

}  // namespace tvx::gui
