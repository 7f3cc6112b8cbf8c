// The folders a view shows, watched for what other programs do in them:
// an entry made, removed, renamed or written there, and the folder itself
// removed or moved away (it is then forgotten). One descriptor of the
// system's notifier serves them all and each folder is found by its name in
// a hash, so that the thousands of folders an expanded folder may show are
// added in a few milliseconds (the toolkit's own watcher compares each new
// folder with every one it watches, which takes a large folder's expansion
// hundreds). A folder the system cannot watch (its limit of watches
// reached, the folder gone) is left out, as the toolkit's watcher leaves it.
// User-interface thread only.
#pragma once

#include <QHash>
#include <QMultiHash>
#include <QObject>
#include <QString>

#include <ctime>
#include <deque>
#include <memory>

class QSocketNotifier;

namespace Platform::Watcher {
class DirectoryNotifier;
}

class FolderWatcher : public QObject {
    Q_OBJECT
public:
    explicit FolderWatcher(QObject* parent = nullptr);
    ~FolderWatcher() override;

    // Watches the folder (by the path given); a folder watched already is
    // left as it is.
    void addPath(const QString& path);
    // Watches the folder a little later, a few milliseconds of these at a
    // turn of the event loop: for the many folders a large expansion shows
    // at once, whose watches would otherwise hold the window for tens of
    // milliseconds. A folder changed in between is told as changed once
    // its watch is there.
    void addPathSoon(const QString& path);
    // Forgets every folder.
    void removeAll();
    int count() const { return int(handles.size()); }

signals:
    // Something changed in the folder, or it went; by the path it was added
    // under (each of them when it was added under several).
    void directoryChanged(const QString& path);

private:
    void readNotices();
    void addSomeSoon();

    std::unique_ptr<Platform::Watcher::DirectoryNotifier> notifier;
    QSocketNotifier* readable = nullptr;
    QHash<QString, int> handles;
    QMultiHash<int, QString> paths;
    struct Soon {
        QString path;
        struct timespec askedAt;
    };
    std::deque<Soon> soon;
    bool soonPosted = false;
};
