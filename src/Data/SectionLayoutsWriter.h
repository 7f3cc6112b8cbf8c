// The layout scope of an album operation: the changed orders of section
// categories are written once, when the outermost scope closes, however
// often they changed in between. A section deleted meanwhile is skipped.
//
// close() ends the scope and may throw; the destructor closes a scope left
// open by an exception and only logs what fails then.
#pragma once

#include "Data/DataBasic.h"

#include <cstdint>
#include <map>

namespace Data {

class DataManager;

class SectionLayoutsWriter {
public:
    explicit SectionLayoutsWriter(DataManager* owner);
    ~SectionLayoutsWriter();
    SectionLayoutsWriter(const SectionLayoutsWriter&) = delete;
    SectionLayoutsWriter& operator=(const SectionLayoutsWriter&) = delete;

    void close();
    void markChanged(int32_t sectionID, SectionCategory categ);

private:
    DataManager* owner;
    SectionLayoutsWriter* higherWriter = nullptr;
    std::map<int32_t, int32_t> changedLayouts;
    bool closed = false;
};

} // namespace Data
