#include "gui/qt/application.h"

#include <QDir>

#include "gui/qt/main_form.h"
#include "gui/qt/standard_error_box.h"
#include "gui/qt/comm_form.h"

namespace pelunar {

void prepareApplication() {
    if (!qEnvironmentVariableIsSet("QT_ENABLE_HIGHDPI_SCALING")) qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
}

std::unique_ptr<TMainForm> createWindows(PlatformBackends backends, Prompts& prompts,
                                         std::string workingFolder) {
    auto form = std::make_unique<TMainForm>(std::move(backends), prompts, workingFolder);
    auto* dialog = new TPORT_SELECT(form.get());
    // The dialog saves the lists where the main window reads them, and its file and
    // store errors go to the same standard error box.
    dialog->folder = std::move(workingFolder);
    dialog->reportError = [&prompts, dialog](const std::string& message) {
        showStandardErrorBox(prompts, dialog, coreMessageText(message));
    };
    form->PORT_SELECT = dialog;
    return form;
}

std::string currentFolder() { return nativePath(QDir::currentPath()); }

} // namespace pelunar
