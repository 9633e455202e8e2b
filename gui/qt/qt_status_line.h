#pragma once
#include <QLabel>
#include <QStatusBar>

#include "gui/qt/qt_text.h"
#include "link/status_line.h"

namespace pelunar {

// A status bar as a status line: one label across the whole width, so a long report
// is never cut into the bar's own message slot. Reports carry port and file names, so
// they are plain text, never markup.
class QtStatusLine : public StatusLine {
public:
    explicit QtStatusLine(QStatusBar* bar) : label_(new QLabel(bar)) {
        label_->setObjectName(QStringLiteral("StatusText"));
        label_->setTextFormat(Qt::PlainText);
        bar->addWidget(label_, 1);
    }
    void setText(const std::string& text) override { label_->setText(qtText(text)); }
    QString text() const { return label_->text(); }

private:
    QLabel* label_; // owned by the bar
};

} // namespace pelunar
