#include "platform/file_io.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/append_file.h"
#include "platform/board_store.h"
#include "platform/win32/win32_handles.h"
#include "unit/temp_folder.h"

namespace pelunar {
namespace {

std::vector<std::string> entries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

// Another program (an editor, a virus scanner) holds the file open without letting it
// be replaced: the save fails with the file's name, and the old file stays whole.
TEST(FileIoWin32, AFileHeldByAnotherProgramIsKeptWhole) {
    test::TempFolder folder;
    const std::string file = folder.file("valuts.txt");
    folder.write("valuts.txt", "USD\r\nEUR\r\n");
    const win32::UniqueHandle held(::CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ,
                                                 nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held.valid());
    try {
        writeWholeFile(file, "RUB\r\n");
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot create file " + file);
    }
    EXPECT_EQ(readWholeFile(file), "USD\r\nEUR\r\n");
    EXPECT_EQ(entries(folder.path()), std::vector<std::string>{"valuts.txt"});
}

// A device name is no file: reading NUL would give nothing as if it were an empty list,
// and a save must not put a file where the device is named.
TEST(FileIoWin32, ADeviceIsNeitherReadNorReplaced) {
    try {
        readWholeFile("NUL");
        ADD_FAILURE() << "NUL was read";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot open file NUL");
    }
    try {
        writeWholeFile("NUL", "RUB\r\n");
        ADD_FAILURE() << "NUL was replaced";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot create file NUL");
    }
}

// A spreadsheet opens the journal without sharing it: the line is not lost for good,
// the journal is only busy, and once it is let go lines are appended again.
TEST(FileIoWin32, AJournalHeldWithoutSharingIsBusyNotBroken) {
    test::TempFolder folder;
    const std::string file = folder.file("journal.csv");
    folder.write("journal.csv", "head\r\nold;li");
    {
        const win32::UniqueHandle held(::CreateFileA(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(held.valid());
        const AppendOutcome busy = appendLine(file, "head\r\n", "new;line\r\n");
        EXPECT_FALSE(busy.appended);
        EXPECT_TRUE(busy.heldByOther) << busy.reason;
        EXPECT_EQ(busy.reason, "CreateFile: Windows error 32");
    }
    const AppendOutcome appended = appendLine(file, "head\r\n", "new;line\r\n");
    EXPECT_TRUE(appended.appended) << appended.reason;
    // The line cut short stays, and the new one starts on a line of its own.
    EXPECT_EQ(folder.read("journal.csv"), "head\r\nold;li\r\nnew;line\r\n");

    // Taken whole, and gone.
    EXPECT_EQ(takeFile(file), std::optional<std::string>("head\r\nold;li\r\nnew;line\r\n"));
    EXPECT_EQ(entries(folder.path()), std::vector<std::string>{});
    EXPECT_EQ(takeFile(file), std::nullopt);
}

} // namespace
} // namespace pelunar
