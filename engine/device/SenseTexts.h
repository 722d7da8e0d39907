// One-line texts for a drive's sense data: the three sense bytes, the sense key's name and the
// description of the additional sense code and qualifier. Pure functions over fixed tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/device/DeviceConnection.h"

// Smallest output buffer SCS_GetStringFromSense needs (the longest text is 110 characters).
inline constexpr std::size_t kSCS_MinTextBuffer = 111;

// Writes the text for `sense` into `out` (at least kSCS_MinTextBuffer bytes). A null `out` is left
// alone; a null `sense` gives the empty text; an all-zero sense gives "No Sense code.".
void SCS_GetStringFromSense(const MMC_SenseData* sense, char* out);

// The name of a sense key ("Unknown Sense Code" for keys above 14).
const char* SCS_SenseKeyName(std::uint8_t key);

// The description of an additional sense code and qualifier, or null when the table has none.
const char* SCS_SenseDescription(std::uint8_t code, std::uint8_t qualifier);

// A failed command's outcome for a log line: "sense 05h/26h/00h" when the drive gave sense, else
// "status N".
std::string SCS_OutcomeText(tvx::Status status, const MMC_SenseData& sense);

// How many (code, qualifier) pairs the description table holds.
std::size_t SCS_SenseDescriptionCount();
