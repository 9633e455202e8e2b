#pragma once
#include <string>
#include <string_view>

namespace pelunar {

// A file of the office folder by its bare name; an empty folder is the working
// directory at the moment of use.
std::string officeFilePath(const std::string& folder, std::string_view name);

// Whether `path` (as a file dialog gives it) names the office folder's file `name`:
// the file name without regard to case, since Windows opens VALUTS.TXT as valuts.txt,
// and the folder by identity, however either path spells it.
bool isOfficeFile(const std::string& path, const std::string& folder, std::string_view name);

} // namespace pelunar
