#include "gui/qt/application.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>

#include "gui/qt/main_form.h"
#include "gui/qt/qt_text.h"

namespace pelunar {

namespace {

// The program speaks Russian whatever the computer's language, and so do Qt's own
// dialogs and buttons (the file dialogs, Yes and No), from Qt's translation (Debian's
// qt6-translations-l10n). Without the file they stay English and nothing else changes.
void installQtTranslation() {
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(QStringLiteral("qtbase_ru"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) return;
    translator->setParent(QCoreApplication::instance());
    QCoreApplication::installTranslator(translator.release());
}
// Run by the application's constructor, in the program and in the window tests alike.
Q_COREAPP_STARTUP_FUNCTION(installQtTranslation)

} // namespace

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
