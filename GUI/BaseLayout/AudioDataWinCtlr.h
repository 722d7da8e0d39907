// The layout windows with a data half and an audio half on two tabs of one tab view: the mixed-mode
// window (one session, the data track first) and the CD Extra window (an audio session, then a data
// session). Their traits tell them apart; both halves are burned together.
#pragma once

#include "GUI/BaseLayout/BaseLayoutWinCtlr.h"

class QTabWidget;

namespace tvx::gui {

class AudioDataWinCtlr : public BaseLayoutWinCtlr {
    Q_OBJECT
  public:
    explicit AudioDataWinCtlr(const LayoutTraits& traits);
    ~AudioDataWinCtlr() override;

    // The data keys as the data window reads them, then the track list, its CD-Text and the title.
    void loadLayout(const LayoutFileIO& record) override;
    void saveLayout(LayoutFileIO& record) override;

  protected:
    QWidget* makeLayoutArea(QWidget* parent) override;
    // Both halves must hold something, audio first; only a blank CD or an image file is taken.
    bool pressBurn(QObject* sender) override;
    void BSstartDiscBurn(QObject* sender) override;

  private:
    void tabSelected(int index);

    QTabWidget* tabs_ = nullptr;
};

}  // namespace tvx::gui
