// Odd files and ports the program meets in the field. Each case ends with the error
// text the user sees, or with the data kept exactly, and never with a crash or a file
// left half written.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "unit/fakes.h"
#include "link/comm_ex_ch.h"
#include "files/rates_file.h"
#include "files/office_lists.h"
#include "presenters/window_layout.h"
#include "platform/posix/termios_serial_port.h"
#include "platform/posix/unique_fd.h"
#include "protocol/exchanges.h"
#include "protocol/texts.h"
#include "unit/temp_folder.h"

namespace pelunar::test {
namespace {

namespace fs = std::filesystem;

// Builds the same bytes for the same seed, so a failing case can be reproduced. Each byte is the
// low 8 bits of one 32-bit draw.
std::string garbage(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (auto& b : bytes) b = static_cast<char>(random() & 0xFF);
    return bytes;
}

// Returns the message of an Error thrown by the action. Other exception types pass straight
// through. When nothing is thrown it returns "no error", so the EXPECT_EQ prints a readable
// mismatch instead of failing silently.
std::string errorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const Error& e) {
        return e.what();
    }
    return "no error";
}

// ---------------------------------------------------------------- list and rates files

struct ListFilesFixture : ::testing::Test {
    // A new empty folder for each test, so the list files one case writes never reach another
    // case.
    TempFolder folder;
    OfficeLists state;
    RatesGrid table;
    // Runs the real startup load over the fixture folder and fills state and table, just as the
    // program does on launch.
    void load() { runStartupLoad(state, table, folder.path()); }
};

// The expected lines come from the same decodeText and splitLines the loader uses. The test
// therefore checks that every garbage line is kept as a name and a board entry, whatever the
// decoding turns the bytes into.
TEST_F(ListFilesFixture, BinaryGarbageIsJustTextLines) {
    const std::string bytes = garbage(64 * 1024, 7);
    folder.write("valuts.txt", bytes);
    folder.write("default.txt", bytes);
    folder.write("usetablo.txt", bytes);
    load();
    const TextLines lines = splitLines(decodeText(bytes).text);
    EXPECT_EQ(state.CurrencyCount, static_cast<int>(lines.size()));
    // Names run from cell(0, 1) to cell(0, CurrencyCount), so the first and last lines pin both
    // ends of the list.
    EXPECT_EQ(table.cell(0, 1), lines[0]);
    EXPECT_EQ(table.cell(0, state.CurrencyCount), lines.back());
    EXPECT_EQ(state.boardList, lines);
}

TEST_F(ListFilesFixture, NulBytesStayInTheCellsAndComeBackFromARatesFile) {
    // The octal escape \000 followed by '2' gives the three bytes '1', NUL, '2'. The explicit
    // length is needed because the constructor would otherwise stop at the NUL.
    const std::string withNul("1\0002", 3);
    folder.write("valuts.txt", "USD\r\n");
    // Again an explicit length of 5, so the lone NUL line between the two CRLFs survives.
    folder.write("default.txt", withNul + std::string("\r\n\0\r\n", 5));
    load();
    EXPECT_EQ(table.cell(1, 1), withNul);
    EXPECT_EQ(table.cell(2, 1), std::string("\0", 1));
    saveRatesFile(folder.file("saved.txt"), state.Val, table, state.CurrencyCount);
    // The save writes each value followed by CRLF, and the NULs come back byte for byte.
    EXPECT_EQ(folder.read("saved.txt"), withNul + "\r\n" + std::string("\0", 1) + "\r\n");
}

// One million names give 1'000'001 rows, because the table has an extra row before the first name.
// The height helpers must clamp at kMaxHeight rather than multiply the count into an overflow.
TEST_F(ListFilesFixture, AMillionCurrenciesLoadWithHeightsThatDoNotOverflow) {
    std::string list;
    // The longest entry, "C1000000\r\n", is 10 bytes, so this reservation covers the whole list
    // and avoids repeated growth.
    list.reserve(12'000'000);
    for (int i = 1; i <= 1'000'000; ++i) list += "C" + std::to_string(i) + "\r\n";
    folder.write("valuts.txt", list);
    load();
    EXPECT_EQ(state.CurrencyCount, 1'000'000);
    EXPECT_EQ(table.rowCount(), 1'000'001);
    EXPECT_EQ(table.cell(0, 1'000'000), "C1000000");
    EXPECT_EQ(tableHeightFor(state.CurrencyCount), kMaxHeight);
    EXPECT_EQ(windowHeightFor(state.CurrencyCount), kMaxHeight);
}

// The last name has no CRLF after it and still counts, so one 10 MiB line plus "EUR" gives two
// currencies.
TEST_F(ListFilesFixture, ATenMegabyteLineIsOneName) {
    const std::string longName(10 * 1024 * 1024, 'X');
    folder.write("valuts.txt", longName + "\r\nEUR");
    load();
    EXPECT_EQ(state.CurrencyCount, 2);
    EXPECT_EQ(table.cell(0, 1).size(), longName.size());
    EXPECT_EQ(table.cell(0, 2), "EUR");
}

// When a directory stands where a list file should be, the loader falls back to its defaults: two
// currencies, "Val" in cell(1, 1) and the stock board list.
TEST_F(ListFilesFixture, FoldersNamedLikeListFilesAreNoLists) {
    for (const char* name : {"valuts.txt", "default.txt", "usetablo.txt"}) fs::create_directory(folder.file(name));
    load();
    EXPECT_EQ(state.CurrencyCount, 2);
    EXPECT_EQ(table.cell(1, 1), "Val");
    EXPECT_EQ(state.boardList, stockBoardList());
}

// The load must fail with the exact "Cannot open file" text before it touches anything, so both
// the buffer and the table keep what they held.
TEST_F(ListFilesFixture, ARatesFileThatVanishedBeforeTheLoadChangesNothing) {
    folder.write("rates.txt", "1\r\n2\r\n");
    const std::string path = folder.file("rates.txt");
    fs::remove(path); // picked in the dialog, gone by the time it is read
    TextLines buffer{"Val"};
    table.setCell(1, 1, "kept");
    EXPECT_EQ(errorOf([&] { loadRatesFile(path, buffer, table, 2); }), "Cannot open file " + path);
    EXPECT_EQ(buffer, TextLines{"Val"});
    EXPECT_EQ(table.cell(1, 1), "kept");
}

// The folder keeps its file, and the count of 1 below shows no temporary file was left next to it.
TEST_F(ListFilesFixture, SavingOverAFolderFailsAndLeavesIt) {
    fs::create_directory(folder.file("rates.txt"));
    folder.write("rates.txt/inside", "x");
    const std::string path = folder.file("rates.txt");
    TextLines buffer;
    EXPECT_EQ(errorOf([&] { saveRatesFile(path, buffer, table, 2); }), "Cannot create file " + path);
    EXPECT_TRUE(fs::is_directory(path));
    EXPECT_EQ(folder.read("rates.txt/inside"), "x");
    // Nothing left behind beside it either.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
}

// ---------------------------------------------------------------- ports

struct PortFixture : ::testing::Test {
    TempFolder folder;
    TermiosSerialPort port;
    FakeAdapterBus bus;
    FakeBoardStore store;
    RecordingStatusLine status;
    // Members are built in declaration order, so port, bus and store already exist when the link
    // takes them.
    TCOMMEXCH link{port, bus, store};
    RatesGrid table;
    int linkErrors = 0;

    PortFixture() {
        link.FStatusBar = &status;
        // Gives the link one rate to send, so a write gets as far as opening the port.
        table.setCell(1, 1, "27.50");
    }
    // Sets board 0 in the fake store to COMMMODE "2" with the given device name. keyExists makes
    // the settings look saved.
    void pointBoardAt(const std::string& name) {
        store.keyExists = true;
        store.values[{"ZUNDRAL_0", "COMMMODE"}] = "2";
        store.values[{"ZUNDRAL_0", "COMMNAME"}] = name;
    }
    // Runs a full rate write to board 0 and passes its notes through showNotes, as the program
    // does. linkErrors counts each note the user would see as a link error.
    ExchangeResult write() {
        const ExchangeReport report = WriteRates(link, 0, table);
        showNotes(report.notes, status, [this](const std::string&) { ++linkErrors; });
        return report.result;
    }
};

// A regular file given as the port must fail to open, and its contents must not change.
TEST_F(PortFixture, ARegularFileNeverReceivesAFrame) {
    folder.write("notaport", "precious");
    pointBoardAt(folder.file("notaport"));
    EXPECT_EQ(write(), ExchangeResult::OpenFailed);
    EXPECT_EQ(linkErrors, 1);
    EXPECT_EQ(folder.read("notaport"), "precious");
}

// A directory, a missing path, a bare name and an empty string each have to end in
// kOpenDeviceFailed. FBoardIndex is set again each time so every pass starts from board 0.
TEST_F(PortFixture, FoldersAndMissingDevicesDoNotOpen) {
    fs::create_directory(folder.file("dir"));
    for (const std::string& name : {folder.file("dir"), folder.file("missing"), std::string("ttyNOSUCH9"),
                                    std::string("")}) {
        SCOPED_TRACE(name);
        pointBoardAt(name);
        link.FBoardIndex = 0;
        EXPECT_EQ(link.OpenBoard(), kOpenDeviceFailed);
        EXPECT_FALSE(link.isPortOpen());
    }
}

// Opens a pseudo-terminal pair and lets a second link, with its own port and store, hold the slave
// side. This link must then report one open failure and must not show the write-done text.
TEST_F(PortFixture, APortHeldByAnotherProgramIsReportedAndLeftToIt) {
    posix::UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY));
    ASSERT_TRUE(master);
    ASSERT_EQ(::grantpt(master.get()), 0);
    ASSERT_EQ(::unlockpt(master.get()), 0);
    // ptsname returns a static buffer, so the name is copied into a string at once.
    const std::string slave = ::ptsname(master.get());

    TermiosSerialPort otherPort;
    FakeBoardStore otherStore;
    TCOMMEXCH otherProgram{otherPort, bus, otherStore};
    otherProgram.FCommMode = kModeNamedPort;
    otherProgram.FCommName = slave;
    ASSERT_EQ(otherProgram.OpenPort(), kOpenOk);

    pointBoardAt(slave);
    EXPECT_EQ(write(), ExchangeResult::OpenFailed);
    EXPECT_EQ(linkErrors, 1);
    EXPECT_NE(status.last(), std::string(texts::kWriteDone));
    // The holder still has its line.
    EXPECT_TRUE(otherProgram.isPortOpen());
    otherProgram.PutByte(0x41);
    std::uint8_t got = 0;
    // Polls the master side up to 100 times at 10 ms, about one second, for the byte the holder
    // sent. This proves the failed open did not take the line from it.
    for (int i = 0; i < 100 && ::read(master.get(), &got, 1) != 1; ++i) ::usleep(10'000);
    EXPECT_EQ(got, 0x41);
}

} // namespace
} // namespace pelunar::test
