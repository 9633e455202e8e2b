#pragma once
#include <exception>
#include <string>
#include <string_view>

#include "pelunar_version.h"
#include "presenters/user_prompts.h"

namespace pelunar {

// The application title: the taskbar's name for the program and the caption of the
// standard error box.
inline constexpr std::string_view kApplicationTitle = kProductName;

// The text of the standard error box: the message, with a full stop appended when it
// is not empty and its last character's code is above the full stop's.
std::string standardErrorText(std::string_view message);

// The standard error box: caption "PELUNAR", error icon, the message, OK. `message` is
// what an error carried: the core's Windows-1251, or a file name as the system spells
// it (UTF-8 on Linux), which is taken as such.
void showStandardError(UserPrompts& prompts, std::string_view message);

// Runs one handler of a window. A file or store error ends the handler and shows the
// standard error box; the program then goes on with the next input. Nothing escapes
// into a view's event loop, which cannot carry exceptions.
template <typename Handler>
void runGuarded(UserPrompts& prompts, Handler&& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        showStandardError(prompts, e.what());
    } catch (...) {
        showStandardError(prompts, {});
    }
}

} // namespace pelunar
