/*
 * Gathers which section orders changed and writes them in one transaction when the outermost scope
 * closes. The first scope registers itself with the owner, and scopes nested in it close without
 * writing. markChanged() therefore has to reach the registered scope, since an inner one never
 * reads its own map.
 */
#include "Data/SectionLayoutsWriter.h"

#include "Data/DataManager.h"
#include "Data/Transaction.h"
#include "Utils/Exceptions.h"
#include "Utils/Logging.h"

namespace Data {

using Utils::Synchronize::Lock;

namespace {
// Bits that are combined per section: a section marked for both categories holds 1 | 2 = 3, and
// close() writes both orders.
constexpr int32_t USED_CHANGED = 1;
constexpr int32_t NOT_USED_CHANGED = 2;
}

SectionLayoutsWriter::SectionLayoutsWriter(DataManager* owner) : owner(owner)
{
    SL_ASSERT(owner != NULL);
    Lock lock(*owner);
    if (owner->sectionLayoutsWriter == nullptr)
        owner->sectionLayoutsWriter = this;
    else
        higherWriter = owner->sectionLayoutsWriter;
}

SectionLayoutsWriter::~SectionLayoutsWriter()
{
    if (closed)
        return;
    try {
        close();
    } catch (const Utils::Exceptions::SLException& e) {
        static const auto category = Logging::getCategory("Data::SectionLayoutsWriter");
        Logging::logException(category, e, L"Error writing the changed section layouts");
    } catch (...) {
        static const auto category = Logging::getCategory("Data::SectionLayoutsWriter");
        Logging::error(category, L"Unknown error writing the changed section layouts");
    }
}

void SectionLayoutsWriter::close()
{
    if (closed)
        return;
    closed = true;
    Lock lock(*owner);
    if (higherWriter != nullptr) {
        SL_ASSERT(higherWriter == owner->sectionLayoutsWriter);
        return;
    }
    // Unregistering comes before the writing, so the owner holds no pointer to this scope even
    // when the writing throws.
    owner->sectionLayoutsWriter = nullptr;
    if (changedLayouts.empty())
        return;
    // The orders are stored together or not at all; when they are not,
    // memory goes back to the orders the file holds.
    try {
        Transaction transaction(DataManager::getConnection());
        for (const auto& [sectionID, flags] : changedLayouts) {
            if (!owner->sectionExists(sectionID))
                continue;
            if (flags & USED_CHANGED)
                owner->layoutChanged(sectionID, CATEG_USED);
            if (flags & NOT_USED_CHANGED)
                owner->layoutChanged(sectionID, CATEG_NOT_USED);
        }
        transaction.commit();
    } catch (const Utils::Exceptions::SLException&) {
        // The transaction object is already destroyed here, so the orders are read back after it
        // has ended. Each section has its own try block, so one failure does not keep the others
        // from being realigned.
        for (const auto& [sectionID, flags] : changedLayouts) {
            try {
                if (owner->sectionExists(sectionID))
                    owner->alignSectionWithFile(sectionID);
            } catch (const Utils::Exceptions::SLException& e) {
                static const auto category = Logging::getCategory("Data::SectionLayoutsWriter");
                Logging::logException(category, e, L"Error reading the stored orders back");
            }
        }
        // Rethrows the error of the writing, not one that was logged while reading back.
        throw;
    }
}

void SectionLayoutsWriter::markChanged(int32_t sectionID, SectionCategory categ)
{
    changedLayouts[sectionID] |= categ == CATEG_USED ? USED_CHANGED : NOT_USED_CHANGED;
}

} // namespace Data
