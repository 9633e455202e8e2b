/*
 * Maps POSIX whole-file reading and atomic replacing onto the platform file API, turning a nonzero
 * errno into an Error naming the path.
 */
#include "platform/file_io.h"

#include <sys/stat.h>
#include <unistd.h>

#include "platform/error.h"
#include "platform/posix/atomic_file.h"

namespace pelunar {

// Follows symbolic links and is true only for a regular file, so a folder gives false.
bool fileExists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// lstat means a dangling symbolic link still counts as existing.
bool pathExists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// Matches device and inode, so two spellings of one folder compare equal.
bool sameFolder(const std::string& a, const std::string& b) {
    struct stat first {};
    struct stat second {};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && S_ISDIR(first.st_mode) &&
           S_ISDIR(second.st_mode) && first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

std::string readWholeFile(const std::string& path) {
    std::string bytes;
    if (posix::readFile(path, bytes) != 0) throw Error("Cannot open file " + path);
    return bytes;
}

void writeWholeFile(const std::string& path, const std::string& bytes) {
    if (posix::replaceFile(path, bytes) != 0) throw Error("Cannot create file " + path);
}

void writeWholeFiles(const std::vector<std::pair<std::string, std::string>>& files) {
    std::vector<std::pair<std::string, std::string_view>> views;
    for (const auto& [path, bytes] : files) views.emplace_back(path, bytes);
    std::size_t failed = 0;
    // views keeps the order of files, so the index replaceFiles reports names the same path.
    if (posix::replaceFiles(views, failed) != 0) throw Error("Cannot create file " + files[failed].first);
}

bool enterFolder(const std::string& folder) { return ::chdir(folder.c_str()) == 0; }

} // namespace pelunar
