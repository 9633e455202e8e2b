#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace pelunar::posix {

// Whole-file reading and replacing for the file backends. Both return 0 or the errno
// of the step that failed; the callers turn that into their own error texts.

// The most a file the program reads may hold: the office's lists and rates files, and
// the settings store, are far smaller; anything bigger is not one of them.
inline constexpr std::size_t kMaxFileBytes = 64u << 20;

// Reads a regular file of at most kMaxFileBytes. Never waits: a FIFO, a device or a
// socket is refused (EINVAL), a folder gives EISDIR, a larger file EFBIG.
int readFile(const std::string& path, std::string& bytes);

// Writes a temporary file beside `path`, flushes it to disk and renames it over
// `path`: a reader (or a crash) sees the old file or the new one, never a mix. On
// failure the temporary file is removed and `path` is untouched. A replaced file keeps
// its permission bits. A symbolic link is written through to the file it names; only
// a regular file is replaced (anything else: EINVAL), and only when this program may
// write to it (else EACCES), as writing it in place would require. Temporaries of
// earlier saves of this file left by a killed program are removed on the way.
int replaceFile(const std::string& path, std::string_view bytes);

} // namespace pelunar::posix
