#pragma once
#include <QLabel>
#include <QStatusBar>

#include "link/status_line.h"
#include "text/cp1251.h"

namespace pelunar {

// The status bar as the core's status line: one label across the whole width, so a
// long report is never cut into the bar's own message slot.
class QtStatusLine : public StatusLine {
public:
    explicit QtStatusLine(QStatusBar* bar) : bar_(bar), label_(new QLabel(bar)) {
        label_->setObjectName(QStringLiteral("StatusText"));
        bar_->addWidget(label_, 1);
    }
    void setText(const std::string& text) override {
        label_->setText(QString::fromStdString(cp1251::toUtf8(text)));
    }
    QString text() const { return label_->text(); }

private:
    QStatusBar* bar_;
    QLabel* label_; // owned by the bar
};

} // namespace pelunar
