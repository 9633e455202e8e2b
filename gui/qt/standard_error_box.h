#pragma once
#include <exception>
#include <string>
#include <string_view>

#include <QString>

class QWidget;

namespace pelunar {

class Prompts;

// The application title: the taskbar's name for the program and the caption of the
// standard error box.
inline constexpr const char* kApplicationTitle = "PELUNAR";

// The text of the standard error box: the message, with a full stop appended when it
// is not empty and its last character's code is above the full stop's.
QString standardErrorText(const QString& message);

// An error message from the core, as Unicode. Its own texts are Windows-1251; a file
// name in it is as the system spells it, which is UTF-8 on Linux.
QString coreMessageText(std::string_view bytes);

// A path the user picked, as the core's file functions take it.
std::string nativePath(const QString& path);

// The standard error box: caption "PELUNAR", error icon, the message, OK.
void showStandardErrorBox(Prompts& prompts, QWidget* parent, const QString& message);

// Runs one handler. A file or store error ends the handler and shows the standard
// error box; the program then goes on with the next input. Nothing escapes into Qt's
// event loop, which cannot carry exceptions.
template <typename Handler>
void runGuarded(Prompts& prompts, QWidget* parent, Handler&& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        showStandardErrorBox(prompts, parent, coreMessageText(e.what()));
    } catch (...) {
        showStandardErrorBox(prompts, parent, QString());
    }
}

} // namespace pelunar
