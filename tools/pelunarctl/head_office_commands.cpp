// The head office commands: the head office publishes each office's rates, retained;
// every office follows its own topic and writes its boards. The jobs and the connection
// are the headoffice library's; this file reads the options and reports.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "commands.h"
#include "follow_autostart.h"
#include "head_office_commands.h"
#include "headoffice/follow_setup.h"
#include "headoffice/follower.h"
#include "headoffice/connection_options.h"
#include "headoffice/mqtt/follow_at_broker.h"
#include "headoffice/mqtt/mqtt_transport.h"
#include "headoffice/offices_job.h"
#include "headoffice/publish_job.h"
#include "headoffice/rates_document.h"
#include "office/outcome.h"
#include "platform/error.h"
#include "platform/file_io.h"
#include "platform/interruption.h"
#include "terminal_status_line.h"
#include "text/cp1251.h"
#include "text/encoding.h"

namespace pelunarctl {

using namespace pelunar;

namespace {

// The text publishUsage returns for publish --help.
constexpr const char* kPublishUsage =
    "usage: pelunarctl publish --broker URL (--office ID)... [--offices FILE] [--rates FILE]\n"
    "                          [--sign-key FILE] [--valid-for HOURS] [--effective TIME]\n"
    "                          [--prefix P]\n"
    "                          [--user U --password-file F] [--cafile F]\n"
    "\n"
    "Sends the rates of the working directory (valuts.txt and default.txt, or FILE as a\n"
    "rates file) to every office named, each office its own rates document naming it\n"
    "(\"office\"): retained, QoS 1, on the topic P/ID/rates, all over one connection.\n"
    "The document's time of issue is now, or, when the office's status (P/ID/status,\n"
    "read first) says it applied a document issued later (this computer's clock is\n"
    "behind), 1 ms after that one, said on standard error; a status that tells of a\n"
    "document issued more than 5 minutes ahead of this clock is not followed (it names\n"
    "the office). The document expires (\"expires\") HOURS after its issue.\n"
    "  --office ID     an office: its topics are P/ID/...; repeat for more offices\n"
    "  --offices FILE  the offices of FILE as well: one ID a line; blank lines and lines\n"
    "                  that begin with # are passed over\n"
    "  --rates FILE    the rates of FILE (buy and sell of each currency, one a line) over\n"
    "                  default.txt's\n"
    "  --sign-key FILE sign the document with the head office's Ed25519 private key (PEM,\n"
    "                  from openssl genpkey -algorithm ed25519; readable by its owner\n"
    "                  alone), for offices that follow with --trust\n"
    "  --valid-for HOURS  how long the offices take the document: whole hours from 1 to\n"
    "                  8760, default 72. An office refuses it after that, and its boards\n"
    "                  keep what they show; publish again before then\n"
    "  --effective TIME the rates take effect at TIME (ISO 8601 with the offset from UTC,\n"
    "                  2026-12-17T09:00:00+03:00), before they expire: sent now, held by\n"
    "                  each office until then by its own clock, across a restart too; a\n"
    "                  later document replaces one not yet in effect\n"
    "Before anything is sent, the rates are checked as the offices will check them, as\n"
    "far as that needs no board: a currency without a name, an empty rate, one that is\n"
    "not a number (digits with at most one point), a sell rate below the buy rate.\n"
    "Without valuts.txt nothing is sent.\n"
    "\n"
    "Exit status 0 once the broker has acknowledged the document of every office; 1 the\n"
    "broker could not be reached or did not acknowledge every one (the offices left\n"
    "unacknowledged are named); 2 bad usage, a file error, rates the checks refused, or\n"
    "a connection the broker refused (user, password, access).\n"
    "MQTT options:\n"
    "  --broker URL         mqtt://HOST[:PORT] (1883) or mqtts://HOST[:PORT] (8883, TLS)\n"
    "  --prefix P           the first level of the topics, default pelunar\n"
    "  --user U             the user name at the broker\n"
    "  --password-file F    the password: the first line of F, a file only its owner may\n"
    "                       read (never on the command line)\n"
    "  --cafile F           for mqtts://, the certificate authority that signed the\n"
    "                       broker's certificate (default: the system's); the broker's\n"
    "                       certificate is always verified\n";

// The text followUsage returns for follow --help.
constexpr const char* kFollowUsage =
    "usage: pelunarctl follow --broker URL --office ID [--once] [--max-skew MIN] [--trust FILE]\n"
    "                         [--prefix P] [--user U --password-file F] [--cafile F]\n"
    "\n"
    "Follows the head office: takes the rates document of office ID (topic P/ID/rates)\n"
    "when it was issued later than the last one applied, names this office (\"office\")\n"
    "and has not expired (\"expires\"), checks the rates for every board with stored\n"
    "settings, replaces valuts.txt and default.txt together (each in its own encoding;\n"
    "both or neither), writes every board as write --all does (with verify where set),\n"
    "adds journal lines (\"документ\"), and publishes what it did as a status document,\n"
    "retained, on P/ID/status, with the result \"applied\" (every stored board took it),\n"
    "\"partial\" (some did) or \"failed\" (none did). A document refused (the checks, a\n"
    "list that cannot be written, one that is no document, is for another office, has\n"
    "expired or is dated ahead of this computer's clock) changes nothing: the boards\n"
    "keep what they show, and the status keeps telling that document, with the refusal\n"
    "beside it (\"refused\": its issued, time and reason); \"refused\" is the result only\n"
    "while no document was ever applied. A document naming no office is applied, its\n"
    "status saying \"документ без адреса офиса\". Boards that did not take it, and a\n"
    "document the office's files could not take (a full disk), are tried again after\n"
    "5 s, then twice as long each time up to 5 min, until they do, a newer document\n"
    "comes or it expires; the status is sent again when that changes something. While\n"
    "connected, P/ID/online holds 1; the broker sets 0 when the office goes away. The\n"
    "last document applied, the boards that still owe it and its status are kept in\n"
    ".pelunar-applied, .pelunar-document.json and .pelunar-status.json, so a follower\n"
    "started again goes on trying them. A .pelunar-applied that cannot be read lets only\n"
    "documents that name an end to come through; one that cannot be written is named in\n"
    "the status (\"recorded\": false).\n"
    "A document that names a later time to take effect (publish --effective) is held\n"
    "until then by this computer's clock, in .pelunar-held.json (a restart keeps it),\n"
    "and the status names it (\"pending\"); a later document replaces it.\n"
    "\n"
    "Connects as client id pelunar-ID with a clean session, over MQTT 5 declaring the\n"
    "largest message it takes (2 MiB and the packet around it; a broker of MQTT 3.1.1\n"
    "alone is connected to with 3.1.1 and must limit messages itself): the retained\n"
    "document is the backlog, so after an absence only the newest is applied, and of\n"
    "several documents waiting together only the newest. The boards are written while\n"
    "the connection is kept. Reconnects after a lost connection, waiting longer each time\n"
    "(up to 30 s).\n"
    "One follower for one office folder: a second one says so and ends with status 2\n"
    "(.pelunar-follow.lock). SIGTERM or Ctrl-C ends it with status 0, once the boards\n"
    "being written are done.\n"
    "  --once          take the retained document (waiting at most 10 s) and end: status\n"
    "                  0 applied (or already applied before, or held until its time),\n"
    "                  1 a board failed, 2 the document was refused or none came\n"
    "  --max-skew MIN  refuse a document issued more than MIN minutes (0 to 10080,\n"
    "                  default 5) after this computer's clock\n"
    "  --trust FILE    the head office's public keys (PEM, one or more): only a document\n"
    "                  that one of them signed, naming this office and an end after its\n"
    "                  issue, is applied; an unsigned one, one signed by another key or\n"
    "                  changed after signing is refused. FILE is read again before each\n"
    "                  document: a key taken out of it is refused from then on, and a\n"
    "                  FILE that cannot be read or holds no key refuses every document.\n"
    "                  Without it plain documents are taken, and signed ones unchecked\n"
    "                  (the status says so)\n"
    "A connection the broker refuses (user, password, access), or a broker certificate\n"
    "that fails verification (mqtts://), ends it with status 2.\n"
    "The MQTT options are those of publish.\n"
    "\n"
    "usage: pelunarctl follow --autostart on --broker URL --office ID [MQTT options]\n"
    "       pelunarctl follow --autostart off [--all]\n"
    "Windows: follows the working directory's office folder from every logon of this\n"
    "user, with pelunar-follow.exe (no console; what it does goes to follow.log in the\n"
    "folder), or no longer (--all: no folder). The options are kept for this user, the\n"
    "password readable by this user alone. On Linux the follow service does this.\n";

// The text officesUsage returns for offices --help.
constexpr const char* kOfficesUsage =
    "usage: pelunarctl offices --broker URL [--json] [--prefix P]\n"
    "                          [--user U --password-file F] [--cafile F]\n"
    "\n"
    "Shows what every office has told the head office: the online and status topics\n"
    "that the offices' followers keep retained at the broker (P/ID/online, P/ID/status),\n"
    "gathered until the broker has sent no more for half a second (5 s at most). Prints\n"
    "a heading and one line an office, ordered by ID: office, online (yes/no), the time\n"
    "of issue of the last document it applied, when it did, the result (applied,\n"
    "partial, failed; refused while it never applied one), and how many boards took it\n"
    "(written) and did not (failed); - where the office has sent no status yet. Once an\n"
    "office tells of them, more columns: the key that signed the document, when the\n"
    "document expires (\"(expired)\" when that has passed), the last refusal since\n"
    "(\"отказ\" and its time). Control characters an office sends are shown escaped.\n"
    "  --json   one JSON array instead, an object an office: office, online (true or\n"
    "           false), issued, expires, expired, applied, recorded, refused (issued,\n"
    "           time, reason), result (null without a status), written, failed,\n"
    "           problems, key, verified\n"
    "Exit status 0 when every office is online and its last document reached every\n"
    "board (result applied, no board failed); 1 when one is offline, its last document\n"
    "did not reach every board, has expired (its boards show rates the head office no\n"
    "longer vouches for: publish again) or could not be recorded, when no office was\n"
    "found, or when the broker could not be reached; 2 bad usage or a connection the\n"
    "broker refused.\n"
    "The retained messages of a wildcard subscription are needed: Mosquitto sends them,\n"
    "RabbitMQ's MQTT plugin does not (offices then shows none).\n"
    "The MQTT options are those of publish (the user needs to read P/+/status and\n"
    "P/+/online).\n";

// This computer's clock, in milliseconds since 1970-01-01 UTC.
std::int64_t millisecondsNow() {
    using namespace std::chrono;
    // system_clock counts from the Unix epoch, so this gives the millisecond scale that
    // officesTable, officesJson and officesStanding are given as now.
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void say(const std::string& utf8) {
    // Sentences already in UTF-8 get the program's prefix; the flush puts each one out before the
    // next wait on the broker.
    std::fprintf(stderr, "pelunarctl: %s\n", utf8.c_str());
    std::fflush(stderr);
}

// ---------------------------------------------------------------- options

std::string topicLevel(const std::string& option, const std::string& text) {
    // An office ID becomes one level of each topic P/ID/...; a slash would add a level, and + or #
    // would make it a wildcard, so such text is refused as a usage mistake.
    if (!isTopicLevel(text))
        throw UsageError{"--" + option + ": '" + text + "' cannot be one level of an MQTT topic (no /, + or #)"};
    return text;
}

// --effective: a moment still to come, before the document expires, as the documents
// write their times.
std::string effectiveOption(const std::string& text, int validHours) {
    // instantOf gives the time in milliseconds since the epoch, the scale now is taken in below,
    // or nothing for text it cannot read.
    const auto at = instantOf(text);
    if (!at) throw UsageError{"--effective: '" + text + "' is not a time of ISO 8601 with the offset from UTC "
                              "(2026-12-17T09:00:00+03:00)"};
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    // The bound is strict: a time equal to now counts as passed.
    if (*at <= now) throw UsageError{"--effective: " + text + " has passed; without --effective the rates take effect at once"};
    // The upper bound counts from now, not from the document's issue. With --valid-for 72 the
    // limit is now + 72 × 3,600,000 = now + 259,200,000 ms, and a time exactly there is refused as
    // well. The text is returned unchanged, offset included, not as the number.
    if (*at >= now + static_cast<std::int64_t>(validHours) * 3'600'000)
        throw UsageError{"--effective: " + text + " is after the document expires (--valid-for " +
                         std::to_string(validHours) + " hours from now)"};
    return text;
}

// The broker, the prefix and the login: what every head office command needs.
ConnectionOptions connectionOptions(const Invocation& inv) {
    // --broker is the one option required here; the others go to parseConnectionOptions as
    // optional, and its problem text becomes the usage message as it stands.
    const auto broker = inv.value("broker");
    if (!broker) throw UsageError{"--broker is needed (see pelunarctl " + std::string(inv.command->name) + " --help)"};
    auto parsed = parseConnectionOptions(
        {*broker, inv.value("prefix"), inv.value("user"), inv.value("password-file"), inv.value("cafile")});
    if (!parsed.value) throw UsageError{parsed.problem};
    return std::move(*parsed.value);
}

// The same for one office's own connection.
ConnectionOptions officeConnection(const Invocation& inv) {
    // --office is checked before the connection options, so a command line lacking both names
    // --office first.
    const auto office = inv.value("office");
    if (!office) throw UsageError{"--office is needed (see pelunarctl " + std::string(inv.command->name) + " --help)"};
    ConnectionOptions o = connectionOptions(inv);
    // Only the ID is checked for use in a topic; everything else comes from connectionOptions.
    o.office = topicLevel("office", *office);
    return o;
}

// The offices a publish goes to: those of --office, then those of --offices FILE, each
// once.
std::vector<std::string> officesToPublish(const Invocation& inv) {
    // Duplicates are dropped by a linear search that keeps the place an ID first had: --office a
    // --office b with a file of a and c gives a, b, c.
    std::vector<std::string> offices;
    const auto add = [&](const std::string& id) {
        if (std::find(offices.begin(), offices.end(), id) == offices.end()) offices.push_back(id);
    };
    // Each ID from --office is checked as a topic level; IDs from the file are taken as
    // parseOfficeList gives them.
    for (const auto& id : inv.values("office")) add(topicLevel("office", id));
    if (const auto file = inv.value("offices")) {
        // The file is read whole and turned to UTF-8 before parsing; a list that parseOfficeList
        // refuses is a usage mistake naming the file.
        const auto list = parseOfficeList(anyTextToUtf8(readWholeFile(*file)));
        if (!list.value) throw UsageError{"--offices: " + *file + ", " + list.problem};
        for (const auto& id : *list.value) add(id);
    }
    // Either source, or both, may be given; the command is refused only when together they yield
    // no office.
    if (offices.empty())
        throw UsageError{"no office to publish to: give --office ID or --offices FILE (see pelunarctl publish --help)"};
    return offices;
}

// A transport the library could not set up is a usage or file problem of ours.
void mustBeValid(const MqttTransport& transport) {
    // A transport that could not be set up is reported as pelunar::Error with the transport's own
    // problem text, not as a usage mistake.
    if (!transport.valid()) throw Error(transport.problem());
}

// What the head office's commands say, on standard error.
class TerminalHeadOfficeReport : public HeadOfficeReport {
public:
    // Routes the jobs' sentences through this file's say, so they carry the same prefix and flush
    // as the command's own.
    void say(const std::string& utf8) override { pelunarctl::say(utf8); }
};

// ---------------------------------------------------------------- publish

int publish(const Invocation& inv) {
    // Every check comes before the transport is made: options, offices, hours, rates, the
    // effective time, publishRefusal and the key. A refused run therefore never builds a
    // transport.
    PublishRequest request;
    request.options = connectionOptions(inv);
    request.offices = officesToPublish(inv);
    // Whole hours from 1 to kLongestValidHours, else kDefaultValidHours. It is set before
    // --effective is read, because that time is checked against it.
    request.validHours =
        inv.value("valid-for") ? numberOption("valid-for", *inv.value("valid-for"), 1, kLongestValidHours)
                               : kDefaultValidHours;
    RatesToSend rates = ratesToPublish({}, inv.value("rates"));
    // What an office would refuse is not sent.
    if (!rates.problems.empty()) {
        say("the rates cannot be sent:");
        // Each problem is cp1251 text, converted and printed on its own line under the heading,
        // without the prefix.
        for (const auto& p : rates.problems) std::fprintf(stderr, "%s\n", cp1251::toUtf8(p).c_str());
        // Refused rates end with the usage status, and nothing is sent.
        return kExitUsage;
    }
    request.rates = std::move(rates.rates);
    if (const auto effective = inv.value("effective")) request.effective = effectiveOption(*effective, request.validHours);
    // publishRefusal judges the whole request once the rates and the effective time are in it; its
    // text is cp1251 too.
    if (const auto refusal = publishRefusal(request)) {
        say("the rates cannot be sent: " + cp1251::toUtf8(*refusal));
        return kExitUsage;
    }
    // The key lives in this function's own optional, so the pointer that request.key takes stays
    // valid until publishRates at the end has returned.
    std::optional<SigningKey> key;
    if (const auto keyFile = inv.value("sign-key")) {
        SigningKeyLoading loaded = loadSigningKey(*keyFile);
        // A key file that cannot be used ends the command as a usage mistake, with the loader's
        // reason in UTF-8.
        if (!loaded.key) throw UsageError{"--sign-key: " + cp1251::toUtf8(loaded.refusal)};
        key = std::move(loaded.key);
        request.key = &*key;
    }

    // Declared before the transport, so it is destroyed after it and lasts for the transport's
    // whole use.
    const MqttLibrary library;
    MqttTransport transport(request.options, MqttSession{});
    mustBeValid(transport);
    TerminalHeadOfficeReport report;
    // The job's end, not what the report said, decides the exit status.
    return headOfficeExitStatus(publishRates(transport, request, report));
}

// ---------------------------------------------------------------- offices

int offices(const Invocation& inv) {
    const ConnectionOptions options = connectionOptions(inv);
    const bool json = inv.flag("json");
    const MqttLibrary library;
    MqttTransport transport(options, MqttSession{});
    mustBeValid(transport);
    TerminalHeadOfficeReport report;
    const OfficesSeen seen = gatherOffices(transport, options, report);
    // Nothing is printed when gathering did not finish; the exit status comes from the way it
    // ended.
    if (seen.end != HeadOfficeEnd::Done) return headOfficeExitStatus(seen.end);
    // One moment serves both the printing and the standing, so an expiry is judged alike in what
    // is shown and in the exit status.
    const std::int64_t now = millisecondsNow();
    // --json chooses between the two renderings of the same offices; fputs adds no newline of its
    // own.
    std::fputs(json ? officesJson(seen.offices, now).c_str() : officesTable(seen.offices, now).c_str(), stdout);
    // The exit status comes from the offices' standing as gathered, not from the printing.
    return headOfficeExitStatus(officesStanding(seen.offices, now));
}

// ---------------------------------------------------------------- follow

// What the follower says, on a terminal: sentences on standard error, one line a
// board on standard output as write --all prints it.
class TerminalFollowReport : public FollowReport {
public:
    void say(const std::string& utf8) override { pelunarctl::say(utf8); }
    // Problems come as cp1251 text and are printed bare, without the prefix.
    void problem(const std::string& text) override {
        std::fprintf(stderr, "%s\n", cp1251::toUtf8(text).c_str());
    }
    void board(const BoardResult& r) override {
        // Boards are numbered from 1, as --board numbers them: boardIndex 0 prints as 1, then the
        // label and the outcome's word, separated by tabs.
        std::printf("%d\t%s\t%s\n", r.boardIndex + 1, cp1251::toUtf8(r.label).c_str(),
                    cp1251::toUtf8(outcomeWord(r.outcome)).c_str());
        // Flushed for each board, so a script reading standard output sees each result as soon as
        // it is known.
        std::fflush(stdout);
        // A skipped or refused board shows only its word; any other outcome that has a detail adds
        // it on standard error.
        if (!r.detail.empty() && r.outcome != Outcome::Skipped && r.outcome != Outcome::Refused)
            std::fprintf(stderr, "%s\n", cp1251::toUtf8(r.detail).c_str());
    }
};

// A StopHold whose only state is a StopRequestsHeld, which it holds from construction to
// destruction. follow makes a new one each time the follower calls holdStops.
class HeldStops : public StopHold {
    StopRequestsHeld held_;
};

int follow(const Invocation& inv) {
    // --autostart, or --all alone, goes to followAutostart. The connection options are passed as a
    // function, so --autostart off never reads or requires them.
    if (inv.value("autostart") || inv.flag("all")) return followAutostart(inv, [&] { return officeConnection(inv); });
    // officeConnection throws first when --office or --broker is missing.
    FollowSetup setup(officeConnection(inv), {});
    if (inv.flag("once")) setup.once();
    // From 0 to kLongestMaxSkewMinutes; the setup is not told anything when the option is absent.
    if (const auto skew = inv.value("max-skew"))
        setup.maxSkew(std::chrono::minutes(numberOption("max-skew", *skew, 0, kLongestMaxSkewMinutes)));
    if (const auto trustFile = inv.value("trust"))
        if (const auto refusal = setup.trust(*trustFile)) throw UsageError{"--trust: " + cp1251::toUtf8(*refusal)};
    // The status line and the report are locals that outlive followAtBroker, and office.status
    // keeps a pointer to the status line.
    TerminalStatusLine status;
    // The office that the setup builds takes this terminal's status line and the interruption
    // hooks: stop requests are seen through interruptRequested, and its waits go through
    // waitUnlessInterrupted.
    FollowerOffice& office = setup.office();
    office.status = &status;
    office.stopRequested = interruptRequested;
    office.holdStops = [] { return std::make_unique<HeldStops>(); };
    office.wait = waitUnlessInterrupted;
    TerminalFollowReport report;
    std::string problem;
    // followAtBroker returns no end when it could not set up the client, and leaves the reason in
    // problem.
    const auto end = followAtBroker(setup, report, problem);
    // A client the library would not set up is a usage or file problem of ours.
    if (!end) throw Error(problem);
    // Otherwise followExitStatus maps the way the follower ended to the exit status.
    return followExitStatus(*end);
}

} // namespace

// The three help texts of this file, for the command line.
const char* publishUsage() { return kPublishUsage; }
const char* followUsage() { return kFollowUsage; }
const char* officesUsage() { return kOfficesUsage; }
// The head office lines of the overall command list, each name padded to one column.
const char* headOfficeCommands() {
    return "  publish       send rates to offices through an MQTT broker (head office)\n"
           "  follow        take the head office's rates and write every board\n"
           "  offices       show what every office applied and whether it is online\n";
}

// The entry points that runCommand calls by command name.
int runPublish(const Invocation& inv) { return publish(inv); }
int runFollow(const Invocation& inv) { return follow(inv); }
int runOffices(const Invocation& inv) { return offices(inv); }

} // namespace pelunarctl
