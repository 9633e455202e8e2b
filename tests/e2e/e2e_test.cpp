// pelunarctl and board-sim, the real programs, over a pseudo-terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <regex>
#include <thread>

#include "text/cp1251.h"
#include "processes.h"
#include "temp_folder.h"

namespace pelunar::e2e {
namespace {

using Lines = std::vector<std::string>;

std::string crlf(const Lines& lines) {
    std::string text;
    for (const auto& l : lines) text += l + "\r\n";
    return text;
}

Lines splitOutput(const std::string& text) {
    Lines lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

bool fileExists(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0;
}

class EndToEnd : public ::testing::Test {
protected:
    test::TempFolder folder;
    std::unique_ptr<BoardSim> sim;

    std::map<std::string, std::string> environment() const {
        return {{"XDG_CONFIG_HOME", folder.file("config")}, {"HOME", folder.file("home")}};
    }

    Finished ctl(const Lines& args) {
        Lines argv{PELUNARCTL_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        return runProgram(argv, folder.path(), environment());
    }

    void startSim(const Lines& options = {}) { sim = std::make_unique<BoardSim>(options, folder.path()); }

    // Board N's settings point at the simulator's terminal, as a user does once.
    void pointBoardAtSim(int board, const Lines& more = {}) {
        Lines args{"settings", "--board", std::to_string(board), "--mode", "port", "--port", sim->port()};
        args.insert(args.end(), more.begin(), more.end());
        const auto r = ctl(args);
        ASSERT_EQ(r.status, 0) << r.err;
    }

    // Currency names and default rates in the working directory (UTF-8 here; the
    // files are written in Windows-1251 as the office's files are).
    void officeFiles(const Lines& names, const Lines& rates) {
        Lines names1251, rates1251;
        for (const auto& n : names) names1251.push_back(cp1251::fromUtf8(n));
        for (const auto& r : rates) rates1251.push_back(cp1251::fromUtf8(r));
        folder.write("valuts.txt", crlf(names1251));
        folder.write("default.txt", crlf(rates1251));
    }

    void TearDown() override {
        if (sim) {
            EXPECT_EQ(sim->stop(), 0) << "board-sim did not end cleanly";
        }
    }
};

// ---------------------------------------------------------------- writing, reading back

struct RoundTrip {
    const char* name;
    int positions;
    Lines names;
    Lines written;  // buy, sell of each currency
    Lines readBack; // the cells as the board sends them back

    friend void PrintTo(const RoundTrip& c, std::ostream* os) { *os << c.name; }
};

class WriteThenRead : public EndToEnd, public ::testing::WithParamInterface<RoundTrip> {};

TEST_P(WriteThenRead, GivesTheCellsBack) {
    const RoundTrip& c = GetParam();
    startSim({"--positions", std::to_string(c.positions)});
    const int currencies = static_cast<int>(c.names.size());
    pointBoardAtSim(1, {"--currencies", std::to_string(currencies), "--positions", std::to_string(c.positions)});
    officeFiles(c.names, c.written);

    const auto written = ctl({"write"});
    ASSERT_EQ(written.status, 0) << written.err;
    EXPECT_EQ(splitOutput(written.err).back(), "Передача курсов валюты в табло завершена. ");
    const std::string log = sim->logWith("rx write address 1:");
    EXPECT_NE(log.find("rx write address 1:"), std::string::npos) << log;

    const auto read = ctl({"read", "--save", "back.txt"});
    ASSERT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(splitOutput(read.err).back(), "Прием завершен. ");
    Lines rows;
    for (int r = 0; r < currencies; ++r)
        rows.push_back(c.names[r] + "\t" + c.readBack[2 * r] + "\t" + c.readBack[2 * r + 1]);
    EXPECT_EQ(splitOutput(read.out), rows);

    Lines saved;
    for (const auto& cell : c.readBack) saved.push_back(cp1251::fromUtf8(cell));
    EXPECT_EQ(folder.read("back.txt"), crlf(saved));
}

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

TEST_F(EndToEnd, WritesARatesFileGivenOnTheCommandLine) {
    startSim();
    pointBoardAtSim(1);
    officeFiles({"USD", "EUR"}, {"11.11", "22.22", "33.33", "44.44"});
    folder.write("today.txt", crlf({"27.50", "28.10", "36.00", "36.90"}));

    ASSERT_EQ(ctl({"write", "--rates", "today.txt"}).status, 0);
    const auto read = ctl({"read"});
    ASSERT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(splitOutput(read.out), (Lines{"USD\t27.50\t28.10", "EUR\t36.00\t36.90"}));
}

TEST_F(EndToEnd, TwoBoardsOnOneLineKeepTheirOwnRates) {
    startSim({"--address", "1", "--address", "2"});
    pointBoardAtSim(1, {"--currencies", "1"});
    pointBoardAtSim(2, {"--currencies", "1", "--address", "2"});
    officeFiles({"USD"}, {"1.111", "2.222"});
    folder.write("second.txt", crlf({"3.333", "4.444"}));

    ASSERT_EQ(ctl({"write", "--board", "1"}).status, 0);
    ASSERT_EQ(ctl({"write", "--board", "2", "--rates", "second.txt"}).status, 0);
    EXPECT_EQ(ctl({"read", "--board", "1"}).out, "USD\t1.111\t2.222\n");
    EXPECT_EQ(ctl({"read", "--board", "2"}).out, "USD\t3.333\t4.444\n");
}

// ---------------------------------------------------------------- the clock

TEST_F(EndToEnd, TheClockFrameIsAcceptedWithTheCurrentTime) {
    startSim();
    pointBoardAtSim(1);
    const auto r = ctl({"clock"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(splitOutput(r.err).back(), "Предача времени и даты в табло завершена.");

    const std::string log = sim->logWith("clock accepted");
    std::smatch m;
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
    const auto r = readFrom({"--no-answer"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("Прием завершен. "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("no reply"), std::string::npos) << r.err;
    EXPECT_FALSE(fileExists(folder.file("back.txt")));
    EXPECT_LT(r.took.count(), 10.0); // against a hang; the figure is in BENCHMARKS.md
}

TEST_F(FailingBoard, ACutReplyKeepsTheValuesCompletedBeforeIt) {
    // 14 bytes: the header, 27.50, 28.10 and the "36" of the third value.
    const auto r = readFrom({"--cut-after", "14"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "USD\t27.50\t28.10\n");
    EXPECT_NE(r.err.find("broke off"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("2 values received; nothing saved"), std::string::npos) << r.err;
    EXPECT_FALSE(fileExists(folder.file("back.txt")));
    EXPECT_LT(r.took.count(), 10.0);
}

TEST_F(FailingBoard, AGarbledHeaderIsNoReply) {
    const auto r = readFrom({"--garble", "2"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("no reply"), std::string::npos) << r.err;
    EXPECT_FALSE(fileExists(folder.file("back.txt")));
    EXPECT_LT(r.took.count(), 10.0);
}

TEST_F(FailingBoard, AGarbledRateIsStoredAsReceived) {
    // Byte 3 is the first payload byte, '2' (0x32); inverted it is 0xCD, a Cyrillic
    // letter. Without a checksum nobody can tell.
    const auto r = readFrom({"--garble", "3"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "USD\tН7.50\t28.10\nEUR\t36.00\t36.90\n");
    EXPECT_EQ(folder.read("back.txt"), "\xCD" "7.50\r\n28.10\r\n36.00\r\n36.90\r\n");
}

TEST_F(FailingBoard, AReplyThatNeverEndsIsCutAtTheByteBound) {
    // Unpaced, the babble reaches the 64 KiB bound long before the time bound.
    const auto r = readFrom({"--endless", "--instant"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("went on too long"), std::string::npos) << r.err;
    EXPECT_FALSE(fileExists(folder.file("back.txt")));
    EXPECT_LT(r.took.count(), 30.0);
    // Every row printed holds what the board holds: the babble repeats its rates.
    const auto rows = splitOutput(r.out);
    ASSERT_GT(rows.size(), 2u);
    EXPECT_EQ(rows[0], "USD\t27.50\t28.10");
    EXPECT_EQ(rows[2], "\t27.50\t28.10");
}

TEST_F(FailingBoard, SlowAReplyThatNeverEndsAtLineSpeedIsCutAtTheTimeBound) {
    const auto r = readFrom({"--endless"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("went on too long"), std::string::npos) << r.err;
    EXPECT_FALSE(fileExists(folder.file("back.txt")));
    EXPECT_LT(r.took.count(), 60.0);
    std::printf("the endless reply at 9600 baud ended after %.1f s\n", r.took.count());
}

TEST_F(FailingBoard, AProgramKilledInTheMiddleOfAReadDoesNotLockThePort) {
    startSim({"--endless"});
    pointBoardAtSim(1);
    // Killed after a second of a reply that would go on for thirty: it never gets to
    // release the port's exclusive mark.
    Lines argv{PELUNARCTL_PATH, "read"};
    const auto r = runProgram(argv, folder.path(), environment(), std::chrono::seconds(1));
    EXPECT_EQ(r.status, -1);

    const std::string log = sim->logWith("port released");
    EXPECT_NE(log.find("port released"), std::string::npos) << log;
    const int fd = ::open(sim->port().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    int exclusive = -1;
    EXPECT_EQ(::ioctl(fd, TIOCGEXCL, &exclusive), 0);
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
    startSim({"--endless", "--link", line});
    ASSERT_EQ(ctl({"settings", "--mode", "port", "--port", line}).status, 0);
    officeFiles({"USD", "EUR"}, {"27.50", "28.10", "36.00", "36.90"});
    ASSERT_EQ(ctl({"write"}).status, 0);
    std::thread puller([this] {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        sim.reset(); // SIGKILL: no goodbye on the line
    });
    const auto r = ctl({"read", "--save", "back.txt"});
    puller.join();
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_FALSE(fileExists(folder.file("back.txt")));
    EXPECT_LT(r.took.count(), 20.0) << "waited for the reply bound instead"; // against a hang

    // With the line gone for good, the next exchange is a link error, not a hang.
    const auto again = ctl({"write"});
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(splitOutput(again.err).back(), "Ошибка связи");
}

// ---------------------------------------------------------------- no board there

TEST_F(EndToEnd, APortThatDoesNotOpenIsALinkError) {
    ASSERT_EQ(ctl({"settings", "--mode", "port", "--port", folder.file("nowhere")}).status, 0);
    for (const Lines& args : {Lines{"write"}, Lines{"read"}, Lines{"clock"}}) {
        SCOPED_TRACE(args[0]);
        const auto r = ctl(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(splitOutput(r.err).back(), "Ошибка связи");
        EXPECT_EQ(r.out, "");
    }
    const auto check = ctl({"check"});
    EXPECT_EQ(check.status, 1);
    EXPECT_EQ(splitOutput(check.err).back(), "Ошибка подключения.");
}

TEST_F(EndToEnd, AFileIsNeverTakenForAPort) {
    folder.write("notaport", "");
    ASSERT_EQ(ctl({"settings", "--mode", "port", "--port", folder.file("notaport")}).status, 0);
    EXPECT_EQ(ctl({"write"}).status, 1);
    EXPECT_EQ(ctl({"clock"}).status, 1);
    EXPECT_EQ(folder.read("notaport"), "");
}

// ---------------------------------------------------------------- settings and usage

TEST_F(EndToEnd, SettingsChangeOnlyTheFieldsGiven) {
    ASSERT_EQ(ctl({"settings", "--board", "3", "--address", "7", "--positions", "6"}).status, 0);
    ASSERT_EQ(ctl({"settings", "--board", "3", "--mode", "9", "--port", "ttyUSB1"}).status, 0);
    const auto r = ctl({"settings", "--board", "3"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "mode=9\nport=ttyUSB1\nserial=\naddress=7\ncurrencies=2\npositions=6\n");
    EXPECT_EQ(splitOutput(r.err).back(), "Параметры табло № 3");
    // The store of this test, in its own configuration folder.
    EXPECT_NE(folder.read("config/ORVENTA/ZUNDRAL.ini").find("[ZUNDRAL_2]"), std::string::npos);
}

TEST_F(EndToEnd, BoardNumbersFollowTheBoardList) {
    folder.write("usetablo.txt", crlf({"Зал", "Окно"}));
    EXPECT_EQ(ctl({"settings", "--board", "2"}).status, 0);
    const auto r = ctl({"settings", "--board", "3"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "pelunarctl: --board: there is no board 3; the board list has 2 entries\n");
}

TEST_F(EndToEnd, UsageMistakesEndWithOneLineAndStatusTwo) {
    struct Case {
        Lines args;
        const char* says;
    };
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
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
        const auto r = ctl(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(splitOutput(r.err).size(), 1u) << r.err;
        EXPECT_EQ(r.err.rfind("pelunarctl: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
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
        ASSERT_EQ(std::string(kind) == "fifo" ? ::mkfifo(store.c_str(), 0600) : ::mkdir(store.c_str(), 0700), 0);
        for (const Lines& args : {Lines{"write"}, Lines{"settings", "--board", "1"}}) {
            const auto r = ctl(args);
            EXPECT_EQ(r.status, 2) << args[0] << ": " << r.err;
            EXPECT_NE(r.err.find("ZUNDRAL.ini"), std::string::npos) << r.err;
        }
        ::remove(store.c_str());
    }
}

TEST_F(EndToEnd, SettingsLockedByAStoppedProgramAreAnErrorNotAHang) {
    ASSERT_EQ(ctl({"settings", "--board", "1", "--address", "4"}).status, 0);
    const int lock = ::open(folder.file("config/ORVENTA/ZUNDRAL.ini.lock").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    const auto r = ctl({"settings", "--board", "1"});
    ::close(lock);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(splitOutput(r.err).front(), "pelunarctl: настройки заняты другой программой");
}

TEST_F(EndToEnd, EveryCommandHasHelp) {
    for (const char* command : {"write", "read", "clock", "settings", "find-adapter", "check"}) {
        SCOPED_TRACE(command);
        const auto r = ctl({command, "--help"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out.rfind(std::string("usage: pelunarctl ") + command, 0), 0u) << r.out;
    }
    const auto r = ctl({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("find-adapter"), std::string::npos);
}

} // namespace
} // namespace pelunar::e2e
