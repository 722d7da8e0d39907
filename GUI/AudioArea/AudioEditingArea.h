// The audio editing area of the audio CD, mixed-mode and CD Extra layout windows: the audio table
// with its add, remove, convert and options buttons, the copy-to-disk option, the track count and
// total time, the preview bar, and the commands behind them (adding through a panel, removing,
// counting, the selection's preview, the CD-Text sheet and the conversions). The window controller
// owns one and reaches its outlets by name.
//
// Every control follows the "layout in use" state of the window's burn attempt, and the burn,
// conversion, preview and CD-Text sheet wait until no copy of CD tracks runs.
#pragma once

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QWidget>
#include <functional>

#include "GUI/AudioArea/AudioLayoutModel.h"
#include "GUI/AudioArea/AudioTableView.h"
#include "GUI/DataModels/LayoutTraits.h"
#include "GUI/ReusableComponents/AudioPreviewView.h"
#include "engine/burn/cdtext/AudioCDText.h"
#include "platform/audio/Mp3EncodeRun.h"
#include "platform/notify/NotificationCenter.h"

namespace tvx::gui {

class CDTextSheet;

class AudioEditingArea : public QWidget {
    Q_OBJECT
  public:
    // The window's traits tell whether a combined total of both halves shows, as a size or a time.
    explicit AudioEditingArea(const LayoutTraits& traits, QWidget* parent = nullptr,
                              AudioLayoutModel::Services services = AudioLayoutModel::defaultServices());
    ~AudioEditingArea() override;

    AudioLayoutModel* model() const { return model_; }
    AudioTableView* table() const { return table_; }
    AudioPreviewView* preview() const { return preview_; }
    QPushButton* addButton() const { return add_; }
    QPushButton* removeButton() const { return remove_; }
    QPushButton* convertButton() const { return convert_; }
    QPushButton* optionsButton() const { return options_; }
    QCheckBox* swapSwitch() const { return swap_; }
    QLabel* countField() const { return count_; }
    QLabel* timeField() const { return time_; }
    // The combined total of the mixed-mode and CD Extra windows (null for the audio CD).
    QLabel* totalSizeField() const { return totalSize_; }
    // The audio CD's length against the destination's free space (null in windows with a data
    // half, whose size line shows it).
    QLabel* freeField() const { return free_; }

    // The disc's CD-Text (the tracks' live in their records); the window controller's record once
    // it hands it over.
    AudioCDText& discCDText() { return *discText_; }
    void setDiscCDText(AudioCDText* text) { discText_ = text ? text : &discCDText_; }
    // The window controller takes over the table's clicks and the notifications of the table
    // (the alerts and recounts below are then its handlers' to call).
    void setManagedByController();
    void showTooManyTracksAlert() { showAlert("Too Many Tracks Title", "Too Many Tracks"); }
    void showInvalidFilesAlert();
    int numTracks() const { return numTracks_; }
    std::uint64_t totalFrames() const { return totalFrames_; }
    // The data tree's bytes, for the combined total.
    void setDataTotalSize(std::uint64_t bytes);

    // No copy of CD tracks runs for this window.
    bool audioSwappingFinished() const { return model_->runningCopies() == 0; }
    // While a burn attempt lives, nothing of the list can be changed.
    void setLayoutInUse(bool inUse);
    bool layoutInUse() const { return inUse_; }

    // ---- commands ----
    void addAudioTrack();
    void addChosenFiles(const QStringList& paths);
    void removeAudioTrack();
    void toggleAudioOptions();
    void toggleSwapToHDMode(bool on);
    void refreshAudio();
    void updateAudioTrackInfo();
    // Takes a list loaded from a document (a document of more than 99 tracks keeps 99 and shows
    // the too-many alert). False when the table cannot take it now (a copy runs).
    bool loadNewAudioList(FS_List* list);
    void selectionChanged();
    void singleAudioAction();
    void stopAudioPlaying();
    void doubleAudioAction();
    void convert();
    // What is typed into the CD-Text sheet, when it is up, is kept as its OK keeps it.
    void commitCDText();

    // The window the sheets and alerts go to.
    QWidget* sheetWindow() const;
    // Where a conversion to MP3 goes: the window's MP3 encoding sheet. Unset: MP3 is not offered.
    using Mp3Converter = std::function<void(std::vector<audio::Mp3EncodeItem>)>;
    void setMp3Converter(Mp3Converter converter) { mp3Converter_ = std::move(converter); }
    const Mp3Converter& mp3Converter() const { return mp3Converter_; }
    // Test seam for the add-tracks panel: answers the chosen files at once (empty: cancelled).
    using FilesAnswerer = std::function<QStringList()>;
    static void setAddPanelAnswerer(FilesAnswerer answerer);

  signals:
    // The burn button may come back (no copy runs) or must go (a copy started).
    void audioSwappingChanged(bool finished);
    // The tracks' count or length changed (added, removed, a pause set).
    void totalsChanged();
    // The CD-Text sheet opened; then, at each of its edits and at its end, whether its texts
    // differ from those it opened with (CDTextSheet::typed).
    void cdTextSheetOpened();
    void cdTextTyped(bool differs);

  private:
    void subscribe();
    void updateControls();
    void showAlert(const char* title, const char* message, const QString& informative = {});

    bool combinedTotal_;
    bool combinedTotalAsTime_;
    Mp3Converter mp3Converter_;
    AudioLayoutModel* model_;
    AudioTableView* table_;
    AudioPreviewView* preview_;
    QPushButton* add_;
    QPushButton* remove_;
    QPushButton* convert_;
    QPushButton* options_;
    QFrame* drawer_;
    QCheckBox* swap_;
    QLabel* count_;
    QLabel* time_;
    QLabel* totalSize_ = nullptr;
    QLabel* free_ = nullptr;
    AudioCDText discCDText_{};
    AudioCDText* discText_ = &discCDText_;
    QPointer<CDTextSheet> cdTextSheet_;
    QMetaObject::Connection clickConnection_;
    int numTracks_ = 0;
    std::uint64_t totalFrames_ = 0;
    std::uint64_t dataBytes_ = 0;
    bool inUse_ = false;
    std::vector<NotificationCenter::Token> tokens_;
};

}  // namespace tvx::gui
