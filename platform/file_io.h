#pragma once
#include <string>
#include <utility>
#include <vector>

namespace pelunar {

// Whole-file access for the text files the program keeps. Failures raise Error with
// the texts "Cannot open file %s" / "Cannot create file %s".

// True when `path` names an existing regular file (a directory does not count).
bool fileExists(const std::string& path);
// The file's bytes. Throws Error("Cannot open file <path>") when it cannot be read.
std::string readWholeFile(const std::string& path);
// Replaces the file whole or not at all: a temporary file beside it, flushed to disk,
// then renamed over it. Throws Error("Cannot create file <path>") on failure, leaving
// any earlier file as it was.
void writeWholeFile(const std::string& path, const std::string& bytes);
// Replaces several files (path, bytes) together, all of them or none: every new file
// is written beside its own first, and only then are they moved into place; should a
// move still fail, the files moved before it get their old bytes back. Throws
// Error("Cannot create file <path>") naming the file that failed.
void writeWholeFiles(const std::vector<std::pair<std::string, std::string>>& files);

// True when users other than the file's owner may read it: a secret kept there
// (a password, a private key) is then no secret. POSIX: any group or other permission
// bit. Windows: false; the file's access list is the user profile's to guard.
bool othersMayRead(const std::string& path);

} // namespace pelunar
