/*
 * Builds office file paths from a folder and a bare name, and decides whether a path from a file
 * dialog names a given office file. The file names are compared with ASCII case folding. The
 * folder part is then handed to sameFolder, and both a missing folder and an empty office folder
 * stand for ".".
 */
#include "files/office_paths.h"

#include <algorithm>

#include "platform/file_io.h"

namespace pelunar {

namespace {

// Only A to Z are folded; every other byte, Windows-1251 letters included, must match exactly.
char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return asciiLower(x) == asciiLower(y); });
}

} // namespace

// "" gives "valuts.txt", and "/data" gives "/data/valuts.txt".
std::string officeFilePath(const std::string& folder, std::string_view name) {
    if (folder.empty()) return std::string(name);
    return folder + "/" + std::string(name);
}

bool isOfficeFile(const std::string& path, const std::string& folder, std::string_view name) {
    // Both separators: a Windows dialog gives backslashes, and either works there.
    const auto separator = path.find_last_of("/\\");
    const std::string_view fileName =
        separator == std::string::npos ? std::string_view(path) : std::string_view(path).substr(separator + 1);
    if (!equalIgnoringCase(fileName, name)) return false;
    // For "C:\\valuts.txt" the separator is at index 2, so the prefix "C:" ends in ':' and becomes
    // "C:\\".
    std::string pathFolder = separator == std::string::npos ? std::string(".") : path.substr(0, separator);
    // "/valuts.txt" and "C:\\valuts.txt": a root folder keeps its separator.
    if (separator != std::string::npos && (pathFolder.empty() || pathFolder.back() == ':'))
        pathFolder = path.substr(0, separator + 1);
    return sameFolder(pathFolder, folder.empty() ? std::string(".") : folder);
}

} // namespace pelunar
