// The checks everything received from the bus passes before it is handed over.
#include <gtest/gtest.h>

#include "platform/toolbox/bus/BusRecords.h"

namespace {

using namespace tb::bus;

TEST(BusRecords, NamesMustBeShortValidUtf8) {
    const struct {
        std::string name;
        bool ok;
    } cases[] = {
        {"Refresh", true},
        {"com.quillet.keystave.refresh", true},
        {"Gr\xC3\xBC\xC3\x9F", true},  // two-byte characters
        {std::string(255, 'n'), true},
        {std::string(256, 'n'), false},
        {"", false},
        {"bad\xFF", false},
        {"\xC0\xAF", false},      // an overlong '/'
        {"\xED\xA0\x80", false},  // a surrogate
        {"cut\xE2\x82", false},   // a character cut short
        {std::string("nul\0inside", 10), false},
    };
    for (const auto& c : cases) EXPECT_EQ(isAcceptableName(c.name), c.ok) << c.name;
}

TEST(BusRecords, DataPastTheCapIsDropped) {
    const Bytes full(kBusDataCap, 1), over(kBusDataCap + 1, 1);
    EXPECT_TRUE(decodeModuleMessage("Refresh", full));
    EXPECT_FALSE(decodeModuleMessage("Refresh", over));
    EXPECT_TRUE(decodeNotification("n", "", full));
    EXPECT_FALSE(decodeNotification("n", "", over));
    EXPECT_FALSE(decodeNotification("n", "bad\xFF", {}));
}

TEST(BusRecords, ProcessRecordsRoundTripAndRefuseWrongTypes) {
    const ProcessRecord r{"org.tvx.Toolbox.Process.P7", 7,    "Host",          "APPL", "TVXH", "org.tvx.host",
                          "/Applications/Host.app",     true, 123456789012ull, 42};
    EXPECT_EQ(decodeProcessRecord(r.busName, r.pid, encodeProcessRecord(r)), r);

    PropertyList props = encodeProcessRecord(r);
    props.emplace_back("LaterAddition", std::string("ignored"));
    EXPECT_TRUE(decodeProcessRecord(r.busName, r.pid, props));
    const std::pair<const char*, PropertyValue> spoilt[] = {
        {"StartTime", std::string("soon")},
        {"Name", std::uint64_t(1)},
        {"Name", std::string()},
        {"Creator", std::string("\xFF")},
        {"BundlePath", std::string(4097, 'p')},
        {"BackgroundOnly", std::string("no")},
    };
    for (const auto& [key, value] : spoilt) {
        PropertyList p = encodeProcessRecord(r);
        for (auto& kv : p)
            if (kv.first == key) kv.second = value;
        EXPECT_FALSE(decodeProcessRecord(r.busName, r.pid, p)) << key;
    }
    PropertyList missing = encodeProcessRecord(r);
    missing.erase(missing.begin() + 6);  // StartTime
    EXPECT_FALSE(decodeProcessRecord(r.busName, r.pid, missing));
    EXPECT_EQ(serialNumberOf(r), (ProcessSerialNumber{std::uint32_t(123456789012ull & 0xFFFFFFFF), 7u}));
}

TEST(BusRecords, StartTimesComeFromTheStatLineWhateverTheCommandName) {
    const std::string tail = " S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 987654 20 21";
    EXPECT_EQ(startTimeFromStat("42 (tb-host)" + tail), 987654u);
    EXPECT_EQ(startTimeFromStat("42 (a) b (c) d)" + tail), 987654u);
    EXPECT_FALSE(startTimeFromStat("42 (short) S 1 2"));
    EXPECT_FALSE(startTimeFromStat("no parenthesis"));
    EXPECT_FALSE(startTimeFromStat("42 (x) S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 12x4"));
}

}  // namespace
