#pragma once
#include <string>
#include <utility>
#include <vector>

namespace pelunar {

// Whole-file access for the text files the program keeps. Failures raise Error with
// the texts "Cannot open file %s" / "Cannot create file %s".

// True when `path` names an existing regular file (a directory does not count).
bool fileExists(const std::string& path);
// True when anything at all is at `path`: a file, a folder, a device, a link.
bool pathExists(const std::string& path);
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

// True when both paths name one existing folder, however they spell it (a link, a
// relative path, a trailing separator, another case where the system ignores case).
// False when either does not exist.
bool sameFolder(const std::string& a, const std::string& b);

// Makes `folder` the working directory, where the lists' bare names are looked for.
// False when it cannot be entered.
bool enterFolder(const std::string& folder);

} // namespace pelunar
