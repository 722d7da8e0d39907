// Status codes. Engine operations answer a short status: 0 success, a negative number on failure.
// The platform layers answer a 32-bit platform status in the manner of the system they stand in for.
#pragma once

#include <cstdint>
#include <span>

namespace tvx {

// The engine's status: 0 is success, every failure is a negative code of the engine's table.
using Status = std::int16_t;

// The engine's codes, each declared once in StatusList.inc with its English text. They are named
// both as tvx::kNoErr and, as the engine's module-prefixed codes always were, at global scope
// (kDC_ErrNoDevice); both are the same constants.
inline namespace status_codes {
#define TVX_STATUS(name, value, text) inline constexpr Status name = value;
#define TVX_STATUS_ALIAS(name, of) inline constexpr Status name = of;
#include "platform/core/StatusList.inc"
#undef TVX_STATUS
#undef TVX_STATUS_ALIAS
}  // namespace status_codes

struct StatusEntry {
    Status value;
    const char* name;  // the constant, "kDC_ErrNoDevice"
    const char* text;  // English, one sentence
};

// Every declared code once, in the order of the list (aliases not included).
std::span<const StatusEntry> statusList();
// The code's English text; "Unknown error." for a number the list does not hold.
const char* statusText(Status s);
// True when the list holds `s`.
bool isDeclaredStatus(Status s);

// Status of a platform call. None of the failure values has 0 or 0xFFFF in its low 16 bits, so a
// caller that reduces one to a short never mistakes a failure for success or for -1.
using PlatformStatus = std::uint32_t;

inline constexpr PlatformStatus kPlatformOK = 0;
inline constexpr PlatformStatus kPlatformError = 0xE00002BC;  // general failure
inline constexpr PlatformStatus kPlatformNoMemory = 0xE00002BD;
inline constexpr PlatformStatus kPlatformNoResources = 0xE00002BE;
inline constexpr PlatformStatus kPlatformIPCError = 0xE00002BF;  // transport to the device failed
inline constexpr PlatformStatus kPlatformNoDevice = 0xE00002C0;
inline constexpr PlatformStatus kPlatformNotPrivileged = 0xE00002C1;
inline constexpr PlatformStatus kPlatformBadArgument = 0xE00002C2;
inline constexpr PlatformStatus kPlatformExclusiveAccess = 0xE00002C5;  // held exclusively by someone
inline constexpr PlatformStatus kPlatformUnsupported = 0xE00002C7;
inline constexpr PlatformStatus kPlatformTimeout = 0xE00002D6;
inline constexpr PlatformStatus kPlatformNotReady = 0xE00002D8;
inline constexpr PlatformStatus kPlatformNoMedia = 0xE00002E2;

// A platform status reduced to the low 16 bits as a signed value (how the system's own queries
// report a platform failure to the engine).
inline constexpr Status lowStatus(PlatformStatus s) {
    return static_cast<Status>(static_cast<std::uint16_t>(s & 0xFFFF));
}

}  // namespace tvx

// The engine's module-prefixed codes have always been global names.
using namespace tvx::status_codes;
