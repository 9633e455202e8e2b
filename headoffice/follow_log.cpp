/*
 * Turns each report of the follower and each status text into one timestamped UTF-8 line appended
 * to the log, converting Windows-1251 texts first. Every entry point goes through line().
 */
#include "headoffice/follow_log.h"

#include "platform/append_file.h"
#include "text/cp1251.h"
#include "text/decimal_text.h"

namespace pelunar {

namespace {
constexpr const char* kByteOrderMark = "\xEF\xBB\xBF";
} // namespace

FollowLog::FollowLog(std::string path, TimestampSource now) : path_(std::move(path)), now_(std::move(now)) {}

void FollowLog::say(const std::string& utf8) { line(utf8); }

void FollowLog::problem(const std::string& text) { line(cp1251::toUtf8(text)); }

void FollowLog::board(const BoardResult& r) {
    // Board indices count from 0 and are shown from 1.
    std::string text = "board " + decimalText(r.boardIndex + 1) + " (" + cp1251::toUtf8(r.label) +
                       "): " + cp1251::toUtf8(outcomeWord(r.outcome));
    if (!r.detail.empty()) text += ": " + cp1251::toUtf8(r.detail);
    line(text);
}

void FollowLog::setText(const std::string& text) {
    // An empty status text is dropped rather than logged as a bare timestamp.
    if (!text.empty()) line(cp1251::toUtf8(text));
}

void FollowLog::line(const std::string& utf8) {
    // One line a call, even when a text carries its own line breaks.
    std::string flat = utf8;
    for (char& c : flat)
        if (c == '\r' || c == '\n') c = ' ';
    // The entry is built before the lock is taken, so only the append is serialized and lines from
    // several threads never interleave.
    const std::string entry = iso8601(now_()) + " " + flat + "\r\n";
    const std::lock_guard lock(mutex_);
    appendLine(path_, kByteOrderMark, entry);
}

} // namespace pelunar
