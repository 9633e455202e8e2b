/*
 * Tests SysfsAdapterBus against prepared sysfs trees under the test data folder: lookup by
 * description or by serial number, the listing of USB ttys, and the link's adapter search. A
 * parameterised table gives, for each case, the tree, the text sought and the port and serial
 * expected, and every case also checks that close() clears both. Opening is stateful: a failed
 * opening leaves no adapter open, and TCOMMEX::FindAdapter must close the adapter it found.
 */
#include "platform/posix/sysfs_adapter_bus.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "link/comm_ex.h"
#include "text/cp1251_literal.h"
#include "unit/fakes.h"

namespace pelunar {
namespace {

// Builds the root of a named tree under the sysfs folder of PELUNAR_TEST_DATA; the tree need not
// exist, as the missing_sysfs case shows.
std::string tree(const std::string& name) {
    return std::string(PELUNAR_TEST_DATA) + "/sysfs/" + name;
}

// One lookup: which tree to use, whether to search by serial, the text sought, and the port and
// serial expected afterwards.
struct Lookup {
    const char* name;
    const char* tree;
    bool bySerial;
    const char* wanted;
    std::optional<std::string> port;   // nothing: no adapter opened
    std::optional<std::string> serial; // of the opened adapter
};

class SysfsAdapterBusLookup : public testing::TestWithParam<Lookup> {};

TEST_P(SysfsAdapterBusLookup, FindsTheAdapterOrNone) {
    const auto& c = GetParam();
    SysfsAdapterBus bus(tree(c.tree));
    const bool opened = c.bySerial ? bus.openBySerialNumber(c.wanted)
                                   : bus.openByDescription(c.wanted);
    // The return value must be true exactly when a port is expected, so a lookup that returns true
    // but opens the wrong port still fails on the next check.
    EXPECT_EQ(opened, c.port.has_value());
    EXPECT_EQ(bus.portName(), c.port);
    EXPECT_EQ(bus.serialNumber(), c.serial);

    bus.close();
    EXPECT_EQ(bus.portName(), std::nullopt);
    EXPECT_EQ(bus.serialNumber(), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Trees, SysfsAdapterBusLookup,
    testing::Values(
        // Two adapters: the first by tty name wins a search by description.
        Lookup{"by_description", "adapters", false, "Drovix", "/dev/ttyUSB0", "DX4711"},
        Lookup{"by_serial_first", "adapters", true, "DX4711", "/dev/ttyUSB0", "DX4711"},
        Lookup{"by_serial_second", "adapters", true, "DX0815", "/dev/ttyUSB1", "DX0815"},
        // A modem's tty hangs off the USB interface instead of a usb-serial port.
        Lookup{"tty_on_interface", "adapters", false, "USB Modem", "/dev/ttyACM0", "MDM1"},
        // The root hub above every adapter is not itself an adapter.
        Lookup{"hub_is_not_adapter", "adapters", false, "xHCI Host Controller", std::nullopt,
               std::nullopt},
        Lookup{"unknown_serial", "adapters", true, "DX9999", std::nullopt, std::nullopt},
        Lookup{"empty_serial", "adapters", true, "", std::nullopt, std::nullopt},
        Lookup{"no_usb_at_all", "no-adapter", false, "Drovix", std::nullopt, std::nullopt},
        Lookup{"other_products_only", "other-product", false, "Drovix", std::nullopt,
               std::nullopt},
        Lookup{"adapter_without_serial", "no-serial", false, "Drovix", "/dev/ttyUSB0",
               std::nullopt},
        Lookup{"empty_serial_without_serial", "no-serial", true, "", std::nullopt,
               std::nullopt},
        Lookup{"missing_sysfs", "not-there", false, "Drovix", std::nullopt, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// The adapters tree holds three ttys, and the list comes back in name order; ttys[1] is the Drovix
// adapter.
TEST(SysfsAdapterBus, ListsOnlyTtysOnUsbDevicesInNameOrder) {
    SysfsAdapterBus bus(tree("adapters"));
    const auto ttys = bus.usbTtys();
    ASSERT_EQ(ttys.size(), 3u);
    EXPECT_EQ(ttys[0].ttyName, "ttyACM0");
    EXPECT_EQ(ttys[1].ttyName, "ttyUSB0");
    EXPECT_EQ(ttys[2].ttyName, "ttyUSB1");
    EXPECT_EQ(ttys[1].product, "Drovix");
}

TEST(SysfsAdapterBus, AFailedOpeningLeavesNoAdapterOpen) {
    SysfsAdapterBus bus(tree("adapters"));
    ASSERT_TRUE(bus.openByDescription("Drovix"));
    // Opening DX9999 fails and also drops the Drovix adapter opened just before, so portName is
    // empty rather than /dev/ttyUSB0.
    EXPECT_FALSE(bus.openBySerialNumber("DX9999"));
    EXPECT_EQ(bus.portName(), std::nullopt);
    EXPECT_TRUE(bus.openBySerialNumber("DX0815"));
    EXPECT_EQ(bus.portName(), "/dev/ttyUSB1");
}

TEST(SysfsAdapterBus, TheLinksAdapterSearchReportsWhatSysfsHolds) {
    test::FakeSerialPort port;
    SysfsAdapterBus bus(tree("adapters"));
    test::FakeBoardStore store;
    // The link runs on the real bus over the adapters tree, with a fake port and store;
    // FindAdapter fills FCommName, FSerNum and FSearchText from the first Drovix adapter.
    TCOMMEX link(port, bus, store);
    link.FindAdapter();
    EXPECT_EQ(link.FCommName, "/dev/ttyUSB0");
    EXPECT_EQ(link.FSerNum, "DX4711");
    EXPECT_EQ(link.FSearchText, std::string("Найдено устройство Drovix № "_cp1251) + "DX4711");
    EXPECT_EQ(bus.portName(), std::nullopt) << "the search must close the adapter";
}

} // namespace
} // namespace pelunar
