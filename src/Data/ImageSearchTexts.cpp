/*
 * Packs the three searched texts of an image into append-only blocks and scans them for a search.
 * Adding and replacing share one write step, which folds the texts, takes room at the end of the
 * last block and notes block, offset and lengths in the slot's entry; readers find the bytes again
 * from these numbers. Replacing and removing merely count the old bytes as unused until compaction
 * copies the live ones together, so no pointer into a block may be kept across a change. A search
 * marks matching slots in parallel, then gathers and sorts their ids on the calling thread.
 */
#include "Data/ImageSearchTexts.h"

#include "Data/Image.h"
#include "Images/ParallelRows.h"
#include "Platform/Database/UnicodeLike.h"
#include "Utils/Exceptions.h"
#include "Utils/Utils.h"

#include <algorithm>
#include <cstring>

namespace Data {

// Must equal the bytes write() appends, since replacing, removing and compaction all rely on it.
// Folded lengths 5, 0 and 8 with only the name kept as written too, in 8 bytes, give 2 + 13 + 8 =
// 23; the written copies have no separators.
uint64_t ImageSearchTexts::Entry::size() const
{
    uint64_t bytes = NUM_TEXTS - 1; // the separators
    for (int i = 0; i < NUM_TEXTS; ++i) {
        bytes += foldedLength[i];
        if (writtenLength[i] != SAME_AS_FOLDED)
            bytes += writtenLength[i];
    }
    return bytes;
}

// The returned row holds views into `utf8`, so the caller's array must outlive the row and stay
// unchanged while it is used.
ImageSearchTexts::Row ImageSearchTexts::rowOf(const Image& image, std::string (&utf8)[3])
{
    // As the row holds them: the catalogue writes its texts so.
    utf8[DESCRIPTION] = Utils::toUtf8(image.description);
    utf8[NOTE] = Utils::toUtf8(image.note);
    utf8[NAME] = Utils::toUtf8(image.lastFilename);
    return {image.imageID, image.timeCreated, image.activeFileID,
            utf8[DESCRIPTION], utf8[NOTE], utf8[NAME]};
}

std::string& ImageSearchTexts::roomFor(size_t size)
{
    // A block is not grown past its reserve: with 100 bytes left and 120 needed, a new block
    // starts and the 100 stay empty. An entry larger than BLOCK_SIZE gets a block of its own size.
    if (blocks.empty() || blocks.back().capacity() - blocks.back().size() < size) {
        SL_ASSERT(blocks.size() < UINT32_MAX);
        blocks.emplace_back();
        blocks.back().reserve(std::max(BLOCK_SIZE, size));
    }
    return blocks.back();
}

void ImageSearchTexts::write(Entry& entry, const Row& row)
{
    entry.imageID = row.imageID;
    entry.activeFileID = row.activeFileID;
    entry.timeCreated = row.timeCreated;
    const std::string_view texts[NUM_TEXTS] = {row.description, row.note, row.lastFilename};
    thread_local std::string folded[NUM_TEXTS];
    for (int i = 0; i < NUM_TEXTS; ++i) {
        Platform::Database::foldCaseToUtf8(texts[i], folded[i]);
        // UINT32_MAX in a length means "same as folded", so a real length must stay below it.
        SL_ASSERT(folded[i].size() < SAME_AS_FOLDED && texts[i].size() < SAME_AS_FOLDED);
        entry.foldedLength[i] = uint32_t(folded[i].size());
        entry.writtenLength[i] = folded[i] == texts[i] ? SAME_AS_FOLDED : uint32_t(texts[i].size());
    }
    const uint64_t size = entry.size();
    SL_ASSERT(size < UINT32_MAX);
    std::string& block = roomFor(size_t(size));
    entry.block = uint32_t(blocks.size() - 1);
    entry.at = uint32_t(block.size());
    for (int i = 0; i < NUM_TEXTS; ++i) {
        if (i > 0)
            block.push_back(SEPARATOR);
        block += folded[i];
    }
    // The written copies follow in index order, and only where they differ; fillImage walks them
    // in the same way.
    for (int i = 0; i < NUM_TEXTS; ++i) {
        if (entry.writtenLength[i] != SAME_AS_FOLDED)
            block += texts[i];
    }
    usedBytes += size;
}

void ImageSearchTexts::reserve(size_t numImages)
{
    entries.reserve(numImages);
}

size_t ImageSearchTexts::getMemorySize() const
{
    size_t bytes = entries.capacity() * sizeof(Entry) + freeSlots.capacity() * sizeof(Slot);
    for (const std::string& block : blocks)
        bytes += block.capacity();
    return bytes;
}

ImageSearchTexts::Slot ImageSearchTexts::add(const Row& row)
{
    // INT32_MIN as the id marks a free slot, so no image may carry it.
    SL_ASSERT(row.imageID != INT32_MIN);
    Slot slot;
    if (!freeSlots.empty()) {
        slot = freeSlots.back();
        freeSlots.pop_back();
    } else {
        SL_ASSERT(entries.size() < NO_SLOT);
        slot = Slot(entries.size());
        entries.push_back(Entry{});
    }
    write(entries[slot], row);
    return slot;
}

void ImageSearchTexts::replace(Slot slot, const Row& row)
{
    SL_ASSERT(slot < entries.size() && !entries[slot].isFree());
    // The old size has to be taken off before write() overwrites the lengths it is summed from.
    unused += entries[slot].size();
    usedBytes -= entries[slot].size();
    write(entries[slot], row);
    compactIfWasteful();
}

void ImageSearchTexts::remove(Slot slot)
{
    SL_ASSERT(slot < entries.size() && !entries[slot].isFree());
    unused += entries[slot].size();
    usedBytes -= entries[slot].size();
    // Only the id tells that the slot is free; its old lengths and offset stay until add() reuses
    // it. Other slots keep their numbers.
    entries[slot].imageID = INT32_MIN;
    freeSlots.push_back(slot);
    compactIfWasteful();
}

void ImageSearchTexts::clear()
{
    entries.clear();
    freeSlots = {};
    blocks = {};
    usedBytes = 0;
    unused = 0;
}

// Edits append an image's new texts and leave its old ones: once half the
// bytes are left over, the live texts move together into new blocks.
void ImageSearchTexts::compactIfWasteful()
{
    constexpr uint64_t SMALL = 1 << 20;
    // With 3 MiB in use the texts move once 3 MiB are unused; with 100 KiB in use, only once 1 MiB
    // is.
    if (unused < SMALL || unused < usedBytes)
        return;
    std::vector<std::string> old;
    // The old blocks live until the method returns, so for a moment both copies take memory.
    old.swap(blocks);
    for (size_t i = 0; i < entries.size(); ++i) {
        Entry& entry = entries[i];
        if (entry.isFree())
            continue;
        const size_t size = size_t(entry.size());
        std::string& block = roomFor(size);
        // Separators and written copies move along unchanged, so the lengths and usedBytes still
        // hold; only block and offset are new.
        block.append(old[entry.block], entry.at, size);
        entry.block = uint32_t(blocks.size() - 1);
        entry.at = uint32_t(block.size() - size);
    }
    unused = 0;
}

namespace {

// The text of UTF-8 bytes as the catalogue reads it (Utils::fromUtf8); an
// ASCII text, the usual one, is widened as it stands.
void assignText(const char* bytes, size_t length, tstring& text)
{
    const bool ascii = std::all_of(bytes, bytes + length,
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii)
        text.assign(bytes, bytes + length);
    else
        text = Utils::fromUtf8(std::string(bytes, length));
}

} // namespace

void ImageSearchTexts::fillImage(Slot slot, Image& image) const
{
    SL_ASSERT(slot < entries.size() && !entries[slot].isFree());
    const Entry& entry = entries[slot];
    image.imageID = entry.imageID;
    image.timeCreated = entry.timeCreated;
    image.activeFileID = entry.activeFileID;
    tstring* const texts[NUM_TEXTS] = {&image.description, &image.note, &image.lastFilename};
    const char* folded = bytesOf(entry);
    // The written copies start behind the folded texts and their two separators: folded lengths 5,
    // 0 and 8 put them at offset 15.
    const char* written = folded + entry.foldedLength[0] + entry.foldedLength[1]
                        + entry.foldedLength[2] + NUM_TEXTS - 1;
    for (int i = 0; i < NUM_TEXTS; ++i) {
        if (entry.writtenLength[i] == SAME_AS_FOLDED) {
            assignText(folded, entry.foldedLength[i], *texts[i]);
        } else {
            assignText(written, entry.writtenLength[i], *texts[i]);
            written += entry.writtenLength[i];
        }
        folded += entry.foldedLength[i] + 1;
    }
}

std::string ImageSearchTexts::foldedText(Slot slot, int which) const
{
    SL_ASSERT(slot < entries.size() && !entries[slot].isFree() && which >= 0 && which < NUM_TEXTS);
    const Entry& entry = entries[slot];
    const char* at = bytesOf(entry);
    for (int i = 0; i < which; ++i)
        at += entry.foldedLength[i] + 1;
    return std::string(at, entry.foldedLength[which]);
}

bool ImageSearchTexts::entryMatches(const Entry& entry, const Query& query) const
{
    if (entry.isFree())
        return false;
    if (query.byDate && (entry.timeCreated < query.dateFrom || entry.timeCreated > query.dateTo))
        return false;
    // This test comes before the tag match below, so an image refused here stays out even when its
    // tags match the text.
    if (query.accepts && !query.accepts(entry.imageID))
        return false;
    if (query.needle.empty())
        return true;
    if (query.matchesTextAnyway && query.matchesTextAnyway(entry.imageID))
        return true;
    // The searched texts lie side by side: the description and the note,
    // then the name; the separators keep a match inside one text.
    const char* first = bytesOf(entry);
    // With folded lengths 5, 0 and 8, description and note span 6 bytes, all three texts 15, and
    // the name alone starts at offset 7. When neither group is searched the length stays 0 and no
    // needle fits.
    uint64_t length = 0;
    const uint64_t descriptionAndNote = uint64_t(entry.foldedLength[DESCRIPTION]) + 1
                                      + entry.foldedLength[NOTE];
    if (query.inDescriptionsAndNotes) {
        length = descriptionAndNote;
        if (query.inFilenames)
            length += 1 + entry.foldedLength[NAME];
    } else if (query.inFilenames) {
        first += descriptionAndNote + 1;
        length = entry.foldedLength[NAME];
    }
    if (length < query.needle.size())
        return false;
    return memmem(first, length, query.needle.data(), query.needle.size()) != nullptr;
}

void ImageSearchTexts::find(const Query& query, std::vector<int32_t>& imageIDs) const
{
    imageIDs.clear();
    // Also keeps the division by the number of entries below from meeting zero.
    if (entries.empty())
        return;
    // Each slice of the images marks its own; the ids are gathered after.
    std::vector<uint8_t> found(entries.size(), 0);
    const int64_t bytesPerImage = int64_t(usedBytes / entries.size()) + 1;
    // The marks are whole bytes, so threads can set neighbouring ones at once; the packed bits of
    // a vector<bool> would share bytes between slices.
    Images::ParallelRows::run(int(entries.size()), bytesPerImage, [&](int first, int end) {
        for (int i = first; i < end; ++i)
            found[size_t(i)] = entryMatches(entries[size_t(i)], query) ? 1 : 0;
    }, nullptr);
    for (size_t i = 0; i < entries.size(); ++i) {
        if (found[i])
            imageIDs.push_back(entries[i].imageID);
    }
    // Slots are reused after removals, so slot order is not id order.
    std::sort(imageIDs.begin(), imageIDs.end());
}

} // namespace Data
