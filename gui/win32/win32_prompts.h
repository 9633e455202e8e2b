#pragma once
#include <windows.h>

#include "presenters/user_prompts.h"

namespace pelunar::win32 {

// The presenters' questions as the system's message boxes and file dialogs, owned by
// one window so that they stay in front of it and it waits for them.
class Win32Prompts : public UserPrompts {
public:
    void setOwner(HWND owner) { owner_ = owner; }

    void showError(std::string_view caption, std::string_view text) override;
    Answer ask(std::string_view caption, std::string_view question, bool withCancel,
               Answer byDefault) override;
    std::optional<std::string> chooseFileToOpen() override;
    std::optional<std::string> chooseFileToSave() override;

private:
    HWND owner_ = nullptr;
};

// The message box's style for a question: its buttons and the one Enter presses.
UINT questionStyle(bool withCancel, Answer byDefault);
// What the box's result means; closing it is Cancel, or No without a Cancel button.
Answer answerOf(int boxResult, bool withCancel);

} // namespace pelunar::win32
