#include "platform/secret_input.h"

#include <windows.h>

#include <cstdio>
#include <iostream>

namespace pelunar {

namespace {

// The console's echo off while it lives, back as it was however the reading ends.
class EchoOff {
public:
    EchoOff() : input_(::GetStdHandle(STD_INPUT_HANDLE)) {
        if (!::GetConsoleMode(input_, &saved_)) return;
        active_ = ::SetConsoleMode(input_, saved_ & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) != 0;
    }
    ~EchoOff() {
        if (active_) ::SetConsoleMode(input_, saved_);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    HANDLE input_;
    DWORD saved_ = 0;
    bool active_ = false;
};

} // namespace

bool standardInputIsTerminal() {
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

std::optional<std::string> readSecretLine(const std::string& prompt) {
    std::string line;
    if (standardInputIsTerminal()) {
        std::fputs(prompt.c_str(), stderr);
        std::fflush(stderr);
        {
            const EchoOff quiet;
            if (!std::getline(std::cin, line)) return std::nullopt;
        }
        // The line end typed was not shown either.
        std::fputs("\n", stderr);
    } else if (!std::getline(std::cin, line)) {
        return std::nullopt;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

} // namespace pelunar
