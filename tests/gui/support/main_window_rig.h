#pragma once
#include <memory>
#include <string>

#include <QAbstractItemModel>
#include <QComboBox>
#include <QDir>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "fakes.h"
#include "gui/qt/application.h"
#include "gui/qt/main_form.h"
#include "gui/qt/rates_view.h"
#include "recording_prompts.h"
#include "gui/qt/comm_form.h"
#include "temp_folder.h"

namespace pelunar::test {

// One main window as the program makes it, on recording fakes of the platform, in a
// working folder (and settings folder) of its own that is removed afterwards.
class MainWindowRig {
public:
    TempFolder folder;
    RecordingPrompts prompts;
    FakeSerialPort* port = nullptr;
    FakeAdapterBus* adapters = nullptr;
    FakeBoardStore* store = nullptr;
    ScriptedClock* clock = nullptr;
    std::unique_ptr<TMainForm> form;

    MainWindowRig() : previousFolder_(QDir::currentPath()), previousConfig_(qgetenv("XDG_CONFIG_HOME")) {
        QDir::setCurrent(QString::fromStdString(folder.path()));
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(folder.file("config")));
    }
    ~MainWindowRig() {
        form.reset();
        QDir::setCurrent(previousFolder_);
        qputenv("XDG_CONFIG_HOME", previousConfig_);
    }
    MainWindowRig(const MainWindowRig&) = delete;
    MainWindowRig& operator=(const MainWindowRig&) = delete;

    // The windows, not yet shown. `prompts` replaces the recording ones.
    void create(Prompts* otherPrompts = nullptr) {
        PlatformBackends backends;
        auto fakePort = std::make_unique<FakeSerialPort>();
        auto fakeAdapters = std::make_unique<FakeAdapterBus>();
        auto fakeStore = std::make_unique<FakeBoardStore>();
        auto fakeClock = std::make_unique<ScriptedClock>();
        port = fakePort.get();
        adapters = fakeAdapters.get();
        store = fakeStore.get();
        clock = fakeClock.get();
        // 10:05:29.990, then the new second: Friday 15 March 2024, 10:05:30.
        clock->times = {{10, 5, 29, 990}, {10, 5, 30, 0}};
        clock->dates = {{2024, 3, 15, 6}};
        backends.serial = std::move(fakePort);
        backends.adapters = std::move(fakeAdapters);
        backends.store = std::move(fakeStore);
        backends.clock = std::move(fakeClock);
        createWith(std::move(backends), otherPrompts);
    }
    // The windows on other backends (the platform's own, say).
    void createWith(PlatformBackends backends, Prompts* otherPrompts = nullptr) {
        form = createWindows(std::move(backends), otherPrompts ? *otherPrompts : prompts, folder.path());
    }

    // Shows the window and gives it the focus, which runs the start-up load.
    bool start(Prompts* otherPrompts = nullptr) {
        create(otherPrompts);
        return showAndActivate();
    }
    bool startWith(PlatformBackends backends) {
        createWith(std::move(backends));
        return showAndActivate();
    }
    bool showAndActivate() {
        form->show();
        form->activateWindow();
        return QTest::qWaitForWindowActive(form.get()) && form->startupLoadDone();
    }

    // A board in the store, reached on a named port.
    void setBoard(int index, const std::string& portName, int address, int currencies, int positions) {
        storeBoardSettings(*store, index, portName, address, currencies, positions);
    }

    template <typename T>
    T* child(const char* name) const {
        return form->findChild<T*>(QString::fromLatin1(name));
    }
    QAbstractItemModel* table() const { return form->ValGrid->model(); }
    QString shownCell(int column, int row) const {
        return table()->data(table()->index(row, column)).toString();
    }
    QString statusText() const { return form->statusLine().text(); }
    QString memoText() const { return form->PORT_SELECT->ValMemo->toPlainText(); }

private:
    QString previousFolder_;
    QByteArray previousConfig_;
};

} // namespace pelunar::test
