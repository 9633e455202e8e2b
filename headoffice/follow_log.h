#pragma once
#include <mutex>
#include <string>

#include "headoffice/follower.h"
#include "link/status_line.h"
#include "office/journal.h"

namespace pelunar {

// The follower's log in the office folder, for the program that follows at logon with
// no terminal to speak on.
inline constexpr const char* kFollowLogFile = "follow.log";

// What the follower says and the exchanges report, one line each, with the local time
// in front, appended to a log file: UTF-8 with a byte-order mark (Notepad reads it as
// such), CR LF. Lines from the threads of several lines land whole. A log that cannot be
// written is no reason to stop following: the line is lost, the work goes on.
class FollowLog : public FollowReport, public StatusLine {
public:
    explicit FollowLog(std::string path, TimestampSource now = localTimestampNow);

    void say(const std::string& utf8) override;
    void problem(const std::string& text) override;
    void board(const BoardResult& result) override;
    // The exchanges' texts (Windows-1251), as the window's status bar shows them.
    void setText(const std::string& text) override;

    const std::string& path() const { return path_; }

private:
    void line(const std::string& utf8);

    std::string path_;
    TimestampSource now_;
    std::mutex mutex_;
};

} // namespace pelunar
