#include "gui/qt/application.h"

#include <QDir>

#include "gui/qt/main_form.h"
#include "gui/qt/qt_text.h"

namespace pelunar {

void prepareApplication() {
    if (!qEnvironmentVariableIsSet("QT_ENABLE_HIGHDPI_SCALING")) qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
}

std::unique_ptr<TMainForm> createWindows(PlatformBackends backends, Prompts& prompts,
                                         std::string workingFolder, BackendsFactory makeBackends) {
    // The dialog saves the lists where the main window reads them, and its file and
    // store errors go to the same standard error box.
    return std::make_unique<TMainForm>(std::move(backends), prompts, std::move(workingFolder),
                                       std::move(makeBackends));
}

std::string currentFolder() { return nativePath(QDir::currentPath()); }

} // namespace pelunar
