/*
 * Looks texts up by number in one process-wide table, built from the compiled-in rows on first use
 * and replaced by install. makeTable sorts a copy of the rows, current holds the pointer to the
 * table in force, and find searches it by bisection. Readers take no lock, since a table is not
 * changed once its pointer is stored.
 */
#include "Utils/StringTable.h"

#include "Utils/Utils.h"

#include <algorithm>
#include <atomic>
#include <vector>

namespace Utils::StringTable {

namespace {

const Row MAIN_ROWS[] = {
#include "Utils/Strings/Foundation.inc"
#include "Utils/Strings/Data.inc"
#include "Utils/Strings/Imaging.inc"
#include "Utils/Strings/Commands.inc"
#include "Utils/Strings/UIToolkit.inc"
#include "Utils/Strings/Shell.inc"
#include "Utils/Strings/Views.inc"
#include "Utils/Strings/Trees.inc"
#include "Utils/Strings/ImageMode.inc"
#include "Utils/Strings/Publishing.inc"
#include "Utils/Strings/BurnCD.inc"
#include "Utils/Strings/Wizards.inc"
#include "Utils/Strings/EverydayUse.inc"
};

constexpr uint32_t MAIN_ERROR_WORD = 189;
constexpr uint32_t MAIN_UNKNOWN_ERROR_WORD = 129;

struct Table {
    std::vector<Row> sorted;
    uint32_t errorWordId;
    uint32_t unknownErrorWordId;
};

// Copies the rows but not their texts, which therefore have to outlive the table. The sort is
// stable, so of two rows with the same id the earlier one stays in front and is the one find
// returns.
Table* makeTable(const Row* rows, size_t count, uint32_t errorId, uint32_t unknownId)
{
    auto* t = new Table{std::vector<Row>(rows, rows + count), errorId, unknownId};
    std::stable_sort(t->sorted.begin(), t->sorted.end(),
                     [](const Row& a, const Row& b) { return a.id < b.id; });
    return t;
}

std::atomic<Table*>& current()
{
    // Tables are never freed: a text handed out stays valid for the life of
    // the program, whatever thread holds it.
    static std::atomic<Table*> table{makeTable(MAIN_ROWS, std::size(MAIN_ROWS), MAIN_ERROR_WORD,
                                               MAIN_UNKNOWN_ERROR_WORD)};
    return table;
}

const Row* find(uint32_t id)
{
    const Table* t = current().load();
    auto it = std::lower_bound(t->sorted.begin(), t->sorted.end(), id,
                               [](const Row& r, uint32_t v) { return r.id < v; });
    return (it != t->sorted.end() && it->id == id) ? &*it : nullptr;
}

} // namespace

const wchar_t* get(uint32_t id)
{
    const Row* row = find(id);
    // Empty, not null, for an unknown id: load builds a string straight from this pointer.
    return row ? row->text : L"";
}

std::wstring load(uint32_t id)
{
    return get(id);
}

// Only 1 takes oneId, whose text is used unformatted; 0, 2 and -1 put the count into the manyId
// text.
std::wstring counted(int32_t count, uint32_t oneId, uint32_t manyId)
{
    if (count == 1)
        return load(oneId);
    return formatted(get(manyId), count);
}

bool contains(uint32_t id)
{
    return find(id) != nullptr;
}

const wchar_t* errorWord()
{
    return get(current().load()->errorWordId);
}

const wchar_t* unknownErrorWord()
{
    return get(current().load()->unknownErrorWordId);
}

void install(const Row* rows, size_t count, uint32_t errorWordId, uint32_t unknownErrorWordId)
{
    current().store(makeTable(rows, count, errorWordId, unknownErrorWordId));
}

const Row* mainRows(size_t& count)
{
    count = std::size(MAIN_ROWS);
    return MAIN_ROWS;
}

} // namespace Utils::StringTable
