// The engine as the window tests see it: every burn-process call a window makes goes through to the
// real engine and is counted, the settings value each burn was given is kept, and a test may break
// a call or hold a burn's start to play the engine on the status record itself. Installed with
// LayoutWindow::setBurnProcessApi (or handed to the pre-burn steps directly).
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <cstdint>
#include <utility>
#include <vector>

#include "GUI/DataModels/BurnProcessApi.h"

namespace tvx::test {

class RecordingEngine : public BurnProcessApi {
  public:
    std::uint32_t create(std::uint32_t type, BP_RuntimeSharedData* status) override {
        ++creates;
        types.push_back(type);
        lastStatus = status;
        lastRef = failCreate ? 0 : BurnProcessApi::create(type, status);
        if (lastRef != 0 && status) status->quitAfterSectors.store(stopAfterBlocks);
        return lastRef;
    }
    tvx::Status setSettings(std::uint32_t ref, const BP_Settings& settings) override {
        given.push_back(settings);
        return BurnProcessApi::setSettings(ref, settings);
    }
    // A held burn takes its drives only when the test starts it (BP_Burn prepares what is not).
    tvx::Status prepare(std::uint32_t ref, std::uint32_t* blocks, std::uint64_t* bytes) override {
        ++prepares;
        return holdBurn ? tvx::kNoErr : BurnProcessApi::prepare(ref, blocks, bytes);
    }
    tvx::Status plan(std::uint32_t ref, std::uint32_t* blocks, std::uint64_t* bytes) override {
        ++plans;
        return BurnProcessApi::plan(ref, blocks, bytes);
    }
    tvx::Status burn(std::uint32_t ref) override {
        ++burns;
        if (holdBurn) {
            held = ref;
            return tvx::kNoErr;  // the test plays the engine on the status record
        }
        return failBurn ? tvx::Status(kBP_ErrSettings) : BurnProcessApi::burn(ref);
    }
    void remove(std::uint32_t ref) override {
        ++deletes;
        if (ref == held) held = 0;  // a held burn the test ended itself
        BurnProcessApi::remove(ref);
    }

    // The window takes its drives on a worker before it asks for the start: its events run until it
    // has asked for the held burn's (true), or for a while without it (false).
    bool waitForStart() {
        for (QDeadlineTimer limit(300000); held == 0 && !limit.hasExpired();)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        return held != 0;
    }
    // Starts the engine on the held burn, as the window would have; later burns start at once.
    tvx::Status startHeld() {
        waitForStart();
        holdBurn = false;
        return held ? BurnProcessApi::burn(std::exchange(held, 0)) : tvx::Status(kBP_ErrSettings);
    }
    // The value the window gave last (a burn's start follows its sizing); a default one when none.
    const BP_Settings& last() const {
        static const BP_Settings none;
        return given.empty() ? none : given.back();
    }

    int creates = 0, prepares = 0, plans = 0, burns = 0, deletes = 0;
    bool failCreate = false;
    bool failBurn = false;
    bool holdBurn = false;              // set before the window starts a burn: its worker reads it
    std::uint32_t stopAfterBlocks = 0;  // a run stops at that block, as a Cancel pressed then stops it
    BP_RuntimeSharedData* lastStatus = nullptr;
    std::uint32_t lastRef = 0;
    std::uint32_t held = 0;
    std::vector<std::uint32_t> types;  // the burn types created, in order
    std::vector<BP_Settings> given;    // the values given, in order
};

}  // namespace tvx::test
