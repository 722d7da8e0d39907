// Helpers of the burn engine tests: audio files made at test time, the burn road as a window
// walks it, and waiting for a run's end (our own threads, never a drive).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/burn/BurnProcess.h"
#include "engine/burn/ThreadCreator.h"
#include "engine/burn/audio/AudioTrackUserData.h"
#include "engine/content/ContentTree.h"
#include "platform/core/ByteOrder.h"

namespace tvx::test {

// The RIFF header and format chunk of a 44.1 kHz stereo 16-bit WAVE whose whole file is `b`.
inline void putWaveHead(std::vector<std::uint8_t>& b) {
    std::memcpy(&b[0], "RIFF", 4);
    tvx::putLE32(&b[4], std::uint32_t(b.size() - 8));
    std::memcpy(&b[8], "WAVEfmt ", 8);
    tvx::putLE32(&b[16], 16);
    tvx::putLE16(&b[20], 1);
    tvx::putLE16(&b[22], 2);
    tvx::putLE32(&b[24], 44100);
    tvx::putLE32(&b[28], 44100 * 4);
    tvx::putLE16(&b[32], 4);
    tvx::putLE16(&b[34], 16);
}

// A 44.1 kHz stereo 16-bit WAVE file of `frames` frames; sample value i % 251 - 125 on both
// channels (distinct per position, so misplaced blocks show).
inline void writeWave(const std::string& path, std::uint32_t frames) {
    std::vector<std::uint8_t> b(44 + std::size_t(frames) * 4);
    putWaveHead(b);
    std::memcpy(&b[36], "data", 4);
    tvx::putLE32(&b[40], frames * 4);
    for (std::uint32_t i = 0; i < frames; ++i) {
        const auto v = std::uint16_t(std::int16_t(int(i % 251) - 125));
        tvx::putLE16(&b[44 + i * 4], v);
        tvx::putLE16(&b[46 + i * 4], v);
    }
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

inline constexpr std::uint32_t kFramesPerBlock = 588;

// A track list of audio files, each with zeroed user data; the user data is freed with it.
struct TrackList {
    FS_List* list = initList();
    std::vector<void*> data;
    ~TrackList() {
        termList(list);
        for (void* p : data) std::free(p);
    }
    FS_Node* add(const std::string& path, std::int16_t pause = 0, const char* title = nullptr) {
        FS_Node* n = initNode(path.c_str(), "track", nullptr, false);
        AppendItem(list, n);
        auto* u = static_cast<AudioTrackUserData*>(std::calloc(1, sizeof(AudioTrackUserData)));
        if (title) std::snprintf(u->cdText.cdTextTitle, sizeof u->cdText.cdTextTitle, "%s", title);
        data.push_back(u);
        SetUserData(n, u, false);
        SetPauseLength(n, pause);
        return n;
    }
};

// Waits (real time, for our own threads) until both done flags are set; false after `limit`.
inline bool waitDone(const BP_RuntimeSharedData& st, std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!(st.bReadThreadDone.load(std::memory_order_acquire) &&
             st.bWriteThreadDone.load(std::memory_order_acquire))) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace tvx::test
