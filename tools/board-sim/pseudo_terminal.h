#pragma once
#include <string>

namespace boardsim {

// A file descriptor that closes itself.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = other.release();
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset();

private:
    int fd_ = -1;
};

// The simulator's side of a board's serial line: the master of a pseudo-terminal,
// whose slave the program opens as its port.
//
// The simulator keeps a descriptor of the slave open for its whole run. Without it the
// line would hang up each time the program closes its port, the settings the program
// made would be lost, and the master could not tell "nobody there yet" from "gone".
class PseudoTerminal {
public:
    // Throws std::runtime_error when the system gives no pseudo-terminal.
    PseudoTerminal();

    int master() const { return master_.get(); }
    int slave() const { return slave_.get(); }
    const std::string& slavePath() const { return slavePath_; }

    // Bytes written to the master that the program has not read yet.
    int unreadByProgram() const;
    // Drops them, as closing a real port drops what it had received.
    void dropUnread() const;
    // A program that ends without closing its port (killed by Ctrl-C in the middle of
    // a read) leaves the terminal marked exclusive (TIOCEXCL), and since the simulator
    // keeps the slave open the mark would stay and lock everybody else out. A program
    // that has the port open also holds its flock; a mark with no lock behind it is
    // cleared. True when it was.
    bool releaseAbandonedPort() const;

private:
    Fd master_;
    Fd slave_;
    std::string slavePath_;
};

// A symbolic link to the slave for a fixed port name, removed again when the simulator
// ends. An existing symbolic link is replaced; anything else at that path is left alone.
class PortLink {
public:
    PortLink() = default;
    PortLink(const std::string& linkPath, const std::string& target); // throws on failure
    ~PortLink();
    PortLink(const PortLink&) = delete;
    PortLink& operator=(const PortLink&) = delete;

private:
    std::string path_;
    std::string target_;
};

} // namespace boardsim
