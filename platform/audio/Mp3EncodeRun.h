// One run of MP3 encoding: a list of input files encoded, one after the other, into MP3 files, on
// the caller's thread (a window's worker). Two kinds of run: a layout encode, whose outputs are the
// layout's temporary files (opened only when they lie directly in one of the named folders and
// are regular files of ours; never created, never through a link), and an audio conversion, whose
// outputs are created where the user asked and whose MP3 sources are copied unchanged.
//
// Inputs are decoded by content (WAVE, AIFF, AIFC, MP3) to 16-bit samples at their own rate and
// channel count; a rate the encoder does not take (96 kHz), or more than two channels, becomes
// 44.1 kHz stereo (resampled; the front left and right kept). A file the decoder does not recognise
// is read as raw little-endian 44.1 kHz stereo samples when its name says it is a CD track ("aif",
// "aiff", "cda", "cdda"); any other such file fails its item as no audio, rather than being encoded
// as noise. The counters, the file name and the cancel flag may be read and set from another thread
// while the run goes on.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace tvx::audio {

struct Mp3EncodeSettings {
    int quality = 0;                 // 0, 1 or 2
    std::uint32_t bitRate = 128000;  // bit/s
    std::uint16_t channels = 2;      // output channels: 1 or 2
};

// The stored preference values as the encoder takes them: quality 0..2 (else 0), bit rate in kbit/s
// (0 or less: 128), channels 1 or 2 (else 2).
Mp3EncodeSettings mp3SettingsFromStored(int quality, int kbitPerSecond, int channels);

enum class Mp3EncodeMode { Layout, Conversion };

struct Mp3EncodeItem {
    std::string input;
    std::string output;
    std::string displayName;
    // Conversion only: the output must not exist yet (a run over a folder never replaces a file).
    bool exclusive = false;
};

// Why an item failed.
enum class Mp3EncodeFailure { None, CannotOpen, NotAudio, CannotRead, CannotWrite, EncoderFailed };

struct Mp3EncodeResult {
    int numEncoded = 0;
    bool cancelled = false;
    bool failed = false;
    // The first item that failed (its input's file name) and why.
    std::string failedName;
    Mp3EncodeFailure failure = Mp3EncodeFailure::None;
};

// What the encoder was opened with for one item (the input's layout and the settings asked for).
struct Mp3EncodeOpen {
    std::uint32_t sampleRate = 0;
    std::uint16_t channels = 0;
    int quality = 0;
    std::uint32_t bitRate = 0;
    std::uint16_t outputChannels = 0;
};

// False when a run would fail `path` as no audio (see above); a file that cannot be opened at all
// answers true, since its run reports that.
bool mp3EncodeRunTakes(const std::string& path);

class Mp3EncodeRun {
  public:
    // Writes n bytes to fd; answers the bytes written or -1 (the default loops over write(2)).
    using WriteFunction = std::function<long(int fd, const std::uint8_t* data, std::size_t n)>;

    struct Options {
        Mp3EncodeMode mode = Mp3EncodeMode::Conversion;
        std::vector<Mp3EncodeItem> items;
        // Read for every file; none: the defaults of Mp3EncodeSettings.
        std::function<Mp3EncodeSettings()> settings;
        // Layout encodes: the folders (device, inode) an output may lie directly in.
        std::vector<std::pair<dev_t, ino_t>> outputFolders;
        WriteFunction write;
    };

    explicit Mp3EncodeRun(Options options);

    // Runs every item in order; answers the counts and flags the finishing notification carries.
    Mp3EncodeResult run();

    void cancel() { cancel_.store(true, std::memory_order_release); }
    bool cancelRequested() const { return cancel_.load(std::memory_order_acquire); }

    double currentBytesRead() const { return currentRead_.load(std::memory_order_acquire); }
    double currentTotalBytes() const { return currentTotal_.load(std::memory_order_acquire); }
    double overallBytesRead() const { return overallRead_.load(std::memory_order_acquire); }
    double overallTotalBytes() const { return overallTotal_.load(std::memory_order_acquire); }
    std::string fileName() const;

    // The encoder opens of this run, in order (for tests and the tool).
    std::vector<Mp3EncodeOpen> opens() const;

  private:
    enum class ItemEnd { Next, StopRun };
    ItemEnd encodeItem(const Mp3EncodeItem& item, Mp3EncodeResult& result);
    ItemEnd copyItem(const Mp3EncodeItem& item, Mp3EncodeResult& result);
    static ItemEnd fail(const Mp3EncodeItem& item, Mp3EncodeResult& result, Mp3EncodeFailure why,
                        ItemEnd end);
    int openOutput(const Mp3EncodeItem& item);
    bool writeAll(int fd, const std::uint8_t* data, std::size_t n);
    void addRead(double n);

    Options options_;
    std::atomic<bool> cancel_{false};
    std::atomic<double> currentRead_{0}, currentTotal_{0}, overallRead_{0}, overallTotal_{0};
    mutable std::mutex mutex_;
    std::string fileName_;
    std::vector<Mp3EncodeOpen> opens_;
    // "Ancillary Data", offered once per run until the encoder has embedded it.
    std::size_t ancillaryLeft_ = 14;
};

}  // namespace tvx::audio
