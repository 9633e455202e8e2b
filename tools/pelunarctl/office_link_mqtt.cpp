// The head office link over MQTT (libmosquitto): the head office publishes each
// office's rates, retained; every office follows its own topic and writes its boards.
#include <mosquitto.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "commands.h"
#include "link/board_store.h"
#include "link/decimal_text.h"
#include "mainwin/rates_file.h"
#include "mainwin/rates_grid.h"
#include "mainwin/startup_load.h"
#include "office/document_apply.h"
#include "office/journal.h"
#include "office/rates_document.h"
#include "office_link.h"
#include "platform/backends.h"
#include "platform/file_io.h"
#include "platform/interruption.h"
#include "platform/local_timestamp.h"
#include "terminal_status_line.h"
#include "text/cp1251.h"

namespace pelunarctl {

using namespace pelunar;
using Clock = std::chrono::steady_clock;

namespace {

// The help text for publish, handed out through publishUsage(); its exit statuses match what
// publish() returns through connectNow() and its acknowledgement wait.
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

// The help text for follow, handed out through followUsage(); the 10 s, 30 s and status words it
// promises come from kOnceWait, kLongestBackOffSeconds and exitFor() below.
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
    "Keeps a session at the broker (client id pelunar-ID), so documents sent while the\n"
    "office was away arrive when it comes back; reconnects after a lost connection,\n"
    "waiting longer each time (up to 30 s). SIGTERM or Ctrl-C ends it with status 0, once\n"
    "the boards being written are done.\n"
    "  --once   take the retained document (waiting at most 10 s) and end: status 0\n"
    "           applied (or already applied before), 1 a board failed, 2 the document\n"
    "           was refused or none came\n"
    "A connection the broker refuses (user, password, access) ends it with status 2.\n"
    "The MQTT options are those of publish.\n";

// Passed to mosquitto_connect as the keep-alive interval, so the broker notices a silent office
// and publishes its will within a bounded time.
constexpr int kKeepAliveSeconds = 30;
// Counted from the start of follow --once, so time spent reconnecting also uses it up.
constexpr auto kOnceWait = std::chrono::seconds(10);
// The longest wait for a CONNACK (connectNow) or a PUBACK (publish and the status report).
constexpr auto kAckWait = std::chrono::seconds(10);
// The back-off doubles from 1 s: 1, 2, 4, 8, 16, then 30 for every try after.
constexpr int kLongestBackOffSeconds = 30;

// Every message of the link goes to standard error and is flushed at once, so standard output
// carries only the board lines that Follower::tell prints.
void say(const std::string& utf8) {
    std::fprintf(stderr, "pelunarctl: %s\n", utf8.c_str());
    std::fflush(stderr);
}

// ---------------------------------------------------------------- options

struct BrokerUrl {
    std::string host;
    int port = 1883;
    bool tls = false;
};

BrokerUrl brokerUrl(const std::string& url) {
    BrokerUrl broker;
    std::string rest;
    if (url.rfind("mqtt://", 0) == 0) {
        rest = url.substr(7);
    } else if (url.rfind("mqtts://", 0) == 0) {
        rest = url.substr(8);
        broker.tls = true;
        broker.port = 8883;
    } else {
        throw UsageError{"--broker: '" + url + "' is not mqtt://HOST[:PORT] or mqtts://HOST[:PORT]"};
    }
    // Only one trailing slash is dropped; anything else after the host is caught by the character
    // check below.
    if (!rest.empty() && rest.back() == '/') rest.pop_back();
    // The last colon, so that for a bracketed IPv6 address only a colon after ']' counts as the
    // port separator.
    const auto colon = rest.rfind(':');
    // An IPv6 address comes in brackets: [::1]:1883.
    const bool bracketed = !rest.empty() && rest.front() == '[';
    const auto close = rest.find(']');
    if (colon != std::string::npos && (!bracketed || colon > close)) {
        broker.port = numberOption("broker", rest.substr(colon + 1), 1, 65535);
        rest.resize(colon);
    }
    // After any port is cut off, a bracketed host must end exactly at its ']', or the URL is
    // refused.
    if (bracketed) {
        if (close == std::string::npos || close + 1 != rest.size())
            throw UsageError{"--broker: '" + url + "' has an unclosed bracket"};
        rest = rest.substr(1, close - 1);
    }
    // '@' is refused too, so user names cannot ride in the URL; they come only through --user.
    if (rest.empty() || rest.find_first_of("/?#@ ") != std::string::npos)
        throw UsageError{"--broker: '" + url + "' names no host"};
    broker.host = rest;
    return broker;
}

// A topic level: no wildcard, no level separator, not empty.
std::string topicLevel(const std::string& option, const std::string& text) {
    // A NUL is refused as well, since the topic is later handed to libmosquitto as a C string.
    // Example: "east/1" is refused, because it would make two levels.
    if (text.empty() || text.find_first_of("/+#") != std::string::npos || text.find('\0') != std::string::npos)
        throw UsageError{"--" + option + ": '" + text + "' cannot be one level of an MQTT topic (no /, + or #)"};
    return text;
}

// The password's file must be the owner's alone: a password others can read is no
// secret, and refusing it now beats finding out after a break-in.
std::string passwordFrom(const std::string& path) {
    struct stat st{};
    // stat comes first, so a loose file is refused before its contents are ever read.
    if (::stat(path.c_str(), &st) != 0) throw Error("Cannot open file " + path);
    // Any group or other permission bit fails: mode 0640 gives 040 here and is refused; 0600 gives
    // 0 and passes.
    if ((st.st_mode & 077) != 0)
        throw UsageError{"--password-file: " + path +
                         " may be read by others than its owner; make it private (chmod 600)"};
    std::string text = readWholeFile(path);
    // Only the first line is the password; a trailing newline, LF or CRLF, is cut off.
    if (const auto end = text.find_first_of("\r\n"); end != std::string::npos) text.resize(end);
    return text;
}

// The MQTT settings shared by publish and follow; BrokerClient keeps a reference to it, so it must
// outlive the client.
struct LinkOptions {
    BrokerUrl broker;
    std::string office;
    std::string prefix = "pelunar";
    std::optional<std::string> user;
    std::optional<std::string> password;
    std::optional<std::string> cafile;

    // Every topic has three levels, prefix/office/leaf; topicLevel() keeps both fixed levels free
    // of wildcards, so the result also serves as an exact subscription filter.
    std::string topic(const char* leaf) const { return prefix + "/" + office + "/" + leaf; }
    std::string brokerName() const {
        return (broker.tls ? "mqtts://" : "mqtt://") + broker.host + ":" + std::to_string(broker.port);
    }
};

// Both required options are checked for presence before either is parsed, so a missing --office is
// reported even when --broker is malformed.
LinkOptions linkOptions(const Invocation& inv) {
    LinkOptions o;
    const auto broker = inv.value("broker");
    if (!broker) throw UsageError{"--broker is needed (see pelunarctl " + std::string(inv.command->name) + " --help)"};
    const auto office = inv.value("office");
    if (!office) throw UsageError{"--office is needed (see pelunarctl " + std::string(inv.command->name) + " --help)"};
    o.broker = brokerUrl(*broker);
    o.office = topicLevel("office", *office);
    if (const auto prefix = inv.value("prefix")) o.prefix = topicLevel("prefix", *prefix);
    o.user = inv.value("user");
    if (const auto file = inv.value("password-file")) {
        // A password without a user name is refused here, because libmosquitto takes the two only
        // as a pair.
        if (!o.user) throw UsageError{"--password-file needs --user"};
        o.password = passwordFrom(*file);
    }
    o.cafile = inv.value("cafile");
    if (o.cafile && !o.broker.tls) throw UsageError{"--cafile is for an mqtts:// broker"};
    return o;
}

// ---------------------------------------------------------------- the client

// libmosquitto's global state, for as long as a client may exist.
class MosquittoLibrary {
public:
    // mosquitto_lib_init and mosquitto_lib_cleanup are paired by lifetime; the commands declare
    // this object before their BrokerClient, so the client is destroyed first.
    MosquittoLibrary() { mosquitto_lib_init(); }
    ~MosquittoLibrary() { mosquitto_lib_cleanup(); }
    MosquittoLibrary(const MosquittoLibrary&) = delete;
    MosquittoLibrary& operator=(const MosquittoLibrary&) = delete;
};

// Lets MosquittoHandle free the client with mosquitto_destroy when it goes out of scope.
struct MosquittoDestroy {
    void operator()(mosquitto* client) const { mosquitto_destroy(client); }
};
using MosquittoHandle = std::unique_ptr<mosquitto, MosquittoDestroy>;

// One connection to the broker, with what its callbacks have seen. The callbacks run
// inside loop(), on the caller's thread.
class BrokerClient {
public:
    // `this` is passed to mosquitto_new as the callbacks' user data, so the object must stay where
    // it was built for as long as the handle lives.
    BrokerClient(const LinkOptions& options, const char* clientId, bool cleanSession)
        : options_(options), handle_(mosquitto_new(clientId, cleanSession, this)) {
        if (!handle_) throw Error("Cannot start an MQTT client");
        mosquitto* m = handle_.get();
        // Pins MQTT 3.1.1, the protocol whose CONNACK codes mosquitto_connack_string and the
        // subscription check below read.
        mosquitto_int_option(m, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
        mosquitto_connect_callback_set(m, [](mosquitto*, void* self, int rc) {
            static_cast<BrokerClient*>(self)->connected(rc);
        });
        // Any disconnect, whether asked for or lost, clears online_; the loop's return code is
        // what tells the caller about a loss.
        mosquitto_disconnect_callback_set(m, [](mosquitto*, void* self, int) {
            static_cast<BrokerClient*>(self)->online_ = false;
        });
        // For QoS 1 this fires on the broker's PUBACK; the ids collected here are what
        // acknowledged() and loopUntil() wait on.
        mosquitto_publish_callback_set(m, [](mosquitto*, void* self, int mid) {
            static_cast<BrokerClient*>(self)->acknowledged_.insert(mid);
        });
        // In a SUBACK, a granted QoS above 2 is the broker's failure code, so the one subscription
        // made here counts as refused.
        mosquitto_subscribe_callback_set(m, [](mosquitto*, void* self, int, int count, const int* granted) {
            auto* client = static_cast<BrokerClient*>(self);
            client->subscriptionRefused_ = count < 1 || granted[0] > 2;
        });
        // Only non-empty payloads on exactly the subscribed topic are queued; an empty retained
        // message, which clears the topic, never reaches the follower.
        mosquitto_message_callback_set(m, [](mosquitto*, void* self, const mosquitto_message* message) {
            auto* client = static_cast<BrokerClient*>(self);
            if (message->topic != nullptr && client->subscribed_ == message->topic && message->payloadlen > 0)
                client->messages_.emplace_back(static_cast<const char*>(message->payload),
                                               static_cast<std::size_t>(message->payloadlen));
        });
        // Set before connecting; without --password-file a null password is passed and only the
        // user name is sent.
        if (options.user) {
            const char* password = options.password ? options.password->c_str() : nullptr;
            check(mosquitto_username_pw_set(m, options.user->c_str(), password), "the user name");
        }
        if (options.broker.tls) {
            // With no --cafile, the system directory /etc/ssl/certs is used to verify the broker.
            const char* cafile = options.cafile ? options.cafile->c_str() : nullptr;
            const char* capath = options.cafile ? nullptr : "/etc/ssl/certs";
            check(mosquitto_tls_set(m, cafile, capath, nullptr, nullptr, nullptr), "TLS");
            check(mosquitto_tls_opts_set(m, 1 /* SSL_VERIFY_PEER */, nullptr, nullptr), "TLS");
        }
    }

    mosquitto* get() const { return handle_.get(); }

    // Subscribes to `topic` at QoS 1 on every connection, the first and each one after
    // a broker came back without the session.
    void subscribeOnConnect(std::string topic) { subscribed_ = std::move(topic); }
    // Publishes `payload` retained on `topic` on every connection.
    void announceOnConnect(std::string topic, std::string payload) {
        announcement_ = {std::move(topic), std::move(payload)};
    }
    void will(const std::string& topic, const std::string& payload) {
        check(mosquitto_will_set(handle_.get(), topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1,
                                 true),
              "the will");
    }

    // Starts the connection: the TCP (and TLS) part now, the broker's answer in loop().
    // False with the reason when the broker cannot be reached.
    bool connect(std::string& reason) {
        // Only the network part happens here; online_ becomes true later, inside loop(), when the
        // CONNACK arrives.
        const int rc = mosquitto_connect(handle_.get(), options_.broker.host.c_str(), options_.broker.port,
                                         kKeepAliveSeconds);
        if (rc != MOSQ_ERR_SUCCESS) reason = errorText(rc);
        return rc == MOSQ_ERR_SUCCESS;
    }
    bool reconnect(std::string& reason) {
        const int rc = mosquitto_reconnect(handle_.get());
        if (rc != MOSQ_ERR_SUCCESS) reason = errorText(rc);
        return rc == MOSQ_ERR_SUCCESS;
    }
    // One round of network traffic, at most `ms` of waiting. False with the reason when
    // the connection is gone.
    bool loop(int ms, std::string& reason) {
        // One call handles at most one packet round; the callbacks run inside it, on this thread.
        const int rc = mosquitto_loop(handle_.get(), ms, 1);
        if (rc != MOSQ_ERR_SUCCESS) reason = errorText(rc);
        return rc == MOSQ_ERR_SUCCESS;
    }

    // QoS 1; the message id to wait for, or none with the reason.
    std::optional<int> publish(const std::string& topic, const std::string& payload, bool retain, std::string& reason) {
        int mid = 0;
        const int rc = mosquitto_publish(handle_.get(), &mid, topic.c_str(), static_cast<int>(payload.size()),
                                         payload.data(), 1, retain);
        if (rc != MOSQ_ERR_SUCCESS) {
            reason = errorText(rc);
            return std::nullopt;
        }
        return mid;
    }
    // Only ids whose PUBACK has already been processed by loop() are found.
    bool acknowledged(int mid) const { return acknowledged_.count(mid) != 0; }

    // Runs the loop until `done` holds, the connection fails or `limit` passes.
    template <typename Done>
    bool loopUntil(Done done, Clock::duration limit, std::string& reason) {
        // `done` is checked before the clock, so a condition already met returns true even with a
        // zero limit.
        const auto end = Clock::now() + limit;
        while (!done()) {
            if (Clock::now() >= end) {
                reason = "no answer from the broker in time";
                return false;
            }
            // Each round waits up to 100 ms, so the time limit is overshot by at most about that
            // much.
            const bool looped = loop(100, reason);
            // A refusal ends the connection too; the broker's answer says more.
            if (refusal_) reason = *refusal_;
            if (!looped || refusal_) return false;
        }
        return true;
    }

    bool online() const { return online_; }
    // The broker's refusal of the connection, once it answered with one.
    const std::optional<std::string>& refusal() const { return refusal_; }
    bool subscriptionRefused() const { return subscriptionRefused_; }
    std::deque<std::string>& messages() { return messages_; }

    // DISCONNECT is sent only while connected, so calling this twice, or after a loss, does
    // nothing at the broker.
    void disconnect() {
        if (online_) mosquitto_disconnect(handle_.get());
        online_ = false;
    }

private:
    // MOSQ_ERR_ERRNO means the failure was a system call, whose reason is in errno rather than in
    // libmosquitto's table.
    static std::string errorText(int rc) {
        if (rc == MOSQ_ERR_ERRNO) return std::strerror(errno);
        return mosquitto_strerror(rc);
    }
    // A setup failure is thrown as Error and so ends the command.
    void check(int rc, const char* what) {
        if (rc != MOSQ_ERR_SUCCESS) throw Error(std::string("MQTT: ") + what + ": " + errorText(rc));
    }
    // Runs on every CONNACK. A non-zero code is kept as refusal_ and online_ stays false; on
    // success the subscription and the announcement are sent again, because a broker that lost the
    // session keeps neither.
    void connected(int rc) {
        if (rc != 0) {
            refusal_ = std::string("the broker refused the connection: ") + mosquitto_connack_string(rc);
            return;
        }
        online_ = true;
        // The message ids of these sends are not tracked, so no caller waits for them.
        if (!subscribed_.empty()) mosquitto_subscribe(handle_.get(), nullptr, subscribed_.c_str(), 1);
        if (announcement_) {
            const auto& [topic, payload] = *announcement_;
            mosquitto_publish(handle_.get(), nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(),
                              1, true);
        }
    }

    // A reference, not a copy: the LinkOptions passed in must outlive this client.
    const LinkOptions& options_;
    MosquittoHandle handle_;
    bool online_ = false;
    std::optional<std::string> refusal_;
    bool subscriptionRefused_ = false;
    // Empty means no subscription; the message callback also compares incoming topics against it.
    std::string subscribed_;
    std::optional<std::pair<std::string, std::string>> announcement_;
    // Grows by one id per acknowledged publish and is never cleared.
    std::set<int> acknowledged_;
    std::deque<std::string> messages_;
};

// Connects and waits for the broker's answer. The exit status when that failed: 2 for
// a refusal, 1 for a broker that cannot be reached.
std::optional<int> connectNow(BrokerClient& client, const LinkOptions& options) {
    // Returns nullopt only once the broker has accepted; a refusal during the wait maps to
    // kExitUsage, and anything else, including a timeout, maps to kExitUnreachable.
    std::string reason;
    if (client.connect(reason) && client.loopUntil([&] { return client.online(); }, kAckWait, reason))
        return std::nullopt;
    say(options.brokerName() + ": " + reason);
    return client.refusal() ? kExitUsage : kExitUnreachable;
}

// ---------------------------------------------------------------- publish

// Now, to the millisecond: an office applies only a document issued after the last
// one, so two sent within one second must still be told apart. The clock is read on
// both sides of the local time, until both readings fall in one second.
std::string issuedNow() {
    using namespace std::chrono;
    // If the two readings fall in different seconds, the local time may belong to either one, so
    // all three are read again.
    for (;;) {
        const auto before = system_clock::now();
        const LocalTimestamp local = localTimestampNow();
        const auto after = system_clock::now();
        // Example: readings of 12:00:05.998 and 12:00:06.001 straddle a second and cause a retry;
        // 12:00:05.042 and 12:00:05.043 give the fraction ".042".
        if (floor<seconds>(before) != floor<seconds>(after)) continue;
        const auto millis = duration_cast<milliseconds>(before - floor<seconds>(before)).count();
        char fraction[8];
        std::snprintf(fraction, sizeof fraction, ".%03d", static_cast<int>(millis));
        std::string text = iso8601(local);
        // The fraction goes in after the first 19 characters of the local time's text.
        return text.insert(19, fraction);
    }
}

// Order: options, rates, document self-check, then the broker. A usage or rates error therefore
// never opens a connection.
int publish(const Invocation& inv) {
    const LinkOptions options = linkOptions(inv);
    MainWindowState state;
    RatesGrid table;
    // Reads the working directory's rates files; a --rates file then replaces the table and the
    // currency count.
    runStartupLoad(state, table);
    if (const auto file = inv.value("rates")) loadRatesFile(*file, state.Val, table, state.CurrencyCount);
    std::vector<RateText> rates;
    // Rows run from 1 up to CurrencyCount inclusive, each giving name, buy and sell as the grid
    // holds them.
    for (int row = 1; row <= state.CurrencyCount; ++row)
        rates.push_back({table.cell(kNameColumn, row), table.cell(kBuyColumn, row), table.cell(kSellColumn, row)});
    const std::string document = ratesDocumentJson(issuedNow(), rates);
    // What an office would refuse is not sent.
    if (const auto reading = readRatesDocument(document); !reading.document) {
        say("the rates cannot be sent: " + cp1251::toUtf8(reading.refusal));
        return kExitUsage;
    }

    const MosquittoLibrary library;
    // A null client id is allowed by libmosquitto only with a clean session; publish needs no
    // session, because its message is retained.
    BrokerClient client(options, nullptr, true);
    if (const auto failed = connectNow(client, options)) return *failed;
    std::string reason;
    const auto mid = client.publish(options.topic("rates"), document, true, reason);
    // Without a message id the wait is skipped and the reason from publish() is kept.
    const bool acked = mid && client.loopUntil([&] { return client.acknowledged(*mid); }, kAckWait, reason);
    // The one loop after disconnecting gives the DISCONNECT packet a chance to leave before the
    // client is destroyed.
    client.disconnect();
    client.loop(100, reason);
    if (!acked) {
        say(options.brokerName() + ": the rates were not acknowledged: " + reason);
        // A refusal seen while waiting still counts as bad usage; a timeout or a lost link counts
        // as unreachable.
        return client.refusal() ? kExitUsage : kExitUnreachable;
    }
    say("rates for " + options.office + " published on " + options.topic("rates"));
    return kExitDone;
}

// ---------------------------------------------------------------- follow

// Stop requests wait while boards are being written: a frame cut in half leaves a
// board showing nothing, and the next document may be hours away. The request is
// taken when the writing is done.
class StopRequestsHeld {
public:
    // Blocks the signals for this thread only; they stay pending and are delivered when the old
    // mask comes back.
    StopRequestsHeld() {
        sigset_t held;
        sigemptyset(&held);
        for (const int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&held, s);
        ::pthread_sigmask(SIG_BLOCK, &held, &before_);
    }
    // Restores exactly the mask in force before, so nesting or an earlier block is kept.
    ~StopRequestsHeld() { ::pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
    StopRequestsHeld(const StopRequestsHeld&) = delete;
    StopRequestsHeld& operator=(const StopRequestsHeld&) = delete;

private:
    sigset_t before_{};
};

enum class Handled { Applied, BoardFailed, Refused, AlreadyApplied };

// A document already applied counts as success, so a --once run that finds the same retained
// document again ends with status 0.
int exitFor(Handled handled) {
    switch (handled) {
    case Handled::Applied:
    case Handled::AlreadyApplied: return kExitDone;
    case Handled::BoardFailed: return kExitUnreachable;
    case Handled::Refused: return kExitUsage;
    }
    // Reached only for a value outside the enumerators.
    return kExitUsage;
}

// Applies one payload at a time and reports each outcome twice: on the terminal, and as a retained
// status document through the shared client.
class Follower {
public:
    Follower(const LinkOptions& options, BrokerClient& client) : options_(options), client_(client) {}

    // Each path ends in one of four outcomes, and each path except the no-newer one publishes a
    // status document.
    Handled handle(const std::string& payload) {
        // One timestamp per document, used for both the journal and the status.
        const std::string now = iso8601(localTimestampNow());
        const DocumentReading reading = readRatesDocument(payload);
        if (!reading.document) {
            say("a rates document was refused: " + cp1251::toUtf8(reading.refusal));
            // The status carries an empty issued time, because no document could be read.
            report(refusedDocument({}, now, reading.refusal));
            return Handled::Refused;
        }
        const RatesDocument& document = *reading.document;
        try {
            // The last applied time comes from .pelunar-applied; nullopt when none is stored, and
            // the message then shows an empty time.
            const auto last = lastAppliedIssued({});
            if (!isNewerThan(document, last)) {
                say("the rates issued " + document.issued + " are no newer than those applied (" +
                    last.value_or("") + "): left as they are");
                return Handled::AlreadyApplied;
            }
            AppliedDocument applied;
            {
                // Stop signals stay pending for the whole apply and the record of it, so the
                // boards and the stored issued time cannot part.
                const StopRequestsHeld held;
                applied = applyRatesDocument(document, {}, now, journal_, makePlatformBackends, status_);
                // Only a document the checks accepted is remembered, even if some boards failed,
                // so a refused one can be sent again.
                if (!applied.status.refused) rememberApplied({}, document.issued);
            }
            // Journal lines that could not be written are only reported; they do not change the
            // outcome.
            for (const auto& reason : applied.journalFailures)
                say(journal_.path() + " not written: " + anyTextToUtf8(reason));
            tell(applied);
            report(applied.status);
            if (applied.status.refused) return Handled::Refused;
            // An accepted document with any board not done yields BoardFailed, which exitFor maps
            // to kExitUnreachable.
            return applied.boardsDone() ? Handled::Applied : Handled::BoardFailed;
        } catch (const Error& e) {
            say(anyTextToUtf8(e.what()));
            report(refusedDocument(document.issued, now, e.what()));
            return Handled::Refused;
        }
    }

private:
    // What happened, one line a board as write --all prints it, and the problems.
    void tell(const AppliedDocument& applied) {
        // The problems are printed first, then a refusal note, then one tab-separated line per
        // board numbered from 1.
        for (const auto& p : applied.status.problems) std::fprintf(stderr, "%s\n", cp1251::toUtf8(p).c_str());
        if (applied.status.refused) say("the rates issued " + applied.status.issued + " were refused: nothing written");
        for (const auto& r : applied.status.boards) {
            std::printf("%d\t%s\t%s\n", r.boardIndex + 1, cp1251::toUtf8(r.label).c_str(),
                        cp1251::toUtf8(outcomeWord(r.outcome)).c_str());
            // Details are printed only for outcomes other than Skipped and Refused.
            if (!r.detail.empty() && r.outcome != Outcome::Skipped && r.outcome != Outcome::Refused)
                std::fprintf(stderr, "%s\n", cp1251::toUtf8(r.detail).c_str());
        }
        std::fflush(stdout);
    }

    // The status document, retained; waited for, so that --once ends with it sent.
    void report(const DocumentStatus& status) {
        // A status that is not sent is only reported; the document's outcome stands.
        std::string reason;
        const auto mid = client_.publish(options_.topic("status"), statusDocumentJson(status), true, reason);
        // Waiting for the PUBACK runs the client loop, which may queue more rates messages;
        // follow() drains them after this returns.
        if (!mid || !client_.loopUntil([&] { return client_.acknowledged(*mid); }, kAckWait, reason))
            say("the status was not sent: " + reason);
    }

    const LinkOptions& options_;
    BrokerClient& client_;
    Journal journal_;
    TerminalStatusLine status_;
};

// Waits `seconds`, or less when a stop is requested.
void pause(int seconds) {
    // Checks every 100 ms, so a stop request cuts the pause short within about that time.
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < end && !interruptRequested()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

// Everything that must go out on each connection (will, subscription, online announcement) is
// registered before the first connect, because connected() sends them from inside loop().
int follow(const Invocation& inv) {
    const LinkOptions options = linkOptions(inv);
    const bool once = inv.flag("once");
    const MosquittoLibrary library;
    const std::string clientId = "pelunar-" + options.office;
    // A fixed id with a kept session, so the broker queues QoS 1 documents published while the
    // office is away.
    BrokerClient client(options, clientId.c_str(), false);
    // The will must be set before connecting; the broker publishes "0", retained, only if the
    // office goes away without a clean disconnect.
    client.will(options.topic("online"), "0");
    client.subscribeOnConnect(options.topic("rates"));
    client.announceOnConnect(options.topic("online"), "1");
    Follower follower(options, client);

    // The --once limit is measured from here, across any reconnect pauses.
    const auto start = Clock::now();
    std::string reason;
    bool linked = client.connect(reason);
    if (linked) say("following " + options.topic("rates") + " at " + options.brokerName());
    int backOff = 1;
    std::optional<int> finished;
    while (!finished && !interruptRequested()) {
        // Checked before every round, so --once ends at the 10 s mark even while the broker is
        // unreachable.
        if (once && Clock::now() - start >= kOnceWait) {
            say("no rates document came for " + options.office + " in 10 s");
            finished = kExitUsage;
            break;
        }
        if (!linked) {
            say(options.brokerName() + ": " + reason + "; trying again in " + std::to_string(backOff) + " s");
            // --once retries every second, whatever the back-off, to stay within its 10 s.
            pause(once ? 1 : backOff);
            // Example: a run of failures waits 1, 2, 4, 8, 16, then 30 s each time after.
            backOff = std::min(backOff * 2, kLongestBackOffSeconds);
            if (interruptRequested()) break;
            linked = client.reconnect(reason);
            if (linked) say("connected again to " + options.brokerName());
            continue;
        }
        // A failing loop with a refusal set is a refused connection, not a loss, and is handled
        // below without retrying.
        const bool looped = client.loop(200, reason);
        if (!looped && !client.refusal()) {
            linked = false;
            reason = "the connection was lost (" + reason + ")";
            continue;
        }
        if (client.refusal()) {
            say(options.brokerName() + ": " + *client.refusal());
            finished = kExitUsage;
            break;
        }
        // A refused subscription ends the run, since without it no document can ever arrive.
        if (client.subscriptionRefused()) {
            say(options.brokerName() + ": the broker refused the subscription to " + options.topic("rates") +
                " (is this user allowed to read it?)");
            finished = kExitUsage;
            break;
        }
        // The back-off resets only after the broker has accepted a connection, not merely after
        // the TCP connect.
        if (client.online()) backOff = 1;
        while (!client.messages().empty()) {
            // The payload is moved out and popped before it is handled, because handling runs the
            // loop, which may push onto the same deque.
            const std::string payload = std::move(client.messages().front());
            client.messages().pop_front();
            const Handled handled = follower.handle(payload);
            // In --once mode the first document decides the exit status; setting finished also
            // ends the outer loop.
            if (once) {
                finished = exitFor(handled);
                break;
            }
        }
    }
    // A clean disconnect does not trigger the will, so "0" is published here, waiting at most 2 s
    // for its PUBACK.
    if (client.online()) {
        // Going away on purpose: the will is for going away unannounced.
        const auto mid = client.publish(options.topic("online"), "0", true, reason);
        if (mid) client.loopUntil([&] { return client.acknowledged(*mid); }, std::chrono::seconds(2), reason);
        client.disconnect();
        client.loop(100, reason);
    }
    // An interrupt leaves finished empty, and the run ends with kExitDone.
    return finished.value_or(kExitDone);
}

} // namespace

const char* publishUsage() { return kPublishUsage; }
const char* followUsage() { return kFollowUsage; }
// The lines the general help shows for these two commands.
const char* officeLinkCommands() {
    return "  publish       send rates to an office through an MQTT broker (head office)\n"
           "  follow        take the head office's rates and write every board\n";
}

// The entry points the command table calls; the work happens in the anonymous namespace.
int runPublish(const Invocation& inv) { return publish(inv); }
int runFollow(const Invocation& inv) { return follow(inv); }

} // namespace pelunarctl
