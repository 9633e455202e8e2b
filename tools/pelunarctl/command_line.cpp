/*
 * Parses pelunarctl's command line against a fixed table of commands. Each entry names the options
 * that take a value, the flags that take none, the options that may repeat, and the help text.
 * parseCommandLine finds the entry matching the first argument and collects every option's values,
 * as text, into the Invocation's given map. value and values read that map back, and numberOption
 * turns one value into a number within a range.
 */
#include "command_line.h"

#include <algorithm>
#include <string>

#include "text/decimal_text.h"
#include "head_office_commands.h"

namespace pelunarctl {

namespace {

// Help texts printed for "COMMAND --help"; the behaviour they describe lives in the code that runs
// each command.
constexpr const char* kWriteUsage =
    "usage: pelunarctl write [--board N | --all] [--rates FILE] [--verify] [--force | --skip-refused]\n"
    "\n"
    "Loads valuts.txt, default.txt and usetablo.txt from the working directory as the\n"
    "window does at start, then FILE (a rates file: buy and sell of each currency, one a\n"
    "line) if given, and writes the rates to board N (the board's number in the board\n"
    "list, default 1).\n"
    "\n"
    "Each board's settings are read once, and the board is checked and written with\n"
    "them. Before writing, the rates each board will be sent are checked: a rate that\n"
    "does not fit the board's positions, an empty rate, one that is not a number, a\n"
    "decimal comma (write a point), a sell rate below the buy rate, no currencies, a\n"
    "board never set up, two boards with one port and one address. Problems are listed,\n"
    "each naming its boards, and nothing is written (exit status 2) unless --force or\n"
    "--skip-refused is given.\n"
    "  --all     every board of the board list whose settings are stored; boards on one\n"
    "            port one after another, the ports in parallel. Prints one line a board:\n"
    "            number, name and result, separated by tabs. Boards never set up are\n"
    "            skipped (\"пропущено\"); boards a stop request (Ctrl-C, SIGTERM) kept\n"
    "            from or cut short are \"прервано\"; the status is 0 when no board\n"
    "            failed and at least one was written\n"
    "  --verify  read every board back after writing and compare, also where its\n"
    "            settings do not ask for it (settings --verify on); a board that holds\n"
    "            other rates is written once more, then counts as failed (status 1)\n"
    "  --force   write although the checks found problems\n"
    "  --skip-refused  with --all: write the boards the checks found nothing wrong\n"
    "            with, refuse the others (\"отклонено\"); status 1 when any was refused\n"
    "Every board written, refused, skipped or stopped gets a line in journal.csv, with\n"
    "the rates that board was sent, as its positions cut them.\n";

constexpr const char* kReadUsage =
    "usage: pelunarctl read [--board N] [--save FILE]\n"
    "\n"
    "Reads the rates that board N holds and prints the rows received: name, buy, sell,\n"
    "separated by tabs. With --save, writes the rates table to FILE as a rates file once\n"
    "a complete reply with the board's own count of values (two for each currency it\n"
    "shows) has come; the table's other rows are saved as they were. The read gets a\n"
    "line in journal.csv.\n";

constexpr const char* kClockUsage =
    "usage: pelunarctl clock [--board N | --all]\n"
    "\n"
    "Sets the clock of the boards on board N's line to this computer's local time and\n"
    "date, sent at the start of a second.\n"
    "  --all  every line that a board with stored settings is on, all at the same\n"
    "         second; prints one line a board as write --all does\n"
    "Every board's clock set gets a line in journal.csv.\n";

constexpr const char* kSettingsUsage =
    "usage: pelunarctl settings [--board N] [--mode auto|serial|port|NUMBER] [--serial S]\n"
    "                           [--port NAME] [--address A] [--currencies V] [--positions P]\n"
    "                           [--verify on|off]\n"
    "\n"
    "Without value options, prints board N's connection settings. With them, loads the\n"
    "settings, changes the fields given and saves them, as \"Применить\" does:\n"
    "  --mode        auto: find the Drovix adapter; serial: the adapter with the stored\n"
    "                serial number; port: the named port; or the mode's number\n"
    "  --serial S    the adapter's serial number\n"
    "  --port NAME   the serial port (ttyUSB0, /dev/ttyS1, a pseudo-terminal's path)\n"
    "  --address A   the board's device address, 0..255\n"
    "  --currencies V  the number of currencies the board shows, 1..255\n"
    "  --positions P   the character positions of one value, 1..100\n"
    "  --verify on|off read the board back after every write and compare\n";

constexpr const char* kFindUsage =
    "usage: pelunarctl find-adapter\n"
    "\n"
    "Looks for the Drovix USB adapter and prints its port and serial number. Nothing is\n"
    "saved: use settings --port / --serial for that.\n";

constexpr const char* kCheckUsage =
    "usage: pelunarctl check [--board N]\n"
    "\n"
    "Opens and closes board N's port with its stored settings, as \"Проверить\" does.\n";

// The head and the tail frame the head-office commands' lines in overallUsage.
constexpr const char* kOverallHead =
    "usage: pelunarctl COMMAND [OPTIONS]\n"
    "\n"
    "Writes rates to LED rate boards, reads them back and sets their clock, with the\n"
    "files of the working directory and the board settings of the window.\n"
    "\n"
    "commands:\n"
    "  write         write the rates to a board, or to all of them\n"
    "  read          read the rates a board holds\n"
    "  clock         set a board's clock, or every board's\n"
    "  settings      show or change a board's connection settings\n"
    "  find-adapter  look for the Drovix USB adapter\n"
    "  check         check that a board's port opens\n";

constexpr const char* kOverallTail =
    "\n"
    "pelunarctl COMMAND --help tells more; pelunarctl --version prints the version.\n"
    "Exit status: 0 done; 1 a board could not be reached or did not confirm (the port\n"
    "did not open, a read got no complete reply, a verify found other rates), the\n"
    "broker did not acknowledge, or offices found an office to look at; 2 bad usage,\n"
    "a file error (standard output included), or rates the checks refused;\n"
    "128 + N stopped by signal N (130 Ctrl-C, 143 SIGTERM, 129 SIGHUP) with the port\n"
    "released; follow ends with 0 on SIGTERM and Ctrl-C.\n";

} // namespace

// The table is built once, on the first call. Since it lives until the program ends, the
// CommandForm pointer stored in an Invocation stays valid. In each entry the value options come
// before the usage text, and the flags, then the options that may repeat, after it; publish, for
// example, takes no flags and lets --office repeat.
const std::vector<CommandForm>& knownCommands() {
    static const std::vector<CommandForm> commands = {
        {"write", {"board", "rates"}, kWriteUsage, {"all", "verify", "force", "skip-refused"}},
        {"read", {"board", "save"}, kReadUsage},
        {"clock", {"board"}, kClockUsage, {"all"}},
        {"settings", {"board", "mode", "serial", "port", "address", "currencies", "positions", "verify"},
         kSettingsUsage},
        {"find-adapter", {}, kFindUsage},
        {"check", {"board"}, kCheckUsage},
        {"publish",
         {"broker", "office", "offices", "rates", "sign-key", "valid-for", "effective", "prefix", "user", "password-file",
          "cafile"},
         publishUsage(), {}, {"office"}},
        {"follow", {"broker", "office", "prefix", "user", "password-file", "cafile", "max-skew", "trust", "autostart"},
         followUsage(), {"once", "all"}},
        {"offices", {"broker", "prefix", "user", "password-file", "cafile"}, officesUsage(), {"json"}},
    };
    return commands;
}

// The text is built once and kept in a static string, so the returned pointer stays valid until
// the program ends.
const char* overallUsage() {
    static const std::string text = std::string(kOverallHead) + headOfficeCommands() + kOverallTail;
    return text.c_str();
}

// Returns the first value given. A flag stores "", so for "--all" this returns an empty string
// rather than nullopt, and presence is tested with has_value.
std::optional<std::string> Invocation::value(const std::string& option) const {
    const auto it = given.find(option);
    if (it == given.end() || it->second.empty()) return std::nullopt;
    return it->second.front();
}

// Returns every value in the order given, or an empty vector when the option never appeared.
std::vector<std::string> Invocation::values(const std::string& option) const {
    const auto it = given.find(option);
    return it == given.end() ? std::vector<std::string>{} : it->second;
}

// Help and version are recognised only as the first argument, and --version must stand alone;
// anything else must name a known command.
Invocation parseCommandLine(const std::vector<std::string>& args) {
    Invocation inv;
    if (args.empty()) throw UsageError{"no command given (see pelunarctl --help)"};
    const std::string& first = args[0];
    if (first == "--help" || first == "-h" || first == "help") {
        inv.help = true;
        return inv;
    }
    if (first == "--version") {
        if (args.size() > 1) throw UsageError{"--version takes no arguments (see pelunarctl --help)"};
        inv.version = true;
        return inv;
    }
    const auto& commands = knownCommands();
    const auto known = std::find_if(commands.begin(), commands.end(), [&](const CommandForm& s) { return first == s.name; });
    if (known == commands.end()) throw UsageError{"unknown command '" + first + "' (see pelunarctl --help)"};
    inv.command = &*known;
    const std::string see = " (see pelunarctl " + first + " --help)";

    // A later --help or -h only sets help and parsing goes on, so an unknown or malformed option
    // still fails even when help is asked for.
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            inv.help = true;
            continue;
        }
        // Only "--name" forms are accepted, so these commands take no positional arguments; a bare
        // "--", a single-dash option and a plain word are all refused.
        if (arg.rfind("--", 0) != 0 || arg.size() == 2) throw UsageError{"unexpected argument '" + arg + "'" + see};
        std::string name = arg.substr(2);
        std::optional<std::string> value;
        // The split is at the first '=', so "--rates=a=b.txt" gives the name "rates" and the value
        // "a=b.txt"; "--board=" gives an empty value.
        if (const auto eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
        }
        const auto named = [&](const char* o) { return name == o; };
        const auto& allowed = known->options;
        // The name is looked up among the flags first, then among the value options; a name in
        // neither list is an unknown option.
        const bool isFlag = std::find_if(known->flags.begin(), known->flags.end(), named) != known->flags.end();
        if (!isFlag && std::find_if(allowed.begin(), allowed.end(), named) == allowed.end())
            throw UsageError{"unknown option '--" + name + "' for " + first + see};
        if (isFlag) {
            // Flags refuse "=value" and store "", so value() finds them present.
            if (value) throw UsageError{"--" + name + " takes no value" + see};
            value = "";
        } else if (!value) {
            // The next argument is taken as the value whatever it looks like: in "--rates
            // --force", "--force" becomes the rates file name.
            if (i + 1 >= args.size()) throw UsageError{"--" + name + " needs a value" + see};
            value = args[++i];
        }
        const auto& repeatable = known->repeatable;
        // operator[] creates the entry on first sight. An option given a second time, flag or not,
        // is refused unless it is listed as repeatable.
        auto& values = inv.given[name];
        if (!values.empty() && std::find_if(repeatable.begin(), repeatable.end(), named) == repeatable.end())
            throw UsageError{"--" + name + " is given twice" + see};
        values.push_back(*value);
    }
    return inv;
}

// The text must parse as a 32-bit integer and lie within [low, high]. For example, ("address",
// "300", 0, 255) throws "--address: '300' is not a number from 0 to 255".
int numberOption(const std::string& option, const std::string& text, long long low, long long high) {
    const auto n = pelunar::parseInt32(text);
    if (!n || *n < low || *n > high)
        throw UsageError{"--" + option + ": '" + text + "' is not a number from " + std::to_string(low) + " to " +
                         std::to_string(high)};
    return *n;
}

} // namespace pelunarctl
