#include "UI/Views/FolderReaders.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

namespace UI::Views {

namespace {
// Enough for a few mounts that hang at once; the reads wait on the disk,
// not on the processor.
constexpr int READER_THREADS = 8;
} // namespace

QThreadPool& folderReaders()
{
    static QPointer<QThreadPool> pool;
    if (pool.isNull()) {
        pool = new QThreadPool(QCoreApplication::instance());
        pool->setObjectName(QStringLiteral("FolderReaders"));
        pool->setMaxThreadCount(READER_THREADS);
    }
    return *pool;
}

} // namespace UI::Views
