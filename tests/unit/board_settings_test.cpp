// The board settings service over a store whose values may be of the wrong type, or
// that cannot be created at all.
#include <gtest/gtest.h>

#include "fakes.h"
#include "link/comm_ex.h"
#include "settings/board_settings.h"

namespace pelunar::test {
namespace {

struct SettingsOfABoard : ::testing::Test {
    FakeSerialPort port;
    FakeAdapterBus bus;
    FakeBoardStore store;
    RecordingStatusLine status;
    TCOMMEX link{port, bus, store};
    BoardSettingsService service{link, status};

    SettingsOfABoard() {
        storeBoardSettings(store, 0, "COM3", 4, 6, 5);
        // A DWORD where a text belongs, as a hand-edited registry can hold.
        store.notText[{"ZUNDRAL_0", "ValCnt"}] = true;
    }
    std::string stored(const char* name) { return store.values[{"ZUNDRAL_0", name}]; }
};

TEST_F(SettingsOfABoard, SettingAValueOfTheWrongTypeReplacesItShowingItStillSaysWhatIsWrong) {
    EXPECT_THROW(service.show(0), StoreError);

    SettingsChange currencies;
    currencies.currencies = 2;
    const BoardSettings after = service.update(0, currencies);
    EXPECT_EQ(after.currencies, 2);
    EXPECT_EQ(stored("ValCnt"), "2");
    // The other values as they were stored.
    EXPECT_EQ(stored("DevAdr"), "4");
    EXPECT_EQ(stored("SignCnt"), "5");
    EXPECT_EQ(stored("COMMNAME"), "COM3");
    EXPECT_EQ(service.show(0).currencies, 2);
}

TEST_F(SettingsOfABoard, ChangingAnotherValueLeavesTheWrongOneAnErrorAndStoresNothing) {
    SettingsChange address;
    address.address = 7;
    try {
        service.update(0, address);
        ADD_FAILURE() << "the update went through";
    } catch (const StoreError& e) {
        EXPECT_EQ(std::string(e.what()), "Invalid data type for 'ValCnt'");
    }
    EXPECT_EQ(stored("DevAdr"), "4");
    EXPECT_TRUE(store.notText.count({"ZUNDRAL_0", "ValCnt"}));
}

TEST_F(SettingsOfABoard, AStoreThatCannotBeCreatedIsSaidInTheStoresWords) {
    FakeBoardStore none;
    none.canCreate = false;
    TCOMMEX other{port, bus, none};
    BoardSettingsService own{other, status};
    try {
        own.apply({});
        ADD_FAILURE() << "nothing raised";
    } catch (const SettingsNotStored& e) {
        // A store that knows no more than that it failed: the registry's words.
        EXPECT_EQ(std::string(e.what()), "Failed to create key \\Software\\ORVENTA\\ZUNDRAL");
    }
}

} // namespace
} // namespace pelunar::test
