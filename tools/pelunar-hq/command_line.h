#pragma once
// pelunar-hq's command line: the command's words, its positional arguments and its
// options, checked against what the command takes.
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pelunar_hq {

// A usage mistake: one line, and the program ends with status 2.
struct UsageError {
    std::string message;
};

// A command as the command line takes it: its words, its arguments and its options.
struct CommandForm {
    std::vector<const char*> words;      // "serve", {"user", "add"}, ...
    int arguments = 0;                   // positional arguments after the words
    std::vector<const char*> options;    // taking a value, without "--"
    std::vector<const char*> repeatable; // of those, the ones given more than once
    const char* usage;
};

const std::vector<CommandForm>& knownCommands();
const char* overallUsage();

struct Invocation {
    const CommandForm* command = nullptr; // none: the overall help
    bool help = false;
    bool version = false;
    std::string group; // the usage of every command of a group ("user --help")
    std::vector<std::string> arguments;
    std::map<std::string, std::vector<std::string>> given;

    std::optional<std::string> value(const std::string& option) const;
    std::vector<std::string> values(const std::string& option) const;
};

// Throws UsageError.
Invocation parseCommandLine(const std::vector<std::string>& args);

// Minutes as a decimal number above 0, at most a week: the milliseconds. Throws
// UsageError naming the option.
long long minutesOption(const std::string& option, const std::string& text);
// A whole number of seconds within [lowest, highest]. Throws UsageError.
long long secondsOption(const std::string& option, const std::string& text, long long lowest, long long highest);
// HOST:PORT, [IPv6]:PORT. Throws UsageError.
std::pair<std::string, int> listenOption(const std::string& text);

} // namespace pelunar_hq
