#include "GUI/ReusableComponents/AudioPreviewView.h"

#include <QHBoxLayout>
#include <QStyle>

#include "GUI/DataModels/LayoutTexts.h"
#include "platform/appkit/Strings.h"
#include "platform/audio/AudioDecoder.h"
#include "platform/audio/CdAudioStream.h"

namespace tvx::gui {

AudioPreviewView::AudioPreviewView(QWidget* parent)
    : QWidget(parent),
      play_(new QToolButton(this)),
      slider_(new QSlider(Qt::Horizontal, this)),
      elapsed_(new QLabel(this)),
      player_(new appkit::AudioPlayer(this)) {
    setObjectName("movieViewObject");
    setAutoFillBackground(false);  // the window shows around and behind the bar
    play_->setObjectName("previewPlayButton");
    slider_->setObjectName("previewPositionSlider");
    elapsed_->setObjectName("previewElapsedField");
    play_->setAccessibleName(appkit::guiMsg("Preview Play"));
    slider_->setAccessibleName(appkit::guiMsg("Preview Position"));
    elapsed_->setAccessibleName(appkit::guiMsg("Time Elapsed"));
    play_->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    play_->setAutoRaise(true);
    slider_->setRange(0, 0);
    elapsed_->setMinimumWidth(fontMetrics().horizontalAdvance("000:00"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(play_);
    row->addWidget(slider_, 1);
    row->addWidget(elapsed_);
    if (!player_->available()) {
        play_->setEnabled(false);
        play_->setToolTip(
            appkit::formatString(appkit::guiMsg("Preview Unavailable"), {player_->unavailableReason()}));
    }
    connect(play_, &QToolButton::clicked, this, &AudioPreviewView::togglePlay);
    connect(slider_, &QSlider::sliderReleased, this, [this] { seekTo(slider_->value()); });
    connect(player_, &appkit::AudioPlayer::finished, this, [this] {
        refresh_.stop();
        play_->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
        reopen(0);
        refresh();
    });
    refresh_.setInterval(200);
    connect(&refresh_, &QTimer::timeout, this, &AudioPreviewView::refresh);
    for (QWidget* w : std::initializer_list<QWidget*>{play_, slider_, elapsed_}) w->setVisible(false);
}

AudioPreviewView::~AudioPreviewView() {
    player_->stop();
}

bool AudioPreviewView::reopen(std::uint64_t skipFrames) {
    std::unique_ptr<audio::AudioDecoder> decoder;
    std::unique_ptr<audio::CdAudioStream> stream;
    if (audio::AudioDecoder::open(path_.toStdString(), &decoder) != 0 ||
        audio::CdAudioStream::create(std::move(decoder), &stream) != 0)
        return false;
    // No seek in a decoder: decode and drop up to the wanted frame.
    std::vector<std::uint8_t> scratch(4096 * audio::kCdBytesPerFrame);
    std::uint64_t left = std::min(skipFrames, stream->frames());
    while (left > 0) {
        std::size_t got = 0;
        if (stream->read(scratch.data(), std::size_t(std::min<std::uint64_t>(left, 4096)), true, &got) != 0 ||
            got == 0)
            break;
        left -= got;
    }
    startFrame_ = skipFrames - left;
    loaded_ = std::move(stream);
    return true;
}

bool AudioPreviewView::load(const QString& path) {
    player_->stop();
    refresh_.stop();
    loaded_.reset();
    path_ = path;
    if (!reopen(0)) {
        path_.clear();
        return false;
    }
    // A bar in sight shows the new track at its start, to be played.
    if (showing_) showLoaded();
    return true;
}

void AudioPreviewView::showLoaded() {
    if (!loaded_) return;
    showing_ = true;
    slider_->setRange(0, int(loaded_->frames() / audio::kCdSampleRate));
    slider_->setValue(0);
    play_->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    for (QWidget* w : std::initializer_list<QWidget*>{play_, slider_, elapsed_}) w->setVisible(true);
    refresh();
}

void AudioPreviewView::stopPreview() {
    player_->stop();
    refresh_.stop();
    loaded_.reset();
    path_.clear();
    showing_ = false;
    for (QWidget* w : std::initializer_list<QWidget*>{play_, slider_, elapsed_}) w->setVisible(false);
}

std::size_t AudioPreviewView::pull(std::uint8_t* out, std::size_t max) {
    if (!loaded_) return 0;
    std::size_t got = 0;
    if (loaded_->read(out, max / audio::kCdBytesPerFrame, true, &got) != 0) return 0;
    return got * audio::kCdBytesPerFrame;
}

void AudioPreviewView::togglePlay() {
    if (!showing_ || !loaded_) return;
    if (player_->playing()) {
        player_->pause();
        refresh_.stop();
        play_->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    } else {
        if (player_->paused())
            player_->resume();
        else
            player_->start([this](std::uint8_t* o, std::size_t m) { return pull(o, m); });
        if (!player_->playing()) return;
        refresh_.start();
        play_->setIcon(style()->standardIcon(QStyle::SP_MediaPause));
    }
    refresh();
}

void AudioPreviewView::seekTo(int second) {
    if (!loaded_) return;
    const bool wasPlaying = player_->playing();
    player_->stop();
    reopen(std::uint64_t(second) * audio::kCdSampleRate);
    if (wasPlaying) {
        player_->start([this](std::uint8_t* o, std::size_t m) { return pull(o, m); });
        refresh_.start();
    }
    refresh();
}

void AudioPreviewView::refresh() {
    const std::uint64_t frames = startFrame_ + player_->bytesPlayed() / audio::kCdBytesPerFrame;
    elapsed_->setText(QString::fromStdString(frameToTime(frames)));
    if (!slider_->isSliderDown()) slider_->setValue(int(frames / audio::kCdSampleRate));
}

}  // namespace tvx::gui
