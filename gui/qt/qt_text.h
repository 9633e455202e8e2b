#pragma once
#include <string>
#include <string_view>

#include <QString>

namespace pelunar {

// The one conversion between the core's texts and Qt's. The core keeps Windows-1251
// bytes; a character typed that has no Windows-1251 form becomes '?'.
QString qtText(std::string_view cp1251);
std::string coreText(const QString& text);

// A path the user picked, as the system's file functions take it.
std::string nativePath(const QString& path);

} // namespace pelunar
