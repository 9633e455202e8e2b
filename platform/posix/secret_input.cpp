/*
 * Reads one secret line from standard input, turning echo off for the read when the input is a
 * terminal and reading plainly otherwise. The prompt goes to stderr only for a terminal, and end
 * of input yields no value.
 */
#include "platform/secret_input.h"

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace pelunar {

namespace {

// Echo off while it lives, back as it was however the reading ends.
class EchoOff {
public:
    EchoOff() {
        if (::tcgetattr(STDIN_FILENO, &saved_) != 0) return;
        termios quiet = saved_;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // ECHONL still echoes the newline, so the cursor moves on after Enter.
        quiet.c_lflag |= ECHONL;
        active_ = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
    }
    ~EchoOff() {
        if (active_) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    termios saved_{};
    bool active_ = false;
};

} // namespace

bool standardInputIsTerminal() { return ::isatty(STDIN_FILENO) != 0; }

std::optional<std::string> readSecretLine(const std::string& prompt) {
    std::string line;
    if (standardInputIsTerminal()) {
        std::fputs(prompt.c_str(), stderr);
        std::fflush(stderr);
        const EchoOff quiet;
        if (!std::getline(std::cin, line)) return std::nullopt;
    } else if (!std::getline(std::cin, line)) {
        return std::nullopt;
    }
    // A trailing carriage return, as from CRLF input, is dropped.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

} // namespace pelunar
