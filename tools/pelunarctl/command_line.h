#pragma once
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pelunarctl {

// A usage mistake: the message is one line, and the program ends with status 2.
struct UsageError {
    std::string message;
};

// A command as the command line takes it: its words, its arguments and its options.
struct CommandForm {
    const char* name;
    std::vector<const char*> options; // without the leading "--"
    const char* usage;                // the text of `pelunarctl NAME --help`
    std::vector<const char*> flags = {}; // options without a value, without the "--"
    std::vector<const char*> repeatable = {}; // of `options`, those that may be given more than once
};

const std::vector<CommandForm>& knownCommands();
const char* overallUsage();

struct Invocation {
    const CommandForm* command = nullptr; // none: the overall help was asked for
    bool help = false;
    bool version = false; // pelunarctl --version: the program's name and version
    // option name (without "--") -> its values in the order given; one for all but the
    // repeatable options, an empty text for a flag
    std::map<std::string, std::vector<std::string>> given;

    std::optional<std::string> value(const std::string& option) const;
    // Every value of a repeatable option, in the order given; none when it was not given.
    std::vector<std::string> values(const std::string& option) const;
    bool flag(const std::string& option) const { return given.count(option) != 0; }
};

// `--name value` and `--name=value`, or `--name` alone for a flag; an option may be
// given once unless its command lists it as repeatable.
// Throws UsageError.
Invocation parseCommandLine(const std::vector<std::string>& args);

// A whole decimal number within [low, high], or UsageError naming the option.
int numberOption(const std::string& option, const std::string& text, long long low, long long high);

} // namespace pelunarctl
