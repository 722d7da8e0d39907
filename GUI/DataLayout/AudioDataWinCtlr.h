// The layout windows with a data half and an audio half on two tabs of one tab view: the mixed-mode
// window (one session, the data track first) and the CD Extra window (an audio session, then a data
// session). The data half is the data window's, the audio half the audio window's; this class puts
// them side by side on tabs and burns both halves together.
#pragma once

#include <QKeySequence>

#include "GUI/DataLayout/DataWinCtlr.h"

class QTabWidget;

namespace tvx::gui {

class AudioDataWinCtlr : public DataWinCtlr {
    Q_OBJECT
  public:
    // What sets the two windows apart.
    struct Traits {
        int layoutType = kLayoutTypeMixedMode;
        std::uint32_t kind = kBP_KindMixed;
        const char* titleKey = "Mixed Mode CD Title";
        const char* tabViewName = "mixedModeTabView";  // the tab view's outlet
        bool audioTabFirst = false;
        QKeySequence burnDiscKey;
        QKeySequence burnSessionKey;
    };
    explicit AudioDataWinCtlr(const Traits& traits);
    ~AudioDataWinCtlr() override;

    void awakeFromNib() override;
    // The data keys as the data window reads them, then the track list, its CD-Text and the title.
    void loadLayout(const LayoutFileIO& record) override;
    void saveLayout(LayoutFileIO& record) override;
    // "<type> - <name>"; the disc takes the document's name as its title, as in the data window.
    QString windowTitleForDocumentDisplayName(const QString& name) const override;
    // The smart switch turns session-at-once on.
    void BSToggleSmartSwitch(QObject* sender) override;
    // Both halves must hold something, audio first; only a blank CD or an image file is taken.
    bool BSburnDisc(QObject* sender) override;
    void BSstartDiscBurn(QObject* sender) override;

    QTabWidget* layoutTabView() const { return tabs_; }
    // The page of a tab ("Audio" or "Data", by objectName).
    QWidget* tabPage(const char* name) const;

  protected:
    QWidget* makeLayoutArea(QWidget* parent) override;

  private:
    void tabSelected(int index);

    Traits traits_;
    QTabWidget* tabs_ = nullptr;
};

}  // namespace tvx::gui
