/*
 * Turns byte counts and durations into display text by integer division, so digits are cut off.
 */
#include "GUI/DataModels/SizeTexts.h"

#include <cmath>
#include <cstdio>

namespace {
constexpr std::uint64_t kKB = 1024;
constexpr std::uint64_t kMB = 1000 * kKB;
constexpr std::uint64_t kGB = 1000 * kMB;
}  // namespace

std::string bytesToString(std::uint64_t n, std::string_view sep) {
    const std::uint64_t g = n / kGB;
    const std::uint64_t m = n / kMB;
    // What is left below the whole megabytes, 0 to 999 K, so k / 100 is one digit: 1,700,000 bytes
    // give m = 1 and k = 660, hence "1.6 MB".
    const std::uint64_t k = (n - m * kMB) / kKB;
    const std::string s(sep);
    if (g != 0) return std::to_string(g) + "." + std::to_string((m - g * 1000) / 100) + s + "GB";
    if (m != 0) return std::to_string(m) + "." + std::to_string(k / 100) + s + "MB";
    if (k != 0) return std::to_string(k) + s + "K";
    return std::to_string(n) + s + "Bytes";
}

std::string secondsToTimeString(double seconds) {
    // NaN, negatives and values beyond any duration read as nothing elapsed.
    if (!(seconds >= 0) || seconds > 1e15) seconds = 0;
    // The upper limit above keeps this conversion within the integer's range.
    const auto whole = static_cast<std::uint64_t>(std::floor(seconds));
    char text[48];
    std::snprintf(text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(whole / 60),
                  static_cast<unsigned long long>(whole % 60));
    return text;
}
