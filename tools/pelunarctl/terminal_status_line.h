#pragma once
#include <cstdio>
#include <string>

#include "link/status_line.h"
#include "text/cp1251.h"

namespace pelunarctl {

// The window's status bar for a shell: every text the link and the exchanges report,
// one line each on standard error as it comes, in UTF-8.
class TerminalStatusLine : public pelunar::StatusLine {
public:
    explicit TerminalStatusLine(std::FILE* out = stderr) : out_(out) {}

    void setText(const std::string& text) override {
        const std::string utf8 = pelunar::cp1251::toUtf8(text);
        std::fprintf(out_, "%s\n", utf8.c_str());
        std::fflush(out_);
    }

private:
    std::FILE* out_;
};

} // namespace pelunarctl
