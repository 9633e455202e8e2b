/*
 * Describes the pelunar-hq commands and turns an argument list into an Invocation. knownCommands
 * is the table each parse matches against. Each form in it gives the command's words, the number
 * of plain arguments it takes, its options, which of those may repeat, and its usage text.
 * parseCommandLine checks for top-level help and version first, then group help, then the command,
 * then arguments and options in any order. minutesOption, secondsOption and listenOption check
 * option values afterwards and report bad ones with the same UsageError.
 */
#include "command_line.h"

#include <algorithm>
#include <cstring>

namespace pelunar_hq {

namespace {

// Printed as serve's help. The options it lists are only text: the parser accepts just the names
// in the serve entry of knownCommands, so the two must be kept in step.
constexpr const char* kServeUsage =
    "usage: pelunar-hq serve --broker URL --sign-key FILE [--db FILE] [--listen HOST:PORT]\n"
    "                        [--prefix P] [--user U --password-file F] [--cafile F]\n"
    "                        [--tls-cert FILE --tls-key FILE] [--pages DIR]\n"
    "                        [--offline-alert MIN] [--behind-alert MIN] [--hour-length SECONDS]\n"
    "\n"
    "Keeps the chain's record and answers for it: takes every office's status and online\n"
    "topics (P/+/status, P/+/online) into the record, with the history of every change;\n"
    "sends each publication made through the API to its offices (one document an office,\n"
    "naming it, signed with FILE's key), retained; sends an office that is behind its\n"
    "document again (5 s, doubling up to 30 s; at once when it comes back online); signs\n"
    "the same rates again at two thirds of a document's validity; opens and ends alerts.\n"
    "The API (JSON, /api/) and the console's pages (/) on --listen.\n"
    "  --db FILE          the record (SQLite), default pelunar-hq.db; made if missing,\n"
    "                     readable by its owner alone\n"
    "  --listen HOST:PORT default 127.0.0.1:8720; port 0 takes any free one\n"
    "  --sign-key FILE    the head office's Ed25519 private key (PEM, readable by its\n"
    "                     owner alone); it never leaves the service\n"
    "  --tls-cert FILE --tls-key FILE\n"
    "                     HTTPS instead of HTTP, with this certificate and its key\n"
    "  --pages DIR        the console's pages (default: www beside the program, or\n"
    "                     /usr/share/pelunar-hq/www)\n"
    "  --offline-alert MIN  an office off-line this long raises an alert (default 15)\n"
    "  --behind-alert MIN   an office behind its document this long raises one (default 10)\n"
    "  --hour-length SECONDS\n"
    "                     for tests and demonstrations: how long an hour of a document's\n"
    "                     validity lasts (default 3600)\n"
    "The MQTT options are those of pelunarctl publish (the user needs to write P/+/rates\n"
    "and read P/+/status and P/+/online).\n"
    "Ends on SIGTERM or Ctrl-C with status 0; 1 when the address cannot be had; 2 bad\n"
    "usage, a key or a record that cannot be used.\n";

constexpr const char* kUserAddUsage =
    "usage: pelunar-hq user add NAME --role viewer|publisher|admin [--db FILE]\n"
    "\n"
    "Adds a user of the API and the console. The password is read from standard input\n"
    "(typed twice, not shown, on a terminal); the record keeps only its scrypt hash.\n"
    "A viewer reads; a publisher also publishes; an admin also manages users and offices.\n"
    "Exit status 0 added, 1 the name is taken, 2 bad usage or a record that cannot be used.\n";

constexpr const char* kUserListUsage =
    "usage: pelunar-hq user list [--db FILE]\n"
    "\n"
    "Prints one line a user: name, role, when added.\n";

constexpr const char* kUserRemoveUsage =
    "usage: pelunar-hq user remove NAME [--db FILE]\n"
    "\n"
    "Removes a user and ends the user's sessions. The last admin is not removed.\n"
    "Exit status 0 removed, 1 no such user or the last admin, 2 bad usage.\n";

constexpr const char* kUserPasswordUsage =
    "usage: pelunar-hq user password NAME [--db FILE]\n"
    "\n"
    "Sets a user's password, read from standard input as user add reads it, and ends the\n"
    "user's sessions. Exit status 0 set, 1 no such user, 2 bad usage.\n";

constexpr const char* kOfficeAddUsage =
    "usage: pelunar-hq office add ID [--name TEXT] [--group G]... [--db FILE]\n"
    "\n"
    "Registers an office of the chain: ID is its level of the broker's topics and its user\n"
    "there; TEXT the name people know it by (\"Тверская, 12\"); each G a group it belongs\n"
    "to, such as a region, for publishing to a group at once.\n"
    "Exit status 0 registered, 1 already registered, 2 bad usage.\n";

constexpr const char* kOfficeListUsage =
    "usage: pelunar-hq office list [--db FILE]\n"
    "\n"
    "Prints one line an office: ID, name, groups; offices that reported on the broker\n"
    "without being registered are listed too, marked \"unregistered\".\n";

constexpr const char* kOfficeRemoveUsage =
    "usage: pelunar-hq office remove ID [--db FILE]\n"
    "\n"
    "Takes an office out of the registry: no publication goes to it and its documents\n"
    "are no longer renewed. What it reported stays in the record's history.\n"
    "Exit status 0 removed, 1 not registered, 2 bad usage.\n";

// Shown for the top-level --help.
constexpr const char* kOverallUsage =
    "usage: pelunar-hq COMMAND [options]\n"
    "\n"
    "The head office's service for a chain of exchange offices, and its registry.\n"
    "\n"
    "commands:\n"
    "  serve     the service: the record, the broker, the API and the console's pages\n"
    "  user      add NAME --role ROLE | list | remove NAME | password NAME\n"
    "  office    add ID [--name TEXT] [--group G]... | list | remove ID\n"
    "\n"
    "Every command takes --db FILE (the record, default pelunar-hq.db in the working\n"
    "folder). pelunar-hq COMMAND --help says more; pelunar-hq --version the version.\n";

} // namespace

const std::vector<CommandForm>& knownCommands() {
    // Built once as a function-local static and never changed, so the pointer that
    // Invocation::command keeps into it stays valid. The first form whose words begin the argument
    // list is the one chosen.
    static const std::vector<CommandForm> commands = {
        {{"serve"},
         0,
         {"db", "broker", "prefix", "user", "password-file", "cafile", "sign-key", "listen", "tls-cert", "tls-key",
          "pages", "offline-alert", "behind-alert", "hour-length"},
         {},
         kServeUsage},
        {{"user", "add"}, 1, {"db", "role"}, {}, kUserAddUsage},
        {{"user", "list"}, 0, {"db"}, {}, kUserListUsage},
        {{"user", "remove"}, 1, {"db"}, {}, kUserRemoveUsage},
        {{"user", "password"}, 1, {"db"}, {}, kUserPasswordUsage},
        {{"office", "add"}, 1, {"db", "name", "group"}, {"group"}, kOfficeAddUsage},
        {{"office", "list"}, 0, {"db"}, {}, kOfficeListUsage},
        {{"office", "remove"}, 1, {"db"}, {}, kOfficeRemoveUsage},
    };
    return commands;
}

const char* overallUsage() { return kOverallUsage; }

// Gives the first value of an option. Absence, and an option recorded with no values, both give
// nullopt. A given empty value such as "--db=" is returned as an empty string.
std::optional<std::string> Invocation::value(const std::string& option) const {
    const auto it = given.find(option);
    if (it == given.end() || it->second.empty()) return std::nullopt;
    return it->second.front();
}

std::vector<std::string> Invocation::values(const std::string& option) const {
    const auto it = given.find(option);
    // Every value in the order given. Only repeatable options such as office add's group ever hold
    // more than one.
    return it == given.end() ? std::vector<std::string>{} : it->second;
}

// args starts at the command word. On success, command points into knownCommands unless only help
// or version was asked for. Any mistake throws UsageError with a message naming the command.
Invocation parseCommandLine(const std::vector<std::string>& args) {
    Invocation inv;
    if (args.empty()) throw UsageError{"no command given (see pelunar-hq --help)"};
    // Only a lone --help, -h or --version is taken at top level. "--version serve" falls through
    // and fails as an unknown command.
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        inv.help = true;
        return inv;
    }
    if (args.size() == 1 && args[0] == "--version") {
        inv.version = true;
        return inv;
    }
    // "user --help": every user command's usage.
    if (args.size() == 2 && (args[1] == "--help" || args[1] == "-h")) {
        // Gathers the usage of every multi-word form under that first word: "user --help" gives
        // all four user usages. "serve --help" gathers nothing and falls through, and the option
        // loop then sets help.
        for (const auto& form : knownCommands())
            if (form.words.size() > 1 && args[0] == form.words[0]) inv.group += form.usage + std::string("\n");
        if (!inv.group.empty()) {
            inv.help = true;
            return inv;
        }
    }
    std::size_t at = 0;
    for (const auto& form : knownCommands()) {
        if (args.size() < form.words.size()) continue;
        if (std::equal(form.words.begin(), form.words.end(), args.begin(),
                       [](const char* word, const std::string& arg) { return arg == word; })) {
            inv.command = &form;
            at = form.words.size();
            break;
        }
    }
    if (!inv.command) {
        std::string given;
        // The error quotes at most the first two words: "user frobnicate x" is reported as 'user
        // frobnicate'.
        for (std::size_t i = 0; i < std::min<std::size_t>(args.size(), 2); ++i) given += (i ? " " : "") + args[i];
        throw UsageError{"unknown command '" + given + "' (see pelunar-hq --help)"};
    }
    const CommandForm& form = *inv.command;
    // The command's words joined by spaces, such as "office add", used as the prefix of every
    // error message below.
    std::string name = form.words[0];
    for (std::size_t i = 1; i < form.words.size(); ++i) name += std::string(" ") + form.words[i];
    for (; at < args.size(); ++at) {
        const std::string& arg = args[at];
        // --help may appear anywhere after the command and is not checked against the form's
        // options. It also lifts the check for missing arguments at the end.
        if (arg == "--help" || arg == "-h") {
            inv.help = true;
            continue;
        }
        // Anything not starting with "--" is a plain argument, "-x" included. Plain arguments
        // beyond the form's count are refused.
        if (arg.rfind("--", 0) != 0) {
            if (static_cast<int>(inv.arguments.size()) >= form.arguments)
                throw UsageError{name + ": unexpected argument '" + arg + "'"};
            inv.arguments.push_back(arg);
            continue;
        }
        std::string option = arg.substr(2);
        std::optional<std::string> value;
        // "--name=X" carries its value after the first '='. Otherwise the next argument is taken
        // as the value whatever it looks like, so "--name --db" makes "--db" the name.
        if (const auto equals = option.find('='); equals != std::string::npos) {
            value = option.substr(equals + 1);
            option.resize(equals);
        }
        const bool known = std::any_of(form.options.begin(), form.options.end(),
                                       [&](const char* o) { return option == o; });
        if (!known) throw UsageError{name + ": unknown option --" + option};
        if (!value) {
            if (at + 1 >= args.size()) throw UsageError{name + ": --" + option + " needs a value"};
            value = args[++at];
        }
        const bool repeatable = std::any_of(form.repeatable.begin(), form.repeatable.end(),
                                            [&](const char* o) { return option == o; });
        auto& values = inv.given[option];
        // Giving an option that is not repeatable a second time is an error even when both values
        // are the same.
        if (!values.empty() && !repeatable) throw UsageError{name + ": --" + option + " given twice"};
        values.push_back(*value);
    }
    // When help was asked for, missing arguments do not stop the parse. The error names the
    // argument NAME for user commands and ID otherwise, since only those two groups take
    // arguments.
    if (!inv.help && static_cast<int>(inv.arguments.size()) < form.arguments)
        throw UsageError{name + ": " + (form.words[0] == std::string("user") ? "NAME" : "ID") + " is needed (see pelunar-hq " +
                         name + " --help)"};
    return inv;
}

// Reads minutes with up to three decimal places and returns milliseconds. "1.5" gives 60000 + 5 ×
// 60000 / 10 = 90000. A fourth decimal digit, a second point, a sign or any other character is
// refused.
long long minutesOption(const std::string& option, const std::string& text) {
    long long whole = 0, fraction = 0, scale = 1;
    bool point = false, digits = false;
    for (const char c : text) {
        if (c == '.' && !point) {
            point = true;
        } else if (c >= '0' && c <= '9' && (point ? scale < 1000 : whole < 100'000)) {
            digits = true;
            if (point) {
                fraction = fraction * 10 + (c - '0');
                scale *= 10;
            } else {
                whole = whole * 10 + (c - '0');
            }
        } else {
            throw UsageError{"--" + option + ": '" + text + "' is not a number of minutes"};
        }
    }
    const long long millis = whole * 60'000 + fraction * 60'000 / scale;
    // At least one digit, more than 0 and at most 604800000 ms. "0.001" gives 60 ms and passes;
    // "." and "0" are refused.
    if (!digits || millis <= 0 || millis > 7LL * 24 * 60 * 60'000)
        throw UsageError{"--" + option + ": minutes above 0 and at most a week (10080)"};
    return millis;
}

// Accepts only plain decimal digits, one to nine of them, so the value fits without overflow. It
// then checks the value against the inclusive range lowest to highest.
long long secondsOption(const std::string& option, const std::string& text, long long lowest, long long highest) {
    long long value = 0;
    bool digits = !text.empty() && text.size() <= 9;
    for (const char c : text) {
        // After the first non-digit the value stops growing, and the whole text is refused below.
        digits = digits && c >= '0' && c <= '9';
        if (digits) value = value * 10 + (c - '0');
    }
    if (!digits || value < lowest || value > highest)
        throw UsageError{"--" + option + ": whole seconds from " + std::to_string(lowest) + " to " +
                         std::to_string(highest)};
    return value;
}

// Splits HOST:PORT at the last colon, so "[::1]:8720" gives host "::1" and port 8720. An empty
// host or port is refused, and port 0 passes.
std::pair<std::string, int> listenOption(const std::string& text) {
    const auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size())
        throw UsageError{"--listen: HOST:PORT, such as 127.0.0.1:8720"};
    std::string host = text.substr(0, colon);
    // Brackets are removed only when they enclose the whole host part.
    if (host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    const std::string port = text.substr(colon + 1);
    int number = 0;
    for (const char c : port) {
        // Checking before each digit is added keeps the int small: at most 65535 × 10 + 9.
        if (c < '0' || c > '9' || number > 65535) throw UsageError{"--listen: the port is not a number up to 65535"};
        number = number * 10 + (c - '0');
    }
    // Catches a last digit that took the port past 65535, as in "65536".
    if (number > 65535) throw UsageError{"--listen: the port is not a number up to 65535"};
    return {host, number};
}

} // namespace pelunar_hq
