// Timings of the office features with the real programs on pseudo-terminals: writing
// ten boards on ten lines with verify against one board, and the processor time that
// one `pelunarctl clock` costs (its wait for the next second included).
//
//   office_bench [--runs N]
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "processes.h"
#include "temp_folder.h"

using namespace pelunar;
using namespace pelunar::e2e;

namespace {

// Each board gets its own simulator, its own line and an entry in the board list, so this count
// sets all three.
constexpr int kBoards = 10;

// Takes the vector by value, so sorting leaves the caller's timings in run order. An even count
// averages the middle two: {1, 3, 5, 7} gives (3 + 5) / 2 = 4.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// RUSAGE_CHILDREN totals add up over every child reaped so far, so the result is only useful as a
// difference taken around one command.
double childCpuSeconds() {
    rusage use{};
    ::getrusage(RUSAGE_CHILDREN, &use);
    // A timeval of 2 s and 250000 µs gives 2.25 s.
    auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return s(use.ru_utime) + s(use.ru_stime);
}

class TenLines {
public:
    // Board i + 1 is set to the port of simulator i, with 10 currencies of 8 positions and verify
    // on. Any failing setting ends the whole bench through must().
    TenLines() {
        for (int i = 0; i < kBoards; ++i) {
            const std::string sub = folder_.file("sim" + std::to_string(i));
            std::filesystem::create_directories(sub);
            sims_.push_back(std::make_unique<BoardSim>(std::vector<std::string>{}, sub));
            must({"settings", "--board", std::to_string(i + 1), "--mode", "port", "--port", sims_.back()->port(),
                  "--currencies", "10", "--positions", "8", "--verify", "on"});
        }
        // Ten currency names, and two rate lines per currency, buy then sell: r = 0 gives 90.25
        // and 91.75. All lines end in CR LF.
        std::string names, rates;
        for (int r = 0; r < 10; ++r) {
            names += "CUR" + std::to_string(r) + "\r\n";
            rates += std::to_string(90 + r) + ".25\r\n" + std::to_string(91 + r) + ".75\r\n";
        }
        folder_.write("valuts.txt", names);
        folder_.write("default.txt", rates);
        std::string list;
        // The list names boards 1 to 10, so `write --all` reaches every configured line.
        for (int i = 1; i <= kBoards; ++i) list += std::to_string(i) + "\r\n";
        folder_.write("usetablo.txt", list);
    }
    ~TenLines() {
        for (auto& s : sims_) s->stop();
    }

    // XDG_CONFIG_HOME and HOME point inside the temporary folder, so the settings written by the
    // constructor stay there and do not touch the user's own.
    Finished ctl(const std::vector<std::string>& args) {
        std::vector<std::string> argv{PELUNARCTL_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        return runProgram(argv, folder_.path(),
                          {{"XDG_CONFIG_HOME", folder_.file("config")}, {"HOME", folder_.file("home")}});
    }
    // A non-zero status prints the subcommand and its standard error, then exits with status 1, so
    // no timing is taken from a failed run.
    Finished must(const std::vector<std::string>& args) {
        Finished r = ctl(args);
        if (r.status != 0) {
            std::fprintf(stderr, "pelunarctl %s failed (%d): %s\n", args[0].c_str(), r.status, r.err.c_str());
            std::exit(1);
        }
        return r;
    }

private:
    test::TempFolder folder_;
    std::vector<std::unique_ptr<BoardSim>> sims_;
};

} // namespace

int main(int argc, char** argv) {
    int runs = 5;
    // Only the exact form `--runs N` is read. Any other argument list keeps the default of 5 runs.
    if (argc == 3 && std::string(argv[1]) == "--runs") runs = std::atoi(argv[2]);
    TenLines office;

    std::vector<double> one, all, clockCpu;
    for (int i = 0; i < runs; ++i) {
        one.push_back(office.must({"write", "--board", "1", "--verify"}).took.count());
        all.push_back(office.must({"write", "--all", "--verify"}).took.count());
        // The child totals only grow, so the difference around the clock command is that one
        // command's processor time.
        const double before = childCpuSeconds();
        office.must({"clock", "--board", "1"});
        clockCpu.push_back(childCpuSeconds() - before);
    }
    // 10 currencies of 8 positions: 160 payload bytes, written and read back, at 9600
    // baud 8N2 (11 bits a byte).
    std::printf("write --verify, one board:         median %.3f s over %d runs\n", median(one), runs);
    // The ratio of the two medians compares ten lines against one.
    std::printf("write --all --verify, ten lines:   median %.3f s (%.2f x one board)\n", median(all),
                median(all) / median(one));
    std::printf("clock, processor time:             median %.1f ms, worst %.1f ms\n", median(clockCpu) * 1e3,
                *std::max_element(clockCpu.begin(), clockCpu.end()) * 1e3);
    return 0;
}
