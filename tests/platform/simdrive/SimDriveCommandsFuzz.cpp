// Sends arbitrary command sequences to a simulated drive: the first byte picks the disc, then each
// command is a 12-byte CDB, a direction byte, a 2-byte length and (for data out) that many bytes.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/core/Clock.h"
#include "platform/simdrive/Fixtures.h"
#include "platform/simdrive/SimMmcDrive.h"

using namespace tvx::simdrive;

// Builds one drive per input from the first byte, then decodes commands and runs each one through
// execute, stopping the process if a result claims more bytes than the command's stated length.
// The clock is static and gains one second per command, so its time carries over from one input to
// the next.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    static tvx::FakeClock clock;
    SimDriveSpec spec;
    spec.justLink = data[0] & 0x80;
    spec.underrunFails = data[0] & 0x40;
    SimMmcDrive drive(spec, clock);
    // The low three bits pick the disc and the top two are the flags, so they vary independently:
    // 0xC2 sets both flags and, as 194 % 8 is 2, loads a blank CD-RW.
    switch (data[0] % 8) {
        case 0:
            break;
        case 1:
            drive.insertMedium(blankCDR());
            break;
        case 2:
            drive.insertMedium(blankCDRW());
            break;
        case 3:
            drive.insertMedium(blankDVDR());
            break;
        case 4:
            drive.insertMedium(dvdPlusRW(false));
            break;
        case 5:
            drive.insertMedium(fixtures::openTwoSessionDataCD(std::vector<std::uint8_t>(4096, 1), {}));
            break;
        case 6:
            drive.insertMedium(fixtures::pressedAudioCD({300, 200}, {{"A", "B"}, {"C", ""}, {"D", ""}}));
            break;
        default:
            drive.insertMedium(fixtures::mixedModeCD(std::vector<std::uint8_t>(2048, 2), {100}));
            break;
    }
    std::size_t off = 1;
    std::vector<std::uint8_t> buffer;
    while (off + 15 <= size) {
        tvx::device::ScsiRequest q;
        std::copy(data + off, data + off + 12, q.cdb.begin());
        q.cdbLength = 12;
        const std::uint8_t dir = data[off + 12] % 3;
        const std::uint32_t length = std::uint32_t(data[off + 13]) << 8 | data[off + 14];
        off += 15;
        buffer.assign(length, 0);
        if (dir == 2) {
            // The stated length may exceed what is left. With length 512 and 20 bytes remaining,
            // 20 are copied, the other 492 stay zero, and off reaches size, which ends the loop.
            const std::size_t n = std::min<std::size_t>(length, size - off);
            std::copy(data + off, data + off + n, buffer.begin());
            off += n;
        }
        q.direction = static_cast<tvx::device::DataDirection>(dir);
        q.buffer = dir ? buffer.data() : nullptr;
        q.length = dir ? length : 0;
        const auto r = drive.execute(q);
        if (r.transferred > length) __builtin_trap();
        clock.advance(std::chrono::seconds(1));
    }
    return 0;
}
