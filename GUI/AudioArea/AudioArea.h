// The audio area of the windows with a track list (audio CD, mixed-mode and CD Extra): the disc title
// above the editing area (the table, its buttons, the preview, the options drawer), the copies of
// CD tracks, the layout's CD-Text and the track list's keys of the layout document.
#pragma once

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <string>

#include "GUI/Common/LayoutParts.h"
#include "GUI/DataModels/LayoutFileIO.h"
#include "engine/burn/cdtext/AudioCDText.h"

class QLabel;
class QLineEdit;
class QWidget;
struct FS_List;

namespace tvx::gui {

class AudioEditingArea;

class AudioArea : public QObject, public ContentPart {
    Q_OBJECT
  public:
    explicit AudioArea(LayoutHost& host, QObject* parent = nullptr);

    // The pane: the disc title above the editing area.
    QWidget* makePane(QWidget* parent);
    // The connections, once the window exists.
    void setUp();

    AudioEditingArea* editingArea() const { return area_; }
    FS_List* list() const;
    // Copies of CD tracks or a conversion run.
    bool busy() const;
    // A conversion runs (a close does not stop it).
    bool converting() const;
    // A close of the window during copies of CD tracks: they stop after the track in hand, an
    // alert on the window says so, and `close` is called once they have ended. The alert's Cancel
    // takes the close back: the copies go on, the tracks left waiting too. False when no copy runs.
    bool stopCopiesThenClose(std::function<void()> close);
    // The totals again, with the data half's bytes (0 without one).
    void updateTotals(std::uint64_t dataBytes);
    std::int32_t totalFrames() const { return totalFrames_; }
    QLabel* totalSizeField() const;
    QLabel* freeField() const;
    void stopPlaying();
    // A copy of CD tracks began / one ended; false from the first start to the last end.
    void swapStarted();
    bool swapFinished();
    // The disc's CD-Text record; the tracks' are in their list's user data.
    AudioCDText& discCDText() { return discCDText_; }
    const AudioCDText& discCDText() const { return discCDText_; }

    // What is typed into the CD-Text sheet still up is kept, as its OK keeps it.
    void commitEditing();

    // The track list's keys of a record, its CD-Text and the disc title.
    void load(const LayoutFileIO& record);
    void save(LayoutFileIO& record);
    plist_t cdTextDictionary();
    void setCdText(plist_t dict);

    // ContentPart: the press (the preview stops) and the burn's share (AudioArea_Burn.cpp).
    void settleForPress() override;
    bool checkContent() override;
    bool canBurn() const override { return swappingFinished_; }
    void setInUse(bool inUse) override;
    void clearSelection() override;
    std::uint32_t burnKind() const override;
    void addContent(LayoutContent& content) const override;
    void addSettings(BP_Settings& s, const BP_Settings& chosen) const override;
    bool prepareCDText() override;
    QStringList optionNotes(const BurnNoteFacts& facts) const override;
    QStringList unreadableSources() const override;
    void contentEdited() override;

  private:
    void doubleClick();
    void copiesStoppedForClose();
    // The disc title typed (or loaded): the disc's CD-Text title where it has none of its own.
    void titleTyped(const QString& text);

    LayoutHost& host_;
    AudioEditingArea* area_ = nullptr;
    QLineEdit* titleField_ = nullptr;
    AudioCDText discCDText_{};
    std::string titleFollowed_;  // the disc title the CD-Text title last took
    std::int32_t totalFrames_ = 0;
    bool swappingFinished_ = true;
    std::function<void()> closeAfterCopies_;  // a close waiting for the copies to stop
    QPointer<QDialog> closingAlert_;
    bool titleWasEnabled_ = true;
    bool editedBeforeCDText_ = false;  // the document, as the CD-Text sheet found it
};

}  // namespace tvx::gui
