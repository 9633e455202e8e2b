/*
 * Checks D2xxAdapterBus against a test driver library built beside the tests. FakeDriver loads
 * that same library by its full path to set what the driver reports and to read back its log of
 * calls and its count of open handles; the bus, given only the bare name, reaches the same loaded
 * module. Each fixture test resets that state, sets a present adapter, and then opens, queries and
 * closes through the bus. The TCOMMEX tests then run the link's adapter mode and search over the
 * same driver and check the texts and fields they leave.
 */
#include "platform/win32/d2xx_adapter_bus.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>

#include "link/comm_ex.h"
#include "unit/fakes.h"
#include "unit/temp_folder.h"
#include "unit/test_support.h"

namespace pelunar {
namespace {

using test::w;
using win32::D2xxAdapterBus;

// Our stand-in for the driver library, built beside the tests (tests/win32).
constexpr const char* kFakeLibrary = "fake_ftd2xx.dll";

// GetModuleFileNameA with no module gives the running test program's path, whose folder holds the
// test driver library.
std::string testsFolder() {
    char path[MAX_PATH] = {};
    ::GetModuleFileNameA(nullptr, path, MAX_PATH);
    return std::filesystem::path(path).parent_path().string();
}

// Holds the stand-in loaded for the test's own use: its controls, and the state that
// the bus under test sees through the same loaded module.
class FakeDriver {
public:
    // If loading fails, every function pointer stays null and loaded() is false; SetUp asserts
    // that before any pointer is called. reset_ clears the driver's settings, call log and
    // handles, so each test starts from nothing.
    FakeDriver() : module_(::LoadLibraryA((testsFolder() + "\\" + kFakeLibrary).c_str())) {
        if (!module_) return;
        set_ = get<void (*)(const char*, const char*)>("fake_set");
        reset_ = get<void (*)()>("fake_reset");
        calls_ = get<const char* (*)()>("fake_calls");
        openHandles_ = get<int (*)()>("fake_open_handles");
        reset_();
    }
    bool loaded() const { return module_.valid(); }
    void set(const char* key, const std::string& value) { set_(key, value.c_str()); }
    std::string calls() const { return calls_(); }
    int openHandles() const { return openHandles_(); }

private:
    // GetProcAddress gives a generic procedure pointer; it is cast through void* to the exact
    // function type expected.
    template <typename F>
    F get(const char* name) {
        return reinterpret_cast<F>(reinterpret_cast<void*>(::GetProcAddress(module_.get(), name)));
    }
    win32::UniqueModule module_;
    void (*set_)(const char*, const char*) = nullptr;
    void (*reset_)() = nullptr;
    const char* (*calls_)() = nullptr;
    int (*openHandles_)() = nullptr;
};

// driver is declared before bus, so bus is destroyed first and closes any adapter while FakeDriver
// still holds the module and can count handles.
class D2xxBus : public testing::Test {
protected:
    // Every test starts with an adapter present, serial number DX123 and COM port 7, and changes
    // only what it needs.
    void SetUp() override {
        ASSERT_TRUE(driver.loaded()) << "the test driver library is missing";
        driver.set("present", "1");
        driver.set("serial", "DX123");
        driver.set("port", "7");
    }

    FakeDriver driver;
    // Found by its bare name in the program's folder, as the real driver would be.
    D2xxAdapterBus bus{kFakeLibrary};
};

// One open by description (flag 2), one port query, one device info query and one close; after
// close no handle is left open.
TEST_F(D2xxBus, FoundAdapterGivesItsComPortAndSerialNumber) {
    ASSERT_TRUE(bus.openByDescription("Drovix"));
    EXPECT_EQ(bus.portName(), "COM7");
    EXPECT_EQ(bus.serialNumber(), "DX123");
    bus.close();
    EXPECT_EQ(driver.openHandles(), 0);
    EXPECT_EQ(driver.calls(),
              "FT_OpenEx Drovix 2\nFT_GetComPortNumber\nFT_GetDeviceInfo null\nFT_Close\n");
}

// Opening by serial number passes flag 1. Failed opens, an empty serial number among them, are
// logged but leave no FT_Close.
TEST_F(D2xxBus, OpensBySerialNumberWithItsFlag) {
    EXPECT_FALSE(bus.openBySerialNumber("DX999"));
    EXPECT_FALSE(bus.openBySerialNumber(""));
    ASSERT_TRUE(bus.openBySerialNumber("DX123"));
    bus.close();
    EXPECT_EQ(driver.calls(), "FT_OpenEx DX999 1\nFT_OpenEx  1\nFT_OpenEx DX123 1\nFT_Close\n");
}

// The port number goes after "COM" as a signed decimal, so 0 and -1 come through unchanged.
TEST_F(D2xxBus, PortNumberIsSignedDecimal) {
    for (const auto& [number, name] : {std::pair{"12", "COM12"}, {"0", "COM0"}, {"-1", "COM-1"}}) {
        driver.set("port", number);
        ASSERT_TRUE(bus.openByDescription("Drovix"));
        EXPECT_EQ(bus.portName(), name);
        bus.close();
    }
}

// The open succeeds while both queries fail, so portName and serialNumber are empty but the handle
// is still closed. With no adapter present the open fails, and close() then calls nothing: the log
// ends with the second FT_OpenEx.
TEST_F(D2xxBus, FailuresOfEachCallGiveNothing) {
    driver.set("port", "none");
    driver.set("info", "fail");
    ASSERT_TRUE(bus.openByDescription("Drovix"));
    EXPECT_EQ(bus.portName(), std::nullopt);
    EXPECT_EQ(bus.serialNumber(), std::nullopt);
    bus.close();
    EXPECT_EQ(driver.openHandles(), 0);

    driver.set("present", "0");
    EXPECT_FALSE(bus.openByDescription("Drovix"));
    EXPECT_EQ(bus.portName(), std::nullopt);
    bus.close(); // nothing open: nothing to close
    EXPECT_EQ(driver.calls(),
              "FT_OpenEx Drovix 2\nFT_GetComPortNumber\nFT_GetDeviceInfo null\nFT_Close\n"
              "FT_OpenEx Drovix 2\n");
}

// A 199-character serial number comes back whole. When the driver writes 200 characters with no
// terminating zero, exactly those 200 come back, so the read is bounded by the buffer and not by a
// zero.
TEST_F(D2xxBus, SerialNumberEndsAtItsZeroAndNeverPastTheBuffer) {
    const std::string longest(199, 'S');
    driver.set("serial", longest);
    ASSERT_TRUE(bus.openBySerialNumber(longest));
    EXPECT_EQ(bus.serialNumber(), longest);
    bus.close();

    const std::string unterminated(200, 'T');
    driver.set("serial", unterminated);
    driver.set("serial-without-zero", "1");
    ASSERT_TRUE(bus.openByDescription("Drovix"));
    EXPECT_EQ(bus.serialNumber(), unterminated);
    bus.close();
}

// Leaving scope without calling close() must still release the adapter's handle.
TEST_F(D2xxBus, DestroyingTheBusClosesTheAdapter) {
    {
        D2xxAdapterBus other{kFakeLibrary};
        ASSERT_TRUE(other.openByDescription("Drovix"));
        EXPECT_EQ(driver.openHandles(), 1);
    }
    EXPECT_EQ(driver.openHandles(), 0);
}

// A library that does not exist, and an empty name, give no adapter: each call fails or returns
// nothing, and close() is harmless.
TEST(D2xxLibrary, NoLibraryMeansNoAdapter) {
    for (const char* library : {"pelunar-no-such-driver.dll", ""}) {
        D2xxAdapterBus bus{library};
        EXPECT_FALSE(bus.openByDescription("Drovix")) << library;
        EXPECT_FALSE(bus.openBySerialNumber("DX123")) << library;
        EXPECT_EQ(bus.portName(), std::nullopt);
        EXPECT_EQ(bus.serialNumber(), std::nullopt);
        bus.close();
    }
}

// kernel32 loads, but it has none of the driver's functions, so the bus finds no adapter.
TEST(D2xxLibrary, ALibraryWithoutTheDriversCallsMeansNoAdapter) {
    // A library that exists but is not the driver: the system's own kernel32.
    D2xxAdapterBus bus{"kernel32.dll"};
    EXPECT_FALSE(bus.openByDescription("Drovix"));
    EXPECT_EQ(bus.portName(), std::nullopt);
}

// The test driver is copied into a temp folder made the current directory and then asked for by
// its bare name. GetModuleHandleA shows whether it was loaded. The previous directory is restored
// before the check so that no later test runs inside the folder TempFolder deletes.
TEST(D2xxLibrary, TheWorkingDirectoryIsNotSearched) {
    // A library planted beside the rates files must never be loaded.
    test::TempFolder folder;
    const std::string planted = "pelunar-planted-driver.dll";
    ASSERT_TRUE(::CopyFileA((testsFolder() + "\\" + kFakeLibrary).c_str(),
                            folder.file(planted).c_str(), FALSE));
    char previous[MAX_PATH] = {};
    ::GetCurrentDirectoryA(MAX_PATH, previous);
    ASSERT_TRUE(::SetCurrentDirectoryA(folder.path().c_str()));
    bool loaded = true;
    {
        D2xxAdapterBus bus{planted};
        bus.openByDescription("Drovix");
        loaded = ::GetModuleHandleA(planted.c_str()) != nullptr;
    }
    ::SetCurrentDirectoryA(previous);
    EXPECT_FALSE(loaded);
}

// The link's adapter modes and search on the driver library: the texts an office sees.
class LinkOnD2xx : public D2xxBus {
protected:
    // The link writes its status texts to status, which is set only after the base fixture has set
    // up the driver.
    void SetUp() override {
        D2xxBus::SetUp();
        link.FStatusBar = &status;
    }
    test::FakeSerialPort port;
    test::FakeBoardStore store;
    test::RecordingStatusLine status;
    // Declared after port, bus and store, and built from them, so the link never refers to a
    // member not yet made.
    TCOMMEX link{port, bus, store};
};

// With FCommMode 0, opening reports FT_OK and the adapter line, opens the serial port on the COM
// number the driver reported, and leaves no driver handle open.
TEST_F(LinkOnD2xx, AdapterModeOpensTheAdaptersComPortAfterReleasingIt) {
    link.FCommMode = 0;
    EXPECT_EQ(link.OpenPort(), kOpenOk);
    EXPECT_EQ(status.texts, (std::vector<std::string>{" FT_OK", w("Используется Drovix -> COM7")}));
    EXPECT_EQ(port.calls.front(), "open COM7");
    EXPECT_EQ(driver.openHandles(), 0);
}

// Each case presets FCommName and FSerNum to "old-…" so it shows which fields FindAdapter
// overwrites. A found adapter sets both; a failed device info query sets only the port; no COM
// port or no adapter sets neither. The mode always stays 2 and no handle stays open.
TEST_F(LinkOnD2xx, AdapterSearchOutcomes) {
    struct Case {
        const char* present;
        const char* port;
        const char* info;
        std::string searchText;
        std::string commName;
        std::string serNum;
    };
    const Case cases[] = {
        {"1", "5", "ok", w("Найдено устройство Drovix № DX123"), "COM5", "DX123"},
        {"1", "5", "fail", "GetDeviceInfo error.", "COM5", "old-serial"},
        {"1", "none", "ok", " FT_OK NOCOMPORT", "old-port", "old-serial"},
        {"0", "5", "ok", w("Drovix адаптер не найден."), "old-port", "old-serial"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.searchText);
        driver.set("present", c.present);
        driver.set("port", c.port);
        driver.set("info", c.info);
        link.FCommMode = 2;
        link.FCommName = "old-port";
        link.FSerNum = "old-serial";
        link.FindAdapter();
        EXPECT_EQ(link.FSearchText, c.searchText);
        EXPECT_EQ(link.FCommName, c.commName);
        EXPECT_EQ(link.FSerNum, c.serNum);
        EXPECT_EQ(link.FCommMode, 2);
        EXPECT_EQ(driver.openHandles(), 0);
    }
}

} // namespace
} // namespace pelunar
