#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace pelunar {

enum class Answer { Yes, No, Cancel };

// The modal questions a presenter asks the user, answered by the view's boxes and file
// dialogs (or by a test's script). Texts are Windows-1251, as everywhere in the core;
// the view converts them once, at its edge.
class UserPrompts {
public:
    virtual ~UserPrompts() = default;

    // A box with the error icon and one OK button.
    virtual void showError(std::string_view caption, std::string_view text) = 0;
    // A question with Yes and No (and Cancel when `withCancel`); `byDefault` is the
    // button that Enter presses. Closing the box answers Cancel, or No without one.
    virtual Answer ask(std::string_view caption, std::string_view question, bool withCancel,
                       Answer byDefault) = 0;
    // The rates file dialogs: the chosen file as the system names it, or nothing when
    // the user cancelled. The view's dialogs do not ask about replacing a file: the
    // presenter does, the same way in every view.
    virtual std::optional<std::string> chooseFileToOpen() = 0;
    virtual std::optional<std::string> chooseFileToSave() = 0;
};

} // namespace pelunar
