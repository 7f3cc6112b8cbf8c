#include "Data/ImageSearchTexts.h"

#include "Data/Image.h"
#include "Images/ParallelRows.h"
#include "Platform/Database/UnicodeLike.h"
#include "Utils/Exceptions.h"
#include "Utils/Utils.h"

#include <algorithm>
#include <cstring>

namespace Data {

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

ImageSearchTexts::Row ImageSearchTexts::rowOf(const Image& image, std::string (&utf8)[3])
{
    // As the row holds them: the catalogue writes its texts so.
    utf8[DESCRIPTION] = Utils::toUtf8(image.description);
    utf8[NOTE] = Utils::toUtf8(image.note);
    utf8[NAME] = Utils::toUtf8(image.lastFilename);
    return {image.imageID, image.timeCreated, image.activeFileID,
            utf8[DESCRIPTION], utf8[NOTE], utf8[NAME]};
}

void ImageSearchTexts::write(Entry& entry, const Row& row)
{
    entry.imageID = row.imageID;
    entry.activeFileID = row.activeFileID;
    entry.timeCreated = row.timeCreated;
    entry.at = buffer.size();
    const std::string_view texts[NUM_TEXTS] = {row.description, row.note, row.lastFilename};
    thread_local std::string folded;
    for (int i = 0; i < NUM_TEXTS; ++i) {
        Platform::Database::foldCaseToUtf8(texts[i], folded);
        SL_ASSERT(folded.size() < SAME_AS_FOLDED && texts[i].size() < SAME_AS_FOLDED);
        if (i > 0)
            buffer.push_back(SEPARATOR);
        buffer += folded;
        entry.foldedLength[i] = uint32_t(folded.size());
        entry.writtenLength[i] = folded == texts[i] ? SAME_AS_FOLDED : uint32_t(texts[i].size());
    }
    for (int i = 0; i < NUM_TEXTS; ++i) {
        if (entry.writtenLength[i] != SAME_AS_FOLDED)
            buffer += texts[i];
    }
}

ImageSearchTexts::Slot ImageSearchTexts::add(const Row& row)
{
    SL_ASSERT(row.imageID != INT32_MIN);
    Slot slot;
    if (!freeSlots.empty()) {
        slot = freeSlots.back();
        freeSlots.pop_back();
    } else {
        SL_ASSERT(entries.size() < NO_SLOT);
        slot = Slot(entries.size());
        entries.emplace_back();
    }
    write(entries[slot], row);
    return slot;
}

void ImageSearchTexts::replace(Slot slot, const Row& row)
{
    SL_ASSERT(slot < entries.size() && !entries[slot].isFree());
    unused += entries[slot].size();
    write(entries[slot], row);
    compactIfWasteful();
}

void ImageSearchTexts::remove(Slot slot)
{
    SL_ASSERT(slot < entries.size() && !entries[slot].isFree());
    unused += entries[slot].size();
    entries[slot].imageID = INT32_MIN;
    freeSlots.push_back(slot);
    compactIfWasteful();
}

void ImageSearchTexts::clear()
{
    entries = {};
    freeSlots = {};
    buffer = {};
    unused = 0;
}

void ImageSearchTexts::trim()
{
    if (buffer.capacity() > buffer.size() + buffer.size() / 4)
        buffer.shrink_to_fit();
    entries.shrink_to_fit();
}

// Edits append an image's new texts and leave its old ones: once half the
// buffer is left over, the live texts move together again.
void ImageSearchTexts::compactIfWasteful()
{
    constexpr uint64_t SMALL = 1 << 20;
    if (unused < SMALL || unused < buffer.size() / 2)
        return;
    std::string compact;
    compact.reserve(buffer.size() - unused);
    for (Entry& entry : entries) {
        if (entry.isFree())
            continue;
        const uint64_t at = compact.size();
        compact.append(buffer, entry.at, entry.size());
        entry.at = at;
    }
    buffer.swap(compact);
    unused = 0;
}

void ImageSearchTexts::fillImage(Slot slot, Image& image) const
{
    SL_ASSERT(slot < entries.size() && !entries[slot].isFree());
    const Entry& entry = entries[slot];
    image.imageID = entry.imageID;
    image.timeCreated = entry.timeCreated;
    image.activeFileID = entry.activeFileID;
    tstring* const texts[NUM_TEXTS] = {&image.description, &image.note, &image.lastFilename};
    uint64_t folded = entry.at;
    uint64_t written = entry.at + entry.foldedLength[0] + entry.foldedLength[1]
                     + entry.foldedLength[2] + NUM_TEXTS - 1;
    for (int i = 0; i < NUM_TEXTS; ++i) {
        if (entry.writtenLength[i] == SAME_AS_FOLDED) {
            *texts[i] = Utils::fromUtf8(buffer.substr(folded, entry.foldedLength[i]));
        } else {
            *texts[i] = Utils::fromUtf8(buffer.substr(written, entry.writtenLength[i]));
            written += entry.writtenLength[i];
        }
        folded += entry.foldedLength[i] + 1;
    }
}

std::string ImageSearchTexts::foldedText(Slot slot, int which) const
{
    SL_ASSERT(slot < entries.size() && !entries[slot].isFree() && which >= 0 && which < NUM_TEXTS);
    const Entry& entry = entries[slot];
    uint64_t at = entry.at;
    for (int i = 0; i < which; ++i)
        at += entry.foldedLength[i] + 1;
    return buffer.substr(at, entry.foldedLength[which]);
}

bool ImageSearchTexts::entryMatches(const Entry& entry, const Query& query) const
{
    if (entry.isFree())
        return false;
    if (query.byDate && (entry.timeCreated < query.dateFrom || entry.timeCreated > query.dateTo))
        return false;
    if (query.accepts && !query.accepts(entry.imageID))
        return false;
    if (query.needle.empty())
        return true;
    if (query.matchesTextAnyway && query.matchesTextAnyway(entry.imageID))
        return true;
    // The searched texts lie side by side: the description and the note,
    // then the name; the separators keep a match inside one text.
    uint64_t first = entry.at;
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
    return memmem(buffer.data() + first, length, query.needle.data(), query.needle.size())
        != nullptr;
}

void ImageSearchTexts::find(const Query& query, std::vector<int32_t>& imageIDs) const
{
    imageIDs.clear();
    if (entries.empty())
        return;
    // Each slice of the images marks its own; the ids are gathered after.
    std::vector<uint8_t> found(entries.size(), 0);
    const int64_t bytesPerImage = int64_t(buffer.size() / entries.size()) + 1;
    Images::ParallelRows::run(int(entries.size()), bytesPerImage, [&](int first, int end) {
        for (int i = first; i < end; ++i)
            found[size_t(i)] = entryMatches(entries[size_t(i)], query) ? 1 : 0;
    }, nullptr);
    for (size_t i = 0; i < entries.size(); ++i) {
        if (found[i])
            imageIDs.push_back(entries[i].imageID);
    }
    std::sort(imageIDs.begin(), imageIDs.end());
}

} // namespace Data
