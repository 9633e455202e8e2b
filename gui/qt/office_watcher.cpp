#include "gui/qt/office_watcher.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "presenters/office_files.h"

namespace pelunar {

namespace {

// Long enough to take a list and its rename as one change, short enough to feel at once.
constexpr int kSettleMs = 150;

} // namespace

OfficeWatcher::OfficeWatcher(const std::string& folder, QObject* parent)
    : QObject(parent), folder_(folder.empty() ? QDir::currentPath() : QFile::decodeName(QByteArray::fromStdString(folder))) {
    settle_.setSingleShot(true);
    settle_.setInterval(kSettleMs);
    connect(&settle_, &QTimer::timeout, this, &OfficeWatcher::changed);
    const auto touched = [this] {
        // A list replaced by a rename is a new file: the watch on the old one is gone.
        watchLists();
        settle_.start();
    };
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, touched);
    connect(&watcher_, &QFileSystemWatcher::fileChanged, this, touched);
    watcher_.addPath(folder_);
    watchLists();
}

void OfficeWatcher::watchLists() {
    // Watched anew each time: a watch may still name the file that a rename replaced
    // while another program holds it open.
    if (!watcher_.files().isEmpty()) watcher_.removePaths(watcher_.files());
    for (const char* name : officeFilesFollowed()) {
        const QString path = QDir(folder_).filePath(QString::fromLatin1(name));
        if (QFileInfo(path).isFile()) watcher_.addPath(path);
    }
}

} // namespace pelunar
