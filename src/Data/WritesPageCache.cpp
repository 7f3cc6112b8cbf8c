#include "Data/WritesPageCache.h"

#include "Data/DataManager.h"
#include "Utils/DBConnection.h"
#include "Utils/Exceptions.h"
#include "Utils/Logging.h"

namespace Data {

namespace {

// Blocks open, under the data lock.
int openWritesBlocks = 0;

void setPageCache(const char* size)
{
    const Utils::DB::ConnectionPtr connection = DataManager::getConnection();
    if (!connection)
        return;
    try {
        // Shrinking the cache lets go of the pages beyond it at once.
        connection->executeScript(size);
    } catch (const Utils::Exceptions::SLException& e) {
        // Only the cache's size: the catalogue works on with the one it has.
        Logging::logException(Logging::getCategory("WritesPageCache"), e, L"Can't set the page cache's size");
    }
}

} // namespace

WritesPageCache::WritesPageCache()
{
    Utils::Synchronize::Lock lock(theDataManager);
    if (openWritesBlocks++ == 0)
        setPageCache(WRITES_PAGE_CACHE);
}

WritesPageCache::~WritesPageCache()
{
    Utils::Synchronize::Lock lock(theDataManager);
    if (--openWritesBlocks == 0)
        setPageCache(SEARCH_PAGE_CACHE);
}

} // namespace Data
