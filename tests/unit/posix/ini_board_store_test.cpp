/*
 * Checks IniBoardStore, the board settings store kept as an INI file under ORVENTA/ZUNDRAL.ini,
 * both directly and through TCOMMEX LoadSettings, SaveSettings and UpdateSettings. The cases cover
 * when openKey finds or creates the file, exact round trips of any bytes, lenient reading of
 * hand-written and damaged files, and saves that keep every line they do not change. They also
 * cover how writes under an open key are held until commit, saves that race across threads and
 * forked processes, and StoreError for stores that exist but cannot be used. Each test gets a
 * fresh mkdtemp folder, and the path below it does not exist until a test makes it.
 */
#include "platform/posix/ini_board_store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "link/comm_ex.h"
#include "settings/board_settings.h"
#include "platform/posix/unique_fd.h"
#include "text/cp1251.h"
#include "text/cp1251_literal.h"
#include "unit/fakes.h"

namespace pelunar {
namespace {

namespace fs = std::filesystem;

// Every byte value from 0 to 255, once each and in order.
std::string allBytes() {
    std::string bytes;
    for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
    return bytes;
}

class IniBoardStoreTest : public testing::Test {
protected:
    // mkdtemp replaces the XXXXXX and creates a unique folder. path points two levels below it and
    // is not created, so each test decides whether ORVENTA and the file exist.
    void SetUp() override {
        char pattern[] = "/tmp/pelunar-store-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder = pattern;
        path = (folder / "ORVENTA" / "ZUNDRAL.ini").string();
    }
    // Some tests strip permissions from the file or its folder. Owner rights are added back to
    // every entry first, so remove_all can delete them. Errors are ignored, so one entry that
    // cannot be reached does not stop the cleanup.
    void TearDown() override {
        std::error_code ignored;
        for (const auto& entry : fs::recursive_directory_iterator(folder, ignored))
            fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(folder);
    }

    // The raw bytes on disk, read in binary. If the file cannot be opened the result is empty.
    std::string fileText() const {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Makes the parent folders and writes the bytes exactly, in binary, with no newline
    // conversion.
    void putFile(const std::string& bytes) const {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    // What a program started afresh would read.
    std::optional<std::string> readFresh(const std::string& section, const std::string& name) {
        // A new store on the same path sees only what reached the disk, not what an older store
        // still holds in memory.
        IniBoardStore store(path);
        EXPECT_TRUE(store.openKey(false));
        return store.readText(section, name);
    }

    fs::path folder;
    std::string path;
};

// When the file is missing, opening without create returns false and reads give nullopt. Closing
// must not create even the parent folder.
TEST_F(IniBoardStoreTest, AMissingFileIsAMissingKeyAndStaysMissing) {
    IniBoardStore store(path);
    EXPECT_FALSE(store.openKey(false));
    EXPECT_EQ(store.readText("ZUNDRAL_0", "COMMMODE"), std::nullopt);
    store.closeKey();
    EXPECT_FALSE(fs::exists(fs::path(path).parent_path()));
}

// A directory at the file path must throw in both modes. It must never pass for "no settings" or
// be replaced by a new file.
TEST_F(IniBoardStoreTest, ADirectoryWhereTheFileShouldBeIsAStoreError) {
    fs::create_directories(path);
    IniBoardStore store(path);
    EXPECT_THROW(store.openKey(false), StoreError);
    EXPECT_THROW(store.openKey(true), StoreError);
}

// Creating makes both folder levels and a zero-byte file. After closeKey, a plain open finds that
// file.
TEST_F(IniBoardStoreTest, CreatingMakesTheFoldersAndAnEmptyFile) {
    IniBoardStore store(path);
    ASSERT_TRUE(store.openKey(true));
    EXPECT_TRUE(fs::is_regular_file(path));
    EXPECT_EQ(fs::file_size(path), 0u);
    EXPECT_EQ(store.readText("ZUNDRAL_0", "COMMMODE"), std::nullopt);
    store.closeKey();
    EXPECT_TRUE(store.openKey(false));
}

// Opening with create over an existing file keeps its bytes as they were.
TEST_F(IniBoardStoreTest, CreatingKeepsAnExistingFile) {
    putFile("[ZUNDRAL_2]\nDevAdr=7\n");
    IniBoardStore store(path);
    ASSERT_TRUE(store.openKey(true));
    EXPECT_EQ(store.readText("ZUNDRAL_2", "DevAdr"), "7");
    EXPECT_EQ(fileText(), "[ZUNDRAL_2]\nDevAdr=7\n");
}

// Without an open key, writeText saves at once. A fresh store reads the value with no commit.
TEST_F(IniBoardStoreTest, WritingWithoutAnOpenKeyCreatesTheFileAndReadingFindsIt) {
    IniBoardStore store(path);
    store.writeText("ZUNDRAL_0", "COMMNAME", "ttyUSB0");
    EXPECT_EQ(store.readText("ZUNDRAL_0", "COMMNAME"), "ttyUSB0");
    EXPECT_EQ(readFresh("ZUNDRAL_0", "COMMNAME"), "ttyUSB0");
}

// name becomes the test-name suffix through the lambda at the end of the instantiation.
struct Stored {
    const char* name;
    std::string section;
    std::string key;
    std::string value;
};

class IniBoardStoreRoundTrip : public IniBoardStoreTest,
                               public testing::WithParamInterface<Stored> {};

// Each value is read back three times: before commit from memory, after commit, and from a fresh
// store. A second section written after it shows that the value's bytes did not run into the next
// entry.
TEST_P(IniBoardStoreRoundTrip, EveryTextComesBackExactly) {
    const auto& c = GetParam();
    IniBoardStore store(path);
    ASSERT_TRUE(store.openKey(true));
    store.writeText(c.section, c.key, c.value);
    store.writeText("ZUNDRAL_9", "after", "x");
    EXPECT_EQ(store.readText(c.section, c.key), c.value);
    store.commit();
    EXPECT_EQ(store.readText(c.section, c.key), c.value);
    store.closeKey();

    EXPECT_EQ(readFresh(c.section, c.key), c.value);
    EXPECT_EQ(readFresh("ZUNDRAL_9", "after"), "x");

    // On disk: UTF-8, one line each for the section and the value, and the next
    // section's lines after them, whatever the text held.
    const auto text = fileText();
    // The file must be valid UTF-8 even when the value is every byte 0 to 255, so the store has to
    // encode whatever UTF-8 cannot hold as it is.
    EXPECT_TRUE(cp1251::isValidUtf8(text));
    // Five newlines are the section header, its entry, the blank line before a new section, the
    // ZUNDRAL_9 header and its entry. Newlines or CRs inside a name, a section or a value
    // therefore must not show up as line breaks on disk.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 5) << text;
}

// Each name is used as a test-name suffix, so it may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Texts, IniBoardStoreRoundTrip,
    testing::Values(
        Stored{"plain", "ZUNDRAL_0", "COMMNAME", "COM3"},
        Stored{"empty", "ZUNDRAL_0", "DX_SERNUM", ""},
        Stored{"all_byte_values", "ZUNDRAL_0", "COMMNAME", allBytes()},
        Stored{"russian", "ZUNDRAL_0", "COMMNAME", std::string("Проверка связи №5"_cp1251)},
        Stored{"unassigned_98", "ZUNDRAL_0", "COMMNAME", "\x98\x98"},
        Stored{"leading_blanks", "ZUNDRAL_0", "COMMNAME", "  COM3"},
        Stored{"trailing_blanks", "ZUNDRAL_0", "COMMNAME", "COM3 \t "},
        Stored{"only_blanks", "ZUNDRAL_0", "COMMNAME", "   "},
        Stored{"one_blank", "ZUNDRAL_0", "COMMNAME", " "},
        Stored{"equals_signs", "ZUNDRAL_0", "COMMNAME", "=a=b="},
        Stored{"brackets", "ZUNDRAL_0", "COMMNAME", "[ZUNDRAL_1]"},
        Stored{"comment_marks", "ZUNDRAL_0", "COMMNAME", "; # not a comment"},
        Stored{"newlines", "ZUNDRAL_0", "COMMNAME", "one\ntwo\r\nthree\r"},
        Stored{"zero_bytes", "ZUNDRAL_0", "COMMNAME", std::string("\0a\0", 3)},
        Stored{"backslashes", "ZUNDRAL_0", "COMMNAME", "\\ \\\\ \\n \\x41 \\0 \\"},
        Stored{"utf8_bom_bytes", "ZUNDRAL_0", "COMMNAME", "\xEF\xBB\xBF"},
        Stored{"negative_board", "ZUNDRAL_-1", "DevAdr", "0"},
        Stored{"name_with_specials", "ZUNDRAL_0", " a=b [c]; #d ", "v"},
        Stored{"name_with_newline", "ZUNDRAL_0", "a\nb", "v"},
        Stored{"section_with_brackets", "[x] y]", "name", "v"},
        Stored{"section_bytes", allBytes(), allBytes(), allBytes()}),
    [](const auto& info) { return std::string(info.param.name); });

// A first load with no file must not create one. The save inside the braces writes board 3 as a
// single section with the keys in the order shown. A false FVerify would not match the expected
// "Verify=1".
TEST_F(IniBoardStoreTest, TheLinkSavesAReadableFileAndLoadsItBack) {
    test::FakeSerialPort port;
    test::FakeAdapterBus adapters;
    IniBoardStore store(path);
    {
        // The link lives only in this block, so everything it saves is on disk before the file is
        // read below.
        TCOMMEX link(port, adapters, store);
        link.FBoardIndex = 3;
        link.LoadSettings();
        EXPECT_FALSE(fs::exists(path)) << "loading must not create the store";
        link.FCommMode = 2;
        link.FDevAdr = 200;
        link.FCommName = "Порт"_cp1251;
        link.FSerNum = "";
        link.FValCnt = 3;
        link.FSignCnt = 5;
        link.FVerify = true;
        link.SaveSettings();
    }
    EXPECT_EQ(fileText(),
              "[ZUNDRAL_3]\nCOMMMODE=2\nDevAdr=200\nCOMMNAME=Порт\nDX_SERNUM=\nValCnt=3\n"
              "SignCnt=5\nVerify=1\n");

    // A second store and link load the saved file back into the same fields.
    IniBoardStore again(path);
    TCOMMEX link(port, adapters, again);
    link.FBoardIndex = 3;
    link.LoadSettings();
    EXPECT_EQ(link.FCommMode, 2);
    EXPECT_EQ(link.FDevAdr, 200);
    EXPECT_EQ(link.FCommName, "Порт"_cp1251);
    EXPECT_EQ(link.FValCnt, 3);
    EXPECT_EQ(link.FSignCnt, 5);
    EXPECT_TRUE(link.FVerify);
}

// A commName of nullopt means the hand-written file must not yield COMMNAME for board 0.
struct HandWritten {
    const char* name;
    std::string file;
    std::optional<std::string> commName; // of ZUNDRAL_0
};

class IniBoardStoreReads : public IniBoardStoreTest,
                           public testing::WithParamInterface<HandWritten> {};

// The cases pin the reading rules. Blanks around names, values and headers are trimmed. Section
// and key names ignore case. Extra CRs and a leading BOM are dropped. Text that is not UTF-8 is
// read as Windows-1251. The first of two duplicate keys wins. Backslashes stay literal. Keys
// before any section, lines starting with ; or #, and an unclosed header all give nothing.
TEST_P(IniBoardStoreReads, WhatSomeoneWroteByHand) {
    putFile(GetParam().file);
    EXPECT_EQ(readFresh("ZUNDRAL_0", "COMMNAME"), GetParam().commName);
}

INSTANTIATE_TEST_SUITE_P(
    Files, IniBoardStoreReads,
    testing::Values(
        HandWritten{"blanks_around", "[ZUNDRAL_0]\n  COMMNAME =  COM3 \t\n", "COM3"},
        HandWritten{"blanks_in_header", " [ ZUNDRAL_0 ] \nCOMMNAME=COM3\n", "COM3"},
        HandWritten{"any_case", "[zundral_0]\ncommname=COM4\n", "COM4"},
        HandWritten{"crlf", "[ZUNDRAL_0]\r\nCOMMNAME=COM5\r\n", "COM5"},
        HandWritten{"cr_cr_lf", "[ZUNDRAL_0]\r\r\nCOMMNAME=COM8\r\r\n", "COM8"},
        HandWritten{"cr_at_the_end", "[ZUNDRAL_0]\nCOMMNAME=COM9\r", "COM9"},
        HandWritten{"bom_no_final_newline", "\xEF\xBB\xBF[ZUNDRAL_0]\nCOMMNAME=COM6", "COM6"},
        HandWritten{"utf8_text", "[ZUNDRAL_0]\nCOMMNAME=Порт\n", std::string("Порт"_cp1251)},
        HandWritten{"windows_1251_file", "[ZUNDRAL_0]\nCOMMNAME=\xCF\xEE\xF0\xF2\n",
                    std::string("Порт"_cp1251)},
        HandWritten{"other_board_only", "[ZUNDRAL_1]\nCOMMNAME=COM7\n", std::nullopt},
        HandWritten{"first_of_two", "[ZUNDRAL_0]\nCOMMNAME=A\nCOMMNAME=B\n", "A"},
        HandWritten{"windows_path", "[ZUNDRAL_0]\nCOMMNAME=C:\\temp\\\n", "C:\\temp\\"},
        HandWritten{"bad_hex_escape", "[ZUNDRAL_0]\nCOMMNAME=\\xZ1\\x4\n", "\\xZ1\\x4"},
        HandWritten{"before_any_section", "COMMNAME=X\n[ZUNDRAL_0]\n", std::nullopt},
        HandWritten{"commented_out", "[ZUNDRAL_0]\n;COMMNAME=X\n#COMMNAME=Y\n", std::nullopt},
        HandWritten{"unclosed_header", "[ZUNDRAL_0\nCOMMNAME=X\n", std::nullopt},
        HandWritten{"empty_file", "", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// An existing key is rewritten in place. A new key goes after the last line of its section, here
// "not an entry", but before the blank line. A new section is added at the end after a blank line.
// The note, the stray line and "X = 1" keep their exact bytes.
TEST_F(IniBoardStoreTest, ASaveKeepsEveryLineItDoesNotChange) {
    putFile("; kept note\n[ZUNDRAL_0]\nCOMMMODE=1\nnot an entry\n\n[OTHER]\nX = 1\n");
    IniBoardStore store(path);
    ASSERT_TRUE(store.openKey(true));
    store.writeText("ZUNDRAL_0", "DevAdr", "5");
    store.writeText("ZUNDRAL_0", "COMMMODE", "2");
    store.writeText("ZUNDRAL_1", "DevAdr", "2");
    store.commit();
    EXPECT_EQ(fileText(),
              "; kept note\n[ZUNDRAL_0]\nCOMMMODE=2\nnot an entry\nDevAdr=5\n\n[OTHER]\nX = 1\n"
              "\n[ZUNDRAL_1]\nDevAdr=2\n");
}

// One unopened write converts the whole file to UTF-8. The Windows-1251 value already in it must
// still read as the same text.
TEST_F(IniBoardStoreTest, AWindows1251FileIsSavedAsUtf8WithoutLosingText) {
    putFile("[ZUNDRAL_1]\nCOMMNAME=\xCF\xEE\xF0\xF2\n");
    IniBoardStore store(path);
    store.writeText("ZUNDRAL_0", "COMMNAME", std::string("Курс"_cp1251));
    EXPECT_TRUE(cp1251::isValidUtf8(fileText()));
    EXPECT_EQ(readFresh("ZUNDRAL_1", "COMMNAME"), "Порт"_cp1251);
    EXPECT_EQ(readFresh("ZUNDRAL_0", "COMMNAME"), "Курс"_cp1251);
}

// Files cut short or full of rubbish: reading must not fail, and a save must work and
// change nothing but its one value.
std::vector<std::string> damagedFiles() {
    // Fixed cases: lone syntax marks, cuts inside a header, a key, an escape and a BOM, embedded
    // NULs, UTF-16-like bytes, every byte value, and 100000 brackets.
    std::vector<std::string> files = {
        "[",
        "]",
        "=",
        "\\",
        "[]=x\n[=]\n==\n",
        "[ZUND",
        "[ZUNDRAL_0]\nCOMMNA",
        "[ZUNDRAL_0]\nCOMMNAME=COM3\\",
        "[ZUNDRAL_0]\nCOMMNAME=\\x4",
        std::string("\0\0\0[ZUNDRAL_1]\0\nA=\0\n", 18),
        "\xFF\xFE[\x00Z\x00U\x00",
        "\xEF\xBB\xBF",
        "\xEF\xBB",
        allBytes(),
        std::string(100000, '['),
        // Found by fuzzing: a value read as "3\r" came back as "3" after an unrelated save.
        "[ZUNDRAL_0]\nB=3\r\r\n[ZUNDRAL_1]\nA=3\r\r\n",
    };
    // A fixed seed gives the same 200 random files on every run, each up to 299 characters. One
    // character in four is any byte. The rest come from the INI syntax and name characters in the
    // alphabet.
    std::mt19937 random(20240611);
    const std::string alphabet = "[]=\\\n\r \t;#xZUNDRAL_01A\x80\xD0\xFF";
    for (int i = 0; i < 200; ++i) {
        std::string file(random() % 300, ' ');
        for (auto& c : file)
            c = random() % 4 == 0 ? static_cast<char>(random() % 256)
                                  : alphabet[random() % alphabet.size()];
        files.push_back(file);
    }
    return files;
}

// For each file, a plain open must succeed even though the file is damaged. After one write and a
// commit, a fresh store must see the new COMMMODE, and the two other values must read exactly as
// before, nullopt included.
TEST_F(IniBoardStoreTest, DamagedFilesAreReadAndSavedWithoutHarm) {
    for (const auto& damaged : damagedFiles()) {
        putFile(damaged);
        IniBoardStore store(path);
        ASSERT_TRUE(store.openKey(false));
        const auto otherBefore = store.readText("ZUNDRAL_1", "A");
        const auto sameBefore = store.readText("ZUNDRAL_0", "B");
        store.writeText("ZUNDRAL_0", "COMMMODE", "2");
        store.commit();
        store.closeKey();

        EXPECT_EQ(readFresh("ZUNDRAL_0", "COMMMODE"), "2") << testing::PrintToString(damaged);
        EXPECT_EQ(readFresh("ZUNDRAL_1", "A"), otherBefore) << testing::PrintToString(damaged);
        EXPECT_EQ(readFresh("ZUNDRAL_0", "B"), sameBefore) << testing::PrintToString(damaged);
    }
}

// Both stores open before any write, and their commits alternate. Each commit has to merge with
// what the other saved on disk. Writing back a stale copy would wipe the other board's values.
TEST_F(IniBoardStoreTest, TwoStoresSavingDifferentBoardsInTurnKeepBoth) {
    IniBoardStore first(path);
    IniBoardStore second(path);
    ASSERT_TRUE(first.openKey(true));
    ASSERT_TRUE(second.openKey(true));
    for (const char* name : {"COMMMODE", "DevAdr", "COMMNAME", "DX_SERNUM", "ValCnt", "SignCnt"}) {
        first.writeText("ZUNDRAL_0", name, std::string("first ") + name);
        first.commit();
        second.writeText("ZUNDRAL_1", name, std::string("second ") + name);
        second.commit();
    }
    for (const char* name : {"COMMMODE", "DevAdr", "COMMNAME", "DX_SERNUM", "ValCnt", "SignCnt"}) {
        EXPECT_EQ(readFresh("ZUNDRAL_0", name), std::string("first ") + name);
        EXPECT_EQ(readFresh("ZUNDRAL_1", name), std::string("second ") + name);
    }
}

// Forked children each save 40 values to their own section, each as a separate save without an
// open key. A child exits with 1 if any save throws. _exit skips destructors and atexit handlers,
// so the child leaves without running the test framework's teardown.
TEST_F(IniBoardStoreTest, TwoProgramsSavingAtOnceLoseNothing) {
    constexpr int kPrograms = 3;
    constexpr int kValues = 40;
    std::vector<pid_t> children;
    for (int program = 0; program < kPrograms; ++program) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int status = 0;
            try {
                IniBoardStore store(path);
                for (int value = 0; value < kValues; ++value)
                    store.writeText("ZUNDRAL_" + std::to_string(program),
                                    "V" + std::to_string(value), std::to_string(value));
            } catch (...) {
                status = 1;
            }
            ::_exit(status);
        }
        children.push_back(child);
    }
    for (const pid_t child : children) {
        int status = 0;
        // Each child must exit normally with status 0. The parent then checks that all 3 × 40 =
        // 120 values are on disk.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    IniBoardStore store(path);
    ASSERT_TRUE(store.openKey(false));
    int missing = 0;
    for (int program = 0; program < kPrograms; ++program)
        for (int value = 0; value < kValues; ++value)
            if (store.readText("ZUNDRAL_" + std::to_string(program), "V" + std::to_string(value)) !=
                std::to_string(value))
                ++missing;
    EXPECT_EQ(missing, 0);
}

// Under an open key, writes stay in memory: the file stays at its old bytes while reads already
// see the new values. At commit, DevAdr is replaced in place and the other keys follow in the
// order they were written.
TEST_F(IniBoardStoreTest, WritesUnderAnOpenKeyReachTheFileTogetherAtCommit) {
    const std::string before = "[ZUNDRAL_0]\nDevAdr=1\n";
    putFile(before);
    IniBoardStore store(path);
    ASSERT_TRUE(store.openKey(true));
    for (const char* name : {"COMMMODE", "DevAdr", "COMMNAME", "DX_SERNUM", "ValCnt", "SignCnt"}) {
        store.writeText("ZUNDRAL_0", name, std::string("new ") + name);
        EXPECT_EQ(fileText(), before) << "saved before the commit: " << name;
        EXPECT_EQ(store.readText("ZUNDRAL_0", name), std::string("new ") + name);
    }
    store.commit();
    EXPECT_EQ(fileText(),
              "[ZUNDRAL_0]\nDevAdr=new DevAdr\nCOMMMODE=new COMMMODE\nCOMMNAME=new COMMNAME\n"
              "DX_SERNUM=new DX_SERNUM\nValCnt=new ValCnt\nSignCnt=new SignCnt\n");

    // Closing without a commit drops the writes.
    store.writeText("ZUNDRAL_0", "DevAdr", "dropped");
    // The write made after the commit is dropped here, so a fresh store still reads "new DevAdr".
    store.closeKey();
    EXPECT_EQ(readFresh("ZUNDRAL_0", "DevAdr"), "new DevAdr");
}

// Two links on one board, as the dialog and `pelunarctl write` are: one keeps switching
// the board between two complete settings, the other keeps loading them. Every load
// must be one of the two, never the address of one with the port of the other.
TEST_F(IniBoardStoreTest, AReaderNeverSeesABoardHalfSaved) {
    // Set by the saver after its last save. The reader keeps going until then, and for at least 20
    // loads.
    std::atomic<bool> done{false};
    // Saves board 1 100 times, switching between ttyA with address 1 and ttyB with address 2.
    std::thread saver([&] {
        test::FakeSerialPort port;
        test::FakeAdapterBus adapters;
        IniBoardStore store(path);
        TCOMMEX link(port, adapters, store);
        link.FBoardIndex = 1;
        link.FCommMode = kModeNamedPort;
        for (int i = 0; i < 100; ++i) {
            link.FCommName = i % 2 == 0 ? "ttyA" : "ttyB";
            link.FDevAdr = i % 2 == 0 ? 1 : 2;
            link.SaveSettings();
        }
        done = true;
    });
    test::FakeSerialPort port;
    test::FakeAdapterBus adapters;
    IniBoardStore store(path);
    TCOMMEX link(port, adapters, store);
    link.FBoardIndex = 1;
    int loads = 0;
    int mixed = 0;
    std::string failure;
    while (!done || loads < 20) {
        try {
            // Any StoreError ends the loop and is reported through failure, rather than being
            // counted as a mixed load.
            link.LoadSettings();
        } catch (const StoreError& e) {
            failure = e.what();
            break;
        }
        ++loads;
        const bool a = link.FCommName == "ttyA" && link.FDevAdr == 1;
        const bool b = link.FCommName == "ttyB" && link.FDevAdr == 2;
        // Before the first save, a load gives the defaults: an empty name and
        // kModeAdapterByDescription. That is also a valid outcome.
        const bool nothingYet = link.FCommName.empty() && link.FCommMode == kModeAdapterByDescription;
        if (!a && !b && !nothingYet) ++mixed;
    }
    saver.join();
    EXPECT_EQ(failure, "");
    EXPECT_EQ(mixed, 0) << "of " << loads << " loads";
}

// `pelunarctl settings --address 5` and `--currencies 6` at once: each is a load, a
// change and a save; with both running in a loop no change may be lost.
TEST_F(IniBoardStoreTest, UpdatesAtOnceLoseNoChange) {
    // Board 2 starts at address 0 and currency count 0.
    constexpr int kUpdates = 60;
    {
        test::FakeSerialPort port;
        test::FakeAdapterBus adapters;
        IniBoardStore store(path);
        TCOMMEX link(port, adapters, store);
        link.FBoardIndex = 2;
        link.FDevAdr = 0;
        link.FValCnt = 0;
        ASSERT_TRUE(link.SaveSettings());
    }
    // Each thread increments one uint8_t field through a pointer to member. Each UpdateSettings
    // has to load, change and save as one step, or one thread would save over the other's
    // increments. 60 fits in a byte, so both fields must end at exactly 60.
    const auto count = [this](std::uint8_t TCOMMEX::*field) {
        test::FakeSerialPort port;
        test::FakeAdapterBus adapters;
        IniBoardStore store(path);
        TCOMMEX link(port, adapters, store);
        link.FBoardIndex = 2;
        for (int i = 0; i < kUpdates; ++i)
            EXPECT_TRUE(link.UpdateSettings(
                [field](TCOMMEX& l) { l.*field = static_cast<std::uint8_t>(l.*field + 1); }));
    };
    std::thread addresses(count, &TCOMMEX::FDevAdr);
    std::thread currencies(count, &TCOMMEX::FValCnt);
    addresses.join();
    currencies.join();
    EXPECT_EQ(readFresh("ZUNDRAL_2", "DevAdr"), std::to_string(kUpdates));
    EXPECT_EQ(readFresh("ZUNDRAL_2", "ValCnt"), std::to_string(kUpdates));
}

// A store that is there but cannot be read must never pass for "no settings": the
// link would send the rates to the first adapter at address 1, some other board.
struct Unreadable {
    // make builds the obstacle at the store path. The parent folder already exists.
    const char* name;
    void (*make)(const std::string& path);
};

class IniBoardStoreNotAFile : public IniBoardStoreTest,
                              public testing::WithParamInterface<Unreadable> {};

// The store exists but cannot be used as a file. Both open modes must throw, and so must a link
// load and a link save. Otherwise the defaults would be used as if no settings existed.
TEST_P(IniBoardStoreNotAFile, IsAStoreErrorForLoadingAndSaving) {
    fs::create_directories(fs::path(path).parent_path());
    GetParam().make(path);
    IniBoardStore store(path);
    EXPECT_THROW(store.openKey(false), StoreError);
    EXPECT_THROW(store.openKey(true), StoreError);
    test::FakeSerialPort port;
    test::FakeAdapterBus adapters;
    TCOMMEX link(port, adapters, store);
    link.FBoardIndex = 0;
    EXPECT_THROW(link.LoadSettings(), StoreError);
    EXPECT_THROW(link.SaveSettings(), StoreError);
}

INSTANTIATE_TEST_SUITE_P(
    Stores, IniBoardStoreNotAFile,
    testing::Values(
        Unreadable{"fifo", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        Unreadable{"symlink_loop", [](const std::string& p) { fs::create_symlink(p, p); }},
        Unreadable{"folder", [](const std::string& p) { fs::create_directory(p); }},
        Unreadable{"over_64_mib",
                   [](const std::string& p) {
                       std::ofstream(p) << "[ZUNDRAL_0]\nDevAdr=3\n";
                       fs::resize_file(p, (64u << 20) + 1);
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(IniBoardStoreTest, AnUnreadableStoreIsAStoreError) {
    // Root ignores file modes, so the file would still be readable and the case would prove
    // nothing.
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
    putFile("[ZUNDRAL_0]\nDevAdr=3\n");
    fs::permissions(path, fs::perms::none);
    IniBoardStore store(path);
    EXPECT_THROW(store.openKey(false), StoreError);
    test::FakeSerialPort port;
    test::FakeAdapterBus adapters;
    TCOMMEX link(port, adapters, store);
    EXPECT_THROW(link.LoadSettings(), StoreError);
}

// Another program holds the lock and does not let go (stopped in a debugger, by
// Ctrl+Z): loading and saving give up with an error instead of hanging the window.
TEST_F(IniBoardStoreTest, AStoreLockedByAStoppedProgramIsAStoreErrorNotAHang) {
    putFile("[ZUNDRAL_0]\nDevAdr=3\n");
    // Another descriptor holds an exclusive flock on the ".lock" file next to the store. flock
    // locks on separate open descriptions conflict even within one process.
    posix::UniqueFd other(::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_TRUE(other.valid());
    ASSERT_EQ(::flock(other.get(), LOCK_EX), 0);
    IniBoardStore store(path);
    const std::string busy(std::string("настройки заняты другой программой"_cp1251));
    // A plain open and an unopened save must both give up with the exact busy message rather than
    // wait. Once the lock is released, the file still reads DevAdr 3.
    for (const bool saving : {false, true}) {
        try {
            if (saving)
                store.writeText("ZUNDRAL_0", "DevAdr", "4");
            else
                store.openKey(false);
            ADD_FAILURE() << "the locked store was used, saving: " << saving;
        } catch (const StoreError& e) {
            EXPECT_EQ(e.what(), busy);
        }
    }
    other.reset();
    EXPECT_EQ(readFresh("ZUNDRAL_0", "DevAdr"), "3");
}

// Tries a write and a commit. The save must throw a StoreError whose message contains the store
// path.
void expectStoreErrorNaming(IniBoardStore& store, const std::string& path) {
    try {
        store.writeText("ZUNDRAL_0", "COMMMODE", "2");
        store.commit();
        ADD_FAILURE() << "the save succeeded";
    } catch (const StoreError& e) {
        EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
}

// ORVENTA is a regular file, so the folder cannot be made. Opening with create returns false
// rather than throwing, and the actual save then throws.
TEST_F(IniBoardStoreTest, AFolderThatCannotBeMadeGivesAStoreError) {
    std::ofstream(folder / "ORVENTA") << "a file, not a folder";
    IniBoardStore store(path);
    EXPECT_FALSE(store.openKey(true));
    expectStoreErrorNaming(store, path);
}

TEST_F(IniBoardStoreTest, AStoreThatCannotBeCreatedNamesTheFileAndTheSystemsReason) {
    std::ofstream(folder / "ORVENTA") << "a file, not a folder";
    IniBoardStore store(path);
    test::FakeSerialPort port;
    test::FakeAdapterBus bus;
    test::RecordingStatusLine status;
    TCOMMEX link{port, bus, store};
    BoardSettingsService service{link, status};
    // ENOTDIR because a component of the path, ORVENTA, is a regular file and not a folder.
    const std::string expected = "Cannot create the board settings file " + path + ": " + std::strerror(ENOTDIR);
    SettingsChange change;
    change.address = 3;
    // Both a whole apply and a single-field update through the service must turn the failure into
    // SettingsNotStored carrying the path and the system's reason.
    for (const bool whole : {true, false}) {
        SCOPED_TRACE(whole ? "apply" : "update");
        try {
            if (whole) {
                service.apply({});
            } else {
                service.update(0, change);
            }
            ADD_FAILURE() << "nothing raised";
        } catch (const SettingsNotStored& e) {
            EXPECT_EQ(std::string(e.what()), expected);
        }
    }
    EXPECT_EQ(store.location(), path);
}

TEST_F(IniBoardStoreTest, AReadOnlyFolderGivesAStoreError) {
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
    fs::create_directories(fs::path(path).parent_path());
    // Read and search only, so the folder can be entered but the file cannot be created in it.
    fs::permissions(fs::path(path).parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
    IniBoardStore store(path);
    EXPECT_FALSE(store.openKey(true));
    expectStoreErrorNaming(store, path);
}

// The new content, "[ZUNDRAL_0]\nCOMMMODE=2\n", is 23 bytes, over the 16-byte file size limit set
// below, so the save is cut short.
TEST_F(IniBoardStoreTest, ASaveCutShortGivesAStoreErrorAndKeepsTheOldFile) {
    const std::string old = "[ZUNDRAL_0]\nCOMMMODE=1\n";
    putFile(old);
    IniBoardStore store(path);
    ASSERT_TRUE(store.openKey(true));
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    // A write past RLIMIT_FSIZE raises SIGXFSZ, which by default ends the process. Ignoring it
    // makes the write fail with an error instead.
    const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit lowered = saved;
    lowered.rlim_cur = 16;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &lowered), 0);
    expectStoreErrorNaming(store, path);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, oldHandler);
    // The old file is intact on disk, and the store's own view still reads "1" after the failed
    // commit.
    EXPECT_EQ(fileText(), old);
    EXPECT_EQ(store.readText("ZUNDRAL_0", "COMMMODE"), "1");
}

// Sets or removes environment variables for the life of the object.
class Environment {
public:
    // Records the earlier value, or nullopt when the variable was unset, before changing it.
    void set(const char* name, const std::optional<std::string>& value) {
        const char* old = ::getenv(name);
        saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
        apply(name, value);
    }
    // Restores in reverse order, so a variable set twice ends at the value it had before the first
    // set.
    ~Environment() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) apply(it->first, it->second);
    }

private:
    static void apply(const char* name, const std::optional<std::string>& value) {
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    // Holds the name pointers themselves, so each name must outlive this object. String literals
    // do.
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

struct DefaultPath {
    const char* name;
    std::optional<std::string> xdgConfigHome;
    std::string home;
    std::string expected;
};

class IniBoardStoreDefaultPath : public testing::TestWithParam<DefaultPath> {};

// Sets both variables for this case only. The destructor restores them, so other tests see the
// environment unchanged.
TEST_P(IniBoardStoreDefaultPath, FollowsTheXdgRules) {
    Environment environment;
    environment.set("XDG_CONFIG_HOME", GetParam().xdgConfigHome);
    environment.set("HOME", GetParam().home);
    EXPECT_EQ(defaultBoardStorePath(), GetParam().expected);
}

// Only an absolute XDG_CONFIG_HOME is used, as the XDG Base Directory rules say. Unset, empty or
// relative values fall back to HOME/.config.
INSTANTIATE_TEST_SUITE_P(
    Environments, IniBoardStoreDefaultPath,
    testing::Values(
        DefaultPath{"xdg_set", "/srv/cfg", "/home/kassa", "/srv/cfg/ORVENTA/ZUNDRAL.ini"},
        DefaultPath{"xdg_unset", std::nullopt, "/home/kassa",
                    "/home/kassa/.config/ORVENTA/ZUNDRAL.ini"},
        DefaultPath{"xdg_empty", "", "/home/kassa", "/home/kassa/.config/ORVENTA/ZUNDRAL.ini"},
        DefaultPath{"xdg_relative", "cfg", "/home/kassa",
                    "/home/kassa/.config/ORVENTA/ZUNDRAL.ini"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace pelunar
