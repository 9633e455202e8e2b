/*
 * Startup helpers: a high-DPI scaling default, the main window with its port-selection dialog, and
 * the working folder as a native path.
 */
#include "mainwin/gui/application.h"

#include <QDir>

#include "mainwin/gui/main_form.h"
#include "mainwin/gui/standard_error_box.h"
#include "settings/comm_form.h"

namespace pelunar {

void prepareApplication() {
    // Scaling stays off unless the user's environment already chooses it.
    if (!qEnvironmentVariableIsSet("QT_ENABLE_HIGHDPI_SCALING")) qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
}

std::unique_ptr<TMainForm> createWindows(PlatformBackends backends, Prompts& prompts,
                                         std::string workingFolder) {
    auto form = std::make_unique<TMainForm>(std::move(backends), prompts, std::move(workingFolder));
    form->PORT_SELECT = new TPORT_SELECT(form.get());
    return form;
}

std::string currentFolder() { return nativePath(QDir::currentPath()); }

} // namespace pelunar
