#pragma once
#include <optional>

#include <QString>

#include "presenters/user_prompts.h"

class QWidget;

namespace pelunar {

// The modal boxes and file dialogs of the Qt windows. The program answers them with
// Qt's boxes and file dialogs; tests answer them themselves, so no test waits on a box.
class Prompts {
public:
    virtual ~Prompts() = default;

    // A box with the error icon and one OK button.
    virtual void showError(QWidget* parent, const QString& caption, const QString& text) = 0;
    // A question with Yes and No, and Cancel when asked for.
    virtual Answer ask(QWidget* parent, const QString& caption, const QString& question,
                       bool withCancel, Answer byDefault) = 0;
    // The rates file dialogs: the chosen file, or nothing when the user cancelled.
    virtual std::optional<QString> chooseFileToOpen(QWidget* parent) = 0;
    virtual std::optional<QString> chooseFileToSave(QWidget* parent) = 0;
};

// The presenters' questions answered by a window's Prompts, with that window as the
// boxes' parent; texts converted at this edge.
class QtUserPrompts : public UserPrompts {
public:
    QtUserPrompts(Prompts& prompts, QWidget* parent) : prompts_(prompts), parent_(parent) {}

    void showError(std::string_view caption, std::string_view text) override;
    Answer ask(std::string_view caption, std::string_view question, bool withCancel,
               Answer byDefault) override;
    std::optional<std::string> chooseFileToOpen() override;
    std::optional<std::string> chooseFileToSave() override;

private:
    Prompts& prompts_;
    QWidget* parent_;
};

} // namespace pelunar
