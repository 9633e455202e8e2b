#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// Replaces several files together, each as replaceFile does: every new file is written
// beside its own first, and only then are they renamed into place; should a rename
// still fail, the files renamed before it get their old bytes back. On failure
// `failed` is the index of the file that failed, and every file is as it was.
int replaceFiles(const std::vector<std::pair<std::string, std::string_view>>& files, std::size_t& failed);

} // namespace pelunar::posix
