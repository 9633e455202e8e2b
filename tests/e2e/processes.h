#pragma once
#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace pelunar::e2e {

struct Finished {
    int status = -1; // exit status; -1 when killed
    std::string out;
    std::string err;
    std::chrono::duration<double> took{};
};

std::string readFile(const std::string& path);

// A program started in `folder` with the environment changed by `env`, for a test
// that acts on it while it runs. Its standard output and error are collected, or its
// standard output goes to `outPath` when one is given (out then stays empty).
class RunningProgram {
public:
    RunningProgram(const std::vector<std::string>& argv, const std::string& folder,
                   const std::map<std::string, std::string>& env, const std::string& outPath = {});
    ~RunningProgram();
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    void signal(int number) const;
    pid_t pid() const { return pid_; }
    // Waits for the end. A program still running after `limit` is killed: the tests
    // must not hang. Once only.
    Finished finish(std::chrono::seconds limit = std::chrono::seconds(90));

private:
    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    std::chrono::steady_clock::time_point start_;
};

// Runs a program as RunningProgram does, and waits for it.
Finished runProgram(const std::vector<std::string>& argv, const std::string& folder,
                    const std::map<std::string, std::string>& env,
                    std::chrono::seconds limit = std::chrono::seconds(90));

// A board-sim running for one test, with its frame log and terminal output in files
// of the test's folder.
class BoardSim {
public:
    BoardSim(const std::vector<std::string>& options, const std::string& folder);
    ~BoardSim();
    BoardSim(const BoardSim&) = delete;
    BoardSim& operator=(const BoardSim&) = delete;

    const std::string& port() const { return port_; }
    std::string log() const { return readFile(logPath_); }
    // The log once it holds `text`: the simulator reports a frame a moment after the
    // program that sent it may already have ended. Gives up after a few seconds.
    std::string logWith(const std::string& text) const;
    std::string shown() const { return readFile(outPath_); }
    pid_t pid() const { return pid_; }
    // Sends SIGTERM and waits; the exit status.
    int stop();

private:
    std::string logPath_;
    std::string outPath_;
    pid_t pid_ = -1;
    std::string port_;
};

// A TCP port of 127.0.0.1 that nobody listens on now, for a broker of the test's own.
int freePort();
// True when something takes connections on 127.0.0.1:port.
bool accepting(int port);
// A running process's VmRSS and VmHWM, in KiB (-1 where /proc does not say).
std::pair<long, long> memoryOf(pid_t pid);

} // namespace pelunar::e2e
