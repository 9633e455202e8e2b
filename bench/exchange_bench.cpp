// Timings of the real programs on a pseudo-terminal: the clock frame's lag behind the
// start of a second, the cost of a whole `pelunarctl write` against the line's own
// time, and a read from a board that does not answer.
//
//   exchange_bench [--clock-runs N] [--write-runs N] [--silent-runs N]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <unistd.h>

#include "processes.h"
#include "temp_folder.h"

using namespace pelunar;
using namespace pelunar::e2e;

namespace {

// Summarises a sample: the median, the worst (largest) and the best (smallest) value.
struct Stats {
    double median = 0;
    double worst = 0;
    double best = 0;
};

// Sorts a copy. For an even count the median is the mean of the two middle values: {1, 2, 3, 4}
// gives 2.5.
Stats stats(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    Stats s;
    s.median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    s.worst = values.back();
    s.best = values.front();
    return s;
}

// Sets up one board-sim in its own temporary folder. pelunarctl runs with that folder as its
// working directory and with its config and home inside it.
class Office {
public:
    explicit Office(const std::vector<std::string>& simOptions) {
        sim_ = std::make_unique<BoardSim>(simOptions, folder_.path());
    }
    ~Office() { sim_->stop(); }

    // Runs pelunarctl with the given arguments and returns its Finished record, including the
    // elapsed time in took.
    Finished ctl(const std::vector<std::string>& args) {
        std::vector<std::string> argv{PELUNARCTL_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        return runProgram(argv, folder_.path(), {{"XDG_CONFIG_HOME", folder_.file("config")}, {"HOME", folder_.file("home")}});
    }
    // Any non-zero status prints the subcommand and its error text, then ends the benchmark with
    // status 1.
    void must(const std::vector<std::string>& args) {
        const auto r = ctl(args);
        if (r.status != 0) {
            std::fprintf(stderr, "pelunarctl %s failed: %s\n", args[0].c_str(), r.err.c_str());
            std::exit(1);
        }
    }
    BoardSim& sim() { return *sim_; }
    test::TempFolder& folder() { return folder_; }

private:
    test::TempFolder folder_;
    std::unique_ptr<BoardSim> sim_;
};

// Twenty currencies, every value filling its eight positions.
void twentyCurrencies(Office& office) {
    std::string names, rates;
    for (int i = 1; i <= 20; ++i) {
        names += "CUR" + std::to_string(i) + "\r\n";
        char buy[16], sell[16];
        // With i = 1 this gives buy "10037.011" and sell "10041.013", five digits before the point
        // and three after.
        std::snprintf(buy, sizeof buy, "%05d.%03d", 10000 + i * 37, i * 11 % 1000);
        std::snprintf(sell, sizeof sell, "%05d.%03d", 10000 + i * 41, i * 13 % 1000);
        rates += std::string(buy) + "\r\n" + sell + "\r\n";
    }
    office.folder().write("valuts.txt", names);
    office.folder().write("default.txt", rates);
}

// Returns the value after the first argument equal to name. The bound i + 1 < argc ensures a value
// exists; otherwise the fallback is used.
int option(int argc, char** argv, const std::string& name, int fallback) {
    for (int i = 1; i + 1 < argc; ++i)
        if (argv[i] == name) return std::atoi(argv[i + 1]);
    return fallback;
}

} // namespace

int main(int argc, char** argv) {
    const int clockRuns = option(argc, argv, "--clock-runs", 20);
    const int writeRuns = option(argc, argv, "--write-runs", 50);
    const int silentRuns = option(argc, argv, "--silent-runs", 10);
    // Every figure here depends on how busy the machine is; say so with them.
    std::printf("load average at start: %s\n", readFile("/proc/loadavg").c_str());

    // ---- exchange cost
    {
        Office office({"--positions", "8"});
        office.must({"settings", "--mode", "port", "--port", office.sim().port(), "--currencies", "20", "--positions", "8"});
        twentyCurrencies(office);
        // These three writes are not timed.
        for (int i = 0; i < 3; ++i) office.must({"write"}); // warm the caches
        std::vector<double> ms;
        for (int i = 0; i < writeRuns; ++i) {
            const auto r = office.ctl({"write"});
            // A failed write ends the benchmark with status 1 and prints no figures.
            if (r.status != 0) return 1;
            ms.push_back(r.took.count() * 1000);
        }
        // The frame as the board received it: its bytes at 11 bits each, 9600 baud.
        const std::string log = office.sim().logWith("rx write");
        // The log shortens long frames to "... (N bytes)".
        const auto line = log.substr(log.rfind("rx write address 1: ") + 20);
        std::smatch count;
        const std::string first = line.substr(0, line.find('\n'));
        // Without the shortened form, the logged bytes are read as "XX " groups of three
        // characters with no trailing space: "01 02 03 04" is 11 characters, and (11 + 1) / 3 = 4
        // bytes.
        const std::size_t bytes = std::regex_search(first, count, std::regex("\\(([0-9]+) bytes\\)"))
                                      ? std::stoul(count[1])
                                      : (first.size() + 1) / 3;
        // At 11 bits per byte and 9600 baud, 100 bytes come to about 114.6 ms.
        const double wireMs = static_cast<double>(bytes) * 11.0 / 9600.0 * 1000.0;
        const Stats s = stats(ms);
        std::printf("exchange cost: pelunarctl write, 20 currencies x 8 positions, %d runs\n", writeRuns);
        std::printf("  frame %zu bytes, wire time at 9600 8N2: %.1f ms\n", bytes, wireMs);
        std::printf("  whole process on the pty: median %.2f ms, best %.2f ms, worst %.2f ms\n", s.median, s.best, s.worst);
        std::printf("  process / wire time: median %.2f %%, worst %.2f %%\n\n", 100 * s.median / wireMs,
                    100 * s.worst / wireMs);
    }

    // ---- clock lag
    {
        Office office({});
        office.must({"settings", "--mode", "port", "--port", office.sim().port()});
        for (int i = 0; i < clockRuns; ++i) office.must({"clock"});
        // The simulator logs the last frame a moment after the program has ended.
        std::vector<double> lag;
        const std::regex offset("offset ([-+][0-9.]+) ms");
        // Re-reads the log up to 500 times, 10 ms apart (about 5 s), until it holds one offset per
        // run. lag is rebuilt from scratch on each pass.
        for (int wait = 0; wait < 500 && lag.size() < static_cast<std::size_t>(clockRuns); ++wait) {
            if (wait > 0) ::usleep(10'000);
            lag.clear();
            const std::string log = office.sim().log();
            for (auto it = std::sregex_iterator(log.begin(), log.end(), offset); it != std::sregex_iterator(); ++it)
                lag.push_back(-std::stod((*it)[1]));
        }
        // Any count other than one offset per run ends the benchmark with status 1.
        if (lag.size() != static_cast<std::size_t>(clockRuns)) return 1;
        const Stats s = stats(lag);
        std::printf("clock lag: start of a second to the clock frame's first byte at the board, %zu runs\n", lag.size());
        std::printf("  median %.3f ms, best %.3f ms, worst %.3f ms\n\n", s.median, s.best, s.worst);
    }

    // ---- a board that does not answer
    {
        Office office({"--no-answer"});
        office.must({"settings", "--mode", "port", "--port", office.sim().port()});
        std::vector<double> ms;
        for (int i = 0; i < silentRuns; ++i) {
            const auto r = office.ctl({"read"});
            // A read from a silent board is expected to end with status 1. Any other status ends
            // the benchmark.
            if (r.status != 1) return 1;
            ms.push_back(r.took.count() * 1000);
        }
        const Stats s = stats(ms);
        std::printf("no-answer read: whole pelunarctl read against a silent board, %d runs\n", silentRuns);
        // The printed excess is the worst run less the 500 ms time-out.
        std::printf("  median %.1f ms, best %.1f ms, worst %.1f ms: %.1f ms over the 500 ms time-out at worst\n",
                    s.median, s.best, s.worst, s.worst - 500.0);
    }
    return 0;
}
