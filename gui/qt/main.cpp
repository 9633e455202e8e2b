// The program's entry: the title, the main window, the settings dialog (hidden), then
// the event loop until the main window closes.
#include <exception>

#include <QApplication>

#include "gui/qt/application.h"
#include "gui/qt/main_form.h"
#include "gui/qt/qt_prompts.h"
#include "gui/qt/standard_error_box.h"

int main(int argc, char* argv[]) {
    pelunar::prepareApplication();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(pelunar::kApplicationTitle));
    pelunar::QtPrompts prompts;
    try {
        const auto form = pelunar::createWindows(pelunar::makePlatformBackends(), prompts,
                                                 pelunar::currentFolder());
        form->show();
        form->activateWindow();
        QApplication::exec();
    } catch (const std::exception& e) {
        pelunar::showStandardErrorBox(prompts, nullptr, pelunar::coreMessageText(e.what()));
    } catch (...) {
        pelunar::showStandardErrorBox(prompts, nullptr, QString());
    }
    return 0;
}
