// A label whose text is drawn over a white copy of itself moved by (-1, +1): an embossed look.
#pragma once

#include <QLabel>

namespace tvx::gui {

class EmbossTextField : public QLabel {
    Q_OBJECT
  public:
    using QLabel::QLabel;

  protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace tvx::gui
