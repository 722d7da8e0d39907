// The database as outside input: validator, record walk, match and decode over any bytes.
#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/burn/drivedb/SupportedDriveDB.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> file(data, size);
    const auto v = tvx::bdb::validateDatabase(file);
    (void)v.valid();
    (void)tvx::bdb::versionOf(file);
    tvx::bdb::forEachRecord(file, [](const std::uint8_t* record) {
        (void)tvx::bdb::recordMatches(record, "SONY", "CD-RW  CRX140E");
        (void)tvx::bdb::recordMatches(record, "", "");
        (void)tvx::bdb::decodeRecord(record);
    });
    return 0;
}
