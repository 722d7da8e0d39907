// The window of an audio CD layout: a title and an ordered list of audio tracks with pauses and
// CD-Text, burned session-at-once as an audio CD or written to a disc image.
#pragma once

#include "GUI/BaseLayout/BaseLayoutWinCtlr.h"

namespace tvx::gui {

class AudioWinCtlr : public BaseLayoutWinCtlr {
    Q_OBJECT
  public:
    AudioWinCtlr();
    ~AudioWinCtlr() override;

    void awakeFromNib() override;
    void loadLayout(const LayoutFileIO& record) override;
    void saveLayout(LayoutFileIO& record) override;
    QString windowTitleForDocumentDisplayName(const QString& name) const override;
    void BSToggleSmartSwitch(QObject* sender) override;
    bool BSburnDisc(QObject* sender) override;

  protected:
    QWidget* makeLayoutArea(QWidget* parent) override;
};

// The audio-bearing windows' shared steps: the track list and CD-Text into and out of a record,
// the title field, and the close that waits for CD-track copies.
namespace audiolayout {
void loadTracks(BaseLayoutWinCtlr& c, const LayoutFileIO& record);
void saveTracks(BaseLayoutWinCtlr& c, LayoutFileIO& record);
void keepOtherKeys(const BaseLayoutWinCtlr& c, LayoutFileIO& record);
// False (the press ends) when the list is empty or a track is still being copied.
bool checkTracks(BaseLayoutWinCtlr& c);
void watchCloseForCopies(BaseLayoutWinCtlr* c);
}  // namespace audiolayout

}  // namespace tvx::gui
