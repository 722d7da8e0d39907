// The preview area of the audio layouts: a bar with Play/Pause, a position slider and the elapsed
// time, over the selected track decoded exactly as a burn writes it (44.1 kHz stereo 16-bit). A
// track is loaded when it is selected and shown on the click; playback is the user's. Without a
// sound output the bar still shows, with Play disabled and the reason in its tooltip.
#pragma once

#include <QLabel>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QWidget>
#include <memory>

#include "platform/appkit/AudioPlayer.h"

namespace tvx::audio {
class CdAudioStream;
}

namespace tvx::gui {

class AudioPreviewView : public QWidget {
    Q_OBJECT
  public:
    explicit AudioPreviewView(QWidget* parent = nullptr);
    ~AudioPreviewView() override;

    // Opens the file for preview, stopping what played; a bar in sight then shows it at its start
    // with Play. False (and nothing loaded) when it cannot be decoded.
    bool load(const QString& path);
    bool hasLoaded() const { return loaded_ != nullptr; }
    const QString& loadedPath() const { return path_; }
    // Shows the bar with the loaded track, not playing.
    void showLoaded();
    // Stops playback, empties the view and drops the loaded track.
    void stopPreview();
    bool isShowing() const { return showing_; }
    bool isPlaying() const { return player_->playing(); }

    QToolButton* playButton() const { return play_; }
    QSlider* positionSlider() const { return slider_; }
    QLabel* elapsedField() const { return elapsed_; }
    appkit::AudioPlayer* player() const { return player_; }

    // Refreshes the slider and the elapsed time (the view's timer calls it while playing).
    void refresh();

  private:
    void togglePlay();
    void seekTo(int second);
    bool reopen(std::uint64_t skipFrames);
    std::size_t pull(std::uint8_t* out, std::size_t max);

    QToolButton* play_;
    QSlider* slider_;
    QLabel* elapsed_;
    appkit::AudioPlayer* player_;
    QTimer refresh_;
    QString path_;
    std::unique_ptr<audio::CdAudioStream> loaded_;
    std::uint64_t startFrame_ = 0;  // where the stream began (after a seek)
    bool showing_ = false;
};

}  // namespace tvx::gui
