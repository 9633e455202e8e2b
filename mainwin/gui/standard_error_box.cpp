/*
 * Error-box text helpers: a closing full stop, message bytes decoded to QString, and paths in the
 * file system's encoding.
 */
#include "mainwin/gui/standard_error_box.h"

#include <algorithm>

#include <QFile>

#include "mainwin/gui/prompts.h"
#include "platform/cp1251.h"

namespace pelunar {

QString standardErrorText(const QString& message) {
    // 'Port busy' becomes 'Port busy.'; 'Done!' stays, since '!' sorts below '.'.
    if (message.isEmpty() || message.back().unicode() <= u'.') return message;
    return message + u'.';
}

QString coreMessageText(std::string_view bytes) {
    const bool nonAscii = std::any_of(bytes.begin(), bytes.end(),
                                      [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    // Non-ASCII bytes that are valid UTF-8 are read as UTF-8; anything else as Windows-1251.
    if (nonAscii && cp1251::isValidUtf8(bytes))
        return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    return QString::fromStdString(cp1251::toUtf8(bytes));
}

std::string nativePath(const QString& path) { return QFile::encodeName(path).toStdString(); }

void showStandardErrorBox(Prompts& prompts, QWidget* parent, const QString& message) {
    prompts.showError(parent, QString::fromLatin1(kApplicationTitle), standardErrorText(message));
}

} // namespace pelunar
