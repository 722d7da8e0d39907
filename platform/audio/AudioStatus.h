// Status values of the audio layer. Platform calls answer a 32-bit PlatformStatus; these add the
// audio-specific failures. Like every platform failure, none has 0 or 0xFFFF in its low 16 bits.
#pragma once

#include "platform/core/Status.h"

namespace tvx::audio {

inline constexpr PlatformStatus kAudioNotFound = 0xE0000A01;        // no such file
inline constexpr PlatformStatus kAudioNotRegularFile = 0xE0000A02;  // a folder, device or pipe
inline constexpr PlatformStatus kAudioIOError = 0xE0000A03;         // the read itself failed
inline constexpr PlatformStatus kAudioUnknownFormat = 0xE0000A04;   // not WAVE, AIFF or MPEG audio
inline constexpr PlatformStatus kAudioBadData = 0xE0000A05;         // damaged or inconsistent contents
inline constexpr PlatformStatus kAudioTruncated = 0xE0000A06;       // the file ends before its sound does
inline constexpr PlatformStatus kAudioUnsupported = 0xE0000A07;     // valid, but outside what we decode
inline constexpr PlatformStatus kAudioTooLarge = 0xE0000A08;        // beyond the size caps
inline constexpr PlatformStatus kAudioEncoderError = 0xE0000A09;
inline constexpr PlatformStatus kAudioNoSound = 0xE0000A0A;  // a whole file of no frames

const char* audioStatusText(PlatformStatus s);

}  // namespace tvx::audio
