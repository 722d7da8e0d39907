#include "engine/burn/BurnStatus.h"

const char* BP_StatusText(tvx::Status code) {
    switch (code) {
        case kBP_ErrNoRecord:
            return "The burn cannot be found or is already running.";
        case kBP_ErrSettings:
            return "The burn settings do not fit this kind of disc or destination.";
        case kBP_ErrNothingToBurn:
            return "There is nothing to burn, or the destination disc cannot take it.";
        case kBP_ErrNoThreadCreator:
            return "The burn cannot start its threads.";
        case kBP_ErrProducer:
            return "A file of the burn could not be read.";
        case kBP_ErrNoProducerList:
            return "A session of the burn has no content.";
        case kBP_ErrOpenTarget:
            return "The destination could not be opened for writing.";
        case kBP_ErrOpenSession:
            return "The drive refused to start a session.";
        case kBP_ErrReserveTrack:
            return "The drive refused to reserve the track.";
        case kBW_ErrWrite:
            return "The drive failed to write.";
        case kCM_ErrNothingNow:
            return "The burn cache has no buffer available.";
        case kCM_ErrProtocol:
            return "The burn cache was used out of order.";
        default:
            return nullptr;
    }
}
