#pragma once
#include <optional>

#include <QString>

class QWidget;

namespace pelunar {

// The modal questions the main window asks the user. The program answers them with
// Qt's boxes and file dialogs; tests answer them themselves, so no test waits on a box.
class Prompts {
public:
    virtual ~Prompts() = default;

    // A box with the error icon and one OK button.
    virtual void showError(QWidget* parent, const QString& caption, const QString& text) = 0;
    // The rates file dialogs: the chosen file, or nothing when the user cancelled.
    virtual std::optional<QString> chooseFileToOpen(QWidget* parent) = 0;
    virtual std::optional<QString> chooseFileToSave(QWidget* parent) = 0;
};

} // namespace pelunar
