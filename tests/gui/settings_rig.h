#pragma once
// The settings dialog with a link over recording fakes, a board store of its own and a
// folder of its own for the list files: no test touches the user's settings or files.
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "fakes.h"
#include "link/comm_ex_ch.h"
#include "gui/qt/comm_form.h"
#include "gui/qt/memo_text.h"
#include "gui/qt/up_down.h"
#include "support/recording_prompts.h"
#include "temp_folder.h"
#include "test_support.h"

namespace pelunar::test {

// A list file that exists but whose reading fails; false where none can be made.
inline bool makeUnreadable(const TempFolder& files, const std::string& name) {
    const std::filesystem::path path = files.file(name);
    files.write(name, "A\r\nB\r\n");
    std::filesystem::permissions(path, std::filesystem::perms::none);
    if (!std::ifstream(path).good()) return true;
    // Root reads any file whatever its permissions; a file whose read fails serves the
    // same purpose for it.
    std::filesystem::remove(path);
    std::error_code error;
    std::filesystem::create_symlink("/proc/self/mem", path, error);
    return !error && std::filesystem::is_regular_file(path, error);
}

// A UTF-8 test text as a QString.
inline QString q(const char* utf8) { return QString::fromUtf8(utf8); }

struct SettingsRig {
    TempFolder files;
    CallLog log;
    FakeSerialPort port;
    FakeAdapterBus bus;
    FakeBoardStore store;
    RecordingStatusLine status;
    TCOMMEXCH link{port, bus, store};
    RecordingPrompts prompts;
    TPORT_SELECT dialog{nullptr, &prompts, files.path()};

    SettingsRig() { link.FStatusBar = &status; }

    // The texts of the standard error boxes shown, in UTF-8.
    std::vector<std::string> errors() const {
        std::vector<std::string> out;
        for (const auto& box : prompts.errors) out.push_back(box.text.toStdString());
        return out;
    }

    // The main window's settings command: hand over the link and the status line,
    // then show.
    void showDialog() {
        dialog.handOver(link, &status);
        dialog.show();
    }
    void clickOk() { QTest::mouseClick(dialog.Button6, Qt::LeftButton); }
    void click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

    void storeBoard(const std::string& section, const std::map<std::string, std::string>& values) {
        store.keyExists = true;
        for (const auto& [name, value] : values) store.values[{section, name}] = value;
    }
    std::string stored(const std::string& section, const std::string& name) const {
        const auto it = store.values.find({section, name});
        return it == store.values.end() ? std::string("<none>") : it->second;
    }
    std::vector<std::string> writes() const {
        std::vector<std::string> out;
        for (const auto& call : store.calls)
            if (call.rfind("write ", 0) == 0) out.push_back(call);
        return out;
    }

    // Replaces an edit's text the way a user does: select all, type.
    static void retype(QLineEdit* edit, const char* text) {
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
    }

    int shownMode() const {
        if (dialog.MODE_DRXNUM->isChecked()) return 1;
        if (dialog.MODE_COMM->isChecked()) return 2;
        return dialog.MODE_DRXAUTO->isChecked() ? 0 : -1;
    }
};

} // namespace pelunar::test
