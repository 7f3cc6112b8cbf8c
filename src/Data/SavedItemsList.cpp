/*
 * Replays one deletion backwards between a notifier and a layouts writer, and closes the writer
 * first, so that the changed orders are dealt with before the notifier's scope ends.
 */
#include "Data/SavedItemsList.h"

#include "Data/DataManager.h"
#include "Data/SectionChangesNotifier.h"
#include "Data/SectionLayoutsWriter.h"

namespace Data {

int32_t SavedItemsList::getSize() const
{
    int32_t size = 12;
    for (const auto& item : items)
        size += item->getSize() + 4;
    return size;
}

void SavedItemsList::restoreAll()
{
    SectionChangesNotifier notifier(&theDataManager);
    SectionLayoutsWriter writer(&theDataManager);
    for (auto i = items.rbegin(); i != items.rend(); ++i)
        (*i)->restore();
    writer.close();
    notifier.close();
}

} // namespace Data
