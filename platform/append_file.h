#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace pelunar {

// What became of one appended line. Never an exception: a log that cannot be written
// must not stop the work it records.
struct AppendOutcome {
    bool appended = false;
    std::string reason; // the system's words when not appended
    // Another program holds the file open without sharing it (a spreadsheet on
    // Windows): it can be appended to again once that program lets it go.
    bool heldByOther = false;
};

// How long appending waits for the file's lock: a program of ours holds it for one
// write, a moment; another program (a spreadsheet, a backup) may hold it for as long
// as it likes, and neither a line nor the board exchange it records waits for that.
inline constexpr std::chrono::milliseconds kAppendLockPatience{50};

// Appends `line` to the file at `path` in one write at its end, creating the file when
// missing. When the file is new or empty, `heading` goes first, in the same write.
// Several programs may append at once: each line lands whole, and only one of them
// writes the heading (the one that finds the file empty while holding its lock).
// A file whose last line was cut short (a full disk) gets the missing line end first,
// so the new line never merges with the cut one; the cut one stays as it is.
// A file whose lock another program keeps past kAppendLockPatience is not appended to
// (heldByOther).
AppendOutcome appendLine(const std::string& path, std::string_view heading, std::string_view line);

// What goes before a line appended to a file whose last bytes are `tail` (up to two):
// nothing at the start of a line, else the rest of a CR LF.
std::string_view missingLineEnd(std::string_view tail);

// The bytes of the file at `path`, taken away: the file is gone afterwards, and a line
// another program appends meanwhile is either in what is returned or in a new file at
// `path`. Nothing when there is no such file.
std::optional<std::string> takeFile(const std::string& path);

} // namespace pelunar
