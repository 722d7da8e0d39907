// The audio file converter: turns each source of a list (MP3, AIFF, WAVE, AIFC) into a WAVE or
// AIFF file of 16-bit PCM at the source's own rate and channel count, for the layout window's
// Convert command. Runs on the caller's worker thread; progress and the current file's name go to a
// sink the caller hands to its main thread; a shared flag cancels the run between chunks.
//
// Samples come from the decoder, never from a fixed offset, so chunks other than sound (LIST, FVER,
// ID3) are not copied as sound and 8, 24 and 32-bit sources arrive as 16-bit, rounded to the
// nearest step as the burn's reader and sox round them. A plain 44.1 kHz
// stereo 16-bit WAVE file comes out byte for byte after its 44-byte header.
//
// Each item is complete or absent: a source that cannot be read, a destination that cannot be
// written or is the source itself is reported as failed and leaves no destination behind.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace tvx::audio {

enum class ConversionFormat { Wave, Aiff, Unknown };

// The format of a destination path from its lowercase extension ("wav", "wave", "aif", "aiff").
ConversionFormat conversionFormatOf(const std::string& path);

struct ConversionItem {
    std::string source;
    std::string destination;
    // The user confirmed replacing an existing destination: the new file is written beside it and
    // renamed over it at the end, so a failure or a cancel keeps the old file. Otherwise the
    // destination is created exclusively and never through a link.
    bool replace = false;
};

// The items of a folder run: each distinct source in order to "folder/base.ext", or, when that
// name is on disk or was chosen earlier in the run, "folder/baseK.ext" with K = 1, 2, ...
std::vector<ConversionItem> planFolderConversion(const std::vector<std::string>& sources,
                                                 const std::string& folder, const std::string& ext);

class ConversionSink {
  public:
    virtual ~ConversionSink() = default;
    // The last path component of the source now being converted.
    virtual void conversionFileStarted(const std::string& name) = 0;
    // The run's progress in percent, 0 to 100.
    virtual void conversionProgress(double percent) = 0;
};

struct ConversionOutcome {
    bool complete = false;             // every item was attempted
    bool cancelled = false;            // the flag stopped the run
    std::vector<std::string> failed;   // sources of the items that failed, in run order
    std::vector<std::string> reasons;  // why each of them failed, in the same order
};

class AudioFileConverter {
  public:
    AudioFileConverter(std::vector<ConversionItem> items, ConversionSink* sink,
                       const std::atomic<bool>* cancel);

    // Converts every item in order. Destinations finished before a cancel stay; the one being
    // written is removed and later ones are never created.
    ConversionOutcome convertFile();

    // The percentage reported so far.
    double percent() const { return percent_; }

    // Output bytes chunked per read (the bar moves once per chunk).
    static constexpr std::size_t kChunkBytes = 32768;

  private:
    enum class ItemResult { Done, Failed, Cancelled };
    ItemResult convertOne(const ConversionItem& item, std::string* why);
    void advance(std::uint64_t bytes);

    std::vector<ConversionItem> items_;
    ConversionSink* sink_;
    const std::atomic<bool>* cancel_;
    std::uint64_t total_ = 0;
    double percent_ = 0;
};

}  // namespace tvx::audio
