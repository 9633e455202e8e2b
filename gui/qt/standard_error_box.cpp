/*
 * Builds the standard error box: the core's message is decoded to Unicode, given a closing full
 * stop when needed, and shown through Prompts under the application title.
 */
#include "gui/qt/standard_error_box.h"

#include <algorithm>

#include <QFile>

#include "gui/qt/prompts.h"
#include "text/encoding.h"

namespace pelunar {

QString standardErrorText(const QString& message) {
    // For example, "Port busy" gains a full stop, while "Saved." and "Done!" stay as they are,
    // since '.' and '!' are at or below the full stop's code.
    if (message.isEmpty() || message.back().unicode() <= u'.') return message;
    return message + u'.';
}

QString coreMessageText(std::string_view bytes) {
    return QString::fromStdString(anyTextToUtf8(bytes));
}

std::string nativePath(const QString& path) { return QFile::encodeName(path).toStdString(); }

void showStandardErrorBox(Prompts& prompts, QWidget* parent, const QString& message) {
    prompts.showError(parent, QString::fromLatin1(kApplicationTitle), standardErrorText(message));
}

} // namespace pelunar
