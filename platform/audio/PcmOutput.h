// Where preview audio goes when no sound device is wanted: a file that receives the PCM exactly as
// it is played, or nothing at all. The sound device itself is the Qt back-end in platform/appkit.
// Every output takes 44.1 kHz stereo signed 16-bit little-endian samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace tvx::audio {

class PcmOutput {
  public:
    virtual ~PcmOutput() = default;
    // Takes played bytes; false when the output failed (then nothing more is taken).
    virtual bool write(const std::uint8_t* data, std::size_t bytes) = 0;
};

// Appends to `path` (created when missing, never through a link); null when it cannot be opened.
std::unique_ptr<PcmOutput> makeFilePcmOutput(const std::string& path);
// Discards everything.
std::unique_ptr<PcmOutput> makeNullPcmOutput();

// The choice of TVX_AUDIO_OUTPUT: "file:PATH" or "null"; anything else (or unset) is the device.
struct PcmOutputChoice {
    enum Kind { Device, File, Null } kind = Device;
    std::string path;
};
PcmOutputChoice pcmOutputFromEnvironment();

}  // namespace tvx::audio
