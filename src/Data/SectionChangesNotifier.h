// The change scope of an album operation: every item change is told to the
// observers at once, and the outermost scope tells them once more, per
// section and category, what it collected when it closes.
//
// Scopes nest; an inner one records nothing of its own. close() ends the
// scope and may throw; the destructor closes a scope left open by an
// exception and only logs what fails then.
#pragma once

#include "Data/DataBasic.h"
#include "Data/SectionChanges.h"

#include <cstdint>
#include <map>
#include <memory>

namespace Data {

class DataManager;

class SectionChangesNotifier {
public:
    explicit SectionChangesNotifier(DataManager* owner);
    ~SectionChangesNotifier();
    SectionChangesNotifier(const SectionChangesNotifier&) = delete;
    SectionChangesNotifier& operator=(const SectionChangesNotifier&) = delete;

    void close();
    void addChange(int32_t sectionID, SectionCategory categ, SectionItemChange kind,
                   int32_t contentItemID, int32_t successorItemID);

private:
    using Entry = std::pair<std::unique_ptr<SectionChanges>, std::unique_ptr<SectionChanges>>;
    void deliver();

    DataManager* owner;
    SectionChangesNotifier* higherNotifier = nullptr;
    std::map<int32_t, Entry> changes;
    bool closed = false;
};

} // namespace Data
