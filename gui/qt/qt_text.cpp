/*
 * Converts texts where the core meets Qt: Windows-1251 bytes pass through UTF-8 in both
 * directions, and a picked path takes the system's file-name encoding.
 */
#include "gui/qt/qt_text.h"

#include <QFile>

#include "text/cp1251.h"

namespace pelunar {

QString qtText(std::string_view cp1251) {
    const std::string utf8 = cp1251::toUtf8(cp1251);
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string coreText(const QString& text) { return cp1251::fromUtf8(text.toStdString()); }

std::string nativePath(const QString& path) { return QFile::encodeName(path).toStdString(); }

} // namespace pelunar
