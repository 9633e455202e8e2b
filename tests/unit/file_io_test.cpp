/*
 * Tests the whole-file helpers: the regular-file check, whole-file reads and writes, and the
 * writing of several files as one group. Each test gets a fresh folder under the system temp
 * directory, which is removed afterwards. Files are set up and checked with plain binary streams,
 * not with the code under test, so each result is judged independently. The checks cover
 * untranslated bytes, replacement that leaves no stray entries, the error text naming the failing
 * path, a 64 MiB read limit, and that failed writes change nothing.
 */
#include "platform/file_io.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "platform/error.h"

namespace pelunar {
namespace {

namespace fs = std::filesystem;

class FileIo : public testing::Test {
protected:
    void SetUp() override {
        std::random_device random;
        // A random suffix keeps runs that happen at the same time from sharing or deleting each
        // other's folder.
        folder = fs::temp_directory_path() / ("pelunar-file-io-" + std::to_string(random()));
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    std::string path(const std::string& name) const { return (folder / name).string(); }
    std::vector<std::string> folderEntries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        // Sorting makes the listing comparable with a fixed expected vector, whatever order the
        // directory returns.
        std::sort(names.begin(), names.end());
        return names;
    }
    static void put(const std::string& file, const std::string& bytes) {
        std::ofstream(file, std::ios::binary) << bytes;
    }
    static std::string get(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        // Reads the stream up to its end, so the result is exactly the bytes on disk.
        return {std::istreambuf_iterator<char>(in), {}};
    }

    fs::path folder;
};

std::string allBytes() {
    std::string bytes;
    for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
    // Lone and paired CR and LF bytes follow all 256 byte values, so any text-mode newline
    // translation would change the content.
    return bytes + "\r\n\n\r";
}

TEST_F(FileIo, FileExistsOnlyForRegularFiles) {
    put(path("valuts.txt"), "USD\n");
    put(path("empty.txt"), "");
    fs::create_directory(path("folder.txt"));
    EXPECT_TRUE(fileExists(path("valuts.txt")));
    EXPECT_TRUE(fileExists(path("empty.txt")));
    EXPECT_FALSE(fileExists(path("folder.txt")));
    EXPECT_FALSE(fileExists(path("missing.txt")));
    // An empty path is not a file either.
    EXPECT_FALSE(fileExists(""));
}

TEST_F(FileIo, BytesGoThroughUntranslated) {
    const auto file = path("default.txt");
    writeWholeFile(file, allBytes());
    EXPECT_EQ(get(file), allBytes());
    EXPECT_EQ(readWholeFile(file), allBytes());
}

TEST_F(FileIo, ReplacingLeavesOnlyTheNewFile) {
    const auto file = path("usetablo.txt");
    put(file, std::string(10000, 'x'));
    writeWholeFile(file, "1\n2\n");
    EXPECT_EQ(readWholeFile(file), "1\n2\n");
    // The folder holds only the target name, so replacing the file leaves no other file behind.
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"usetablo.txt"});
    writeWholeFile(file, "");
    EXPECT_EQ(readWholeFile(file), "");
}

TEST_F(FileIo, ReadingWhatIsNotAFileRaisesWithItsName) {
    fs::create_directory(path("folder"));
    for (const auto& file : {path("missing.txt"), path("folder")}) {
        try {
            readWholeFile(file);
            ADD_FAILURE() << "no error for " << file;
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), "Cannot open file " + file);
        }
    }
}

TEST_F(FileIo, AFileOverSixtyFourMebibytesIsNotRead) {
    const auto file = path("valuts.txt");
    put(file, "USD\n");
    // (64u << 20) + 1 is 67,108,865 bytes, one past the limit; resize_file pads with zeros. The
    // error text is the same as for a missing file.
    fs::resize_file(file, (64u << 20) + 1);
    try {
        readWholeFile(file);
        ADD_FAILURE() << "a file of 64 MiB + 1 was read";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot open file " + file);
    }
    // Exactly 64 MiB, 67,108,864 bytes, is still read, so the limit includes its own size.
    fs::resize_file(file, 64u << 20);
    EXPECT_EQ(readWholeFile(file).size(), 64u << 20);
}

TEST_F(FileIo, WritingWhereNoFileCanBeRaisesAndChangesNothing) {
    fs::create_directory(path("folder"));
    put(path("folder/inside.txt"), "kept");
    // Two ways a write can fail: the parent folder does not exist, or the path is a directory.
    for (const auto& file : {path("no-such-folder/rates.txt"), path("folder")}) {
        try {
            writeWholeFile(file, "new");
            ADD_FAILURE() << "no error for " << file;
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), "Cannot create file " + file);
        }
    }
    EXPECT_EQ(get(path("folder/inside.txt")), "kept");
    // A failed write leaves no partial or scratch file in the folder.
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"folder"});
}

TEST_F(FileIo, FilesReplacedTogetherAreAllReplacedOrNoneAndTheFailureNamesItsFile) {
    put(path("valuts.txt"), "old names");
    put(path("default.txt"), "old rates");
    writeWholeFiles({{path("valuts.txt"), "new names"}, {path("default.txt"), "new rates"}, {path("new.txt"), "3"}});
    EXPECT_EQ(get(path("valuts.txt")), "new names");
    EXPECT_EQ(get(path("default.txt")), "new rates");
    EXPECT_EQ(get(path("new.txt")), "3");

    // Either place of the file that cannot be written: the other stays as it was.
    fs::create_directory(path("folder"));
    // With last set, the unwritable path comes second, after valuts.txt; with it unset, the swap
    // puts it first. In both orders valuts.txt must keep its earlier content.
    for (const bool last : {true, false}) {
        std::vector<std::pair<std::string, std::string>> files{{path("valuts.txt"), "newer names"},
                                                               {path("folder"), "rates"}};
        if (!last) std::swap(files[0], files[1]);
        try {
            writeWholeFiles(files);
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), "Cannot create file " + path("folder"));
        }
        EXPECT_EQ(get(path("valuts.txt")), "new names") << last;
    }
    // The failed group writes left no stray entries.
    EXPECT_EQ(folderEntries(), (std::vector<std::string>{"default.txt", "folder", "new.txt", "valuts.txt"}));
}

} // namespace
} // namespace pelunar
