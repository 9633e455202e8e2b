#pragma once
#include <optional>
#include <string>
#include <vector>

namespace pelunar {

// The bytes of the office folder's three lists as the window last took them in, to tell
// which of them another program (or the settings dialog) has changed since. A file that
// is absent or cannot be read holds nothing.
struct OfficeFiles {
    std::optional<std::string> currencies; // valuts.txt
    std::optional<std::string> rates;      // default.txt
    std::optional<std::string> boards;     // usetablo.txt
};

OfficeFiles readOfficeFiles(const std::string& folder);

// The office folder's files whose change the window takes in (officeFilesChanged): the
// three lists, the office's intended rates and the follower's files the bar reads.
std::vector<const char*> officeFilesFollowed();
std::optional<std::string> readOfficeFile(const std::string& folder, const char* name);

// The lists that are there now with other bytes than before. A list that went away is
// no change to take in: the window keeps what it shows, as the start-up load does for
// a missing file.
struct OfficeChange {
    bool currencies = false;
    bool rates = false;
    bool boards = false;
    bool table() const { return currencies || rates; }
    bool any() const { return table() || boards; }
};

OfficeChange changesBetween(const OfficeFiles& before, const OfficeFiles& now);

} // namespace pelunar
