// Windows: libmosquitto cannot be built for mingw here, so the head office link is
// left out of this build and the commands say so.
#include <cstdio>

#include "commands.h"
#include "head_office_commands.h"

namespace pelunarctl {

namespace {

// The one message every command of the link prints on this build. It ends in its own newline, so
// notAvailable adds none after the prefix.
constexpr const char* kNotHere =
    "the head office link (publish, follow, offices) is not available on Windows: it needs\n"
    "libmosquitto, which this build does not have. Run it on a Linux computer of the office.\n";

int notAvailable() {
    std::fprintf(stderr, "pelunarctl: %s", kNotHere);
    // The status is 2 (kExitUsage), the same as for a usage problem, whatever the command line
    // held.
    return kExitUsage;
}

} // namespace

// The help still prints a usage line, followed by the reason the command cannot run on this build.
const char* publishUsage() {
    return "usage: pelunarctl publish --broker URL (--office ID)... [--offices FILE] [--rates FILE]\n"
           "                          [MQTT options]\n"
           "\n"
           "Not available on Windows: the head office link needs libmosquitto, which this\n"
           "build does not have.\n";
}

const char* followUsage() {
    return "usage: pelunarctl follow --broker URL --office ID [--once] [MQTT options]\n"
           "\n"
           "Not available on Windows: the head office link needs libmosquitto, which this\n"
           "build does not have.\n";
}

const char* officesUsage() {
    return "usage: pelunarctl offices --broker URL [--json] [MQTT options]\n"
           "\n"
           "Not available on Windows: the head office link needs libmosquitto, which this\n"
           "build does not have.\n";
}

const char* headOfficeCommands() {
    return "  publish       (not available on Windows) send the rates to offices\n"
           "  follow        (not available on Windows) take the head office's rates\n"
           "  offices       (not available on Windows) show what every office applied\n";
}

// The invocation is never read, so any options, even wrong ones, get the not-available message and
// status 2 rather than a usage error.
int runPublish(const Invocation&) { return notAvailable(); }
int runFollow(const Invocation&) { return notAvailable(); }
int runOffices(const Invocation&) { return notAvailable(); }

} // namespace pelunarctl
