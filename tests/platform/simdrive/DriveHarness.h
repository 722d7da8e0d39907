// Talks to a simulated drive with raw CDBs, in fake time.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/core/ByteOrder.h"
#include "platform/core/Clock.h"
#include "platform/simdrive/Fixtures.h"
#include "platform/simdrive/SimMmcDrive.h"

namespace simtest {

using tvx::device::DataDirection;
using tvx::device::ScsiRequest;
using tvx::device::ScsiResult;
using Bytes = std::vector<std::uint8_t>;

struct Sense {
    int key, asc, ascq;
    bool operator==(const Sense&) const = default;
};
inline Sense senseOf(const ScsiResult& r) {
    if (r.taskStatus == tvx::device::kTaskGood) return {0, 0, 0};
    return {r.senseKey(), r.asc(), r.ascq()};
}
inline std::ostream& operator<<(std::ostream& o, const Sense& s) {
    return o << std::hex << s.key << "/" << s.asc << "/" << s.ascq << std::dec;
}
inline constexpr Sense kGood{0, 0, 0};

struct Harness {
    tvx::FakeClock clock;
    std::shared_ptr<tvx::simdrive::SimMmcDrive> drive;
    // Where commands go: straight to the drive unless a test routes them through a back-end.
    std::function<ScsiResult(const ScsiRequest&)> channel;

    explicit Harness(tvx::simdrive::SimDriveSpec spec = {})
        : drive(std::make_shared<tvx::simdrive::SimMmcDrive>(std::move(spec), clock)) {}

    ScsiResult run(const Bytes& cdb, DataDirection dir = DataDirection::None, std::uint8_t* buf = nullptr,
                   std::uint32_t len = 0) {
        ScsiRequest q;
        std::copy(cdb.begin(), cdb.end(), q.cdb.begin());
        q.cdbLength = static_cast<std::uint8_t>(cdb.size());
        q.direction = dir;
        q.buffer = buf;
        q.length = len;
        return channel ? channel(q) : drive->execute(q);
    }
    Bytes in(const Bytes& cdb, std::uint32_t len, ScsiResult* res = nullptr) {
        Bytes b(len, 0xCC);
        ScsiResult r = run(cdb, DataDirection::FromDevice, b.data(), len);
        b.resize(r.transferred);
        if (res) *res = r;
        return b;
    }
    // The data is taken by reference: a sanitizer build pays for every byte a copy moves, and a
    // whole disc's worth of writes is gigabytes. The drive only reads a write's buffer.
    ScsiResult out(const Bytes& cdb, const Bytes& data) {
        return run(cdb, DataDirection::ToDevice, const_cast<std::uint8_t*>(data.data()),
                   static_cast<std::uint32_t>(data.size()));
    }
    Sense tur() { return senseOf(run({0x00, 0, 0, 0, 0, 0})); }

    Bytes discInfo(ScsiResult* r = nullptr) { return in({0x51, 0, 0, 0, 0, 0, 0, 0, 34, 0}, 34, r); }
    Bytes trackInfo(std::uint8_t number, ScsiResult* r = nullptr) {
        return in({0x52, 1, 0, 0, 0, number, 0, 0, 36, 0}, 36, r);
    }
    Bytes toc(std::uint8_t format, std::uint8_t number = 0, bool msf = false, ScsiResult* r = nullptr) {
        return in({0x43, std::uint8_t(msf ? 2 : 0), format, 0, 0, 0, number, 0x10, 0, 0}, 4096, r);
    }
    Bytes config(std::uint8_t rt = 0, std::uint16_t start = 0) {
        return in({0x46, rt, std::uint8_t(start >> 8), std::uint8_t(start), 0, 0, 0, 0x04, 0, 0}, 1024);
    }
    std::uint16_t profile() {
        Bytes c = config(2, 0);
        return c.size() >= 8 ? tvx::getBE16(&c[6]) : 0xFFFF;
    }
    // Reads page 05 (page control pc), lets `edit` change the page, sends it back.
    ScsiResult page05(const std::function<void(std::uint8_t*)>& edit, int pc = 0) {
        Bytes d = in({0x5A, 0, std::uint8_t(pc << 6 | 0x05), 0, 0, 0, 0, 0, 68, 0}, 68);
        if (d.size() < 8 + 52) {
            ADD_FAILURE() << "page 05 not read";
            return {};
        }
        d.resize(8 + 52);
        edit(&d[8]);
        const std::uint16_t len = static_cast<std::uint16_t>(tvx::getBE16(&d[0]) + 2);
        d.resize(len);
        return out({0x55, 0x10, 0, 0, 0, 0, 0, std::uint8_t(len >> 8), std::uint8_t(len), 0}, d);
    }
    // Track at once (1) or session at once (2); multi-session 3 leaves the disc open.
    ScsiResult setWrite(std::uint8_t writeType, std::uint8_t dbt = 8, bool data = true, bool multi = true,
                        bool testWrite = false) {
        return page05([&](std::uint8_t* p) {
            p[2] = std::uint8_t((p[2] & 0xE0) | (testWrite ? 0x10 : 0) | writeType);
            p[3] = std::uint8_t((multi ? 0xC0 : 0) | (data ? 4 : 0));
            p[4] = dbt;
        });
    }
    ScsiResult write10(std::int32_t lba, std::uint16_t count, const Bytes& data) {
        const auto u = static_cast<std::uint32_t>(lba);
        return out({0x2A, 0, std::uint8_t(u >> 24), std::uint8_t(u >> 16), std::uint8_t(u >> 8),
                    std::uint8_t(u), 0, std::uint8_t(count >> 8), std::uint8_t(count), 0},
                   data);
    }
    ScsiResult writeContinue(const Bytes& data) {
        const auto n = static_cast<std::uint32_t>(data.size());
        return out({0xE1, 0, 0, 0, 0, 0, std::uint8_t(n >> 24), std::uint8_t(n >> 16), std::uint8_t(n >> 8),
                    std::uint8_t(n), 0, 0},
                   data);
    }
    ScsiResult closeTrack(std::uint8_t n) { return run({0x5B, 0, 1, 0, 0, n, 0, 0, 0, 0}); }
    ScsiResult closeSession(bool immed = false) {
        return run({0x5B, std::uint8_t(immed ? 1 : 0), 2, 0, 0, 0, 0, 0, 0, 0});
    }
    ScsiResult sync() { return run({0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0}); }
    ScsiResult sendCue(const Bytes& cue) {
        const auto n = static_cast<std::uint32_t>(cue.size());
        return out({0x5D, 0, 0, 0, 0, 0, std::uint8_t(n >> 16), std::uint8_t(n >> 8), std::uint8_t(n), 0},
                   cue);
    }
    ScsiResult reserve(std::uint32_t blocks) {
        return run({0x53, 0, 0, 0, 0, std::uint8_t(blocks >> 24), std::uint8_t(blocks >> 16),
                    std::uint8_t(blocks >> 8), std::uint8_t(blocks), 0});
    }
    Bytes read10(std::int32_t lba, std::uint16_t count, ScsiResult* r = nullptr) {
        const auto u = static_cast<std::uint32_t>(lba);
        return in({0x28, 0, std::uint8_t(u >> 24), std::uint8_t(u >> 16), std::uint8_t(u >> 8),
                   std::uint8_t(u), 0, std::uint8_t(count >> 8), std::uint8_t(count), 0},
                  std::uint32_t(count) * 2048, r);
    }
    // Writes `blocks` blocks of `bs` bytes from `lba`, `chunk` blocks a command, each block's first
    // bytes holding its number so reads can tell them apart.
    Sense writeRun(std::int32_t lba, std::uint32_t blocks, std::uint32_t bs, std::uint16_t chunk = 32,
                   bool marked = true) {
        Bytes buf;
        for (std::uint32_t done = 0; done < blocks;) {
            const std::uint16_t n = static_cast<std::uint16_t>(std::min<std::uint32_t>(chunk, blocks - done));
            buf.assign(std::size_t(n) * bs, 0);
            if (marked)
                for (std::uint32_t i = 0; i < n; ++i) tvx::putBE32(&buf[i * bs], done + i + 1);
            const ScsiResult r = write10(lba + std::int32_t(done), n, buf);
            if (r.taskStatus != tvx::device::kTaskGood) return senseOf(r);
            done += n;
        }
        return kGood;
    }
};

// A cue sheet entry with its position counted from 00:00:00.
inline void cueEntry(Bytes& cue, std::uint8_t ctlAdr, std::uint8_t tno, std::uint8_t index, std::uint8_t form,
                     std::uint32_t p) {
    const std::uint8_t e[8] = {ctlAdr,
                               tno,
                               index,
                               form,
                               0,
                               std::uint8_t(p / 4500),
                               std::uint8_t((p % 4500) / 75),
                               std::uint8_t(p % 75)};
    cue.insert(cue.end(), e, e + 8);
}

// CD-Text packs as a drive takes them in the lead-in: every 3 bytes become four 6-bit
// sub-channel symbols. Written here from the standard, apart from the engine's own conversion.
inline Bytes toRaw(const std::vector<tvx::simdrive::CdTextPack>& packs) {
    Bytes in, out;
    for (const auto& p : packs) in.insert(in.end(), p.begin(), p.end());
    for (std::size_t i = 0; i + 3 <= in.size(); i += 3) {
        out.push_back(in[i] >> 2);
        out.push_back(std::uint8_t(((in[i] << 4) | (in[i + 1] >> 4)) & 0x3F));
        out.push_back(std::uint8_t(((in[i + 1] << 2) | (in[i + 2] >> 6)) & 0x3F));
        out.push_back(in[i + 2] & 0x3F);
    }
    return out;
}

// Discs the tests of several concerns share.
inline tvx::simdrive::SimMedium closedDataCD(std::uint32_t blocks = 1000) {
    return tvx::simdrive::fixtures::closedDataCD(Bytes(std::size_t(blocks) * 2048));
}

inline tvx::simdrive::SimMedium openTwoSessionDataCD() {
    return tvx::simdrive::fixtures::openTwoSessionDataCD(Bytes(3000 * 2048), Bytes(2000 * 2048));
}

inline tvx::simdrive::SimMedium pressedAudioCD() {
    return tvx::simdrive::fixtures::pressedAudioCD({750, 1500});
}

inline tvx::simdrive::SimMedium mixedModeCD() {
    return tvx::simdrive::fixtures::mixedModeCD(Bytes(1000 * 2048), {500});
}

}  // namespace simtest
