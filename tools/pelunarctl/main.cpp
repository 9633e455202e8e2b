// pelunarctl: the window's exchanges with the boards, from a shell.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "broken_pipe.h"
#include "command_line.h"
#include "commands.h"
#include "link/board_store.h"
#include "text/cp1251.h"
#include "text/encoding.h"

int main(int argc, char** argv) {
    using namespace pelunarctl;
    ignoreBrokenPipe();
    try {
        const Invocation inv = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
        if (inv.help) {
            std::fputs(inv.command ? inv.command->usage : overallUsage(), stdout);
            return kExitDone;
        }
        return runCommand(inv);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "pelunarctl: %s\n", e.message.c_str());
        return kExitUsage;
    } catch (const pelunar::Error& e) {
        // File names come from the command line as they are; the rest of a message is
        // the core's Windows-1251.
        const std::string text = e.what();
        const std::string shown = pelunar::anyTextToUtf8(text);
        std::fprintf(stderr, "pelunarctl: %s\n", shown.c_str());
        return kExitUsage;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pelunarctl: %s\n", e.what());
        return kExitUsage;
    }
}
