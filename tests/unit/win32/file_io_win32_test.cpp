#include "platform/file_io.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "link/board_store.h"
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

// A list kept elsewhere and linked into the working folder stays linked after a save.
TEST(FileIoWin32, ASaveWritesThroughASymbolicLink) {
    test::TempFolder folder;
    folder.write("shared.txt", "USD\r\n");
    const std::string link = folder.file("valuts.txt");
    // Unprivileged links need developer mode on Windows: without it there is no link.
    if (!::CreateSymbolicLinkA(link.c_str(), folder.file("shared.txt").c_str(),
                               SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE))
        GTEST_SKIP() << "cannot make a symbolic link here";
    // Wine makes a link of the host's, which Windows calls do not show as one.
    if ((::GetFileAttributesA(link.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
        GTEST_SKIP() << "links here are not reparse points";
    writeWholeFile(link, "EUR\r\n");
    EXPECT_NE(::GetFileAttributesA(link.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
    EXPECT_EQ(folder.read("shared.txt"), "EUR\r\n");
    EXPECT_EQ(readWholeFile(link), "EUR\r\n");
}

} // namespace
} // namespace pelunar
