#include "gui/qt/memo_text.h"

#include <QPlainTextEdit>
#include <QTextDocument>

#include "text/text_lines.h"
#include "gui/qt/qt_text.h"

namespace pelunar {

void setMemoText(QPlainTextEdit& memo, const std::string& cp1251) {
    QString text = qtText(normalizeLineBreaks(cp1251));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    memo.setPlainText(text);
}

std::string memoText(const QPlainTextEdit& memo) {
    // The raw text, not toPlainText(): that one turns a no-break space into a blank,
    // and a list is saved as it was typed. Blocks are separated by U+2029; a pasted
    // line separator counts as a line break too.
    QString text = memo.document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return normalizeLineBreaks(coreText(text));
}

} // namespace pelunar
