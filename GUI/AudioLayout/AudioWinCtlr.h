// The window of an audio CD layout: a title and an ordered list of audio tracks with pauses and
// CD-Text, burned session-at-once as an audio CD or written to a disc image.
#pragma once

#include <QKeySequence>

#include "GUI/BaseLayout/AudioBurnSetup.h"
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
    // The burn press: the shared checks, the tracks, then the medium (blank or appendable CD) or
    // the image writer.
    bool BSburnDisc(QObject* sender) override;
    // The burn start: an audio burn process set up in the window's order, then started.
    void BSstartDiscBurn(QObject* sender) override;

  protected:
    QWidget* makeLayoutArea(QWidget* parent) override;
};

// The audio-bearing windows' shared steps: the track list and CD-Text into and out of a record,
// the title field, and the close that waits for CD-track copies.
namespace audiolayout {
// The audio half: the disc title field over the audio editing area (the controller's outlets set).
QWidget* makeAudioPane(BaseLayoutWinCtlr& c, QWidget* parent);
void loadTracks(BaseLayoutWinCtlr& c, const LayoutFileIO& record);
void saveTracks(BaseLayoutWinCtlr& c, LayoutFileIO& record);
void keepOtherKeys(const BaseLayoutWinCtlr& c, LayoutFileIO& record);
// False (the press ends, with its alert) when the list is empty or a track is still being copied.
bool checkTracks(BaseLayoutWinCtlr& c, const char* emptyMessageKey = "Select Audio Track");
void watchCloseForCopies(BaseLayoutWinCtlr* c);

// What sets the audio-bearing windows' burn presses apart.
struct BurnPressRules {
    std::uint32_t kind = kBP_KindAudio;
    // The empty list's message ("Select Audio Track", or "Select Audio Data" beside a data half).
    const char* emptyListMessageKey = "Select Audio Track";
    // Only a blank CD is taken (a data half shares the session or follows the audio one).
    bool blankOnly = false;
    QKeySequence burnDiscKey;
    QKeySequence burnSessionKey;
};
// The press after the window's own first steps: the preview stops, the shared first step, the
// halves (audio first), then the image writer (the option rules once, the file check, the wait
// timer) or the medium's refusals (each ejecting the disc) and the drive attempt. False when
// nothing began.
bool pressBurn(BaseLayoutWinCtlr& c, QObject* sender, const BurnPressRules& rules);
// What a burn of the window takes, from the window's current state.
AudioBurnSettings burnSettings(BaseLayoutWinCtlr& c, std::uint32_t kind);
// The start: the closing method from the options sheet's button, a burn process of `kind` set up
// with the settings the attempt was accepted with, the progress sheet, the burn.
void startBurn(BaseLayoutWinCtlr& c, QObject* sender, std::uint32_t kind);
}  // namespace audiolayout

}  // namespace tvx::gui
