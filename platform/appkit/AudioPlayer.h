// Plays 44.1 kHz stereo signed 16-bit little-endian PCM pulled from a source: through the sound
// device (QAudioSink in pull mode) or, when TVX_AUDIO_OUTPUT says "file:PATH" or "null", into a
// file or nowhere at the pace of real playback, so tests can read back exactly what was played.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

class QAudioSink;
class QIODevice;

namespace tvx::audio {
class PcmOutput;
}

namespace tvx::appkit {

class AudioPlayer : public QObject {
    Q_OBJECT
  public:
    // Fills up to `max` bytes (whole frames); 0 at the end.
    using Pull = std::function<std::size_t(std::uint8_t* out, std::size_t max)>;

    explicit AudioPlayer(QObject* parent = nullptr);
    ~AudioPlayer() override;

    // False when there is nowhere to play (no sound device, or the output file cannot be opened).
    bool available() const { return available_; }
    QString unavailableReason() const { return reason_; }

    void start(Pull pull);
    void pause();
    void resume();
    void stop();
    bool playing() const { return playing_; }
    bool paused() const { return !playing_ && (sink_ || output_); }
    // Bytes handed to the output since start.
    std::uint64_t bytesPlayed() const;

  signals:
    void finished();

  private:
    void tick();
    void endOfSource();

    bool available_ = false;
    QString reason_;
    bool playing_ = false;
    Pull pull_;
    // Device back-end.
    QAudioSink* sink_ = nullptr;
    QIODevice* device_ = nullptr;
    // File and null back-ends: paced by the clock.
    std::unique_ptr<audio::PcmOutput> output_;
    QTimer pace_;
    QElapsedTimer clock_;
    std::uint64_t playedBefore_ = 0;  // bytes played before the last resume
    std::uint64_t written_ = 0;
};

}  // namespace tvx::appkit
