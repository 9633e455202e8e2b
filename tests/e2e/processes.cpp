/*
 * Starts child programs for end-to-end tests, collects what they print and puts a time limit on
 * them. spawn forks a child that redirects its output, becomes the leader of its own process
 * group, changes folder, sets the environment and execs the program. RunningProgram and BoardSim
 * keep the pid and reap the child. RunningProgram::finish reads both pipes with poll until they
 * reach end of file, and kills the whole group once the limit since construction has passed.
 * BoardSim waits for the simulator's first printed line, which it keeps as the port. The remaining
 * helpers find a free loopback port, probe a port and read memory figures from /proc.
 */
#include "processes.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace pelunar::e2e {

namespace {

pid_t spawn(const std::vector<std::string>& argv, const std::string& folder,
            const std::map<std::string, std::string>& env, int outFd, int errFd) {
    const pid_t pid = ::fork();
    // In the parent this returns the child's pid, or -1 when fork fails.
    if (pid != 0) return pid;
    ::dup2(outFd, 1);
    ::dup2(errFd, 2);
    ::setpgid(0, 0);
    // Exit code 126 marks a failed chdir, so it can be told apart from 127 for a failed execv.
    if (!folder.empty() && ::chdir(folder.c_str()) != 0) ::_exit(126);
    // Existing variables are overwritten; variables not named in env are inherited unchanged.
    for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
    std::vector<char*> args;
    // execv needs a char* array ending in nullptr, and it does not search PATH, so argv[0] must be
    // a path.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
}

} // namespace

RunningProgram::RunningProgram(const std::vector<std::string>& argv, const std::string& folder,
                               const std::map<std::string, std::string>& env, const std::string& outPath)
    : start_(std::chrono::steady_clock::now()) {
    int out[2] = {-1, -1};
    int err[2];
    // Without outPath, output goes to a pipe. With outPath, the file is opened without O_CREAT, so
    // it must already exist, and out[0] stays -1. O_CLOEXEC keeps these descriptors out of the
    // child except where dup2 copies them onto 1 and 2.
    if (outPath.empty() ? ::pipe2(out, O_CLOEXEC) != 0 : (out[1] = ::open(outPath.c_str(), O_WRONLY | O_CLOEXEC)) < 0)
        throw std::runtime_error("standard output for " + argv[0]);
    if (::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    pid_ = spawn(argv, folder, env, out[1], err[1]);
    ::close(out[1]);
    ::close(err[1]);
    // The parent's write ends were closed above, so each pipe reaches end of file once no process
    // holds its write end any more.
    out_ = out[0];
    err_ = err[0];
}

RunningProgram::~RunningProgram() {
    if (out_ >= 0) ::close(out_);
    if (err_ >= 0) ::close(err_);
    // finish sets pid_ to -1, so a child that was already reaped is never signalled or waited for
    // again.
    if (pid_ < 0) return;
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
}

// Unlike the destructor and finish, this signals only the child, not its process group.
void RunningProgram::signal(int number) const { ::kill(pid_, number); }

Finished RunningProgram::finish(std::chrono::seconds limit) {
    Finished result;
    pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    // The descriptors now belong to this call, so the destructor will not close them a second
    // time.
    out_ = err_ = -1; // closed below
    std::string* sinks[2] = {&result.out, &result.err};
    // When outPath was given, fds[0].fd is -1; poll ignores it, so only standard error is counted.
    int open = fds[0].fd >= 0 ? 2 : 1;
    bool killed = false;
    while (open > 0) {
        // The limit runs from construction, not from this call. With a limit of 90 s and finish
        // called 30 s after start, 60 s are left.
        const auto left = limit - (std::chrono::steady_clock::now() - start_);
        if (left <= std::chrono::seconds(0) && !killed) {
            ::kill(-pid_, SIGKILL);
            killed = true;
        }
        // The 200 ms timeout makes the loop recheck the limit even when the child writes nothing.
        if (::poll(fds, 2, 200) < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
            // revents also reports POLLHUP and POLLERR; the read then returns 0 or fails, and the
            // stream is closed.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (const auto& entry : fds)
        if (entry.fd >= 0) ::close(entry.fd);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    result.took = std::chrono::steady_clock::now() - start_;
    // A program killed at the limit, or ended by any signal, gets -1 even if it exited on its own
    // after the kill.
    result.status = WIFEXITED(status) && !killed ? WEXITSTATUS(status) : -1;
    return result;
}

Finished runProgram(const std::vector<std::string>& argv, const std::string& folder,
                    const std::map<std::string, std::string>& env, std::chrono::seconds limit) {
    return RunningProgram(argv, folder, env).finish(limit);
}

BoardSim::BoardSim(const std::vector<std::string>& options, const std::string& folder)
    : logPath_(folder + "/sim.log"), outPath_(folder + "/sim.out") {
    std::vector<std::string> argv{BOARD_SIM_PATH, "--log", logPath_};
    argv.insert(argv.end(), options.begin(), options.end());
    // Its terminal output goes to a file: nobody has to keep reading it.
    const int out = ::open(outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0) throw std::runtime_error("cannot create " + outPath_);
    pid_ = spawn(argv, {}, {}, out, out);
    ::close(out);

    // The first line is the terminal's path.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        const std::string text = readFile(outPath_);
        // The file is read again every 5 ms for up to 10 s, until a full first line appears.
        if (const auto end = text.find('\n'); end != std::string::npos) {
            port_ = text.substr(0, end);
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("board-sim printed no port");
        ::usleep(5'000);
    }
}

std::string BoardSim::logWith(const std::string& text) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        std::string log = readFile(logPath_);
        // After the deadline the log is returned even without text, so the caller must check it.
        if (log.find(text) != std::string::npos || std::chrono::steady_clock::now() > deadline) return log;
        ::usleep(5'000);
    }
}

int BoardSim::stop() {
    // Calling stop a second time returns -1 and sends nothing.
    if (pid_ < 0) return -1;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

BoardSim::~BoardSim() {
    if (pid_ < 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A missing or unreadable file yields an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Binding to port 0 lets the kernel pick an unused port. The socket is closed before returning, so
// nothing holds the port afterwards.
int freePort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(s, reinterpret_cast<sockaddr*>(&address), size);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(s);
    return ntohs(address.sin_port);
}

bool accepting(int port) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(s);
    return ok;
}

std::pair<long, long> memoryOf(pid_t pid) {
    std::istringstream status(readFile("/proc/" + std::to_string(pid) + "/status"));
    long rss = -1, hwm = -1;
    for (std::string line; std::getline(status, line);) {
        // atol skips the spaces and stops at " kB", so "VmRSS:   1234 kB" gives 1234.
        if (line.rfind("VmRSS:", 0) == 0) rss = std::atol(line.c_str() + 6);
        if (line.rfind("VmHWM:", 0) == 0) hwm = std::atol(line.c_str() + 6);
    }
    return {rss, hwm};
}

} // namespace pelunar::e2e
