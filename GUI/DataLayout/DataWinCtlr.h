// The data layout window: one tree of files and folders burned as one data session in the chosen
// file-system format, to a disc in a drive or to a disc-image file.
#pragma once

#include "GUI/BaseLayout/BaseLayoutWinCtlr.h"

namespace tvx::gui {

class DataWinCtlr : public BaseLayoutWinCtlr {
    Q_OBJECT
  public:
    DataWinCtlr();

    void loadLayout(const LayoutFileIO& record) override;
    void saveLayout(LayoutFileIO& record) override;

  protected:
    QWidget* makeLayoutArea(QWidget* parent) override;
    // The shared checks, then the content, the medium, the speed and the keys.
    bool pressBurn(QObject* sender) override;
    // A data burn process set up in the window's order, then started.
    void BSstartDiscBurn(QObject* sender) override;
};

}  // namespace tvx::gui
