#pragma once
#include <QByteArray>
#include <QtGlobal>

#include "temp_folder.h"

namespace pelunar::test {

// Points the user's configuration, data and cache folders into a temporary folder for
// the life of a test program: the program's settings store and Qt's own (a file
// dialog remembers the last folder it visited) never touch the user's.
class IsolatedUserFolders {
public:
    IsolatedUserFolders() {
        for (int i = 0; i < kCount; ++i) {
            saved_[i] = qgetenv(kVariables[i]);
            qputenv(kVariables[i], QByteArray::fromStdString(folder_.file(kVariables[i])));
        }
    }
    ~IsolatedUserFolders() {
        for (int i = 0; i < kCount; ++i) qputenv(kVariables[i], saved_[i]);
    }
    IsolatedUserFolders(const IsolatedUserFolders&) = delete;
    IsolatedUserFolders& operator=(const IsolatedUserFolders&) = delete;

private:
    static constexpr int kCount = 3;
    static constexpr const char* kVariables[kCount] = {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"};

    TempFolder folder_;
    QByteArray saved_[kCount];
};

} // namespace pelunar::test
