#pragma once
#include <memory>
#include <string>

#include "office/all_boards.h"
#include "platform/backends.h"

namespace pelunar {

class Prompts;
class TMainForm;

// Before the QApplication exists: the window is laid out in pixels, so the screen's
// resolution must not scale it. (The QApplication itself, once made, installs Qt's own
// Russian translation: the standard dialogs and buttons speak as the program does.)
void prepareApplication();

// The windows in the order the program creates them: the main window, then the
// settings dialog, hidden, as the main window's child (its start-up load fills the
// dialog's currency memo). The program and the window tests start the same way.
// `makeBackends` serves the lines of an all-boards run.
std::unique_ptr<TMainForm> createWindows(PlatformBackends backends, Prompts& prompts,
                                         std::string workingFolder,
                                         BackendsFactory makeBackends = makePlatformBackends);

// The folder the process runs in, as the core's file functions take a path.
std::string currentFolder();

} // namespace pelunar
