#pragma once
#include <string>
#include <string_view>

#include <QApplication>
#include <QKeyEvent>
#include <QString>
#include <QWidget>

#include "text/cp1251.h"

namespace pelunar::test {

// Core texts (Windows-1251) as Qt shows them, and back.
inline QString q(std::string_view cp1251Text) { return QString::fromStdString(cp1251::toUtf8(cp1251Text)); }
inline std::string core(const QString& text) { return cp1251::fromUtf8(text.toStdString()); }

// Types text into the focused widget one character at a time: QTest::keyClicks only
// takes Latin-1.
inline void typeText(const QString& text) {
    for (const QChar ch : text) {
        QWidget* target = QApplication::focusWidget();
        if (target == nullptr) return;
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(target, &release);
    }
}

} // namespace pelunar::test
