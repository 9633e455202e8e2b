// pelunar-hq: the head office's service and the commands that keep its registry.
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "pelunar_version.h"
#include "platform/error.h"

int main(int argc, char** argv) {
    using namespace pelunar_hq;
    // The program's name is left out of args; argv[0] goes only to serve.
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        const Invocation inv = parseCommandLine(args);
        if (inv.version) {
            std::printf("pelunar-hq %s\n", pelunar::kVersion);
            return kExitDone;
        }
        // Help comes before running: a command's own usage, else the group's usage the parser
        // filled in, else the overall text, printed to standard output with status 0.
        if (!inv.command || inv.help) {
            std::fputs(inv.command ? inv.command->usage : !inv.group.empty() ? inv.group.c_str() : overallUsage(), stdout);
            return kExitDone;
        }
        // Any first word other than serve or user goes to officeCommand.
        const std::string first = inv.command->words[0];
        if (first == "serve") return serve(inv, argv[0]);
        if (first == "user") return userCommand(inv);
        return officeCommand(inv);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "pelunar-hq: %s\n", e.message.c_str());
        return kExitUsage;
    } catch (const pelunar::Error& e) {
        std::fprintf(stderr, "pelunar-hq: %s\n", e.what());
        return kExitUsage;
    }
}
