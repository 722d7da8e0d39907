/*
 * Gives the text of the listed status codes by asking tvx::statusText, and null for all others, so
 * a caller must test the pointer before using it.
 */
#include "engine/burn/BurnStatus.h"

const char* BP_StatusText(tvx::Status code) {
    switch (code) {
        case kBP_ErrNoRecord:
        case kBP_ErrSettings:
        case kBP_ErrNothingToBurn:
        case kBP_ErrNoThreadCreator:
        case kBP_ErrProducer:
        case kBP_ErrNoProducerList:
        case kBP_ErrOpenTarget:
        case kBP_ErrOpenSession:
        case kBP_ErrReserveTrack:
        case kBW_ErrWrite:
        case kCM_ErrNothingNow:
        case kCM_ErrProtocol:
            return tvx::statusText(code);
        default:
            return nullptr;
    }
}
