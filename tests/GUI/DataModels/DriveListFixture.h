// A drive list over a drive source of the test's own, with a database generated at test time and a
// notification centre on the test thread's loop.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "GUI/DataModels/DeviceListManager.h"
#include "engine/burn/drivedb/SupportedDriveDB.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/runloop/RunLoop.h"
#include "tests/support/TempFolder.h"

namespace tvx::test {

// Copies a text into a fixed field, cut to leave room for its NUL.
template <std::size_t N>
void setField(char (&field)[N], const char* text) {
    std::memset(field, 0, N);
    std::memcpy(field, text, std::min(std::strlen(text), N - 1));
}

inline DC_Device makeDevice(DC_DeviceRef ref, std::uint16_t kind, const char* vendor, const char* product,
                            const char* revision = "1.00", const char* interconnect = "USB",
                            std::uint32_t bufferKB = 2048) {
    DC_Device d{};
    d.deviceRef = ref;
    d.kind = kind;
    setField(d.vendorName, vendor);
    setField(d.productName, product);
    setField(d.revisionLevel, revision);
    setField(d.interconnect, interconnect);
    d.bufferSizeKB = bufferKB;
    return d;
}

inline tvx::bdb::Record makeRecord(const char* vendor, const char* model) {
    tvx::bdb::Record r;
    r.vendor = vendor;
    r.model = model;
    return r;
}

struct DriveListFixture : ::testing::Test {
    tvx::RunLoop loop;
    tvx::NotificationCenter center{loop};
    TempFolder tmp{"tvx-drivelist"};
    tvx::bdb::Locations where{tmp.mkdir("shipped"), ""};
    std::mutex drivesLock;
    std::vector<DC_Device> drives;   // what the source answers now
    std::function<void()> onSource;  // runs inside the source (tests hold a rebuild there)
    int updates = 0;
    bool sourceFails = false;  // the source answers a count but no array, as when memory runs out

    DriveListFixture() {
        center.addObserver(kDeviceListUpdatedNotification, nullptr, [this](const tvx::Notification& n) {
            EXPECT_EQ(n.sender, nullptr);
            ++updates;
        });
    }

    short list(DC_Device** out) {
        if (onSource) onSource();
        if (sourceFails) {
            *out = nullptr;
            return 3;
        }
        std::lock_guard<std::mutex> g(drivesLock);
        auto* p = static_cast<DC_Device*>(std::malloc(sizeof(DC_Device) * (drives.size() + 1)));
        if (!drives.empty()) std::memcpy(p, drives.data(), sizeof(DC_Device) * drives.size());
        *out = p;
        return short(drives.size());
    }

    void ship(const std::vector<tvx::bdb::Record>& records, std::uint32_t version = 1) {
        shipBytes(tvx::bdb::encodeDatabase(version, records));
    }
    std::string shipBytes(const std::vector<std::uint8_t>& bytes) {
        return tmp.write("shipped/Zava32.bdb", bytes);
    }

    std::unique_ptr<DeviceListManager> make(DeviceListManager::TextLookup text = {}) {
        DeviceListManager::Options o;
        o.source = [this](DC_Device** out) { return list(out); };
        o.text = std::move(text);
        o.center = &center;
        o.database = where;
        return std::make_unique<DeviceListManager>(std::move(o));
    }
};

}  // namespace tvx::test
