// The frame a second launch sends to the running instance: "TVX1", a big-endian u32 count, then
// per path a big-endian u32 length and that many bytes of UTF-8. It comes from another process, so
// the parser is a pure function with hard caps: at most 256 paths, each absolute, shorter than
// PATH_MAX, without NUL, and 1 MiB in all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tvx::appkit {

inline constexpr std::size_t kFrameMaxPaths = 256;
inline constexpr std::size_t kFrameMaxBytes = 1u << 20;
inline constexpr std::size_t kFrameMaxPathBytes = 4095;  // PATH_MAX less its terminator

enum class FrameParse { NeedMore, Complete, Bad };

// Parses the bytes received so far. Complete: `paths` holds every path and `used` the frame's
// length. Bad: the frame breaks a rule (the connection is dropped).
FrameParse parseInstanceFrame(const std::uint8_t* data, std::size_t size, std::vector<std::string>* paths,
                              std::size_t* used = nullptr);

// The frame of `paths` (which the caller has made absolute).
std::string encodeInstanceFrame(const std::vector<std::string>& paths);

}  // namespace tvx::appkit
