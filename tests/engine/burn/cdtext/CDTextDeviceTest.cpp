// The CD-Text of a source disc read from a simulated drive, free and held exclusively.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/burn/cdtext/CDText.h"
#include "engine/device/DeviceConnection.h"
#include "platform/core/Clock.h"
#include "platform/device/sim/SimBackend.h"
#include "platform/runloop/RunLoop.h"
#include "platform/simdrive/Fixtures.h"
#include "platform/simdrive/SimMmcDrive.h"
#include "tests/support/SimDeviceLayer.h"

using namespace tvx::simdrive;

namespace {

// The device layer over a simulated registry with one drive, on this thread's run loop.
class CDTextDeviceTest : public ::testing::Test, protected tvx::test::SimDeviceLayer {};

// The packs and raw block this system would write for a small disc.
struct Texts {
    std::vector<CdTextPack> packs;
    std::vector<std::uint8_t> raw;
};

Texts builtTexts() {
    AudioCDText t[3] = {};
    std::strcpy(t[0].cdTextTitle, "Morning");
    std::strcpy(t[0].cdTextPerformer, "Caf\xC3\xA9 Trio");
    std::strcpy(t[2].cdTextTitle, "A title long enough to run over several packs of the lead-in");
    const AudioCDText* tracks[] = {&t[0], &t[1], &t[2]};
    CD_TEXT_PACK_DATA packs[kCDTextMaxPacks];
    const std::uint32_t n = CreateCDTextPacks(9, tracks, 3, "Album", "Trio", "", "", "", 0, packs, nullptr);
    Texts out;
    for (std::uint32_t i = 0; i < n; ++i) {
        CdTextPack p;
        std::memcpy(p.data(), &packs[i], 18);
        out.packs.push_back(p);
    }
    std::uint32_t size = 0;
    void* raw = CreateCDTextData(9, tracks, 3, "Album", "Trio", "", "", "", size, 0);
    out.raw.assign(static_cast<std::uint8_t*>(raw), static_cast<std::uint8_t*>(raw) + size);
    std::free(raw);
    return out;
}

std::vector<std::uint8_t> readRaw(DC_DeviceRef ref) {
    void* raw = nullptr;
    const std::uint32_t size = getCDTEXTDataFromDevice(ref, &raw);
    std::vector<std::uint8_t> out;
    if (raw != nullptr) out.assign(static_cast<std::uint8_t*>(raw), static_cast<std::uint8_t*>(raw) + size);
    std::free(raw);
    EXPECT_EQ(out.size(), size);
    return out;
}

}  // namespace

TEST_F(CDTextDeviceTest, TheDiscsCDTextArrivesAsTheRawBlockThisSystemWouldWrite) {
    const Texts texts = builtTexts();
    ASSERT_FALSE(texts.raw.empty());
    SimMedium disc = fixtures::pressedAudioCD({3000, 2000, 4000});
    disc.cdText = texts.packs;
    ASSERT_NE(insert(disc), kDC_NoDevice);

    // Through the platform while the drive is free ...
    EXPECT_EQ(readRaw(ref), texts.raw);
    // ... and as a command of our own while a copy holds it exclusively.
    ASSERT_EQ(DC_LockDevice(ref, 1), 0);
    EXPECT_EQ(readRaw(ref), texts.raw);
}

TEST_F(CDTextDeviceTest, NoCDTextOrAFailedReadGivesNothing) {
    ASSERT_NE(insert(fixtures::pressedAudioCD({3000, 2000})), kDC_NoDevice);
    EXPECT_TRUE(readRaw(ref).empty()) << "a disc without CD-Text";

    const SimMedium other = fixtures::pressedAudioCD({3000}, {{"Disc", "Band"}, {"One", "Band"}});
    ASSERT_FALSE(other.cdText.empty());
    drive->insertMedium(other, false);
    EXPECT_EQ(readRaw(ref).size(), other.cdText.size() * 24u) << "a disc with CD-Text written elsewhere";
    DriveFault fault;
    fault.opcode = 0x43;  // READ TOC/PMA/ATIP
    fault.count = -1;
    fault.key = 5;
    fault.asc = 0x24;
    drive->addFault(fault);
    EXPECT_TRUE(readRaw(ref).empty()) << "the drive refuses the read";

    void* raw = reinterpret_cast<void*>(1);
    EXPECT_EQ(getCDTEXTDataFromDevice(kDC_NoDevice, &raw), 0u);
    EXPECT_EQ(raw, nullptr);
    EXPECT_EQ(getCDTEXTDataFromDevice(kDC_ImageDeviceRef, &raw), 0u);
    EXPECT_EQ(getCDTEXTDataFromDevice(ref, nullptr), 0u);
}
