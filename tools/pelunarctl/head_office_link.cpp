// The head office link's commands: the head office publishes each office's rates,
// retained; every office follows its own topic and writes its boards. The link itself
// is the headoffice library's; this file reads the options and reports.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "commands.h"
#include "follow_autostart.h"
#include "head_office_link.h"
#include "headoffice/follower.h"
#include "headoffice/link_options.h"
#include "headoffice/mqtt/follow_at_broker.h"
#include "headoffice/mqtt/mqtt_transport.h"
#include "headoffice/publish.h"
#include "headoffice/rates_document.h"
#include "office/outcome.h"
#include "platform/backends.h"
#include "platform/error.h"
#include "platform/interruption.h"
#include "platform/local_timestamp.h"
#include "office/journal.h"
#include "terminal_status_line.h"
#include "text/cp1251.h"
#include "text/encoding.h"

namespace pelunarctl {

using namespace pelunar;

namespace {

// Each promised status is returned below. 0 comes after an acknowledged publish. 1 comes from
// connectNow when the broker is unreachable, or from a publish that was not acknowledged. 2 comes
// from a UsageError or Error that main reports, from a document readRatesDocument refuses, or from
// a refusal in connectNow.
constexpr const char* kPublishUsage =
    "usage: pelunarctl publish --broker URL --office ID [--rates FILE] [--prefix P]\n"
    "                          [--user U --password-file F] [--cafile F]\n"
    "\n"
    "Sends the rates of the working directory (valuts.txt and default.txt, or FILE as a\n"
    "rates file) to office ID as its rates document: retained, QoS 1, on the topic\n"
    "P/ID/rates. The document's time of issue is now. Exit status 0 once the broker has\n"
    "acknowledged it; 1 the broker could not be reached or did not acknowledge; 2 bad\n"
    "usage, a file error, rates that cannot be sent, or a connection the broker refused\n"
    "(user, password, access).\n"
    "MQTT options:\n"
    "  --broker URL         mqtt://HOST[:PORT] (1883) or mqtts://HOST[:PORT] (8883, TLS)\n"
    "  --office ID          the office: its topics are P/ID/...\n"
    "  --prefix P           the first level of the topics, default pelunar\n"
    "  --user U             the user name at the broker\n"
    "  --password-file F    the password: the first line of F, a file only its owner may\n"
    "                       read (never on the command line)\n"
    "  --cafile F           for mqtts://, the certificate authority that signed the\n"
    "                       broker's certificate (default: the system's); the broker's\n"
    "                       certificate is always verified\n";

// exitFor turns the follower's end into these statuses. Stopped, Applied and AlreadyApplied give
// 0. BoardFailed gives 1. Refused, NoDocument and either refusal by the broker give 2.
constexpr const char* kFollowUsage =
    "usage: pelunarctl follow --broker URL --office ID [--once] [--prefix P]\n"
    "                         [--user U --password-file F] [--cafile F]\n"
    "\n"
    "Follows the head office: takes each rates document of office ID (topic P/ID/rates)\n"
    "that was issued later than the last one applied, checks the rates for every board\n"
    "with stored settings, rewrites valuts.txt and default.txt (each in its own\n"
    "encoding), writes every board as write --all does (with verify where set), adds\n"
    "journal lines (\"документ\"), and publishes what it did as a status document,\n"
    "retained, on P/ID/status. A document the checks refuse changes no file and no board.\n"
    "While connected, P/ID/online holds 1; the broker sets 0 when the office goes away.\n"
    "The time of the last document applied is kept in .pelunar-applied.\n"
    "\n"
    "Connects as client id pelunar-ID with a clean session: the retained document is the\n"
    "backlog, so after an absence the newest is applied; reconnects after a lost\n"
    "connection, waiting longer each time (up to 30 s). SIGTERM or Ctrl-C ends it with status 0, once\n"
    "the boards being written are done.\n"
    "  --once   take the retained document (waiting at most 10 s) and end: status 0\n"
    "           applied (or already applied before), 1 a board failed, 2 the document\n"
    "           was refused or none came\n"
    "A connection the broker refuses (user, password, access) ends it with status 2.\n"
    "The MQTT options are those of publish.\n"
    "\n"
    "usage: pelunarctl follow --autostart on --broker URL --office ID [MQTT options]\n"
    "       pelunarctl follow --autostart off [--all]\n"
    "Windows: follows the working directory's office folder from every logon of this\n"
    "user, with pelunar-follow.exe (no console; what it does goes to follow.log in the\n"
    "folder), or no longer (--all: no folder). The options are kept for this user, the\n"
    "password readable by this user alone. On Linux the follow service does this.\n";

// This bounds both waits on the broker: the connection in connectNow and the acknowledgement of
// the rates in publish.
constexpr auto kAckWait = std::chrono::seconds(10);

// The flush sends each message out at once, before the next step, which may block on the broker
// for up to kAckWait.
void say(const std::string& utf8) {
    std::fprintf(stderr, "pelunarctl: %s\n", utf8.c_str());
    std::fflush(stderr);
}

// ---------------------------------------------------------------- options

LinkOptions linkOptions(const Invocation& inv) {
    // The checks run in a fixed order and stop at the first UsageError. Presence of --broker and
    // --office comes before any parsing, so a command line lacking both reports only --broker.
    LinkOptions o;
    const auto broker = inv.value("broker");
    if (!broker) throw UsageError{"--broker is needed (see pelunarctl " + std::string(inv.command->name) + " --help)"};
    const auto office = inv.value("office");
    if (!office) throw UsageError{"--office is needed (see pelunarctl " + std::string(inv.command->name) + " --help)"};
    const auto address = parseBrokerUrl(*broker);
    if (!address.value) throw UsageError{"--broker: " + address.problem};
    o.broker = *address.value;
    // The office becomes one level of P/ID/..., and a / would add levels while + or # are MQTT
    // wildcards.
    if (!isTopicLevel(*office))
        throw UsageError{"--office: '" + *office + "' cannot be one level of an MQTT topic (no /, + or #)"};
    o.office = *office;
    if (const auto prefix = inv.value("prefix")) {
        if (!isTopicLevel(*prefix))
            throw UsageError{"--prefix: '" + *prefix + "' cannot be one level of an MQTT topic (no /, + or #)"};
        o.prefix = *prefix;
    }
    o.user = inv.value("user");
    // --password-file without --user is refused before the file is read. The password has no other
    // source than this file.
    if (const auto file = inv.value("password-file")) {
        if (!o.user) throw UsageError{"--password-file needs --user"};
        const auto password = readPasswordFile(*file);
        if (!password.value) throw UsageError{"--password-file: " + password.problem};
        o.password = *password.value;
    }
    o.cafile = inv.value("cafile");
    if (o.cafile && !o.broker.tls) throw UsageError{"--cafile is for an mqtts:// broker"};
    return o;
}

// A transport the library could not set up is a usage or file problem of ours.
void mustBeValid(const MqttTransport& transport) {
    // This is thrown as pelunar::Error, which main prints after converting it to UTF-8 and turns
    // into status 2.
    if (!transport.valid()) throw Error(transport.problem());
}

// Connects; the exit status when that failed: 2 for a refusal, 1 for a broker that
// cannot be reached.
std::optional<int> connectNow(HeadOfficeTransport& transport, const LinkOptions& options) {
    std::string reason;
    // Online yields no status, so the caller goes on. Unreachable falls out of the switch to the
    // shared message and status 1. Each failure prints the reason connectAndWait filled in.
    switch (connectAndWait(transport, kAckWait, reason)) {
    case Connected::Online: return std::nullopt;
    case Connected::Refused: say(options.broker.name() + ": " + reason); return kExitUsage;
    case Connected::Unreachable: break;
    }
    say(options.broker.name() + ": " + reason);
    return kExitUnreachable;
}

// ---------------------------------------------------------------- publish

int publish(const Invocation& inv) {
    const LinkOptions options = linkOptions(inv);
    // The whole document is built and checked before any connection is made, with issuedNow() as
    // its time of issue.
    const std::string document = ratesDocumentJson(issuedNow(), ratesToPublish({}, inv.value("rates")));
    // What an office would refuse is not sent.
    if (const auto reading = readRatesDocument(document); !reading.document) {
        // The refusal text is Windows-1251 and is converted for the terminal. The broker is never
        // contacted in this case.
        say("the rates cannot be sent: " + cp1251::toUtf8(reading.refusal));
        return kExitUsage;
    }

    // Declared before the transport, the library object is destroyed after it, so it outlives
    // every use of the transport.
    const MqttLibrary library;
    MqttTransport transport(options, MqttSession{});
    mustBeValid(transport);
    if (const auto failed = connectNow(transport, options)) return *failed;
    std::string reason;
    // This publishes on P/ID/rates and waits up to 10 s for the acknowledgement. The disconnect
    // after it happens whether or not the acknowledgement came.
    const bool acked = transport.publish(options.topic("rates"), document, kAckWait, reason);
    transport.disconnect();
    if (!acked) {
        say(options.broker.name() + ": the rates were not acknowledged: " + reason);
        return kExitUnreachable;
    }
    say("rates for " + options.office + " published on " + options.topic("rates"));
    return kExitDone;
}

// ---------------------------------------------------------------- follow

// What the follower says, on a terminal: sentences on standard error, one line a
// board on standard output as write --all prints it.
class TerminalFollowReport : public FollowReport {
public:
    // Sentences go through the same prefixed, flushed say as the commands themselves use.
    void say(const std::string& utf8) override { pelunarctl::say(utf8); }
    void problem(const std::string& text) override {
        // Problem texts arrive in Windows-1251 and are printed as they are, without the pelunarctl
        // prefix.
        std::fprintf(stderr, "%s\n", cp1251::toUtf8(text).c_str());
    }
    // The board line is printed in printRun's format (1-based board number, label, outcome word)
    // and flushed at once, since a follower runs for a long time.
    void board(const BoardResult& r) override {
        std::printf("%d\t%s\t%s\n", r.boardIndex + 1, cp1251::toUtf8(r.label).c_str(),
                    cp1251::toUtf8(outcomeWord(r.outcome)).c_str());
        std::fflush(stdout);
        // Details go to standard error only for outcomes other than Skipped and Refused, the same
        // rule as printRun.
        if (!r.detail.empty() && r.outcome != Outcome::Skipped && r.outcome != Outcome::Refused)
            std::fprintf(stderr, "%s\n", cp1251::toUtf8(r.detail).c_str());
    }
};

// Each HeldStops holds a StopRequestsHeld member for as long as it lives. The follower gets one
// from holdStops and decides how long to keep it.
class HeldStops : public StopHold {
    StopRequestsHeld held_;
};

// BoardFailed gives 1, like an unreachable board in write --all. Any refusal, or no document
// within --once's wait, gives 2.
int exitFor(FollowEnd end) {
    switch (end) {
    case FollowEnd::Stopped:
    case FollowEnd::Applied:
    case FollowEnd::AlreadyApplied: return kExitDone;
    case FollowEnd::BoardFailed: return kExitUnreachable;
    case FollowEnd::Refused:
    case FollowEnd::NoDocument:
    case FollowEnd::ConnectionRefused:
    case FollowEnd::SubscriptionRefused: return kExitUsage;
    }
    // This is reached only for a value outside the listed ones, which is then treated as 2.
    return kExitUsage;
}

int follow(const Invocation& inv) {
    // --autostart or --all hands the whole command to followAutostart. linkOptions is passed as a
    // callback, so the MQTT options are parsed only if followAutostart calls it.
    if (inv.value("autostart") || inv.flag("all")) return followAutostart(inv, [&] { return linkOptions(inv); });
    const LinkOptions options = linkOptions(inv);
    FollowSettings settings;
    settings.once = inv.flag("once");
    TerminalStatusLine status;
    FollowerOffice office;
    office.makeBackends = makePlatformBackends;
    office.status = &status;
    office.stopRequested = interruptRequested;
    // Each call makes a fresh HeldStops on the heap, owned by the caller.
    office.holdStops = [] { return std::make_unique<HeldStops>(); };
    office.now = [] { return iso8601(localTimestampNow()); };
    // The wait sleeps in 100 ms steps, so SIGTERM or Ctrl-C ends a reconnection wait (up to 30 s)
    // within about 100 ms instead of at its end.
    office.wait = [](std::chrono::milliseconds wait) {
        const auto end = std::chrono::steady_clock::now() + wait;
        while (std::chrono::steady_clock::now() < end && !interruptRequested())
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    };
    Journal journal;
    TerminalFollowReport report;
    std::string problem;
    // followAtBroker runs the whole follow, once or until stopped. The journal, report and status
    // line live on this stack frame for its entire run.
    const auto end = followAtBroker(options, settings, office, journal, report, problem);
    // A client the library would not set up is a usage or file problem of ours.
    if (!end) throw Error(problem);
    return exitFor(*end);
}

} // namespace

const char* publishUsage() { return kPublishUsage; }
const char* followUsage() { return kFollowUsage; }
const char* officeLinkCommands() {
    return "  publish       send rates to an office through an MQTT broker (head office)\n"
           "  follow        take the head office's rates and write every board\n";
}

// These entry points give the command table access to the functions inside the anonymous
// namespace.
int runPublish(const Invocation& inv) { return publish(inv); }
int runFollow(const Invocation& inv) { return follow(inv); }

} // namespace pelunarctl
