#pragma once
#include <string>
#include <string_view>

namespace pelunar {

// What became of one appended line. Never an exception: a log that cannot be written
// must not stop the work it records.
struct AppendOutcome {
    bool appended = false;
    std::string reason; // the system's words when not appended
};

// Appends `line` to the file at `path` in one write at its end, creating the file when
// missing. When the file is new or empty, `heading` goes first, in the same write.
// Several programs may append at once: each line lands whole, and only one of them
// writes the heading (the one that finds the file empty while holding its lock).
AppendOutcome appendLine(const std::string& path, std::string_view heading, std::string_view line);

} // namespace pelunar
