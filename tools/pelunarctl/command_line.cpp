#include "command_line.h"

#include <algorithm>

#include "link/decimal_text.h"

namespace pelunarctl {

namespace {

constexpr const char* kWriteUsage =
    "usage: pelunarctl write [--board N] [--rates FILE]\n"
    "\n"
    "Loads valuts.txt, default.txt and usetablo.txt from the working directory as the\n"
    "window does at start, then FILE (a rates file: buy and sell of each currency, one a\n"
    "line) if given, and writes the rates to board N (the board's number in the board\n"
    "list, default 1).\n";

constexpr const char* kReadUsage =
    "usage: pelunarctl read [--board N] [--save FILE]\n"
    "\n"
    "Reads the rates that board N holds and prints the rows received: name, buy, sell,\n"
    "separated by tabs. With --save, writes the rates table to FILE as a rates file once\n"
    "a complete reply has come.\n";

constexpr const char* kClockUsage =
    "usage: pelunarctl clock [--board N]\n"
    "\n"
    "Sets the clock of the boards on board N's line to this computer's local time and\n"
    "date, sent at the start of a second.\n";

constexpr const char* kSettingsUsage =
    "usage: pelunarctl settings [--board N] [--mode auto|serial|port|NUMBER] [--serial S]\n"
    "                           [--port NAME] [--address A] [--currencies V] [--positions P]\n"
    "\n"
    "Without value options, prints board N's connection settings. With them, loads the\n"
    "settings, changes the fields given and saves them, as \"Применить\" does:\n"
    "  --mode        auto: find the Drovix adapter; serial: the adapter with the stored\n"
    "                serial number; port: the named port; or the mode's number\n"
    "  --serial S    the adapter's serial number\n"
    "  --port NAME   the serial port (ttyUSB0, /dev/ttyS1, a pseudo-terminal's path)\n"
    "  --address A   the board's device address, 0..255\n"
    "  --currencies V  the number of currencies the board shows, 1..255\n"
    "  --positions P   the character positions of one value, 1..100\n";

constexpr const char* kFindUsage =
    "usage: pelunarctl find-adapter\n"
    "\n"
    "Looks for the Drovix USB adapter and prints its port and serial number. Nothing is\n"
    "saved: use settings --port / --serial for that.\n";

constexpr const char* kCheckUsage =
    "usage: pelunarctl check [--board N]\n"
    "\n"
    "Opens and closes board N's port with its stored settings, as \"Проверить\" does.\n";

constexpr const char* kOverall =
    "usage: pelunarctl COMMAND [OPTIONS]\n"
    "\n"
    "Writes rates to LED rate boards, reads them back and sets their clock, with the\n"
    "files of the working directory and the board settings of the window.\n"
    "\n"
    "commands:\n"
    "  write         write the rates to a board\n"
    "  read          read the rates a board holds\n"
    "  clock         set a board's clock\n"
    "  settings      show or change a board's connection settings\n"
    "  find-adapter  look for the Drovix USB adapter\n"
    "  check         check that a board's port opens\n"
    "\n"
    "pelunarctl COMMAND --help tells more. Exit status: 0 done; 1 the board could not\n"
    "be reached (the port did not open, or a read got no complete reply); 2 bad usage\n"
    "or a file error, standard output included; 128 + N stopped by signal N\n"
    "(130 Ctrl-C, 143 SIGTERM, 129 SIGHUP) with the port released.\n";

} // namespace

const std::vector<CommandSpec>& commandSpecs() {
    static const std::vector<CommandSpec> specs = {
        {"write", {"board", "rates"}, kWriteUsage},
        {"read", {"board", "save"}, kReadUsage},
        {"clock", {"board"}, kClockUsage},
        {"settings", {"board", "mode", "serial", "port", "address", "currencies", "positions"}, kSettingsUsage},
        {"find-adapter", {}, kFindUsage},
        {"check", {"board"}, kCheckUsage},
    };
    return specs;
}

const char* overallUsage() { return kOverall; }

std::optional<std::string> Invocation::value(const std::string& option) const {
    const auto it = values.find(option);
    if (it == values.end()) return std::nullopt;
    return it->second;
}

Invocation parseCommandLine(const std::vector<std::string>& args) {
    Invocation inv;
    if (args.empty()) throw UsageError{"no command given (see pelunarctl --help)"};
    const std::string& first = args[0];
    if (first == "--help" || first == "-h" || first == "help") {
        inv.help = true;
        return inv;
    }
    const auto& specs = commandSpecs();
    const auto known = std::find_if(specs.begin(), specs.end(), [&](const CommandSpec& s) { return first == s.name; });
    if (known == specs.end()) throw UsageError{"unknown command '" + first + "' (see pelunarctl --help)"};
    inv.command = &*known;
    const std::string see = " (see pelunarctl " + first + " --help)";

    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            inv.help = true;
            continue;
        }
        if (arg.rfind("--", 0) != 0 || arg.size() == 2) throw UsageError{"unexpected argument '" + arg + "'" + see};
        std::string name = arg.substr(2);
        std::optional<std::string> value;
        if (const auto eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
        }
        const auto& allowed = known->options;
        if (std::find_if(allowed.begin(), allowed.end(), [&](const char* o) { return name == o; }) == allowed.end())
            throw UsageError{"unknown option '--" + name + "' for " + first + see};
        if (!value) {
            if (i + 1 >= args.size()) throw UsageError{"--" + name + " needs a value" + see};
            value = args[++i];
        }
        if (!inv.values.emplace(name, *value).second) throw UsageError{"--" + name + " is given twice" + see};
    }
    return inv;
}

int numberOption(const std::string& option, const std::string& text, long long low, long long high) {
    const auto n = pelunar::parseInt32(text);
    if (!n || *n < low || *n > high)
        throw UsageError{"--" + option + ": '" + text + "' is not a number from " + std::to_string(low) + " to " +
                         std::to_string(high)};
    return *n;
}

} // namespace pelunarctl
