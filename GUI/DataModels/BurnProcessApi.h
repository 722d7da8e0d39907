// The burn-process calls a layout window makes at the points where a test wants to watch or break
// the road: creating, planning, starting and deleting a burn. The engine answers by default; a test
// puts a recorder in front of it. The setters between are plain BP_ calls.
#pragma once

#include <cstdint>

#include "engine/burn/BurnProcess.h"

class BurnProcessApi {
  public:
    virtual ~BurnProcessApi() = default;
    virtual std::uint32_t create(std::uint32_t type, BP_RuntimeSharedData* status) {
        return BP_Create(type, status);
    }
    virtual tvx::Status prepare(std::uint32_t ref, std::uint32_t* blocks, std::uint64_t* bytes) {
        return BP_PrepareBurn(ref, blocks, bytes);
    }
    virtual tvx::Status burn(std::uint32_t ref) { return BP_Burn(ref); }
    virtual void remove(std::uint32_t ref) { BP_Delete(ref); }
};

// The engine itself; the windows use it unless a test installs another.
BurnProcessApi& engineBurnProcessApi();
