// The program's entry: the title, the main window with the settings dialog (hidden),
// then the event loop until the main window closes.
#include <QApplication>

#include <cstdio>
#include <cstring>

#include "gui/qt/application.h"
#include "gui/qt/main_form.h"
#include "gui/qt/qt_prompts.h"
#include "presenters/error_guard.h"
#include "pelunar_version.h"

int main(int argc, char* argv[]) {
    // Before Qt: the version needs no display.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("pelunar %s\n", pelunar::kVersion);
        return 0;
    }
    pelunar::prepareApplication();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(pelunar::kApplicationTitle.data(),
                                                         static_cast<qsizetype>(pelunar::kApplicationTitle.size())));
    pelunar::QtPrompts prompts;
    pelunar::QtUserPrompts boxes(prompts, nullptr);
    pelunar::runGuarded(boxes, [&] {
        const auto form = pelunar::createWindows(pelunar::makePlatformBackends(), prompts,
                                                 pelunar::currentFolder());
        form->show();
        form->activateWindow();
        QApplication::exec();
    });
    return 0;
}
