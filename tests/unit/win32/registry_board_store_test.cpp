/*
 * Tests RegistryBoardStore against the real registry of the current user, in a fresh key for each
 * test, and then TCOMMEX and BoardSettingsService working on top of it with a fake serial port and
 * a fake adapter bus. The fixture writes raw values of any type through the Win32 API and reads
 * values back as a type and bytes, so the tests can check what the store writes (REG_SZ, UTF-16
 * with its terminating zero) and how it reads values written by others. A store is used between
 * openKey and closeKey; openKey(false) never creates the key, openKey(true) does.
 */
#include "platform/win32/registry_board_store.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <thread>
#include <vector>

#include "link/comm_ex.h"
#include "settings/board_settings.h"
#include "unit/fakes.h"
#include "unit/test_support.h"

namespace pelunar {
namespace {

using test::w;
using win32::RegistryBoardStore;

// Each test gets a key of its own below HKCU\Software\ORVENTA, removed afterwards, so
// that the tests never meet each other nor a user's own board settings.
class RegistryStore : public testing::Test {
protected:
    void SetUp() override {
        // Static, so every test in the process gets the next number and so a key of its own.
        static int counter = 0;
        // root, in wide form for the Win32 calls here, is what TearDown deletes; keyPath names the
        // same key plus \ZUNDRAL, with a leading backslash, and is what RegistryBoardStore
        // receives. It is the key that key() spells in wide form.
        root = L"Software\\ORVENTA\\PELUNAR-test-" + std::to_wstring(::GetCurrentProcessId()) +
               L"-" + std::to_wstring(++counter);
        keyPath = "\\Software\\ORVENTA\\PELUNAR-test-" +
                  std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(counter) +
                  "\\ZUNDRAL";
    }
    // Deletes root and everything below it; the result is ignored, so a test that created nothing
    // is not a failure.
    void TearDown() override { ::RegDeleteTreeW(HKEY_CURRENT_USER, root.c_str()); }

    std::wstring key() const { return root + L"\\ZUNDRAL"; }
    std::wstring section(const std::wstring& name) const { return key() + L"\\" + name; }

    // Opens for reading only and closes the handle at once; only whether the open succeeds is
    // reported.
    bool exists(const std::wstring& path) const {
        HKEY opened = nullptr;
        if (::RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS)
            return false;
        ::RegCloseKey(opened);
        return true;
    }
    // Stores raw data of any type, the way another program or an old version might.
    void plant(const std::wstring& sectionName, const std::wstring& name, DWORD type,
               const void* data, DWORD size) const {
        HKEY created = nullptr;
        ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, section(sectionName).c_str(), 0, nullptr,
                                    0, KEY_WRITE, nullptr, &created, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(::RegSetValueExW(created, name.c_str(), 0, type,
                                   static_cast<const BYTE*>(data), size),
                  ERROR_SUCCESS);
        ::RegCloseKey(created);
    }
    void plantText(const std::wstring& sectionName, const std::wstring& name,
                   const std::wstring& text, DWORD type = REG_SZ) const {
        // The size counts the terminating zero in bytes: L"COM3" is 5 wide characters, so 10
        // bytes.
        plant(sectionName, name, type, text.c_str(),
              static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    }
    struct Stored {
        DWORD type = 0;
        std::vector<BYTE> data;
    };
    // The first call asks only for the size, the second fills a buffer of that size; the results
    // are not checked.
    Stored stored(const std::wstring& sectionName, const std::wstring& name) const {
        Stored value;
        DWORD size = 0;
        ::RegGetValueW(HKEY_CURRENT_USER, section(sectionName).c_str(), name.c_str(),
                       RRF_RT_ANY | RRF_NOEXPAND, &value.type, nullptr, &size);
        value.data.resize(size);
        ::RegGetValueW(HKEY_CURRENT_USER, section(sectionName).c_str(), name.c_str(),
                       RRF_RT_ANY | RRF_NOEXPAND, &value.type, value.data.data(), &size);
        return value;
    }
    // UTF-16 bytes including the terminating zero, the form a REG_SZ value is compared in: L"2"
    // gives 4 bytes.
    static std::vector<BYTE> bytesOf(const std::wstring& textWithZero) {
        const auto* first = reinterpret_cast<const BYTE*>(textWithZero.c_str());
        return {first, first + (textWithZero.size() + 1) * sizeof(wchar_t)};
    }

    std::wstring root;
    std::string keyPath;
};

TEST_F(RegistryStore, TheProgramsKeyIsTheBoardSettingsKeyOfTheCurrentUser) {
    // The default store points at this path under the current user, the key that holds real board
    // settings; the other tests never open it.
    EXPECT_EQ(RegistryBoardStore().keyPath(), "Software\\ORVENTA\\ZUNDRAL");
}

TEST_F(RegistryStore, OnlySavingCreatesTheKey) {
    RegistryBoardStore store(HKEY_CURRENT_USER, keyPath);
    // With the key missing, openKey(false) returns false and reads give nullopt; the closeKey that
    // follows must not create the key either.
    EXPECT_FALSE(store.openKey(false));
    EXPECT_EQ(store.readText("ZUNDRAL_0", "COMMMODE"), std::nullopt);
    store.closeKey();
    EXPECT_FALSE(exists(key()));

    ASSERT_TRUE(store.openKey(true));
    EXPECT_TRUE(exists(key()));
    // Creating the key does not create a section; the section appears only once a value is
    // written.
    EXPECT_FALSE(exists(section(L"ZUNDRAL_0")));
    store.writeText("ZUNDRAL_0", "COMMNAME", "COM3");
    store.closeKey();
    EXPECT_TRUE(exists(section(L"ZUNDRAL_0")));
    ASSERT_TRUE(store.openKey(false));
    EXPECT_EQ(store.readText("ZUNDRAL_0", "COMMNAME"), "COM3");
}

TEST_F(RegistryStore, MissingSectionOrValueReadsAsNothing) {
    plantText(L"ZUNDRAL_0", L"COMMNAME", L"COM3");
    RegistryBoardStore store(HKEY_CURRENT_USER, keyPath);
    ASSERT_TRUE(store.openKey(false));
    EXPECT_EQ(store.readText("ZUNDRAL_1", "COMMNAME"), std::nullopt);
    EXPECT_EQ(store.readText("ZUNDRAL_0", "DX_SERNUM"), std::nullopt);
    EXPECT_EQ(store.readText("ZUNDRAL_0", "COMMNAME"), "COM3");
}

TEST_F(RegistryStore, TextsAreStoredAsRegSzCountingTheirZero) {
    RegistryBoardStore store(HKEY_CURRENT_USER, keyPath);
    ASSERT_TRUE(store.openKey(true));
    // w converts the literal to the program's narrow text form; the stored bytes are checked as
    // UTF-16 below. An empty text is stored as a single zero wide character, 2 bytes.
    store.writeText("ZUNDRAL_2", "COMMNAME", w("Порт №3"));
    store.writeText("ZUNDRAL_2", "DX_SERNUM", "");
    store.closeKey();

    const auto name = stored(L"ZUNDRAL_2", L"COMMNAME");
    EXPECT_EQ(name.type, static_cast<DWORD>(REG_SZ));
    // Stored as the Russian text it is, whatever the computer's code page.
    EXPECT_EQ(name.data, bytesOf(L"\u041F\u043E\u0440\u0442 \u21163"));
    const auto empty = stored(L"ZUNDRAL_2", L"DX_SERNUM");
    EXPECT_EQ(empty.type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(empty.data, bytesOf(L""));
}

TEST_F(RegistryStore, EveryByteButZeroRoundTrips) {
    std::string all;
    // All 255 nonzero byte values in one text; a lossless round trip shows the conversion to the
    // registry and back keeps each of them. Zero is left out because a text ends at its first
    // zero.
    for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
    RegistryBoardStore store(HKEY_CURRENT_USER, keyPath);
    ASSERT_TRUE(store.openKey(true));
    store.writeText("ZUNDRAL_0", "DX_SERNUM", all);
    store.writeText("ZUNDRAL_0", "COMMNAME", w("Табло на витрине"));
    store.closeKey();
    ASSERT_TRUE(store.openKey(false));
    EXPECT_EQ(store.readText("ZUNDRAL_0", "DX_SERNUM"), all);
    EXPECT_EQ(store.readText("ZUNDRAL_0", "COMMNAME"), w("Табло на витрине"));
}

TEST_F(RegistryStore, TextsEndAtTheirFirstZero) {
    const wchar_t withZero[] = L"COM3\0junk";
    // sizeof counts both zeros, 10 wide characters or 20 bytes; the read stops at the first zero
    // and drops "junk".
    plant(L"ZUNDRAL_0", L"COMMNAME", REG_SZ, withZero, sizeof withZero);
    // Written by someone without the terminating zero: the data is the whole text.
    const wchar_t noZero[] = {L'D', L'X', L'1'};
    // 3 wide characters, 6 bytes, with no zero at all; the read still gives the whole text.
    plant(L"ZUNDRAL_0", L"DX_SERNUM", REG_SZ, noZero, sizeof noZero);
    RegistryBoardStore store(HKEY_CURRENT_USER, keyPath);
    ASSERT_TRUE(store.openKey(false));
    EXPECT_EQ(store.readText("ZUNDRAL_0", "COMMNAME"), "COM3");
    EXPECT_EQ(store.readText("ZUNDRAL_0", "DX_SERNUM"), "DX1");
}

TEST_F(RegistryStore, ExpandableTextIsReadAsStored) {
    // REG_EXPAND_SZ is accepted as text, and %SystemRoot% comes back unexpanded.
    plantText(L"ZUNDRAL_0", L"COMMNAME", L"%SystemRoot%\\COM3", REG_EXPAND_SZ);
    RegistryBoardStore store(HKEY_CURRENT_USER, keyPath);
    ASSERT_TRUE(store.openKey(false));
    EXPECT_EQ(store.readText("ZUNDRAL_0", "COMMNAME"), "%SystemRoot%\\COM3");
}

// A DWORD, binary data and a REG_MULTI_SZ are each rejected with a StoreError naming the value;
// the binary data looks like text, but only the type decides.
TEST_F(RegistryStore, AValueThatIsNotTextRaisesNamingIt) {
    const DWORD number = 2;
    const BYTE binary[] = {'2', 0};
    const wchar_t multi[] = L"2\0\0";
    plant(L"ZUNDRAL_0", L"COMMMODE", REG_DWORD, &number, sizeof number);
    plant(L"ZUNDRAL_0", L"DevAdr", REG_BINARY, binary, sizeof binary);
    plant(L"ZUNDRAL_0", L"ValCnt", REG_MULTI_SZ, multi, sizeof multi);
    RegistryBoardStore store(HKEY_CURRENT_USER, keyPath);
    ASSERT_TRUE(store.openKey(false));
    for (const char* name : {"COMMMODE", "DevAdr", "ValCnt"}) {
        try {
            store.readText("ZUNDRAL_0", name);
            ADD_FAILURE() << "no error for " << name;
        } catch (const StoreError& e) {
            EXPECT_EQ(std::string(e.what()), std::string("Invalid data type for '") + name + "'");
        }
    }
}

TEST_F(RegistryStore, WritingWithoutAnOpenKeyRaises) {
    RegistryBoardStore store(HKEY_CURRENT_USER, keyPath);
    // A write before openKey throws and creates nothing.
    EXPECT_THROW(store.writeText("ZUNDRAL_0", "COMMNAME", "COM3"), StoreError);
    EXPECT_FALSE(exists(key()));
}

// The board link on the registry: what an office computer keeps between runs.
class LinkOnRegistry : public RegistryStore {
protected:
    void SetUp() override {
        RegistryStore::SetUp();
        // The store is made before the link because the link is given *store; TearDown therefore
        // resets the link first, then the store, and only then deletes the key.
        store.emplace(HKEY_CURRENT_USER, keyPath);
        link.emplace(port, adapters, *store);
    }
    void TearDown() override {
        link.reset();
        store.reset();
        RegistryStore::TearDown();
    }

    test::FakeSerialPort port;
    test::FakeAdapterBus adapters;
    std::optional<RegistryBoardStore> store;
    std::optional<TCOMMEX> link;
};

// Board index 4 selects section ZUNDRAL_4. Each of the six settings is saved as a decimal or plain
// REG_SZ text, and a fresh link with the same index loads them all back.
TEST_F(LinkOnRegistry, SavingAFreshBoardWritesSixTextsThatLoadBack) {
    link->FBoardIndex = 4;
    link->FCommMode = 2;
    link->FDevAdr = 200;
    link->FCommName = "COM3";
    link->FSerNum = "DX-77";
    link->FValCnt = 6;
    link->FSignCnt = 5;
    link->SaveSettings();

    const std::vector<std::pair<std::wstring, std::wstring>> expected = {
        {L"COMMMODE", L"2"}, {L"DevAdr", L"200"}, {L"COMMNAME", L"COM3"},
        {L"DX_SERNUM", L"DX-77"}, {L"ValCnt", L"6"}, {L"SignCnt", L"5"}};
    for (const auto& [name, text] : expected) {
        const auto value = stored(L"ZUNDRAL_4", name);
        EXPECT_EQ(value.type, static_cast<DWORD>(REG_SZ));
        EXPECT_EQ(value.data, bytesOf(text));
    }

    TCOMMEX fresh(port, adapters, *store);
    fresh.FBoardIndex = 4;
    fresh.LoadSettings();
    EXPECT_EQ(fresh.FCommMode, 2);
    EXPECT_EQ(fresh.FDevAdr, 200);
    EXPECT_EQ(fresh.FCommName, "COM3");
    EXPECT_EQ(fresh.FSerNum, "DX-77");
    EXPECT_EQ(fresh.FValCnt, 6);
    EXPECT_EQ(fresh.FSignCnt, 5);
}

// A DWORD where a text belongs, as a hand-edited registry can hold: setting the value
// replaces it with a text, while showing the board still says what is wrong.
TEST_F(LinkOnRegistry, SettingAValueOfTheWrongTypeReplacesIt) {
    const DWORD four = 4;
    // ValCnt is a DWORD while the other values are texts. show and an address update both throw,
    // and ValCnt stays a DWORD; updating currencies writes ValCnt as the text "2", after which
    // show succeeds and returns the planted address 9.
    plantText(L"ZUNDRAL_0", L"COMMMODE", L"2");
    plantText(L"ZUNDRAL_0", L"DevAdr", L"9");
    plant(L"ZUNDRAL_0", L"ValCnt", REG_DWORD, &four, sizeof four);
    test::RecordingStatusLine status;
    BoardSettingsService service(*link, status);
    EXPECT_THROW(service.show(0), StoreError);
    SettingsChange address;
    address.address = 3;
    EXPECT_THROW(service.update(0, address), StoreError);
    EXPECT_EQ(stored(L"ZUNDRAL_0", L"ValCnt").type, static_cast<DWORD>(REG_DWORD));

    SettingsChange currencies;
    currencies.currencies = 2;
    service.update(0, currencies);
    const auto value = stored(L"ZUNDRAL_0", L"ValCnt");
    EXPECT_EQ(value.type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(value.data, bytesOf(L"2"));
    const BoardSettings shown = service.show(0);
    EXPECT_EQ(shown.currencies, 2);
    EXPECT_EQ(shown.address, 9);
}

TEST_F(LinkOnRegistry, LoadingWithTheKeyMissingCreatesNothing) {
    link->FBoardIndex = 7;
    link->LoadSettings();
    // Board 7 with no key loads its defaults, address 8 and mode 0, and the key is still not there
    // afterwards.
    EXPECT_EQ(link->FSection, "ZUNDRAL_7");
    EXPECT_EQ(link->FDevAdr, 8);
    EXPECT_EQ(link->FCommMode, 0);
    EXPECT_FALSE(exists(key()));
}

TEST_F(LinkOnRegistry, NumbersAreDecimalTexts) {
    struct Case {
        const wchar_t* devAdr;
        const wchar_t* valCnt;
        const wchar_t* commMode;
        int expectedDevAdr;
        int expectedValCnt;
        int expectedCommMode;
    };
    // Each row plants three texts and loads them. FDevAdr is one byte, so 300 gives 44 (300 - 256)
    // and -1 gives 255; ValCnt falls back to 2 for an empty text, "x3", "+3" and 2147483648, which
    // is past int; mode keeps -1 and 2147483647, while "0x2" gives 0.
    const Case cases[] = {
        {L"300", L"", L"-1", 44, 2, -1},
        {L"7", L"x3", L"2", 7, 2, 2},
        {L" 7", L"+3", L"0x2", 1, 2, 0},
        {L"-1", L"2147483648", L"2147483647", 255, 2, 2147483647},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        plantText(L"ZUNDRAL_0", L"DevAdr", c.devAdr);
        plantText(L"ZUNDRAL_0", L"ValCnt", c.valCnt);
        plantText(L"ZUNDRAL_0", L"COMMMODE", c.commMode);
        link->FBoardIndex = 0;
        link->LoadSettings();
        EXPECT_EQ(link->FDevAdr, c.expectedDevAdr);
        EXPECT_EQ(link->FValCnt, c.expectedValCnt);
        EXPECT_EQ(link->FCommMode, c.expectedCommMode);
    }
}

TEST_F(LinkOnRegistry, ANumberStoredAsDwordRaisesAfterTheValuesBeforeIt) {
    plantText(L"ZUNDRAL_0", L"COMMMODE", L"2");
    plantText(L"ZUNDRAL_0", L"DevAdr", L"9");
    const DWORD number = 3;
    plant(L"ZUNDRAL_0", L"COMMNAME", REG_DWORD, &number, sizeof number);
    link->FBoardIndex = 0;
    // COMMMODE and DevAdr are assigned before the DWORD in COMMNAME throws, so what was loaded up
    // to the error stays in the link.
    EXPECT_THROW(link->LoadSettings(), StoreError);
    EXPECT_EQ(link->FCommMode, 2);
    EXPECT_EQ(link->FDevAdr, 9);
    // The key is released on the way out: saving right after works.
    link->FCommName = "COM4";
    link->SaveSettings();
    EXPECT_EQ(stored(L"ZUNDRAL_0", L"COMMNAME").data, bytesOf(L"COM4"));
}

// Two programs changing different settings of one board at once: each change is a
// load, a change and a save under the session's mutex, so neither is lost.
TEST_F(LinkOnRegistry, UpdatesAtOnceLoseNoChange) {
    link->FBoardIndex = 1;
    link->FDevAdr = 0;
    link->FValCnt = 0;
    ASSERT_TRUE(link->SaveSettings());
    constexpr int kUpdates = 40;
    // Each thread has its own store, port, bus and link on the same key, and adds one to its own
    // field 40 times. Both fields end at 40 only if no update's save overwrote the other thread's
    // changes; 40 fits in the one-byte fields.
    const auto count = [this](std::uint8_t TCOMMEX::*field) {
        RegistryBoardStore own(HKEY_CURRENT_USER, keyPath);
        test::FakeSerialPort ownPort;
        test::FakeAdapterBus ownAdapters;
        TCOMMEX mine(ownPort, ownAdapters, own);
        mine.FBoardIndex = 1;
        for (int i = 0; i < kUpdates; ++i)
            mine.UpdateSettings([field](TCOMMEX& l) { l.*field = static_cast<std::uint8_t>(l.*field + 1); });
    };
    std::thread addresses(count, &TCOMMEX::FDevAdr);
    std::thread values(count, &TCOMMEX::FValCnt);
    addresses.join();
    values.join();
    link->LoadSettings();
    EXPECT_EQ(link->FDevAdr, kUpdates);
    EXPECT_EQ(link->FValCnt, kUpdates);
}

// A program that hangs while holding the settings gives an error after a while,
// never a window that hangs too.
TEST_F(LinkOnRegistry, SettingsHeldElsewhereAreAStoreError) {
    link->SaveSettings();
    // Holds the settings for as long as hold lives. Another store on another thread then gets a
    // StoreError from openKey instead of waiting forever.
    const auto hold = store->holdForUpdate();
    std::thread other([this] {
        RegistryBoardStore own(HKEY_CURRENT_USER, keyPath);
        EXPECT_THROW(own.openKey(false), StoreError);
    });
    other.join();
}

} // namespace
} // namespace pelunar
