// Status codes of the burn process, the block cache and the drive writer. Their texts are kept by
// number in the engine's message table.
#pragma once

#include "platform/core/Status.h"

inline constexpr tvx::Status kBP_ErrNoRecord = -1121;         // no such burn, or a call out of order
inline constexpr tvx::Status kBP_ErrSettings = -1122;         // settings that do not fit the burn type
inline constexpr tvx::Status kBP_ErrNothingToBurn = -1123;    // no usable plan, or blocks missing
inline constexpr tvx::Status kBP_ErrNoThreadCreator = -1124;  // no thread-creator callback was set
inline constexpr tvx::Status kBP_ErrProducer = -1129;         // a producer delivered no blocks
inline constexpr tvx::Status kBP_ErrNoProducerList = -1131;   // a session without its producer list
inline constexpr tvx::Status kBP_ErrOpenTarget = -1132;       // the write target cannot be opened
inline constexpr tvx::Status kBP_ErrOpenSession = -1133;      // a session cannot be opened
inline constexpr tvx::Status kBP_ErrReserveTrack = -1134;     // RESERVE TRACK failed
inline constexpr tvx::Status kBW_ErrWrite = -1191;            // a WRITE or the cue sheet failed
inline constexpr tvx::Status kCM_ErrNothingNow = -1351;       // the cache has nothing to hand out now
inline constexpr tvx::Status kCM_ErrProtocol = -1352;         // a block handed back that was not handed out

// A short English text for the codes above (null for other codes), for tools and logs until the
// engine's message table is at hand.
const char* BP_StatusText(tvx::Status code);
