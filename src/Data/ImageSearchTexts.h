// The part of every image's row that the search reads, in memory: the
// description, note and last file name, each case-folded as the catalogue's
// LIKE folds it (and as written, where that differs), with the date taken
// and the active file.
//
// The texts lie in a few large blocks of memory, an image's three folded
// texts side by side with a byte between them that no UTF-8 text holds, so
// a search looks for the folded needle in each image's bytes with memmem,
// over slices of the images on several threads. The blocks never move
// while they fill, so reading a million images' texts at start-up needs no
// room beyond what they take. The image table owns the
// store, fills it in its start-up pass and changes it with every committed
// change of an image; images are addressed by the slot the table keeps.
// Not locked: the image table's callers hold the data lock, and a search's
// threads only read while its caller holds it.
#pragma once

#include "Data/BlockVector.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace Data {

class Image;

class ImageSearchTexts {
public:
    using Slot = uint32_t;
    static constexpr Slot NO_SLOT = UINT32_MAX;

    // An image's searched columns; the texts in UTF-8 as the row holds them.
    struct Row {
        int32_t imageID;
        int64_t timeCreated;
        int32_t activeFileID;
        std::string_view description;
        std::string_view note;
        std::string_view lastFilename;
    };
    static Row rowOf(const Image& image, std::string (&utf8)[3]);

    // Room for this many images, before a long run of adds.
    void reserve(size_t numImages);
    Slot add(const Row& row);
    void replace(Slot slot, const Row& row);
    void remove(Slot slot);
    void clear();
    // The bytes the texts take, their blocks' unused ends included.
    size_t getMemorySize() const;

    // Slots 0 to this count - 1 are in use or free.
    Slot getSlotCount() const { return Slot(entries.size()); }
    int32_t getImageID(Slot slot) const { return entries[slot].imageID; }
    int32_t getActiveFileID(Slot slot) const { return entries[slot].activeFileID; }
    // The image's id, date, active file and texts as written; the tags and
    // metadata are left as they are.
    void fillImage(Slot slot, Image& image) const;
    // The folded texts as stored, for tests: description, note, last name.
    std::string foldedText(Slot slot, int which) const;

    struct Query {
        // Folded UTF-8 (Platform::Database::foldedContainedText); empty
        // when the images are not searched by text.
        std::string needle;
        bool inDescriptionsAndNotes = true;
        bool inFilenames = true;
        // Images that match the text whatever their texts (their tags do).
        std::function<bool(int32_t imageID)> matchesTextAnyway;
        bool byDate = false;
        int64_t dateFrom = 0;
        int64_t dateTo = 0;
        // Every other test of an image; called on several threads at once.
        std::function<bool(int32_t imageID)> accepts;
    };
    // The ids of the images that pass, ascending.
    void find(const Query& query, std::vector<int32_t>& imageIDs) const;

private:
    enum { DESCRIPTION, NOTE, NAME, NUM_TEXTS };
    static constexpr uint32_t SAME_AS_FOLDED = UINT32_MAX;
    static constexpr char SEPARATOR = char(0xFF);

    struct Entry {
        int32_t imageID;
        int32_t activeFileID;
        int64_t timeCreated;
        // Where the image's bytes start: the folded texts, separated, then
        // those written otherwise.
        uint32_t block;
        uint32_t at;
        uint32_t foldedLength[NUM_TEXTS];
        uint32_t writtenLength[NUM_TEXTS];

        bool isFree() const { return imageID == INT32_MIN; }
        uint64_t size() const;
    };

    static constexpr size_t BLOCK_SIZE = size_t(4) << 20;

    void write(Entry& entry, const Row& row);
    // Room for `size` more bytes at the end of the last block.
    std::string& roomFor(size_t size);
    const char* bytesOf(const Entry& entry) const { return blocks[entry.block].data() + entry.at; }
    bool entryMatches(const Entry& entry, const Query& query) const;
    void compactIfWasteful();

    BlockVector<Entry> entries;
    std::vector<Slot> freeSlots;
    // Each block is reserved whole when it is made and only appended to.
    std::vector<std::string> blocks;
    uint64_t usedBytes = 0;
    // Bytes of the blocks no entry uses any more.
    uint64_t unused = 0;
};

} // namespace Data
