// The reviewable JSON source of the supported-drive database and its conversion to and from records:
//
//   {"version": N, "drives": [{"vendor": "...", "model": "...", <DC_DeviceCap field>: number, ...}]}
//
// Speed sets (dwCDRSpeedFlag, dwRWSpeedFlag, dwDVDRSpeedFlag, dwDVDRWSpeedFlag) are lists of
// x-speeds: 1 is bit 0, an even speed s up to 62 is bit s/2. A missing field keeps its default.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/burn/drivedb/SupportedDriveDB.h"

namespace tvx::bdb {

inline constexpr std::size_t kMaxSourceBytes = 1u << 20;

struct Source {
    std::uint32_t version = 0;
    std::vector<Record> records;
};

// Parses a source text; false with a message on the first problem (unknown field, number out of its
// field's range, a speed that no bit offers, a vendor or model the file cannot hold).
bool parseSource(const std::string& text, Source* out, std::string* error);

// The source text of a database: every field of every record, in file order (two-space indent).
std::string sourceText(std::uint32_t version, const std::vector<Record>& records);

// A speed set as x-speeds, and back; false for a speed that no bit offers.
std::vector<unsigned> speedsOfSet(std::uint32_t set);
bool setOfSpeeds(const std::vector<unsigned>& speeds, std::uint32_t* set);

}  // namespace tvx::bdb
