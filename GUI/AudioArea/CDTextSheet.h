// The CD-Text sheet: the disc's five texts on one tab, the current track's on the other, Next and
// Previous stepping through the tracks (from the first track back to the disc), an apply-to-all
// button per field, OK and Cancel. The audio table's selection tells the tabs apart: no row on the
// disc tab, the shown track's row on the track tab. While the sheet's texts differ from those it
// opened with it says so at every key (`typed`), so the window shows itself changed; OK keeps them
// (the layout is then edited), and so does a save, close or quit taking what is typed (`commit`);
// Cancel (and Escape, and the close box) puts every text back as it was when the sheet opened.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <array>
#include <vector>

#include "GUI/DataModels/CDTextFields.h"
#include "GUI/ReusableComponents/SheetDialog.h"

namespace tvx::gui {

class AudioEditingArea;

class CDTextSheet : public SheetDialog {
    Q_OBJECT
  public:
    CDTextSheet(AudioEditingArea* area, int row);

    QTabWidget* tabs() const { return tabs_; }
    QLineEdit* discField(CDTextField f) const { return disc_[std::size_t(f)]; }
    QLineEdit* trackField(CDTextField f) const { return track_[std::size_t(f)]; }
    QPushButton* applyButton(CDTextField f) const { return apply_[std::size_t(f)]; }
    QPushButton* nextButton() const { return next_; }
    QPushButton* previousButton() const { return previous_; }
    QPushButton* okButton() const { return ok_; }
    QPushButton* cancelButton() const { return cancel_; }
    QLabel* locationField() const { return location_; }

    void nextTrack();
    void previousTrack();
    void applyCDText();
    void cancelCDText();
    void applyToAll(CDTextField f);
    // What is typed is kept, as OK keeps it.
    void commit() { applyCDText(); }
    // Whether the texts as the sheet shows them differ from those it opened with.
    bool differs() const;

  signals:
    // A key typed or a text sent to every track: `differs` as differs() answers. At the end
    // (OK or Cancel), whether the layout's texts changed.
    void typed(bool differs);

  private:
    enum Tab { DiscTab = 0, TrackTab = 1 };
    void storeTab(int tab);
    void tabChanged(int tab);
    void showTrack(int row);
    void showDisc();
    int selectedRow() const;
    void selectRow(int row);
    AudioCDText* trackText(int row) const;
    void store(AudioCDText& text, CDTextField f, const QString& value);
    void finish(bool changed);

    QPointer<AudioEditingArea> area_;
    QTabWidget* tabs_;
    std::array<QLineEdit*, 5> disc_{};
    std::array<QLineEdit*, 5> track_{};
    std::array<QPushButton*, 5> apply_{};
    QLabel* location_;
    QPushButton *next_, *previous_, *ok_, *cancel_;
    AudioCDText discBefore_{};
    std::vector<AudioCDText> tracksBefore_;
    int lastTrack_ = 0;
    bool switching_ = false;
};

}  // namespace tvx::gui
