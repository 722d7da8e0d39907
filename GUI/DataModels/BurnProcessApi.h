// The burn-process calls a window makes: creating a burn, giving it its settings (one value),
// planning, starting and deleting it. The engine answers by default; a test puts a recording engine
// in front of it, which keeps the settings it was given.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/burn/BurnProcess.h"

class BurnProcessApi {
  public:
    virtual ~BurnProcessApi() = default;
    virtual std::uint32_t create(std::uint32_t type, BP_RuntimeSharedData* status) {
        return BP_Create(type, status);
    }
    virtual tvx::Status setSettings(std::uint32_t ref, const BP_Settings& settings) {
        return BP_SetSettings(ref, settings);
    }
    virtual tvx::Status prepare(std::uint32_t ref, std::uint32_t* blocks, std::uint64_t* bytes) {
        return BP_PrepareBurn(ref, blocks, bytes);
    }
    // The same numbers and words without taking a drive (nothing unmounted, no hold waited for).
    virtual tvx::Status plan(std::uint32_t ref, std::uint32_t* blocks, std::uint64_t* bytes) {
        return BP_PlanBurn(ref, blocks, bytes);
    }
    // Why a plan was refused, in the engine's words; and the tracks a prepared burn pads to 4 s.
    virtual std::string planRefusal(std::uint32_t ref) {
        std::string text;
        BP_GetPlanRefusal(ref, &text);
        return text;
    }
    virtual std::vector<BP_ShortTrack> shortTracks(std::uint32_t ref) { return BP_GetShortTracks(ref); }
    // A cancelled session the run closed on a disc that held sessions, once the run has ended.
    virtual BP_CancelledAppend cancelledAppend(std::uint32_t ref) { return BP_GetCancelledAppend(ref); }
    virtual tvx::Status burn(std::uint32_t ref) { return BP_Burn(ref); }
    virtual void remove(std::uint32_t ref) { BP_Delete(ref); }
};

// The engine itself; the windows use it unless a test installs another.
BurnProcessApi& engineBurnProcessApi();
