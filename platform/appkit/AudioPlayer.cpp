#include "platform/appkit/AudioPlayer.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QIODevice>
#include <QMediaDevices>
#include <vector>

#include "platform/audio/PcmOutput.h"

namespace tvx::appkit {

namespace {

constexpr std::uint64_t kBytesPerSecond = 44100 * 4;

// Hands the sink what the pull gives; an empty read ends the stream.
class PullDevice : public QIODevice {
  public:
    explicit PullDevice(AudioPlayer::Pull pull, QObject* parent)
        : QIODevice(parent), pull_(std::move(pull)) {}
    bool isSequential() const override { return true; }
    bool atEnd() const override { return ended_; }
    qint64 bytesAvailable() const override { return ended_ ? 0 : 65536 + QIODevice::bytesAvailable(); }

  protected:
    qint64 readData(char* data, qint64 max) override {
        if (ended_) return 0;
        const std::size_t n =
            pull_(reinterpret_cast<std::uint8_t*>(data), std::size_t(max) & ~std::size_t(3));
        if (n == 0) ended_ = true;
        return qint64(n);
    }
    qint64 writeData(const char*, qint64) override { return -1; }

  private:
    AudioPlayer::Pull pull_;
    bool ended_ = false;
};

}  // namespace

AudioPlayer::AudioPlayer(QObject* parent) : QObject(parent) {
    const auto choice = audio::pcmOutputFromEnvironment();
    if (choice.kind == audio::PcmOutputChoice::Device) {
        available_ = !QMediaDevices::defaultAudioOutput().isNull();
        if (!available_) reason_ = "no sound output device";
    } else {
        available_ = true;
    }
    pace_.setInterval(20);
    connect(&pace_, &QTimer::timeout, this, &AudioPlayer::tick);
}

AudioPlayer::~AudioPlayer() {
    stop();
}

void AudioPlayer::start(Pull pull) {
    stop();
    if (!available_) return;
    pull_ = std::move(pull);
    const auto choice = audio::pcmOutputFromEnvironment();
    if (choice.kind == audio::PcmOutputChoice::Device) {
        QAudioFormat format;
        format.setSampleRate(44100);
        format.setChannelCount(2);
        format.setSampleFormat(QAudioFormat::Int16);
        sink_ = new QAudioSink(QMediaDevices::defaultAudioOutput(), format, this);
        device_ = new PullDevice(pull_, this);
        device_->open(QIODevice::ReadOnly);
        connect(sink_, &QAudioSink::stateChanged, this, [this](QAudio::State s) {
            if (s == QAudio::IdleState && device_ && device_->atEnd()) endOfSource();
        });
        sink_->start(device_);
    } else {
        output_ = choice.kind == audio::PcmOutputChoice::File ? audio::makeFilePcmOutput(choice.path)
                                                              : audio::makeNullPcmOutput();
        if (!output_) {
            available_ = false;
            reason_ = "the output file cannot be opened";
            return;
        }
        playedBefore_ = written_ = 0;
        clock_.start();
        pace_.start();
    }
    playing_ = true;
}

void AudioPlayer::tick() {
    if (!playing_ || !output_) return;
    const std::uint64_t due =
        (playedBefore_ + std::uint64_t(clock_.elapsed()) * kBytesPerSecond / 1000) & ~3ull;
    std::vector<std::uint8_t> buf;
    while (written_ < due) {
        buf.resize(std::size_t(std::min<std::uint64_t>(due - written_, 65536)));
        const std::size_t n = pull_(buf.data(), buf.size());
        if (n == 0 || !output_->write(buf.data(), n)) {
            endOfSource();
            return;
        }
        written_ += n;
    }
}

void AudioPlayer::endOfSource() {
    stop();
    emit finished();
}

void AudioPlayer::pause() {
    if (!playing_) return;
    playing_ = false;
    if (sink_) {
        sink_->suspend();
    } else {
        tick();
        playedBefore_ = written_;
        pace_.stop();
    }
}

void AudioPlayer::resume() {
    if (playing_ || (!sink_ && !output_)) return;
    playing_ = true;
    if (sink_) {
        sink_->resume();
    } else {
        clock_.restart();
        pace_.start();
    }
}

void AudioPlayer::stop() {
    playing_ = false;
    pace_.stop();
    if (sink_) {
        sink_->disconnect(this);
        sink_->stop();
        sink_->deleteLater();
        sink_ = nullptr;
    }
    if (device_) {
        device_->deleteLater();
        device_ = nullptr;
    }
    output_.reset();
    playedBefore_ = written_ = 0;
}

std::uint64_t AudioPlayer::bytesPlayed() const {
    if (sink_) return std::uint64_t(sink_->processedUSecs()) * kBytesPerSecond / 1000000 & ~3ull;
    return written_;
}

}  // namespace tvx::appkit
