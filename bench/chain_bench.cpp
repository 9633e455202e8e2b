// A head office and its chain, all on this machine: one `pelunarctl publish` to N
// offices, each office a `pelunarctl follow` with its own folder and its own board-sim
// that takes frames at the line's pace (--pace). Times, from the start of publish:
// each office's status document at a subscriber of the broker, and each board's last
// byte of the frame; the frame's wire time at 9600 8N2; the followers' memory.
// Prints figures, asserts nothing.
//
//   chain_bench [--offices 1,20,200] [--currencies 10] [--positions 6] [--sign]
//
// --sign: a fresh Ed25519 key pair (OpenSSL's own tool), publish --sign-key, every
// follower --trust.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "headoffice/connection_options.h"
#include "headoffice/mqtt/mqtt_transport.h"
#include "processes.h"
#include "temp_folder.h"

using namespace pelunar;
using namespace pelunar::e2e;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kMosquitto = "/usr/sbin/mosquitto";
constexpr const char* kPrefix = "bench";
constexpr double kByteSeconds = 11.0 / 9600.0; // start, 8 data, 2 stop bits at 9600 baud

// std::exit does not unwind the stack, so objects still alive in runChain, such as the Broker, the
// Office objects and the temporary folders, are not destroyed on this path.
[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "chain_bench: %s\n", what.c_str());
    std::exit(1);
}

// Reads wall time rather than the steady Clock because board-sim stamps its log in local wall
// time, and frame times are only meaningful as differences from a start taken on the same clock.
double wallSeconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// board-sim's "2026-12-16 11:58:00.123456", local time, as seconds since 1970.
double logSeconds(const std::string& stamp) {
    tm local{};
    int micros = 0;
    // All seven fields must parse. A stamp missing one, such as one without the fraction, gives
    // -1, which BoardFrame and the retry loop in runChain read as no frame shown yet.
    if (std::sscanf(stamp.c_str(), "%d-%d-%d %d:%d:%d.%d", &local.tm_year, &local.tm_mon, &local.tm_mday,
                    &local.tm_hour, &local.tm_min, &local.tm_sec, &micros) != 7)
        return -1;
    // struct tm counts years from 1900 and months from 0, so year Y becomes Y - 1900 and month 12
    // becomes 11.
    local.tm_year -= 1900;
    local.tm_mon -= 1;
    // A value of -1 lets mktime decide whether daylight saving applies at that local time, since
    // the stamp does not say.
    local.tm_isdst = -1;
    // The microseconds are added as a fraction of a second: 123456 adds 0.123456 s to mktime's
    // whole seconds.
    return static_cast<double>(::mktime(&local)) + micros / 1e6;
}

// Holds the four figures each printed row shows, taken from a sorted sample: seconds for times,
// KiB for memory.
struct Spread {
    double first = 0, median = 0, p90 = 0, last = 0;
};

// Takes the vector by value, so sorting leaves the caller's order alone; followerCpu is still read
// by office index elsewhere. An empty sample gives all zeros. For 5 values the median is index 2
// and p90 is index 4. For 20 values they are indexes 10 and 18.
Spread spread(std::vector<double> v) {
    if (v.empty()) return {};
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 9 / 10)], v.back()};
}

// scale turns seconds into milliseconds by default. The memory rows pass "KiB" and 1 because their
// values are already KiB. The label is padded to 44 columns so the rows line up.
void printSpread(const char* what, const Spread& s, const char* unit = "ms", double scale = 1000) {
    std::printf("  %-44s first %8.1f  median %8.1f  p90 %8.1f  last %8.1f %s\n", what, s.first * scale,
                s.median * scale, s.p90 * scale, s.last * scale, unit);
}

// Processor time (user + system) a process has used so far, its threads that ended
// included, in seconds: the process's own CPU clock, to the nanosecond (/proc's counts
// come in ticks of 10 ms, longer than a follower spends on a document).
double cpuSeconds(pid_t pid) {
    clockid_t clock{};
    timespec used{};
    // If either call fails, for example because the process has ended, the result is 0 rather than
    // an error.
    if (::clock_getcpuclockid(pid, &clock) != 0 || ::clock_gettime(clock, &used) != 0) return 0;
    return static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) / 1e9;
}

// RssAnon of a process, in KiB: the part of VmRSS that is its own, not pages of the
// program and libraries that every follower on the machine shares.
long ownMemoryOf(pid_t pid) {
    // Reads the process's whole /proc status file as text and scans it line by line.
    std::istringstream status(readFile("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);)
        if (line.rfind("RssAnon:", 0) == 0) return std::atol(line.c_str() + 8);
    // Returns -1 when no RssAnon line is found.
    return -1;
}

// Runs a private mosquitto on a free loopback port for one chain. It is stopped with SIGTERM when
// runChain returns.
class Broker {
public:
    Broker() : port_(freePort()) {
        // Listens on loopback only and takes anonymous clients. It keeps nothing on disk, and
        // max_queued_messages 0 removes mosquitto's cap on queued messages per client, so a burst
        // to hundreds of offices is not cut short. Only errors are logged, to stderr.
        folder_.write("mosquitto.conf", "user root\n"
                                        "listener " + std::to_string(port_) + " 127.0.0.1\n"
                                        "allow_anonymous true\n"
                                        "persistence false\n"
                                        "max_queued_messages 0\n"
                                        "log_dest stderr\n"
                                        "log_type error\n");
        // The broker starts in its own folder with an empty extra environment.
        process_ = std::make_unique<RunningProgram>(
            std::vector<std::string>{kMosquitto, "-c", folder_.file("mosquitto.conf")}, folder_.path(),
            std::map<std::string, std::string>{});
        // Waits at most 100 × 50 ms = 5 s for the port to accept connections. If it never does,
        // the constructor still returns, and the first Watcher's connect fails instead.
        for (int tries = 0; tries < 100 && !accepting(port_); ++tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ~Broker() { process_->signal(SIGTERM); }
    // Builds the URL form that Watcher's parseBrokerUrl and the programs' --broker option take.
    std::string url() const { return "mqtt://127.0.0.1:" + std::to_string(port_); }
    pid_t pid() const { return process_->pid(); }

private:
    test::TempFolder folder_;
    int port_;
    std::unique_ptr<RunningProgram> process_;
};

// Writes one name per line with CRLF ends, as the office files are written; 3 currencies give
// "CUR0\r\nCUR1\r\nCUR2\r\n".
std::string namesFile(int currencies) {
    std::string text;
    for (int r = 0; r < currencies; ++r) text += "CUR" + std::to_string(r) + "\r\n";
    return text;
}

// Writes two lines per currency, buy then sell, counted up from base. With base 10 and 2
// currencies the lines are 10.25, 10.75, 11.25, 11.75. Offices start from base 10 and the head
// office publishes from base 90, so the published rates differ from what the offices already hold.
std::string ratesFile(int currencies, int base) {
    std::string text;
    for (int r = 0; r < currencies; ++r)
        text += std::to_string(base + r) + ".25\r\n" + std::to_string(base + r) + ".75\r\n";
    return text;
}

// Holds the command-line settings. runChain runs once for each entry of offices, in the given
// order, each time with the same currency, position and signing settings.
struct Options {
    std::vector<int> offices{1, 20, 200};
    int currencies = 10;
    int positions = 6;
    bool sign = false;
};

constexpr const char* kOpenssl = "/usr/bin/openssl";

// The head office's key pair, made for one run, as the README makes it.
class KeyPair {
public:
    // Creates the key pair with OpenSSL. Any openssl failure ends the benchmark with openssl's
    // error text. The private key is set to mode 0600 before its public half is derived into
    // head.pub.
    KeyPair() {
        const auto made = runProgram({kOpenssl, "genpkey", "-algorithm", "ed25519", "-out", key()}, folder_.path(), {});
        if (made.status != 0) fail("openssl genpkey: " + made.err);
        ::chmod(key().c_str(), 0600);
        const auto pub = runProgram({kOpenssl, "pkey", "-in", key(), "-pubout", "-out", trust()}, folder_.path(), {});
        if (pub.status != 0) fail("openssl pkey: " + pub.err);
    }
    // key() is passed to publish as --sign-key, and trust() to every follower as --trust.
    std::string key() const { return folder_.file("head.key"); }
    std::string trust() const { return folder_.file("head.pub"); }

private:
    test::TempFolder folder_;
};

// Sets up one office under root, in a folder named by its ID: a board-sim at address 1, the
// office's rate files, its pelunarctl settings and, once follow() is called, its follower. The
// destructor removes all of it.
class Office {
public:
    // runChain passes indexes 1 to count, so IDs run from O1 to O<count>.
    Office(int index, const Options& o, const std::string& root) : id_("O" + std::to_string(index)) {
        folder_ = root + "/" + id_;
        std::filesystem::create_directories(folder_);
        // The simulator paces its intake at the line's speed and takes the configured number of
        // positions. Its port is handed to settings below.
        sim_ = std::make_unique<BoardSim>(
            std::vector<std::string>{"--pace", "--address", "1", "--positions", std::to_string(o.positions)}, folder_);
        // These files are written before settings runs: "1" into usetablo.txt, the currency names,
        // and default rates counted up from 10.
        write("usetablo.txt", "1\r\n");
        write("valuts.txt", namesFile(o.currencies));
        write("default.txt", ratesFile(o.currencies, 10));
        // Sets the office to board 1 on this simulator's port, with the chain's currency and
        // position counts. It runs with this office's own environment, and any failure ends the
        // benchmark.
        const auto r = runProgram({PELUNARCTL_PATH, "settings", "--board", "1", "--mode", "port", "--port",
                                   sim_->port(), "--address", "1", "--currencies", std::to_string(o.currencies),
                                   "--positions", std::to_string(o.positions)},
                                  folder_, env());
        if (r.status != 0) fail("settings: " + r.err);
    }
    // Ends the follower with SIGTERM, allowing up to 20 s, before the simulator is stopped and the
    // folder is deleted. An office whose follow() was never called skips that first step.
    ~Office() {
        if (follower_) {
            follower_->signal(SIGTERM);
            follower_->finish(std::chrono::seconds(20));
        }
        sim_->stop();
        std::filesystem::remove_all(folder_);
    }

    // `trust`: the head office's public key, or empty for unsigned documents.
    void follow(const std::string& broker, const std::string& trust) {
        // Empties follow.out first so it holds only this run's output; the follower writes to it.
        write("follow.out", "");
        std::vector<std::string> argv{PELUNARCTL_PATH, "follow", "--broker", broker, "--prefix", kPrefix, "--office", id_};
        // An empty trust adds no --trust, so the follower takes unsigned documents.
        if (!trust.empty()) argv.insert(argv.end(), {"--trust", trust});
        follower_ = std::make_unique<RunningProgram>(argv, folder_, env(), folder_ + "/follow.out");
    }
    const std::string& id() const { return id_; }
    // Valid only after follow(); follower_ is null until then.
    pid_t followerPid() const { return follower_->pid(); }
    pid_t simPid() const { return sim_->pid(); }
    std::string simLog() const { return sim_->log(); }

private:
    // Points XDG_CONFIG_HOME and HOME inside the office's folder, so each office's pelunarctl
    // keeps its own configuration even with hundreds of offices on one machine.
    std::map<std::string, std::string> env() const {
        return {{"XDG_CONFIG_HOME", folder_ + "/config"}, {"HOME", folder_ + "/home"}};
    }
    // Writes in binary mode so the CRLF line ends reach the file as given.
    void write(const std::string& name, const std::string& bytes) const {
        FILE* f = std::fopen((folder_ + "/" + name).c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }

    std::string id_;
    std::string folder_;
    std::unique_ptr<BoardSim> sim_;
    std::unique_ptr<RunningProgram> follower_;
};

// A subscriber of the broker's, as the head office's own would be.
class Watcher {
public:
    // Connects, services the connection until online, subscribes to pattern, then services until
    // the subscription is granted. Any state other than Up while waiting ends the benchmark. The
    // constructor returns only once the subscription is granted.
    Watcher(const std::string& url, const std::string& pattern) {
        ConnectionOptions options;
        options.broker = *parseBrokerUrl(url).value;
        // Uses a default MqttSession; the subscription is made below with watch().
        transport_ = std::make_unique<MqttTransport>(options, MqttSession{});
        std::string reason;
        if (!transport_->connect(reason)) fail("watcher: " + reason);
        while (!transport_->online())
            if (transport_->service(std::chrono::milliseconds(50), reason) != ConnectionState::Up) fail("watcher: " + reason);
        if (!transport_->watch({pattern}, reason)) fail("watcher: " + reason);
        while (!transport_->watchGranted())
            if (transport_->service(std::chrono::milliseconds(50), reason) != ConnectionState::Up) fail("watcher: " + reason);
    }
    // Services the connection for up to `wait`; what came, each with the moment it was
    // taken from the connection.
    std::vector<std::pair<WatchedMessage, Clock::time_point>> poll(std::chrono::milliseconds wait) {
        std::string reason;
        if (transport_->service(wait, reason) != ConnectionState::Up) fail("watcher: " + reason);
        std::vector<std::pair<WatchedMessage, Clock::time_point>> got;
        // Every message drained in one poll gets the same time, taken after service has returned.
        const auto now = Clock::now();
        while (auto m = transport_->nextWatched()) got.emplace_back(std::move(*m), now);
        return got;
    }

private:
    std::unique_ptr<MqttTransport> transport_;
};

// The board's frame as its log tells it: when the simulator took its first byte (late
// when the simulator was kept waiting; it catches up with the line's pace after), when
// the board showed it (its last byte), and its length.
struct BoardFrame {
    // -1 means not found, the same value logSeconds gives on a stamp it cannot read.
    double first = -1, last = -1;
    long bytes = 0;
};

// Uses the last "rx write" line and the last "shows" line in the log, found with rfind, so earlier
// frames are ignored. If either line is missing, the frame keeps its -1 times.
BoardFrame boardFrame(const std::string& log) {
    BoardFrame frame;
    const auto rx = log.rfind(" rx write address 1: ");
    const auto shows = log.rfind(" board at address 1 shows:");
    if (rx == std::string::npos || shows == std::string::npos) return frame;
    // Returns the position just after the previous newline, or 0 for the log's first line. The 26
    // characters from there are the stamp "YYYY-MM-DD HH:MM:SS.ffffff" (10 + 1 + 8 + 1 + 6).
    const auto lineStart = [&](std::size_t at) { return log.rfind('\n', at) == std::string::npos ? 0 : log.rfind('\n', at) + 1; };
    frame.first = logSeconds(log.substr(lineStart(rx), 26));
    frame.last = logSeconds(log.substr(lineStart(shows), 26));
    // Takes the rx line from its " rx write" prefix up to the line's end.
    const std::string hex = log.substr(rx, log.find('\n', rx) - rx);
    // Long frames are logged shortened to "... (N bytes)"; n + 5 points past "... (" to N itself.
    if (const auto n = hex.find("... ("); n != std::string::npos)
        frame.bytes = std::atol(hex.c_str() + n + 5);
    else
        frame.bytes = static_cast<long>(std::count(hex.begin(), hex.end(), ' ') - 4);
    return frame;
}

// Runs one chain in this order: build the broker and offices, start the followers and wait until
// all are online, read idle memory, time five publishes under another prefix, read a CPU baseline,
// then run the timed publish while collecting statuses. After that it reads each board's log,
// takes CPU and memory deltas, and prints everything.
void runChain(int count, const Options& o) {
    std::printf("\n%d office%s: %d currencies of %d positions a board, %s documents, load average %s", count,
                count == 1 ? "" : "s", o.currencies, o.positions, o.sign ? "signed" : "unsigned",
                readFile("/proc/loadavg").c_str());
    // std::in_place constructs the KeyPair only when signing. signing then holds the two extra
    // publish arguments, or nothing.
    const std::optional<KeyPair> keys = o.sign ? std::optional<KeyPair>(std::in_place) : std::nullopt;
    const std::vector<std::string> signing =
        keys ? std::vector<std::string>{"--sign-key", keys->key()} : std::vector<std::string>{};
    // Flushes the header line before the long setup begins.
    std::fflush(stdout);
    Broker broker;
    test::TempFolder root;
    std::vector<std::unique_ptr<Office>> offices;
    // Offices are built one after another, and each one runs its own settings command.
    for (int i = 1; i <= count; ++i) offices.push_back(std::make_unique<Office>(i, o, root.path()));

    // Every follower online before anything is sent.
    Watcher online(broker.url(), std::string(kPrefix) + "/+/online");
    for (auto& office : offices) office->follow(broker.url(), keys ? keys->trust() : std::string());
    std::map<std::string, bool> up;
    const auto startDeadline = Clock::now() + std::chrono::seconds(120);
    // Keys the map by topic, so a repeated flag counts once, and only the payload "1" counts.
    // Fewer than count offices online after 120 s ends the benchmark.
    while (static_cast<int>(up.size()) < count) {
        if (Clock::now() > startDeadline) fail("only " + std::to_string(up.size()) + " followers came online");
        for (const auto& [m, at] : online.poll(std::chrono::milliseconds(50)))
            if (m.message.payload == "1") up[m.message.topic] = true;
    }
    // Lets the followers run a second past coming online before their idle memory is read.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::vector<double> idleRss, idleOwn;
    for (auto& office : offices) {
        // memoryOf's first value is the one printed as VmRSS.
        idleRss.push_back(static_cast<double>(memoryOf(office->followerPid()).first));
        idleOwn.push_back(static_cast<double>(ownMemoryOf(office->followerPid())));
    }

    // Sets up the head office's folder: the same currency names, rates from base 90, and
    // offices.txt listing every office ID on its own line.
    test::TempFolder head;
    head.write("valuts.txt", namesFile(o.currencies));
    head.write("default.txt", ratesFile(o.currencies, 90));
    std::string list;
    for (auto& office : offices) list += office->id() + "\n";
    head.write("offices.txt", list);
    // Subscribes to statuses before any publish, so every office's status after the timed publish
    // reaches this watcher.
    Watcher statuses(broker.url(), std::string(kPrefix) + "/+/status");

    // The publish process on its own: the same offices under a prefix nobody follows.
    std::vector<double> alone;
    // Runs five publishes under the "alone" prefix, which no follower subscribes to, so they
    // measure the publish process by itself. took is in seconds, and any failure ends the
    // benchmark.
    for (int run = 0; run < 5; ++run) {
        std::vector<std::string> argv{PELUNARCTL_PATH, "publish", "--broker", broker.url(), "--prefix", "alone",
                                      "--offices", "offices.txt"};
        argv.insert(argv.end(), signing.begin(), signing.end());
        const Finished r = runProgram(argv, head.path(), {});
        if (r.status != 0) fail("publish alone: " + r.err);
        alone.push_back(r.took.count());
    }

    // Takes the CPU baseline right before the timed publish, so the deltas taken later cover its
    // handling.
    std::vector<double> followerCpu, simCpu;
    for (auto& office : offices) {
        followerCpu.push_back(cpuSeconds(office->followerPid()));
        simCpu.push_back(cpuSeconds(office->simPid()));
    }
    // Reads both clocks together. Status times are measured on the steady clock from start; board
    // times come from wall-clock log stamps, measured from wallStart.
    const double wallStart = wallSeconds();
    const auto start = Clock::now();
    std::vector<std::string> publishArgv{PELUNARCTL_PATH, "publish", "--broker", broker.url(), "--prefix", kPrefix,
                                         "--offices", "offices.txt"};
    publishArgv.insert(publishArgv.end(), signing.begin(), signing.end());
    RunningProgram publish(publishArgv, head.path(), {});
    // Its end is taken as it comes, beside the statuses.
    Finished published;
    // Waits for the publish process (up to 60 s) on a separate thread, so the main thread can keep
    // polling statuses and time them as they come.
    std::thread reaper([&] { published = publish.finish(std::chrono::seconds(60)); });
    std::map<std::string, double> statusAt;
    std::map<std::string, std::string> statusOf;
    const auto deadline = start + std::chrono::seconds(120);
    // Stops once every office has a status or 120 s have passed. Each poll waits at most 5 ms, so
    // a status is stamped soon after it arrives.
    while (static_cast<int>(statusAt.size()) < count && Clock::now() < deadline)
        for (const auto& [m, at] : statuses.poll(std::chrono::milliseconds(5))) {
            // emplace keeps each topic's first arrival time; the payload below keeps the latest,
            // for the diagnostic print.
            statusAt.emplace(m.message.topic, std::chrono::duration<double>(at - start).count());
            statusOf[m.message.topic] = m.message.payload;
        }
    // Joins before published is read, so the process's end status and time are complete.
    reaper.join();

    // The boards take their frames at the line's pace: their last bytes come after.
    std::vector<double> lastByte, firstByte;
    long frameBytes = 0;
    int unshown = 0;
    for (auto& office : offices) {
        BoardFrame frame;
        // Gives each office's log up to 100 × 50 ms = 5 s to show a frame, since paced boards
        // finish after the statuses come.
        for (int tries = 0; tries < 100 && frame.last < 0; ++tries) {
            frame = boardFrame(office->simLog());
            if (frame.last < 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (frame.last < 0) {
            // The first one shown in full; the rest only counted.
            if (++unshown == 1) {
                const std::string log = office->simLog();
                std::printf("  %s: no frame shown; its status: %s\n  its board's log ends:\n%s\n",
                            office->id().c_str(), statusOf[std::string(kPrefix) + "/" + office->id() + "/status"].c_str(),
                            log.substr(log.size() > 1200 ? log.size() - 1200 : 0).c_str());
            }
            continue;
        }
        // Board times are measured from wallStart. frameBytes keeps the length from the last
        // office whose frame was read.
        firstByte.push_back(frame.first - wallStart);
        lastByte.push_back(frame.last - wallStart);
        frameBytes = frame.bytes;
    }
    std::vector<double> applyingHwm, afterRss, afterOwn;
    double followersCpu = 0, simsCpu = 0;
    for (std::size_t i = 0; i < offices.size(); ++i) {
        // Reuses followerCpu: each entry now holds that follower's CPU use since the baseline. The
        // simulators' deltas are only summed.
        followerCpu[i] = cpuSeconds(offices[i]->followerPid()) - followerCpu[i];
        followersCpu += followerCpu[i];
        simsCpu += cpuSeconds(offices[i]->simPid()) - simCpu[i];
    }
    for (auto& office : offices) {
        // memoryOf's second value is printed as VmHWM, the peak, and the first as VmRSS.
        const auto [rss, hwm] = memoryOf(office->followerPid());
        applyingHwm.push_back(static_cast<double>(hwm));
        afterRss.push_back(static_cast<double>(rss));
        afterOwn.push_back(static_cast<double>(ownMemoryOf(office->followerPid())));
    }

    std::vector<double> statusTimes;
    // The map is ordered by topic, not by time; spread sorts the values anyway.
    for (const auto& [topic, at] : statusAt) statusTimes.push_back(at);
    std::printf("  publish: status %d, whole process %.1f ms; %zu of %d statuses came, %zu of %d boards showed the "
                "frame\n",
                published.status, published.took.count() * 1000, statusTimes.size(), count, lastByte.size(), count);
    if (published.status != 0) std::printf("  publish said: %s", published.err.c_str());
    printSpread("publish alone, nobody following (5 runs)", spread(alone));
    printSpread("office's status document at a subscriber", spread(statusTimes));
    printSpread("board: the frame's first byte", spread(firstByte));
    printSpread("board: the frame's last byte (it shows)", spread(lastByte));
    // Wire time is the frame's bytes times 11 bits at 9600 baud; for example, 200 bytes take about
    // 229.2 ms.
    const double wire = static_cast<double>(frameBytes) * kByteSeconds;
    std::printf("  frame: %ld bytes; wire time at 9600 8N2 (11 bits a byte): %.1f ms\n", frameBytes, wire * 1000);
    std::vector<double> beyondWire;
    // Shows how far past its wire time each board's last byte came, counted from the start of
    // publish, so publish and follower time are part of it.
    for (const double at : lastByte) beyondWire.push_back(at - wire);
    printSpread("board: last byte less the wire time", spread(beyondWire));
    printSpread("follower: processor time for the document", spread(followerCpu));
    std::printf("  processor time of all followers %.2f s, of all board-sims %.2f s (2 cores)\n", followersCpu,
                simsCpu);
    printSpread("follower VmRSS idle", spread(idleRss), "KiB", 1);
    printSpread("follower VmHWM after applying", spread(applyingHwm), "KiB", 1);
    printSpread("follower VmRSS after applying", spread(afterRss), "KiB", 1);
    printSpread("follower RssAnon idle (its own)", spread(idleOwn), "KiB", 1);
    printSpread("follower RssAnon after applying", spread(afterOwn), "KiB", 1);
    std::printf("  broker VmRSS %ld KiB; load average after %s", memoryOf(broker.pid()).first,
                readFile("/proc/loadavg").c_str());
    std::fflush(stdout);
}

// Splits a comma list such as "1,20,200" into {1, 20, 200}. An item that is not a number gives 0.
std::vector<int> counts(const std::string& text) {
    std::vector<int> list;
    std::stringstream in(text);
    for (std::string item; std::getline(in, item, ',');) list.push_back(std::atoi(item.c_str()));
    return list;
}

} // namespace

// Reads options in name–value pairs, except --sign, which takes no value.
int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--sign") {
            o.sign = true;
            // Decrementing i here makes the loop's += 2 advance by just one, to the argument after
            // --sign.
            --i;
            continue;
        }
        if (i + 1 >= argc) fail(option + " needs a value");
        if (option == "--offices")
            o.offices = counts(argv[i + 1]);
        else if (option == "--currencies")
            o.currencies = std::atoi(argv[i + 1]);
        else if (option == "--positions")
            o.positions = std::atoi(argv[i + 1]);
        else
            fail("unknown option " + option);
    }
    ::signal(SIGPIPE, SIG_IGN);
    // The MqttLibrary stays alive for the whole of main, across every chain's watchers.
    const MqttLibrary library;
    std::printf("machine: %u cores\n", std::thread::hardware_concurrency());
    // Runs one full chain per count, each with its own broker, offices and folders.
    for (const int count : o.offices) runChain(count, o);
    return 0;
}
