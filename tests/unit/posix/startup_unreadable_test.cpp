// The start-up load meeting a list file that exists but cannot be read.
#include <gtest/gtest.h>

#include <filesystem>

#include <unistd.h>

#include "platform/board_store.h"
#include "files/office_lists.h"
#include "unit/temp_folder.h"

namespace pelunar::test {
namespace {

struct UnreadableListFixture : ::testing::Test {
    TempFolder folder;
    OfficeLists state;
    RatesGrid table;
    void load() { runStartupLoad(state, table, folder.path()); }
};

TEST_F(UnreadableListFixture, AnUnreadableListStopsTheLoadAtThatStep) {
    folder.write("valuts.txt", "USD\r\n");
    // Root reads any file whatever its permissions; a regular file whose read fails
    // serves the same purpose for it.
    if (geteuid() == 0) {
        std::filesystem::create_symlink("/proc/self/mem", folder.file("default.txt"));
    } else {
        folder.write("default.txt", "1\r\n2\r\n");
        std::filesystem::permissions(folder.file("default.txt"), std::filesystem::perms::none);
    }
    try {
        load();
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot open file " + folder.file("default.txt"));
    }
    EXPECT_EQ(state.CurrencyCount, 1);
    EXPECT_EQ(table.cell(1, 0), ""); // no headings yet
}

} // namespace
} // namespace pelunar::test
