// Sense data is outside input: a damaged or hostile drive sends what it likes. Fuzzes what the
// engine makes of it: the sense bytes put into fixed format (from fixed or descriptor format, of
// any length), the key, code and qualifier taken from them, and the texts shown for those.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/device/DeviceConnection.h"
#include "engine/device/SenseTexts.h"
#include "platform/device/Scsi.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // An exact-size copy, so reads past the given length are caught.
    std::vector<std::uint8_t> sense(data, data + size);
    tvx::device::ScsiResult r;
    r.taskStatus = tvx::device::kTaskCheckCondition;
    tvx::device::normalizeSense(sense.data(), sense.size(), r.sense);
    const MMC_SenseData s{std::uint8_t(r.senseKey()), std::uint8_t(r.asc()), std::uint8_t(r.ascq())};
    if (s.key > 0x0F) __builtin_trap();
    std::array<char, kSCS_MinTextBuffer> text{};
    SCS_GetStringFromSense(&s, text.data());
    if (std::memchr(text.data(), 0, text.size()) == nullptr) __builtin_trap();
    // Most codes and qualifiers have no description (the table answers null for them, as it says);
    // the text names the key and the bytes all the same.
    if (SCS_SenseKeyName(s.key) == nullptr) __builtin_trap();
    if (SCS_SenseDescription(s.code, s.qualifier) == nullptr && std::strstr(text.data(), "h), ") == nullptr)
        __builtin_trap();
    const std::string outcome = SCS_OutcomeText(-1, s);
    if (outcome.empty()) __builtin_trap();
    return 0;
}
