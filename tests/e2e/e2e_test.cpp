// pelunarctl and board-sim, the real programs, over a pseudo-terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <cstdio>
#include <memory>
#include <regex>
#include <thread>

#include "end_to_end.h"
#include "platform/file_lock.h"
#include "text/cp1251.h"

namespace pelunar::e2e {
namespace {

// ---------------------------------------------------------------- writing, reading back

struct RoundTrip {
    // Becomes the instance's test-name suffix through the naming lambda, and the only thing
    // PrintTo shows.
    const char* name;
    // Cell width given both to the simulator and to board 1's settings, so the two agree on how
    // wide a value is.
    int positions;
    // One row per name; its size is the currency count handed to the settings.
    Lines names;
    Lines written;  // buy, sell of each currency
    // Read as pairs: entries 2r and 2r+1 are the buy and sell of names[r], so it must hold twice
    // as many entries as names.
    Lines readBack; // the cells as the board sends them back

    // Prints only the case name, so a failing instance is reported by name instead of by dumping
    // its three lists.
    friend void PrintTo(const RoundTrip& c, std::ostream* os) { *os << c.name; }
};

// Parameterised form of the common fixture; each instance gets one RoundTrip through GetParam.
class WriteThenRead : public EndToEnd, public ::testing::WithParamInterface<RoundTrip> {};

TEST_P(WriteThenRead, GivesTheCellsBack) {
    const RoundTrip& c = GetParam();
    // The simulator is started first, so its port exists when pointBoardAtSim stores it in board
    // 1's settings.
    startSim({"--positions", std::to_string(c.positions)});
    const int currencies = static_cast<int>(c.names.size());
    // Board 1's settings must match the case: a currency count other than names.size() would make
    // the read expect a different number of cells.
    pointBoardAtSim(1, {"--currencies", std::to_string(currencies), "--positions", std::to_string(c.positions)});
    officeFiles(c.names, c.written);

    // Some of the values are ones the checks refuse: what the board makes of them is
    // the point here.
    const auto written = ctl({"write", "--force"});
    ASSERT_EQ(written.status, 0) << written.err;
    // splitOutput(...).back() is the final stderr line, the window's closing message for a
    // finished transfer.
    EXPECT_EQ(splitOutput(written.err).back(), "Передача курсов валюты в табло завершена. ");
    // The write frame for address 1 must appear in the simulator's log, showing the frame reached
    // the board and not just the program's own success.
    const std::string log = sim->logWith("rx write address 1:");
    EXPECT_NE(log.find("rx write address 1:"), std::string::npos) << log;

    const auto read = ctl({"read", "--save", "back.txt"});
    ASSERT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(splitOutput(read.err).back(), "Прием завершен. ");
    Lines rows;
    // Expected stdout, one row per currency: for the first case row 0 is "USD\t27.50\t28.10",
    // taking readBack[0] and readBack[1].
    for (int r = 0; r < currencies; ++r)
        rows.push_back(c.names[r] + "\t" + c.readBack[2 * r] + "\t" + c.readBack[2 * r + 1]);
    EXPECT_EQ(splitOutput(read.out), rows);

    // The saved file holds the cells one per line, each passed through cp1251::fromUtf8, so "ю12.5
    // " is stored in that form and not as UTF-8.
    Lines saved;
    for (const auto& cell : c.readBack) saved.push_back(cp1251::fromUtf8(cell));
    // crlf joins the lines with CR LF, the line ending the saved file is expected to use.
    EXPECT_EQ(folder.read("back.txt"), crlf(saved));
}

// From the expected cells, a dot takes no position. In the 8-position case "1.5" comes back as 9
// characters, with 6 spaces added, while "2" comes back as 8. In the 3-position case "123456" is
// cut to "123" and "9.999" to "9.99", which is three digits plus the dot.
INSTANTIATE_TEST_SUITE_P(
    Boards, WriteThenRead,
    ::testing::Values(
        RoundTrip{"values_that_fill_their_positions", 4, {"USD", "EUR"},
                  {"27.50", "28.10", "36.00", "36.90"}, {"27.50", "28.10", "36.00", "36.90"}},
        RoundTrip{"short_values_come_back_padded", 8, {"Доллар США", "Евро", "Юань"},
                  {"1.5", "2", "ю12.5", "0.0001", "", "12345678"},
                  {"1.5      ", "2       ", "ю12.5    ", "0.0001   ", "        ", "12345678"}},
        RoundTrip{"long_values_are_cut", 3, {"GBP"}, {"123456", "9.999"}, {"123", "9.99"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The office files hold 11.11 and so on, but the read must show the rates of today.txt: --rates
// replaces the office rates for this write.
TEST_F(EndToEnd, WritesARatesFileGivenOnTheCommandLine) {
    startSim();
    pointBoardAtSim(1);
    officeFiles({"USD", "EUR"}, {"11.11", "22.22", "33.33", "44.44"});
    // The rates file is four lines, buy then sell for each currency in table order, in CR LF form.
    folder.write("today.txt", crlf({"27.50", "28.10", "36.00", "36.90"}));

    ASSERT_EQ(ctl({"write", "--rates", "today.txt"}).status, 0);
    const auto read = ctl({"read"});
    ASSERT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(splitOutput(read.out), (Lines{"USD\t27.50\t28.10", "EUR\t36.00\t36.90"}));
}

// One simulator answers at addresses 1 and 2 on the same line; boards 1 and 2 differ only in their
// stored address.
TEST_F(EndToEnd, TwoBoardsOnOneLineKeepTheirOwnRates) {
    startSim({"--address", "1", "--address", "2"});
    pointBoardAtSim(1, {"--currencies", "1"});
    pointBoardAtSim(2, {"--currencies", "1", "--address", "2"});
    officeFiles({"USD"}, {"1.111", "2.222"});
    folder.write("second.txt", crlf({"3.333", "4.444"}));

    ASSERT_EQ(ctl({"write", "--board", "1"}).status, 0);
    // Board 2 gets rates of its own from second.txt; if the frame went to address 1, board 1 would
    // read back 3.333 instead of 1.111.
    ASSERT_EQ(ctl({"write", "--board", "2", "--rates", "second.txt"}).status, 0);
    // Each read is one command, so each output is exactly one row with its newline.
    EXPECT_EQ(ctl({"read", "--board", "1"}).out, "USD\t1.111\t2.222\n");
    EXPECT_EQ(ctl({"read", "--board", "2"}).out, "USD\t3.333\t4.444\n");
}

// ---------------------------------------------------------------- the clock

TEST_F(EndToEnd, TheClockFrameIsAcceptedWithTheCurrentTime) {
    startSim();
    pointBoardAtSim(1);
    // The clock command sends the current date and time; only the final stderr line and the
    // simulator's view of the frame are checked.
    const auto r = ctl({"clock"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(splitOutput(r.err).back(), "Предача времени и даты в табло завершена.");

    const std::string log = sim->logWith("clock accepted");
    std::smatch m;
    // The capture is the signed offset in milliseconds between the time the board received and the
    // simulator's own clock, for example "+312.5".
    ASSERT_TRUE(std::regex_search(log, m, std::regex("clock accepted: .*offset ([-+][0-9.]+) ms"))) << log;
    // The frame carries the second that had just begun when it left, so the board's
    // clock and the simulator's agree to well within a second; a wrong field (date,
    // hour, time zone) would be off by far more.
    EXPECT_LT(std::fabs(std::stod(m[1])), 1000.0) << log;
}

// ---------------------------------------------------------------- failures of the board

class FailingBoard : public EndToEnd {
protected:
    // Two currencies of four positions: the reply is 10 81, 20 payload bytes, 10 FE.
    Finished readFrom(const Lines& misbehaviour) {
        startSim(misbehaviour);
        pointBoardAtSim(1);
        officeFiles({"USD", "EUR"}, {"27.50", "28.10", "36.00", "36.90"});
        EXPECT_EQ(ctl({"write"}).status, 0);
        return ctl({"read", "--save", "back.txt"});
    }
};

TEST_F(FailingBoard, ASilentBoardCostsOneTimeOutAndStoresNothing) {
    // --no-answer makes the simulator stay silent, so the read must end by its time-out.
    const auto r = readFrom({"--no-answer"});
    EXPECT_EQ(r.status, 1);
    // Nothing reached stdout: no row is printed from a reply that never came.
    EXPECT_EQ(r.out, "");
    // The window's "done" text belongs to complete replies only.
    EXPECT_EQ(r.err.find("Прием завершен. "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Табло № 1 не ответило."), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("no reply"), std::string::npos) << r.err;
    // --save must not leave a file behind when the read fails.
    EXPECT_FALSE(fileExists(folder.file("back.txt")));
    EXPECT_LT(r.took.count(), 10.0); // against a hang; the figure is in BENCHMARKS.md
}

TEST_F(FailingBoard, ACutReplyKeepsTheValuesCompletedBeforeIt) {
    // 14 bytes: the header, 27.50, 28.10 and the "36" of the third value.
    const auto r = readFrom({"--cut-after", "14"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "USD\t27.50\t28.10\n");
    EXPECT_NE(r.err.find("broke off"), std::string::npos) << r.err;
    // The window's text and the plain English text both give the count of values received, 2 here.
    EXPECT_NE(r.err.find("Ответ табло № 1 оборван: принято 2 значений."), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("2 values received; nothing saved"), std::string::npos) << r.err;
    // A partial reply is printed but never saved.
    EXPECT_FALSE(fileExists(folder.file("back.txt")));
    EXPECT_LT(r.took.count(), 10.0);
}

TEST_F(FailingBoard, AGarbledHeaderIsNoReply) {
    // Byte 2 is the second header byte (81 in the reply layout above), so the frame is not
    // recognised as a reply at all.
    const auto r = readFrom({"--garble", "2"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("no reply"), std::string::npos) << r.err;
    EXPECT_FALSE(fileExists(folder.file("back.txt")));
    EXPECT_LT(r.took.count(), 10.0);
}

// The status is 0 here: a changed payload byte cannot be told from a real value.
TEST_F(FailingBoard, AGarbledRateIsStoredAsReceived) {
    // Byte 3 is the first payload byte, '2' (0x32); inverted it is 0xCD, a Cyrillic
    // letter. Without a checksum nobody can tell.
    const auto r = readFrom({"--garble", "3"});
    EXPECT_EQ(r.status, 0) << r.err;
    // On stdout the stored byte is shown as the letter Н, as UTF-8 text.
    EXPECT_EQ(r.out, "USD\tН7.50\t28.10\nEUR\t36.00\t36.90\n");
    // The saved file keeps the raw byte 0xCD.
    EXPECT_EQ(folder.read("back.txt"), "\xCD" "7.50\r\n28.10\r\n36.00\r\n36.90\r\n");
}

TEST_F(FailingBoard, AReplyThatNeverEndsIsCutAtTheByteBound) {
    // Unpaced, the babble reaches the 64 KiB bound long before the time bound.
    const auto r = readFrom({"--endless", "--instant"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("went on too long"), std::string::npos) << r.err;
    EXPECT_FALSE(fileExists(folder.file("back.txt")));
    // A looser bound than the other cases: reading 64 KiB through the pseudo-terminal takes longer
    // than a normal reply.
    EXPECT_LT(r.took.count(), 30.0);
    // Every row printed holds what the board holds: the babble repeats its rates.
    const auto rows = splitOutput(r.out);
    // More than two rows shows that values past the table's two currencies were printed as they
    // came.
    ASSERT_GT(rows.size(), 2u);
    EXPECT_EQ(rows[0], "USD\t27.50\t28.10");
    // Row 2 comes after the table's two names, so its name field is empty while its values repeat
    // the board's first rate pair.
    EXPECT_EQ(rows[2], "\t27.50\t28.10");
}

TEST_F(FailingBoard, SlowAReplyThatNeverEndsAtLineSpeedIsCutAtTheTimeBound) {
    // Paced at line speed, the endless reply stays far under the byte bound, so it is the time
    // bound that must end the read.
    const auto r = readFrom({"--endless"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("went on too long"), std::string::npos) << r.err;
    EXPECT_FALSE(fileExists(folder.file("back.txt")));
    EXPECT_LT(r.took.count(), 60.0);
    // The printed time appears in the test output, so the time bound can be read off each run.
    std::printf("the endless reply at 9600 baud ended after %.1f s\n", r.took.count());
}

TEST_F(FailingBoard, AProgramKilledInTheMiddleOfAReadDoesNotLockThePort) {
    // The board sends an endless reply, so the read is still running when it is killed.
    startSim({"--endless"});
    pointBoardAtSim(1);
    // Killed after a second of a reply that would go on for thirty: it never gets to
    // release the port's exclusive mark.
    Lines argv{PELUNARCTL_PATH, "read"};
    const auto r = runProgram(argv, folder.path(), environment(), std::chrono::seconds(1));
    // The test expects runProgram to report -1 for a program it ended at its limit.
    EXPECT_EQ(r.status, -1);

    // The simulator logs "port released" once the killed program's hold on the line is gone.
    const std::string log = sim->logWith("port released");
    EXPECT_NE(log.find("port released"), std::string::npos) << log;
    // O_NONBLOCK keeps the open from waiting on the line, and O_NOCTTY stops the test taking the
    // terminal as its controlling terminal.
    const int fd = ::open(sim->port().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    int exclusive = -1;
    // TIOCGEXCL reads the terminal's exclusive-use flag into exclusive.
    EXPECT_EQ(::ioctl(fd, TIOCGEXCL, &exclusive), 0);
    // A flag of 0 means the port is not marked exclusive, so any later open of it can succeed.
    EXPECT_EQ(exclusive, 0);
    ::close(fd);
}

TEST_F(FailingBoard, ABoardThatVanishesMidReplyEndsTheReadAtOnce) {
    // The simulator sends an endless reply at line speed and is killed a second in, as
    // when a board's USB cable is pulled: the program must notice the line is gone
    // rather than wait out the reply bound, and must store nothing.
    // The board is reached through a link of the test's own: the terminal's number is
    // free for other programs (other tests' simulators) the moment the board is gone.
    const std::string line = folder.file("board-line");
    // --link asks the simulator to reach its terminal through the path line, which the settings
    // then use as the port.
    startSim({"--endless", "--link", line});
    ASSERT_EQ(ctl({"settings", "--mode", "port", "--port", line}).status, 0);
    officeFiles({"USD", "EUR"}, {"27.50", "28.10", "36.00", "36.90"});
    ASSERT_EQ(ctl({"write"}).status, 0);
    // The puller runs alongside the blocking read, and the read's result is only checked after
    // join, so sim is never used by both threads at once.
    std::thread puller([this] {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        sim.reset(); // SIGKILL: no goodbye on the line
    });
    const auto r = ctl({"read", "--save", "back.txt"});
    puller.join();
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_FALSE(fileExists(folder.file("back.txt")));
    // 20 s is below the 30 s that the endless reply's time bound would take, per the comment on
    // the killed-program test.
    EXPECT_LT(r.took.count(), 20.0) << "waited for the reply bound instead"; // against a hang

    // With the line gone for good, the next exchange is a link error, not a hang. The
    // killed simulator could not take its link away, and the terminal it pointed at may
    // already be another test's board: the link goes, as the pulled cable's device does.
    std::filesystem::remove(line);
    const auto again = ctl({"write"});
    EXPECT_EQ(again.status, 1);
    // The last two stderr lines carry the link error, so there must be at least two.
    const auto lines = splitOutput(again.err);
    ASSERT_GE(lines.size(), 2u);
    // The link error, and on a line of its own what the system said.
    EXPECT_EQ(lines[lines.size() - 2], "Ошибка связи");
    EXPECT_EQ(lines.back(), "Нет такого устройства.");
}

// ---------------------------------------------------------------- no board there

TEST_F(EndToEnd, APortThatDoesNotOpenIsALinkError) {
    // The port is a path inside the test folder that is never created.
    ASSERT_EQ(ctl({"settings", "--mode", "port", "--port", folder.file("nowhere")}).status, 0);
    officeFiles({"USD"}, {"27.50", "28.10"});
    // Each of write, read and clock must end the same way: status 1, the link error and the
    // system's reason on the last two stderr lines, and nothing on stdout.
    for (const Lines& args : {Lines{"write"}, Lines{"read"}, Lines{"clock"}}) {
        SCOPED_TRACE(args[0]);
        const auto r = ctl(args);
        EXPECT_EQ(r.status, 1);
        const auto lines = splitOutput(r.err);
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[lines.size() - 2], "Ошибка связи");
        EXPECT_EQ(lines.back(), "Нет такого устройства.");
        EXPECT_EQ(r.out, "");
    }
    // check reports the same cause differently: one line that joins the error and the system's
    // reason.
    const auto check = ctl({"check"});
    EXPECT_EQ(check.status, 1);
    EXPECT_EQ(splitOutput(check.err).back(), "Ошибка подключения. Нет такого устройства.");
}

TEST_F(EndToEnd, AFileIsNeverTakenForAPort) {
    // An empty regular file is named as the port.
    folder.write("notaport", "");
    ASSERT_EQ(ctl({"settings", "--mode", "port", "--port", folder.file("notaport")}).status, 0);
    officeFiles({"USD"}, {"27.50", "28.10"});
    EXPECT_EQ(ctl({"write"}).status, 1);
    EXPECT_EQ(ctl({"clock"}).status, 1);
    // The file is still empty, so neither command wrote a frame into it.
    EXPECT_EQ(folder.read("notaport"), "");
}

// ---------------------------------------------------------------- settings and usage

TEST_F(EndToEnd, SettingsChangeOnlyTheFieldsGiven) {
    // The first call sets address and positions, and the second sets mode and port. The listing
    // must show all four, so the second call did not reset what the first stored.
    ASSERT_EQ(ctl({"settings", "--board", "3", "--address", "7", "--positions", "6"}).status, 0);
    ASSERT_EQ(ctl({"settings", "--board", "3", "--mode", "9", "--port", "ttyUSB1"}).status, 0);
    const auto r = ctl({"settings", "--board", "3"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Fields never given keep their defaults: serial empty, currencies 2, verify off. The mode is
    // stored as the number given.
    EXPECT_EQ(r.out, "mode=9\nport=ttyUSB1\nserial=\naddress=7\ncurrencies=2\npositions=6\nverify=off\n");
    EXPECT_EQ(splitOutput(r.err).back(), "Параметры табло № 3");
    // The store of this test, in its own configuration folder.
    EXPECT_NE(folder.read("config/ORVENTA/ZUNDRAL.ini").find("[ZUNDRAL_2]"), std::string::npos);
}

TEST_F(EndToEnd, BoardNumbersFollowTheBoardList) {
    // The board list has two entries, so board numbers 1 and 2 are valid and 3 is not.
    folder.write("usetablo.txt", crlf({"Зал", "Окно"}));
    EXPECT_EQ(ctl({"settings", "--board", "2"}).status, 0);
    const auto r = ctl({"settings", "--board", "3"});
    // An out-of-range board is a usage error, status 2, with the list's size in the message.
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "pelunarctl: --board: there is no board 3; the board list has 2 entries\n");
}

TEST_F(EndToEnd, UsageMistakesEndWithOneLineAndStatusTwo) {
    struct Case {
        Lines args;
        const char* says;
    };
    // Each case pairs arguments with a piece of the one-line message expected. Board numbers 0 and
    // 21 both fall outside the accepted range when there is no board list.
    const Case cases[] = {
        {{}, "no command"},
        {{"wirte"}, "unknown command 'wirte'"},
        {{"read", "--rates", "x.txt"}, "unknown option '--rates' for read"},
        {{"write", "--board"}, "--board needs a value"},
        {{"write", "--board", "1", "--board", "2"}, "--board is given twice"},
        {{"clock", "now"}, "unexpected argument 'now'"},
        {{"read", "--board", "0"}, "there is no board 0"},
        {{"read", "--board", "21"}, "there is no board 21"},
        {{"read", "--board", "x"}, "'x' is not a board number"},
        {{"check", "--board=-1"}, "there is no board -1"},
        {{"settings", "--address", "256"}, "'256' is not a number from 0 to 255"},
        {{"settings", "--currencies", "0"}, "'0' is not a number from 1 to 255"},
        {{"settings", "--positions", "101"}, "'101' is not a number from 1 to 100"},
        {{"settings", "--positions", "4x"}, "'4x' is not a number"},
        {{"settings", "--mode", "usb"}, "'usb' is not auto, serial, port or a number"},
        {{"find-adapter", "--board", "1"}, "unknown option '--board' for find-adapter"},
        {{"write", "--rates", "missing.txt"}, "Cannot open file missing.txt"},
    };
    for (const auto& c : cases) {
        // The trace shows the first one or two arguments, for example "read --board", or "(none)"
        // for the empty case.
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
        const auto r = ctl(c.args);
        EXPECT_EQ(r.status, 2);
        // Exactly one stderr line, starting with the program's name, for every usage mistake.
        EXPECT_EQ(splitOutput(r.err).size(), 1u) << r.err;
        EXPECT_EQ(r.err.rfind("pelunarctl: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    // No usage mistake may create the settings store, not even the settings cases.
    EXPECT_FALSE(fileExists(folder.file("config/ORVENTA/ZUNDRAL.ini")));
}

// A settings store that is there but cannot be read must stop the command: taking it
// for "no settings" would send the rates to the first adapter's board at address 1.
TEST_F(EndToEnd, ASettingsStoreThatCannotBeReadStopsTheCommand) {
    officeFiles({"USD"}, {"27.50", "28.10"});
    const std::string store = folder.file("config/ORVENTA/ZUNDRAL.ini");
    ::mkdir(folder.file("config").c_str(), 0700);
    ::mkdir(folder.file("config/ORVENTA").c_str(), 0700);
    for (const char* kind : {"fifo", "folder"}) {
        SCOPED_TRACE(kind);
        // The store path is made into either a named pipe or a folder, and either must succeed
        // before the commands run.
        ASSERT_EQ(std::string(kind) == "fifo" ? ::mkfifo(store.c_str(), 0600) : ::mkdir(store.c_str(), 0700), 0);
        for (const Lines& args : {Lines{"write"}, Lines{"settings", "--board", "1"}}) {
            const auto r = ctl(args);
            // Both a command that uses the settings and the settings listing itself must stop with
            // status 2, naming the store.
            EXPECT_EQ(r.status, 2) << args[0] << ": " << r.err;
            EXPECT_NE(r.err.find("ZUNDRAL.ini"), std::string::npos) << r.err;
        }
        ::remove(store.c_str());
    }
}

TEST_F(EndToEnd, SettingsLockedByAStoppedProgramAreAnErrorNotAHang) {
    // The first call creates the store and its .lock file next to it, which the test then opens.
    ASSERT_EQ(ctl({"settings", "--board", "1", "--address", "4"}).status, 0);
    const int lock = ::open(folder.file("config/ORVENTA/ZUNDRAL.ini.lock").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(lock, 0);
    // The test holds an exclusive flock on the lock file, standing for another program that has
    // stopped while holding it.
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    const auto r = ctl({"settings", "--board", "1"});
    ::close(lock);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(splitOutput(r.err).front(), "pelunarctl: настройки заняты другой программой");
}

TEST_F(EndToEnd, EveryCommandHasHelp) {
    // Each command's help goes to stdout, status 0, starting with its own usage line.
    for (const char* command : {"write", "read", "clock", "settings", "find-adapter", "check"}) {
        SCOPED_TRACE(command);
        const auto r = ctl({command, "--help"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out.rfind(std::string("usage: pelunarctl ") + command, 0), 0u) << r.out;
    }
    // Help without a command must list find-adapter among the commands.
    const auto r = ctl({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("find-adapter"), std::string::npos);
}

// ---------------------------------------------------------------- the office: several boards

class Office : public EndToEnd {
protected:
    // Extra simulators beyond the fixture's own sim; their unique_ptrs keep each one's address
    // stable for the references extraSim returns.
    std::vector<std::unique_ptr<BoardSim>> more;

    // Another simulator, with its log in a folder of its own.
    BoardSim& extraSim(const std::string& name, const Lines& options) {
        // A folder of its own per name, so each simulator's log is kept apart from the others.
        std::filesystem::create_directories(folder.file(name));
        more.push_back(std::make_unique<BoardSim>(options, folder.file(name)));
        // The reference stays valid while more grows, since the vector holds pointers.
        return *more.back();
    }
    void pointBoard(int board, const std::string& port, const Lines& extra = {}) {
        // Every board is set up with one currency; extra options are appended after these.
        Lines args{"settings", "--board", std::to_string(board), "--mode", "port", "--port", port, "--currencies", "1"};
        args.insert(args.end(), extra.begin(), extra.end());
        const auto r = ctl(args);
        ASSERT_EQ(r.status, 0) << r.err;
    }
    Lines journalLines() {
        const std::string text = folder.read("journal.csv");
        // The journal must start with a three-byte prefix and then its header row of column names,
        // ending in CR LF.
        EXPECT_EQ(text.rfind("\xEF\xBB\xBF" "Время;Табло;Название;Порт;Действие;Итог;Курсы\r\n", 0), 0u) << text;
        Lines lines;
        for (auto& l : splitOutput(text)) {
            // Lines end in CR LF, so the CR left by splitOutput is dropped.
            if (!l.empty() && l.back() == '\r') l.pop_back();
            // Without the time, which the test cannot know.
            if (const auto semi = l.find(';'); semi != std::string::npos && l.rfind("\xEF\xBB\xBF", 0) != 0)
                lines.push_back(l.substr(semi + 1));
        }
        return lines;
    }
    static std::size_t count(const std::string& text, const std::string& what) {
        std::size_t n = 0;
        // Moving on by one after each hit counts overlapping matches too.
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }
    void TearDown() override {
        // Each extra simulator must stop with status 0 before the base teardown handles sim.
        for (auto& s : more) EXPECT_EQ(s->stop(), 0) << "board-sim did not end cleanly";
        EndToEnd::TearDown();
    }
};

TEST_F(Office, WriteAllReachesEveryBoardOnEveryLineAndJournalsThem) {
    startSim({"--address", "1", "--address", "2"});
    const std::string linkToB = folder.file("line-b");
    // Simulator b answers at addresses 3 and 4, and is also reached through the link path line-b.
    BoardSim& b = extraSim("b", {"--address", "3", "--address", "4", "--link", linkToB});
    // The names in the board list are stored in cp1251::fromUtf8 form, and are printed back in
    // UTF-8.
    folder.write("usetablo.txt", crlf({cp1251::fromUtf8("Зал"), cp1251::fromUtf8("Окно"), "3", "4", "5"}));
    pointBoard(1, sim->port());
    pointBoard(2, sim->port(), {"--address", "2"});
    // Boards 3 and 4 share a line, once by its name and once through a link to it: they
    // must take turns, or the second one to open the line would find it taken.
    pointBoard(3, b.port(), {"--address", "3"});
    pointBoard(4, linkToB, {"--address", "4"});
    officeFiles({"USD"}, {"27.50", "28.10"});

    const auto r = ctl({"write", "--all"});
    // Status 0 even though board 5 is skipped: a board with no settings is not a failure.
    EXPECT_EQ(r.status, 0) << r.err;
    // Board 5 is in the list but has no settings, so it is skipped and no port is shown for it.
    EXPECT_EQ(splitOutput(r.out), (Lines{"1\tЗал\tвыполнено", "2\tОкно\tвыполнено", "3\t3\tвыполнено",
                                         "4\t4\tвыполнено", "5\t5\tпропущено"}));
    // The lines' threads finish in any order.
    const Lines journal = journalLines();
    EXPECT_EQ(journal.size(), 5u);
    // Each board's line is matched by content, and the skipped board's port field is empty.
    for (const std::string& line : {"1;Зал;" + sim->port() + ";запись;выполнено;USD 27.50/28.10",
                                   "2;Окно;" + sim->port() + ";запись;выполнено;USD 27.50/28.10",
                                   "3;3;" + b.port() + ";запись;выполнено;USD 27.50/28.10",
                                   "4;4;" + linkToB + ";запись;выполнено;USD 27.50/28.10",
                                   std::string("5;5;;запись;пропущено;")})
        EXPECT_EQ(std::count(journal.begin(), journal.end(), line), 1) << line;

    for (int board = 1; board <= 4; ++board) {
        SCOPED_TRACE(board);
        // Each board reads back the rates the single --all run wrote.
        EXPECT_EQ(ctl({"read", "--board", std::to_string(board)}).out, "USD\t27.50\t28.10\n");
    }
    // Every read is journalled too, with what the board sent.
    const Lines after = journalLines();
    // Nine lines: the five write lines, then one read line per board, in the order the reads ran.
    ASSERT_EQ(after.size(), 9u);
    EXPECT_EQ(Lines(after.begin() + 5, after.end()),
              (Lines{"1;Зал;" + sim->port() + ";чтение;выполнено;USD 27.50/28.10",
                     "2;Окно;" + sim->port() + ";чтение;выполнено;USD 27.50/28.10",
                     "3;3;" + b.port() + ";чтение;выполнено;USD 27.50/28.10",
                     "4;4;" + linkToB + ";чтение;выполнено;USD 27.50/28.10"}));
}

TEST_F(Office, AVerifyThatKeepsFindingOtherRatesFailsThatBoardOnly) {
    // Every reply of this board has its first rate byte garbled.
    startSim({"--garble", "3"});
    BoardSim& good = extraSim("good", {});
    // Both boards verify; only board 1's simulator garbles.
    pointBoard(1, sim->port(), {"--verify", "on"});
    pointBoard(2, good.port(), {"--verify", "on"});
    officeFiles({"USD"}, {"27.50", "28.10"});

    const auto one = ctl({"write"});
    EXPECT_EQ(one.status, 1);
    EXPECT_EQ(splitOutput(one.err).back(), "Табло № 1 показывает не то, что записано.");
    // Two write frames in the log: the first write, then one more after the mismatch, and no
    // third.
    EXPECT_EQ(count(sim->logWith("rx read"), "rx write"), 2u) << "written once more after the first mismatch";

    const auto all = ctl({"write", "--all"});
    EXPECT_EQ(all.status, 1);
    // Board 1's mismatch does not stop board 2 on its own line from being written and verified.
    EXPECT_EQ(splitOutput(all.out)[0], "1\t1\tне совпадает");
    EXPECT_EQ(splitOutput(all.out)[1], "2\t2\tвыполнено");
    EXPECT_NE(all.err.find("Табло № 2: Проверено: курсы записаны в табло."), std::string::npos)
        << all.err;
    const Lines journal = journalLines();
    // Two mismatch lines: one from the single write and one from write --all.
    EXPECT_EQ(std::count(journal.begin(), journal.end(),
                         "1;1;" + sim->port() + ";запись;не совпадает;USD 27.50/28.10"), 2);
}

TEST_F(Office, ASilentBoardAndAMissingOneAmongBoardsThatAnswer) {
    startSim({"--no-answer"});
    BoardSim& good = extraSim("good", {});
    // Board 1 answers, board 2 is silent, and board 3's port does not exist.
    pointBoard(1, good.port());
    pointBoard(2, sim->port());
    pointBoard(3, folder.file("nowhere"));
    officeFiles({"USD"}, {"27.50", "28.10"});

    // Without verify nobody asks the silent board anything.
    const auto plain = ctl({"write", "--all"});
    EXPECT_EQ(plain.status, 1);
    // A plain write to the silent board counts as done, since no reply is awaited.
    EXPECT_EQ(splitOutput(plain.out)[1], "2\t2\tвыполнено");
    EXPECT_EQ(splitOutput(plain.out)[2], "3\t3\tошибка связи");

    const auto verified = ctl({"write", "--all", "--verify"});
    EXPECT_EQ(verified.status, 1);
    const Lines out = splitOutput(verified.out);
    ASSERT_GE(out.size(), 4u);
    EXPECT_EQ(out[0], "1\t1\tвыполнено");
    EXPECT_EQ(out[1], "2\t2\tнет ответа");
    EXPECT_EQ(out[2], "3\t3\tошибка связи");
    // Board 4 is listed with no settings, so it is skipped.
    EXPECT_EQ(out[3], "4\t4\tпропущено");
    EXPECT_NE(verified.err.find("Табло № 2 не ответило при проверке."), std::string::npos)
        << verified.err;

    // A single-board verify of the answering board succeeds with status 0.
    const auto one = ctl({"write", "--board", "1", "--verify"});
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(splitOutput(one.err).back(), "Проверено: курсы записаны в табло.");
}

TEST_F(Office, TheChecksRefuseBeforeAnythingIsSentUnlessForced) {
    startSim();
    pointBoardAtSim(1);
    // Three problems: USD's sell is below its buy, EUR's buy "Val" is not a number, and EUR's sell
    // is empty.
    officeFiles({"Доллар США", "Евро"}, {"94.80", "92.50", "Val", ""});

    // Both the single write and --all must refuse with status 2 and report every problem.
    for (const Lines& args : {Lines{"write"}, Lines{"write", "--all"}}) {
        SCOPED_TRACE(args.back());
        const auto r = ctl(args);
        EXPECT_EQ(r.status, 2);
        for (const char* problem : {"Доллар США: продажа \"92.50\" ниже покупки \"94.80\"\n",
                                    "Евро: покупка \"Val\" не число\n", "Евро: продажа не указана\n"})
            EXPECT_NE(r.err.find(problem), std::string::npos) << r.err;
    }
    // log() is read with no wait: the refusal comes before any frame is sent.
    EXPECT_EQ(sim->log().find("rx write"), std::string::npos);
    const Lines journal = journalLines();
    // The refusal is journalled with the values as given and an empty port field.
    EXPECT_EQ(journal.front(), "1;1;" + sim->port() + ";запись;отклонено;Доллар США 94.80/92.50, Евро Val/");

    // --force sends the same table anyway.
    const auto forced = ctl({"write", "--force"});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_NE(sim->logWith("rx write").find("rx write"), std::string::npos);
}

TEST_F(Office, TheClockOfEveryLineAtOnce) {
    // Boards 1 and 2 share one simulator's line; board 3 is alone on simulator b.
    startSim({"--address", "1", "--address", "2"});
    BoardSim& b = extraSim("b", {});
    pointBoard(1, sim->port());
    pointBoard(2, sim->port(), {"--address", "2"});
    pointBoard(3, b.port());
    const auto r = ctl({"clock", "--all"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(splitOutput(r.out)[0], "1\t1\tвыполнено");
    EXPECT_EQ(splitOutput(r.out)[1], "2\t2\tвыполнено");
    EXPECT_EQ(splitOutput(r.out)[2], "3\t3\tвыполнено");
    // One frame a line: the clock frame has no address.
    EXPECT_EQ(count(sim->logWith("clock accepted"), "clock accepted"), 1u);
    EXPECT_EQ(count(b.logWith("clock accepted"), "clock accepted"), 1u);
    const Lines journal = journalLines();
    // Board 2 still gets its own journal line, with an empty rates field.
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "2;2;" + sim->port() + ";время;выполнено;"), 1);

    // A clock for a single board is journalled as the last line.
    const auto one = ctl({"clock", "--board", "3"});
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(journalLines().back(), "3;3;" + b.port() + ";время;выполнено;");
}

TEST_F(Office, VerifyIsABoardSettingAndTheNewOptionsAreCheckedLikeTheOthers) {
    ASSERT_EQ(ctl({"settings", "--board", "2", "--verify", "on"}).status, 0);
    // The listing is checked by substring, between newlines.
    EXPECT_NE(ctl({"settings", "--board", "2"}).out.find("\nverify=on\n"), std::string::npos);
    ASSERT_EQ(ctl({"settings", "--board", "2", "--address", "5"}).status, 0);
    // Changing the address leaves verify on; the other fields keep their defaults.
    EXPECT_NE(ctl({"settings", "--board", "2"}).out.find("\naddress=5\ncurrencies=2\npositions=4\nverify=on\n"),
              std::string::npos);
    // In the store, verify is kept as Verify=1.
    EXPECT_NE(folder.read("config/ORVENTA/ZUNDRAL.ini").find("Verify=1"), std::string::npos);
    ASSERT_EQ(ctl({"settings", "--board", "2", "--verify", "off"}).status, 0);
    EXPECT_NE(ctl({"settings", "--board", "2"}).out.find("\nverify=off\n"), std::string::npos);

    // Each case must fail with status 2 and a message starting "pelunarctl: ".
    const struct {
        Lines args;
        const char* says;
    } cases[] = {
        {{"settings", "--verify", "yes"}, "'yes' is not on or off"},
        {{"write", "--all", "--board", "1"}, "--board and --all cannot be given together"},
        {{"clock", "--board", "1", "--all"}, "--board and --all cannot be given together"},
        {{"write", "--verify=1"}, "--verify takes no value"},
        {{"write", "--force", "--force"}, "--force is given twice"},
        {{"read", "--all"}, "unknown option '--all' for read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        const auto r = ctl(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err.rfind("pelunarctl: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
}

TEST_F(Office, SkipRefusedWritesTheBoardsThatPassTheChecksAndRefusesTheOthers) {
    // The simulator's address options also give a width after the colon: address 1 has 6 positions
    // and address 2 has 4.
    startSim({"--address", "1:6", "--address", "2:4"});
    folder.write("usetablo.txt", crlf({"1", "2"}));
    pointBoard(1, sim->port(), {"--positions", "6"});
    pointBoard(2, sim->port(), {"--address", "2"});
    // "12.655" has five digits, which fit board 1's six positions but not board 2's four.
    officeFiles({"USD"}, {"12.655", "12.700"});

    const auto r = ctl({"write", "--all", "--skip-refused"});
    // Status 1 because one board was refused, even though the other was written.
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(splitOutput(r.out), (Lines{"1\t1\tвыполнено", "2\t2\tотклонено"}));
    EXPECT_NE(r.err.find("Табло № 2, USD: покупка \"12.655\" не помещается в 4 позиций табло\n"), std::string::npos)
        << r.err;
    const std::string log = sim->logWith("rx write address 1");
    EXPECT_NE(log.find("rx write address 1"), std::string::npos) << log;
    // No frame for address 2 ever reached the line.
    EXPECT_EQ(log.find("rx write address 2"), std::string::npos) << log;
    const Lines journal = journalLines();
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "1;1;" + sim->port() + ";запись;выполнено;USD 12.655/12.700"), 1);
    // What board 2 would have been sent, as its positions cut it.
    EXPECT_EQ(std::count(journal.begin(), journal.end(), std::string("2;2;;запись;отклонено;USD 12.65/12.70")), 1);

    // Both combinations are usage errors: --force together with --skip-refused, and --skip-refused
    // without --all.
    for (const Lines& args : {Lines{"write", "--all", "--skip-refused", "--force"}, Lines{"write", "--skip-refused"}}) {
        const auto usage = ctl(args);
        EXPECT_EQ(usage.status, 2);
        EXPECT_EQ(splitOutput(usage.err).size(), 1u) << usage.err;
    }
    EXPECT_NE(ctl({"write", "--all", "--force", "--skip-refused"}).err.find("cannot be given together"), std::string::npos);
    EXPECT_NE(ctl({"write", "--skip-refused"}).err.find("--skip-refused goes with --all"), std::string::npos);
}

TEST_F(Office, TwoBoardsWithOneLineAndOneAddressAreRefused) {
    startSim();
    pointBoard(1, sim->port());
    // Board 2 with no --address copies board 1's line and address.
    pointBoard(2, sim->port()); // the settings of board 1, copied
    officeFiles({"USD"}, {"27.50", "28.10"});
    const auto r = ctl({"write", "--all"});
    // The clash is found before anything is sent, with status 2, and nothing reaches the line.
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("Табло № 1 и № 2: один порт и один адрес.\n"), std::string::npos) << r.err;
    EXPECT_EQ(sim->log().find("rx write"), std::string::npos);
}

TEST_F(Office, AStopDuringWriteAllJournalsTheBoardsItKeptFromOrCutAsInterrupted) {
    // Board 1 verifies, and its board answers a read with a reply that never ends: the
    // run is in the middle of it when the stop comes. Boards 2 and 3 wait behind it on
    // the same line; board 4, on a line of its own, has been written by then.
    startSim({"--endless", "--address", "1", "--address", "2", "--address", "3"});
    BoardSim& other = extraSim("other", {});
    pointBoard(1, sim->port(), {"--verify", "on"});
    pointBoard(2, sim->port(), {"--address", "2"});
    pointBoard(3, sim->port(), {"--address", "3"});
    pointBoard(4, other.port());
    officeFiles({"USD"}, {"27.50", "28.10"});

    // startCtl runs the command in the background, so the test can signal it mid-run.
    auto writing = startCtl({"write", "--all"});
    // These two ASSERTs make the test go on only once board 4 was written and board 1's read-back
    // had begun.
    ASSERT_NE(other.logWith("rx write address 1").find("rx write address 1"), std::string::npos);
    ASSERT_NE(sim->logWith("rx read").find("rx read"), std::string::npos) << "board 1 was not read back";
    writing->signal(SIGTERM);
    const auto r = writing->finish(std::chrono::seconds(20));

    // 143 is 128 plus 15, SIGTERM's number, the usual status for a program ended by that signal.
    EXPECT_EQ(r.status, 143) << r.err;
    const Lines out = splitOutput(r.out);
    ASSERT_GE(out.size(), 4u) << r.out;
    // Boards 2 and 3, which never got the line, are reported as interrupted, as is board 1 in the
    // middle of its verify.
    EXPECT_EQ(Lines(out.begin(), out.begin() + 4),
              (Lines{"1\t1\tпрервано", "2\t2\tпрервано", "3\t3\tпрервано", "4\t4\tвыполнено"}));
    // Board 2 was never written.
    EXPECT_EQ(sim->log().find("rx write address 2"), std::string::npos);
    const Lines journal = journalLines();
    // Boards 2 and 3 have an empty port field, while board 1, which had the line open, shows its
    // port.
    for (const std::string& line : {"1;1;" + sim->port() + ";запись;прервано;USD 27.50/28.10",
                                   std::string("2;2;;запись;прервано;USD 27.50/28.10"),
                                   std::string("3;3;;запись;прервано;USD 27.50/28.10"),
                                   "4;4;" + other.port() + ";запись;выполнено;USD 27.50/28.10"})
        EXPECT_EQ(std::count(journal.begin(), journal.end(), line), 1) << line;
}

TEST_F(Office, ReadSaveTakesABoardThatShowsFewerCurrenciesThanTheTable) {
    startSim();
    // pointBoard sets one currency while the office table has two.
    pointBoard(1, sim->port()); // one currency; the table has two
    officeFiles({"USD", "EUR"}, {"27.50", "28.10", "36.00", "36.90"});
    folder.write("today.txt", crlf({"11.11", "22.22", "33.33", "44.44"}));
    // Only USD's pair, 11.11/22.22, reaches the board; EUR's pair from today.txt is not sent.
    ASSERT_EQ(ctl({"write", "--rates", "today.txt"}).status, 0);

    const auto read = ctl({"read", "--save", "back.txt"});
    EXPECT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(read.out, "USD\t11.11\t22.22\n");
    // The board's rows as it sent them, the table's other rows as they were.
    EXPECT_EQ(folder.read("back.txt"), crlf({"11.11", "22.22", "36.00", "36.90"}));
    EXPECT_EQ(journalLines().back(), "1;1;" + sim->port() + ";чтение;выполнено;USD 11.11/22.22");

    // Settings that say two currencies: a reply short of the board's own count.
    ASSERT_EQ(ctl({"settings", "--currencies", "2"}).status, 0);
    const auto shorter = ctl({"read", "--save", "short.txt"});
    EXPECT_EQ(shorter.status, 1);
    // With only 2 of the 4 values, the read refuses to save.
    EXPECT_EQ(splitOutput(shorter.err).back(), "pelunarctl: board 1 sent 2 of its 4 values; nothing saved");
    EXPECT_FALSE(fileExists(folder.file("short.txt")));
}

TEST_F(Office, APortThatDoesNotOpenIsReportedWithItsCauseByWriteAll) {
    startSim();
    pointBoard(1, sim->port());
    // Board 2's port is a path that does not exist.
    pointBoard(2, folder.file("nowhere"));
    officeFiles({"USD"}, {"27.50", "28.10"});
    const auto r = ctl({"write", "--all"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(splitOutput(r.out)[1], "2\t2\tошибка связи");
    // The stderr line gives the board number and the system's reason.
    EXPECT_NE(r.err.find("Табло № 2: Ошибка связи. Нет такого устройства.\n"), std::string::npos) << r.err;
}

TEST_F(Office, NoBoardSetUpNamesTheSettingsFileLookedIn) {
    officeFiles({"USD"}, {"27.50", "28.10"});
    for (const char* command : {"write", "clock"}) {
        SCOPED_TRACE(command);
        // With no board stored, both commands fail with status 1 and name the store's full path.
        const auto r = ctl({command, "--all"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(splitOutput(r.err).back(), "pelunarctl: no board of the board list has stored settings in " +
                                                 folder.file("config/ORVENTA/ZUNDRAL.ini"));
    }
}

TEST_F(Office, ASettingsFileThatCannotBeCreatedIsNamedWithTheReason) {
    // A plain file named config sits where the settings folder must go, so creating the folders
    // below it fails.
    folder.write("config", "a file where the settings folder goes");
    const auto r = ctl({"settings", "--board", "1", "--address", "3"});
    EXPECT_EQ(r.status, 1);
    // The reason text is the system's message for that failure.
    EXPECT_EQ(splitOutput(r.err).back(), "pelunarctl: Cannot create the board settings file " +
                                             folder.file("config/ORVENTA/ZUNDRAL.ini") + ": Not a directory");
}

TEST_F(Office, AJournalThatCannotBeWrittenIsReportedAndTheWriteGoesOn) {
    startSim();
    pointBoardAtSim(1);
    officeFiles({"USD"}, {"27.50", "28.10"});
    // A folder named journal.csv cannot be written as a file.
    std::filesystem::create_directory(folder.file("journal.csv"));
    const auto r = ctl({"write"});
    // Status 0: the journal failure is reported on stderr, and the rates are still sent.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("pelunarctl: journal.csv not written: "), std::string::npos) << r.err;
    EXPECT_NE(sim->logWith("rx write").find("rx write"), std::string::npos);
}

// ---------------------------------------------------------------- one writer at a time

TEST_F(Office, AnotherProgramWithTheBoardsIsWaitedForThenTheWriteGoesOn) {
    startSim();
    pointBoardAtSim(1);
    officeFiles({"USD"}, {"27.50", "28.10"});
    // The test holds the office lock file for as long as otherProgram lives.
    auto otherProgram = std::make_unique<FileLock>(folder.file(".pelunar-office.lock"));
    ASSERT_EQ(otherProgram->state(), FileLock::State::Held);

    auto write = startCtl({"write", "--all"});
    // Within 1.5 s of waiting nothing may reach the line.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(sim->log().find("rx write"), std::string::npos) << "written while another program had the boards";
    // Releasing the lock lets the waiting write go on.
    otherProgram.reset();
    const auto r = write->finish(std::chrono::seconds(30));
    EXPECT_EQ(r.status, 0) << r.err;
    // The first stderr line tells why the command waited.
    EXPECT_EQ(splitOutput(r.err).front(), "Табло заняты: пишет другая программа");
    EXPECT_NE(sim->logWith("rx write").find("rx write"), std::string::npos);
    // What the office now means its boards to show, and who set it.
    const std::string record = folder.read(".pelunar-intended");
    EXPECT_NE(record.find("intent\tpelunarctl\t"), std::string::npos) << record;
    EXPECT_NE(record.find("rate\tUSD\t27.50\t28.10\n"), std::string::npos) << record;
}

TEST_F(Office, AStopWhileWaitingForTheBoardsEndsTheCommandWithNothingDone) {
    startSim();
    pointBoardAtSim(1);
    officeFiles({"USD"}, {"27.50", "28.10"});
    // The lock is held for the whole loop, so each command is still waiting when it is stopped.
    const FileLock otherProgram(folder.file(".pelunar-office.lock"));
    for (const Lines& command : {Lines{"write"}, Lines{"read"}, Lines{"clock", "--all"}}) {
        SCOPED_TRACE(command.front());
        auto running = startCtl(command);
        // 700 ms gives each command time to start waiting before SIGTERM.
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        running->signal(SIGTERM);
        const auto r = running->finish(std::chrono::seconds(30));
        EXPECT_EQ(r.status, 143) << r.err;
        EXPECT_NE(r.err.find("pelunarctl: Остановлено, пока табло были заняты: ничего не сделано."),
                  std::string::npos)
            << r.err;
    }
    // No frame of any kind reached the simulator.
    EXPECT_EQ(sim->log().find("rx "), std::string::npos) << sim->log();
    // A command stopped before it starts leaves neither a journal nor the .pelunar-intended
    // record.
    EXPECT_FALSE(fileExists(folder.file("journal.csv")));
    EXPECT_FALSE(fileExists(folder.file(".pelunar-intended")));
}

TEST_F(Office, AJournalHeldByAnotherProgramNeverHoldsUpABoard) {
    startSim();
    pointBoard(1, sim->port());
    officeFiles({"USD"}, {"27.50", "28.10"});
    // The journal already exists with only its header row.
    folder.write("journal.csv", "\xEF\xBB\xBF" "Время;Табло;Название;Порт;Действие;Итог;Курсы\r\n");
    // Another program holds the journal's lock for as long as it likes.
    const int journal = ::open(folder.file("journal.csv").c_str(), O_RDONLY);
    ASSERT_GE(journal, 0);
    // The test's exclusive flock on journal.csv stands for another program holding it.
    ASSERT_EQ(::flock(journal, LOCK_EX), 0);

    // A hang would end at the limit, killed.
    const auto r = startCtl({"write"})->finish(std::chrono::seconds(20));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(sim->logWith("rx write").find("rx write"), std::string::npos);
    // The line it could not add is kept in journal.pending.csv, and stderr says so.
    EXPECT_NE(r.err.find("строки ждут в journal.pending.csv"), std::string::npos) << r.err;
    // The search starts at ';' because the time field comes before the board number.
    EXPECT_NE(folder.read("journal.pending.csv").find(";1;1;" + sim->port() + ";запись;выполнено;USD 27.50/28.10"),
              std::string::npos);

    // Once it lets go, the waiting line goes in first.
    ::close(journal);
    EXPECT_EQ(ctl({"read"}).status, 0);
    const Lines lines = journalLines();
    // Two lines: the pending write line is added first, then the read's own line.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "1;1;" + sim->port() + ";запись;выполнено;USD 27.50/28.10");
    EXPECT_EQ(lines[1], "1;1;" + sim->port() + ";чтение;выполнено;USD 27.50/28.10");
    // Once moved into the journal, the pending file is removed.
    EXPECT_FALSE(fileExists(folder.file("journal.pending.csv")));
}

} // namespace
} // namespace pelunar::e2e
