#pragma once
#include <string>
#include <string_view>

namespace pelunar::posix {

// Whole-file reading and replacing for the file backends. Both return 0 or the errno
// of the step that failed; the callers turn that into their own error texts.

int readFile(const std::string& path, std::string& bytes);

// Writes a temporary file beside `path`, flushes it to disk and renames it over
// `path`: a reader (or a crash) sees the old file or the new one, never a mix. On
// failure the temporary file is removed and `path` is untouched. A replaced file keeps
// its permission bits.
int replaceFile(const std::string& path, std::string_view bytes);

} // namespace pelunar::posix
