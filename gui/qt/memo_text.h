#pragma once
#include <QString>

#include "gui/qt/qt_text.h"
#include <string>
#include <string_view>

class QPlainTextEdit;

namespace pelunar {

// A list memo holds its text with CR LF line breaks; the editor underneath uses "\n".
// Loading turns every CR, LF or CR LF into one break; the memo's text ends with a break
// only when the list did.
void setMemoText(QPlainTextEdit& memo, const std::string& cp1251);
// The memo's text as typed, each line break as CR LF, a break after the last line only
// when the text ends with one. Nothing else changes: no blank turned into another,
// nothing trimmed.
std::string memoText(const QPlainTextEdit& memo);

} // namespace pelunar
