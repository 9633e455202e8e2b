#pragma once
// What the end-to-end tests share: a folder of their own as working directory and
// settings store, pelunarctl run there, and a board-sim to talk to.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "processes.h"
#include "temp_folder.h"
#include "text/cp1251.h"

namespace pelunar::e2e {

using Lines = std::vector<std::string>;

inline std::string crlf(const Lines& lines) {
    std::string text;
    for (const auto& l : lines) text += l + "\r\n";
    return text;
}

inline Lines splitOutput(const std::string& text) {
    Lines lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

inline bool fileExists(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0;
}

// Currency names and default rates (UTF-8 here) as an office keeps them: valuts.txt and
// default.txt in Windows-1251.
inline void writeOfficeFiles(const test::TempFolder& folder, const Lines& names, const Lines& rates) {
    Lines names1251, rates1251;
    for (const auto& n : names) names1251.push_back(cp1251::fromUtf8(n));
    for (const auto& r : rates) rates1251.push_back(cp1251::fromUtf8(r));
    folder.write("valuts.txt", crlf(names1251));
    folder.write("default.txt", crlf(rates1251));
}

class EndToEnd : public ::testing::Test {
protected:
    test::TempFolder folder;
    std::unique_ptr<BoardSim> sim;

    std::map<std::string, std::string> environment() const {
        return {{"XDG_CONFIG_HOME", folder.file("config")}, {"HOME", folder.file("home")}};
    }

    Finished ctl(const Lines& args) { return startCtl(args)->finish(); }

    // pelunarctl left running, for a test that acts on it meanwhile; its standard
    // output goes to `outPath` when one is given.
    std::unique_ptr<RunningProgram> startCtl(const Lines& args, const std::string& outPath = {}) {
        Lines argv{PELUNARCTL_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        return std::make_unique<RunningProgram>(argv, folder.path(), environment(), outPath);
    }

    void startSim(const Lines& options = {}) { sim = std::make_unique<BoardSim>(options, folder.path()); }

    // Board N's settings point at the simulator's terminal, as a user does once.
    void pointBoardAtSim(int board, const Lines& more = {}) {
        Lines args{"settings", "--board", std::to_string(board), "--mode", "port", "--port", sim->port()};
        args.insert(args.end(), more.begin(), more.end());
        const auto r = ctl(args);
        ASSERT_EQ(r.status, 0) << r.err;
    }

    // Currency names and default rates in the working directory (UTF-8 here; the
    // files are written in Windows-1251 as the office's files are).
    void officeFiles(const Lines& names, const Lines& rates) { writeOfficeFiles(folder, names, rates); }

    void TearDown() override {
        if (sim) {
            EXPECT_EQ(sim->stop(), 0) << "board-sim did not end cleanly";
        }
    }
};

} // namespace pelunar::e2e
