/*
 * Adds a closing full stop to error texts and shows them in the standard error box, after
 * converting them to Windows-1251.
 */
#include "presenters/error_guard.h"

#include "text/encoding.h"

namespace pelunar {

std::string standardErrorText(std::string_view message) {
    std::string text(message);
    // For example, a text ending in 'l' (0x6C > 0x2E) gains a full stop, while one ending in '!'
    // or ')' keeps its end.
    if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') text += '.';
    return text;
}

void showStandardError(UserPrompts& prompts, std::string_view message) {
    prompts.showError(kApplicationTitle, standardErrorText(anyTextToCp1251(message)));
}

} // namespace pelunar
