#pragma once
#include <string>

#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>

namespace pelunar {

// Watches the office folder for the files the window follows (its three lists, the
// office's intended rates, the follower's state): the folder, for a file that is made
// or replaced by a rename (the head office link and every save write a new file and
// rename it over the old one), and each file, for one written in place. A burst of
// changes (a temporary file, the rename, the next list) is told once, a moment after
// it ends. What changed, and what the window does about it, is the presenter's.
class OfficeWatcher : public QObject {
    Q_OBJECT
public:
    OfficeWatcher(const std::string& folder, QObject* parent);

signals:
    void changed();

private:
    void watchLists();

    QString folder_;
    QFileSystemWatcher watcher_;
    QTimer settle_;
};

} // namespace pelunar
