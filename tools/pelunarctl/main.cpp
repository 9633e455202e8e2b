// pelunarctl: the window's exchanges with the boards, from a shell.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "broken_pipe.h"
#include "command_line.h"
#include "commands.h"
#include "platform/error.h"
#include "pelunar_version.h"
#include "platform/interruption.h"
#include "text/cp1251.h"
#include "text/encoding.h"

namespace {

using namespace pelunarctl;

int run(int argc, char** argv, bool& stopIsClean) {
    try {
        const Invocation inv = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
        stopIsClean = stopEndsCleanly(inv);
        if (inv.version) {
            std::printf("pelunarctl %s\n", pelunar::kVersion);
            return kExitDone;
        }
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

// Rows that never reached standard output (a full disk, a closed reader) are a result
// nobody got, so the program must not say it did. Closing matters as well: the last
// buffered bytes are only written, and may only fail, then. Returns whether all was
// written; `reason` gets the error's text when this very flush or close failed (a
// write that failed earlier has left only its mark).
bool outputWritten(std::string& reason) {
    const bool flushed = std::fflush(stdout) == 0;
    if (!flushed) reason = std::strerror(errno);
    const bool clean = std::ferror(stdout) == 0;
    const bool closed = std::fclose(stdout) == 0;
    if (!closed && reason.empty()) reason = std::strerror(errno);
    return flushed && clean && closed;
}

} // namespace

int main(int argc, char** argv) {
    ignoreBrokenPipe();
    pelunar::installInterruptHandlers();
    bool stopIsClean = false;
    int status = run(argc, argv, stopIsClean);
    if (std::string reason; !outputWritten(reason)) {
        std::fprintf(stderr, "pelunarctl: standard output could not be written%s%s\n", reason.empty() ? "" : ": ",
                     reason.c_str());
        status = kExitUsage;
    }
    // By now the command has returned and its link has released the port; the status
    // tells a script or a shell that the program was stopped, as the signal would have.
    if (const int stopped = pelunar::interruptExitStatus(); stopped != 0 && !stopIsClean) return stopped;
    return status;
}
