/*
 * Collects section item changes while scopes are open and hands them to the owner's observers when
 * the outermost scope closes. The first scope constructed registers itself with the owner; one
 * nested in it only remembers that registered scope, and its close() returns without delivering.
 * addChange() tells the observers of a change straight away and then files it by section and
 * category, and deliver() empties that map in rounds. Construction, recording and closing take the
 * owner's lock, so observers are called with it held.
 */
#include "Data/SectionChangesNotifier.h"

#include "Data/DataManager.h"
#include "Utils/Exceptions.h"
#include "Utils/Logging.h"

namespace Data {

using Utils::Synchronize::Lock;

// With three nested scopes the second and the third both point to the first, because only the
// outermost is ever stored in the owner.
SectionChangesNotifier::SectionChangesNotifier(DataManager* owner) : owner(owner)
{
    SL_ASSERT(owner != NULL);
    Lock lock(*owner);
    if (owner->sectionChangesNotifier == nullptr)
        owner->sectionChangesNotifier = this;
    else
        higherNotifier = owner->sectionChangesNotifier;
}

SectionChangesNotifier::~SectionChangesNotifier()
{
    if (closed)
        return;
    try {
        close();
    } catch (const Utils::Exceptions::SLException& e) {
        static const auto category = Logging::getCategory("Data::SectionChangesNotifier");
        Logging::logException(category, e, L"Error closing a change scope");
    } catch (...) {
        static const auto category = Logging::getCategory("Data::SectionChangesNotifier");
        Logging::error(category, L"Unknown error closing a change scope");
    }
    // However the delivery ended, the owner must not keep a dead scope.
    if (higherNotifier == nullptr && owner->sectionChangesNotifier == this)
        owner->sectionChangesNotifier = nullptr;
}

void SectionChangesNotifier::close()
{
    if (closed)
        return;
    closed = true;
    Lock lock(*owner);
    if (higherNotifier != nullptr) {
        // An inner scope has to close while the outermost one is still registered.
        SL_ASSERT(higherNotifier == owner->sectionChangesNotifier);
        return;
    }
    // The scope stays registered during delivery, so a scope that an observer opens nests in this
    // one and closes without a delivery of its own.
    deliver();
    owner->sectionChangesNotifier = nullptr;
}

// Changes that an observer records while the collected ones are delivered
// go into a fresh map and are delivered in the next round, after these.
void SectionChangesNotifier::deliver()
{
    // `round` keeps the delivered lists alive while `changes` fills up again. The loop ends after
    // a round in which no observer records anything.
    while (!changes.empty()) {
        std::map<int32_t, Entry> round;
        round.swap(changes);
        for (auto& [sectionID, entry] : round) {
            SectionChanges* used = entry.first.get();
            SectionChanges* notUsed = entry.second.get();
            owner->notifyObservers([&](DataManager::DataManagerObserver* observer) {
                if (used != nullptr)
                    observer->onSectionContentsChanged(sectionID, CATEG_USED, used);
                if (notUsed != nullptr)
                    observer->onSectionContentsChanged(sectionID, CATEG_NOT_USED, notUsed);
            });
        }
    }
}

void SectionChangesNotifier::addChange(int32_t sectionID, SectionCategory categ,
                                       SectionItemChange kind, int32_t contentItemID,
                                       int32_t successorItemID)
{
    switch (kind) {
    case ITEM_INSERTED:
    case ITEM_MOVED:
        break;
    case ITEM_REUSED:
    case ITEM_REMOVED:
        SL_ASSERT(successorItemID == INVALID_ID);
        break;
    default:
        SL_ASSERT(false);
    }
    Lock lock(*owner);
    Entry& entry = changes[sectionID];
    std::unique_ptr<SectionChanges>& slot = categ == CATEG_USED ? entry.first : entry.second;
    if (!slot) {
        // The slot is filled before the null call goes out, so a nested addChange() for the same
        // section and category does not announce it twice. Null marks the first change of a slot;
        // the lists follow from deliver().
        slot = std::make_unique<SectionChanges>();
        owner->notifyObservers([&](DataManager::DataManagerObserver* observer) {
            observer->onSectionContentsChanged(sectionID, categ, nullptr);
        });
    }
    owner->notifyObservers([&](DataManager::DataManagerObserver* observer) {
        observer->onSectionItemChanged(sectionID, categ, kind, contentItemID, successorItemID);
    });
    // Look the slot up again: an observer may have recorded changes meanwhile.
    Entry& current = changes[sectionID];
    std::unique_ptr<SectionChanges>& target = categ == CATEG_USED ? current.first : current.second;
    if (!target)
        target = std::make_unique<SectionChanges>();
    switch (kind) {
    case ITEM_INSERTED:
        target->insertedItems.emplace_back(contentItemID, successorItemID);
        break;
    case ITEM_REUSED:
        target->reusedItems.push_back(contentItemID);
        break;
    case ITEM_REMOVED:
        target->removedItems.push_back(contentItemID);
        break;
    case ITEM_MOVED:
        target->repositionedItems.emplace_back(contentItemID, successorItemID);
        break;
    }
}

} // namespace Data
