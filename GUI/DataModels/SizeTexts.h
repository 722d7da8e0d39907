// Size and time texts of the layout windows and their panels. Sizes count 1 KB as 1024 bytes, 1 MB
// as 1000 KB and 1 GB as 1000 MB; MB and GB carry one digit after the point, cut, not rounded.
// Durations are minutes and two-digit seconds, never folded into hours.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// "1.6 MB": every window shows sizes with a blank between number and unit.
std::string bytesToString(std::uint64_t bytes, std::string_view unitSeparator = " ");

// "62:05" for 3725 s; a negative time gives "0:00".
std::string secondsToTimeString(double seconds);
