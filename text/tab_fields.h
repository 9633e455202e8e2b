#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace pelunar {

// The office folder's small records keep one item a line, its fields split by tabs,
// in UTF-8. A field is any Windows-1251 text: the tab, the line breaks and the escape
// itself are escaped, so that whatever a cell or a reason holds comes back as it was.
std::string tabField(std::string_view cp1251Text);
// The fields of one line, back in Windows-1251; an empty line is one empty field.
std::vector<std::string> tabFields(std::string_view utf8Line);

} // namespace pelunar
