// board-sim: one or more simulated rate boards on a pseudo-terminal.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "pelunar_version.h"
#include "pseudo_terminal.h"
#include "simulator.h"

namespace {

// Printed for --help and -h. Usage errors point the user here.
constexpr const char* kUsage =
    "usage: board-sim [--link PATH] [--address A[:P]]... [--positions P] [--log FILE]\n"
    "                 [--no-answer | --cut-after N | --garble N | --endless] [--instant]\n"
    "                 [--pace]\n"
    "\n"
    "Simulates rate boards on a pseudo-terminal. The first line printed is the\n"
    "terminal's path: give it to pelunarctl (settings --mode port --port PATH).\n"
    "\n"
    "  --link PATH      also make PATH a symbolic link to the terminal\n"
    "  --address A[:P]  a board with device address A (0..127), showing values of P\n"
    "                   positions (default: --positions); repeat for more boards.\n"
    "                   Without it, one board at address 1\n"
    "  --positions P    positions of one value on the boards' faces (default 4)\n"
    "  --log FILE       write the frame log (hex, timestamps, clock offsets) to FILE\n"
    "                   instead of the terminal\n"
    "  --instant        send replies as fast as the terminal takes them, not at 9600 baud\n"
    "  --pace           take what the program sends at 9600 baud too (8N2: one byte every\n"
    "                   1.146 ms), as a board receives it over the line; without it a\n"
    "                   frame arrives as fast as the terminal passes it on\n"
    "  --version        print the program's name and version and end\n"
    "\n"
    "Misbehaving, for failure tests:\n"
    "  --no-answer      never answer a read request\n"
    "  --cut-after N    stop every reply after its first N bytes\n"
    "  --garble N       invert byte N (from 1) of every reply\n"
    "  --endless        never end a reply: repeat the rates without the end marker\n"
    "\n"
    "SIGINT or SIGTERM ends it.\n";

// Write end of the stop pipe. The signal handler does nothing but write one byte to it, and main
// hands the read end to the simulator's run loop, which ends when the byte arrives.
int stopWrite = -1;

void onStopSignal(int) {
    const char byte = 1;
    // The result is ignored because one pending byte already signals the stop. The pipe is
    // non-blocking, so a full pipe makes the write fail instead of hanging the handler.
    [[maybe_unused]] const auto written = ::write(stopWrite, &byte, 1);
}

// Usage errors end with status 2, apart from the status 1 that main returns for failures while
// running.
[[noreturn]] void usageError(const std::string& text) {
    std::fprintf(stderr, "board-sim: %s (see board-sim --help)\n", text.c_str());
    std::exit(2);
}

// Digits only, at most nine of them, so the value stays below a billion and cannot overflow long.
// Signs and blanks are refused. For example, "0128" with range 0 to 127 gives 128 and is refused.
std::optional<long> number(std::string_view text, long low, long high) {
    if (text.empty() || text.size() > 9) return std::nullopt;
    long value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value < low || value > high) return std::nullopt;
    return value;
}

struct Arguments {
    boardsim::SimOptions sim;
    std::string linkPath;
    std::string logPath;
};

Arguments parse(int argc, char** argv) {
    Arguments args;
    int positions = 4;
    // Boards are collected first and given their positions after the loop. This way --positions
    // applies to every --address without its own ":P", wherever it appears among the arguments.
    struct Pending {
        long address;
        std::optional<long> positions;
    };
    std::vector<Pending> boards;
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        std::optional<std::string> value;
        // The "--option=value" form is recognised only for arguments starting with "--" and is
        // split at the first '='. Otherwise takeValue consumes the next argument.
        if (const auto eq = option.find('='); option.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = option.substr(eq + 1);
            option.resize(eq);
        }
        auto takeValue = [&]() -> std::string {
            if (value) return *value;
            if (i + 1 >= argc) usageError(option + " needs a value");
            return argv[++i];
        };
        auto takeNumber = [&](long low, long high) {
            const std::string text = takeValue();
            const auto n = number(text, low, high);
            if (!n) usageError(option + ": '" + text + "' is not a number from " + std::to_string(low) +
                               " to " + std::to_string(high));
            return *n;
        };
        auto flag = [&]() {
            // Rejects a value given with '=' to an option that takes none, such as "--endless=1".
            if (value) usageError(option + " takes no value");
        };
        if (option == "--help" || option == "-h") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        } else if (option == "--version") {
            std::printf("board-sim %s\n", pelunar::kVersion);
            std::exit(0);
        } else if (option == "--link") {
            args.linkPath = takeValue();
        } else if (option == "--log") {
            args.logPath = takeValue();
        } else if (option == "--positions") {
            positions = static_cast<int>(takeNumber(1, 255));
        } else if (option == "--address") {
            const std::string text = takeValue();
            const auto colon = text.find(':');
            // With no colon, substr takes the whole text. "5:" leaves an empty positions part,
            // which number refuses.
            const auto address = number(std::string_view(text).substr(0, colon), 0, 127);
            if (!address) usageError("--address: '" + text + "' is not an address from 0 to 127");
            std::optional<long> own;
            if (colon != std::string::npos) {
                own = number(std::string_view(text).substr(colon + 1), 1, 255);
                if (!own) usageError("--address: '" + text + "' has no positions from 1 to 255 after ':'");
            }
            boards.push_back({*address, own});
        } else if (option == "--no-answer") {
            flag();
            args.sim.misbehaviour.noAnswer = true;
        } else if (option == "--cut-after") {
            // Zero is accepted here, unlike --garble, whose byte count starts at 1.
            args.sim.misbehaviour.cutAfter = static_cast<std::size_t>(takeNumber(0, 100'000'000));
        } else if (option == "--garble") {
            args.sim.misbehaviour.garbleByte = static_cast<std::size_t>(takeNumber(1, 100'000'000));
        } else if (option == "--endless") {
            flag();
            args.sim.misbehaviour.endless = true;
        } else if (option == "--instant") {
            flag();
            args.sim.paced = false;
        } else if (option == "--pace") {
            flag();
            args.sim.pacedReceive = true;
        } else {
            usageError("unknown option '" + std::string(argv[i]) + "'");
        }
    }
    // With no --address at all, one board at address 1 uses the shared positions.
    if (boards.empty()) boards.push_back({1, std::nullopt});
    for (const auto& b : boards) {
        // The narrowing casts cannot lose anything, since addresses were checked to 0..127 and
        // positions to 1..255.
        args.sim.boards.push_back({static_cast<std::uint8_t>(b.address), static_cast<int>(b.positions.value_or(positions))});
    }
    return args;
}

} // namespace

int main(int argc, char** argv) {
    const Arguments args = parse(argc, argv);
    ::signal(SIGPIPE, SIG_IGN);

    // The pipe is made before the handlers are installed, so stopWrite is valid whenever a signal
    // can arrive. O_CLOEXEC keeps it out of any child process.
    int stopPipe[2];
    if (::pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::perror("board-sim: pipe");
        return 1;
    }
    stopWrite = stopPipe[1];
    // sa_flags stays zero, so SA_RESTART is off and a signal interrupts a blocking system call
    // with EINTR.
    struct sigaction action{};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);

    try {
        boardsim::PseudoTerminal line;
        // The terminal's path is the first line of output and is flushed at once, so a script
        // reading stdout gets it before anything else.
        std::fprintf(stdout, "%s\n", line.slavePath().c_str());
        std::fflush(stdout);
        std::optional<boardsim::PortLink> link;
        // The link is made inside the try block, so its destructor removes it when the block ends,
        // whether normally or by an exception.
        if (!args.linkPath.empty()) link.emplace(args.linkPath, line.slavePath());

        std::FILE* log = stdout;
        if (!args.logPath.empty()) {
            // The log is opened for appending, so earlier runs' frames are kept.
            log = std::fopen(args.logPath.c_str(), "a");
            if (log == nullptr) throw std::runtime_error("cannot open log " + args.logPath + ": " + std::strerror(errno));
        }
        for (const auto& b : args.sim.boards)
            std::fprintf(stdout, "board at address %d, %d positions a value\n", b.address, b.positions);
        std::fflush(stdout);

        boardsim::Simulator simulator(line, args.sim, log);
        simulator.run(stopPipe[0]);
        // Only a file this program opened is closed; stdout stays open.
        if (log != stdout) std::fclose(log);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "board-sim: %s\n", e.what());
        return 1;
    }
    return 0;
}
