/*
 * Fills sort items with the value one key needs and puts them in order. The fill functions write
 * just the field for the key they are given, so sortItems must be called with the same key. It
 * completes the items in a backward pass: it records each position, hands an image's values to the
 * notes before it and sets the type names. Texts are then case-folded once into a table, and
 * SortRun decides every comparison: kind first, then key, then original position.
 */
#include "Data/Sorter.h"

#include "Data/DataManager.h"
#include "Data/Image.h"
#include "Data/Revision.h"
#include "Data/RevisionFile.h"
#include "Data/Section.h"
#include "Images/ImageFileFormat.h"
#include "Images/ImageUtils.h"
#include "Utils/Exceptions.h"

#include <QString>

#include <algorithm>
#include <filesystem>
#include <string>

namespace Data {

namespace {

tstring cut(const tstring& text, size_t length)
{
    return text.size() <= length ? text : text.substr(0, length);
}

// -1, 0 or 1.
template <typename T>
int compareValues(T a, T b)
{
    // Compares instead of subtracting, because the difference of two large int64_t values could
    // overflow.
    return a < b ? -1 : (a > b ? 1 : 0);
}

// An unknown time (0) counts as later than any known one.
int compareTimes(int64_t a, int64_t b)
{
    // True when exactly one time is unknown. Two unknown times go on to the plain comparison and
    // tie. The caller flips the sign for a descending sort, so unknown times then come first.
    if ((a == 0) != (b == 0))
        return a == 0 ? 1 : -1;
    return compareValues(a, b);
}

// Case-folded texts in a natural order: runs of digits compare by their
// value ("CR2" < "CR10"), everything else character by character. Texts
// that differ only in the zeros before a number compare as they stand.
int compareNaturally(const QString& a, const QString& b)
{
    const qsizetype aLength = a.size(), bLength = b.size();
    qsizetype i = 0, j = 0;
    while (i < aLength && j < bLength) {
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype aEnd = i, bEnd = j;
            while (aEnd < aLength && a[aEnd].isDigit())
                ++aEnd;
            while (bEnd < bLength && b[bEnd].isDigit())
                ++bEnd;
            // Leading zeros are skipped but the last digit stays, so "000" still counts as the
            // one-digit number 0.
            qsizetype aStart = i, bStart = j;
            while (aStart + 1 < aEnd && a[aStart].digitValue() == 0)
                ++aStart;
            while (bStart + 1 < bEnd && b[bStart].digitValue() == 0)
                ++bStart;
            // The longer run of significant digits is the larger number.
            if (aEnd - aStart != bEnd - bStart)
                return aEnd - aStart < bEnd - bStart ? -1 : 1;
            // Both runs now have the same length, so the first differing digit decides. For "cr2"
            // and "cr10" this point isn't reached: the lengths 1 and 2 have already given -1.
            for (qsizetype k = 0; k < aEnd - aStart; ++k) {
                const int d = a[aStart + k].digitValue() - b[bStart + k].digitValue();
                if (d != 0)
                    return d < 0 ? -1 : 1;
            }
            i = aEnd;
            j = bEnd;
            continue;
        }
        if (a[i] != b[j])
            return a[i] < b[j] ? -1 : 1;
        ++i;
        ++j;
    }
    // One text is used up and all before it was equal, so the shorter one goes first.
    if (i < aLength || j < bLength)
        return i < aLength ? 1 : -1;
    // Both texts ended together. "007" and "7" get here as equal numbers, and the plain comparison
    // puts "007" first. Comparing with 0 reduces the result to -1, 0 or 1.
    return compareValues(a.compare(b), 0);
}

// The parameters of one sort and the case-folded texts it compares.
struct SortRun {
    int32_t key;
    bool ascending;
    bool notesFollowImages;
    // Indexed by SortItem::position, not by an item's current place, since the items move during
    // the sort while this table doesn't. Stays empty for the size and time keys.
    std::vector<QString> foldedTexts;

    int compareKeys(const Sorter::SortItem& a, const Sorter::SortItem& b) const
    {
        switch (key) {
        case Sorter::SORT_FILENAME:
            return compareValues(foldedTexts[size_t(a.position)].compare(foldedTexts[size_t(b.position)]), 0);
        case Sorter::SORT_FILE_TYPE:
            // An unknown type goes after every known one (before them
            // when descending).
            if ((a.fileFormat == 0) != (b.fileFormat == 0))
                return a.fileFormat == 0 ? 1 : -1;
            // Two unknown types both have an empty text here, so they tie and keep their order.
            return compareNaturally(foldedTexts[size_t(a.position)], foldedTexts[size_t(b.position)]);
        case Sorter::SORT_FILE_SIZE:
            return compareValues(a.size, b.size);
        case Sorter::SORT_DATE_MODIFIED:
            return compareTimes(a.modified, b.modified);
        case Sorter::SORT_DATE_CREATED:
            return compareTimes(a.created, b.created);
        default:
            SL_ASSERT(false);
            return 0;
        }
    }

    // Whether a goes before b.
    bool before(const Sorter::SortItem& a, const Sorter::SortItem& b) const
    {
        // Kinds are settled before the direction is applied, so a descending sort leaves
        // subsections last as well.
        const bool aSub = a.kind == Sorter::KIND_SUBSECTION;
        const bool bSub = b.kind == Sorter::KIND_SUBSECTION;
        if (aSub != bSub)
            return bSub;
        // A note that has an image after it is not singled out here. It carries that image's
        // values, ties with it below and wins by its lower position.
        if (notesFollowImages) {
            if (a.trailingNote != b.trailingNote)
                return b.trailingNote;
        } else {
            const bool aNote = a.kind == Sorter::KIND_NOTE;
            const bool bNote = b.kind == Sorter::KIND_NOTE;
            if (aNote != bNote)
                return bNote;
        }
        const int c = compareKeys(a, b);
        if (c != 0)
            return ascending ? c < 0 : c > 0;
        // Not flipped for descending. Positions are distinct, so no two items compare as equal and
        // the unstable std::sort still gives a fixed result.
        return a.position < b.position;
    }
};

void fillFormat(Sorter::SortItem& item, const tstring& fileName)
{
    item.fileFormat = Sorter::fileFormatOf(fileName);
}

} // namespace

int Sorter::compareTypeNames(const tstring& a, const tstring& b)
{
    // Folding happens here because compareNaturally compares letters exactly as it gets them.
    return compareNaturally(QString::fromStdWString(a).toCaseFolded(), QString::fromStdWString(b).toCaseFolded());
}

int32_t Sorter::fileFormatOf(const tstring& fileName)
{
    // Only the extension counts, and every known one is plain ASCII.
    const size_t dot = fileName.find_last_of(L"./");
    // The search also stops at a slash, so the dot in "a.b/c" belongs to a folder and the name has
    // no extension.
    if (dot == tstring::npos || fileName[dot] != L'.')
        return FMT_UNCHANGED;
    std::string extension;
    for (wchar_t c : fileName.substr(dot)) {
        // After this check the narrowing to char below loses nothing.
        if (c <= 0 || c >= 0x80)
            return FMT_UNCHANGED;
        extension += char(c);
    }
    ImageFileFormat format = FMT_UNCHANGED;
    // The "x" gives the path a stem. std::filesystem takes a name such as ".jpg" alone for a file
    // without an extension.
    if (!ImageUtils::getFileFormat(std::filesystem::path("x" + extension), format))
        return FMT_UNCHANGED;
    return format;
}

void Sorter::fillSortItem(SortItem& item, const Image& image, int32_t key)
{
    item.kind = KIND_IMAGE;
    switch (key) {
    case SORT_FILENAME:
        // Names that agree in their first MAX_NAME characters tie and keep their order.
        item.name = cut(image.getFileName(), MAX_NAME);
        break;
    case SORT_FILE_TYPE:
        fillFormat(item, image.getFileName());
        break;
    case SORT_FILE_SIZE:
        item.size = image.getCurrentRevision().fileSize;
        break;
    case SORT_DATE_MODIFIED:
        // Without an active file the time is 0, which sorts as unknown, and getActiveFile isn't
        // called.
        item.modified = image.activeFileID == INVALID_ID ? 0 : image.getActiveFile().timeModified;
        break;
    case SORT_DATE_CREATED:
        item.created = image.timeCreated;
        break;
    default:
        SL_ASSERT(false);
    }
}

void Sorter::fillFileSortItem(SortItem& item, const tstring& fileName, int32_t size,
                              int64_t modified, int32_t key)
{
    item.kind = KIND_IMAGE;
    switch (key) {
    case SORT_FILENAME:
        item.name = cut(fileName, MAX_NAME);
        break;
    case SORT_FILE_TYPE:
        fillFormat(item, fileName);
        break;
    case SORT_FILE_SIZE:
        item.size = size;
        break;
    case SORT_DATE_MODIFIED:
        item.modified = modified;
        break;
    // SORT_DATE_CREATED ends here too, as no creation time is passed in for such files.
    default:
        SL_ASSERT(false);
    }
}

void Sorter::fillNoteSortItem(SortItem& item)
{
    // No key values are set: sortItems either copies them from the next image or keeps notes apart
    // from images.
    item.kind = KIND_NOTE;
}

void Sorter::fillSubsectionSortItem(SortItem& item, int32_t sectionID, int32_t key)
{
    item.kind = KIND_SUBSECTION;
    // Under the other keys subsections have nothing to compare, so the section isn't looked up and
    // they keep their order among themselves.
    if (key != SORT_FILENAME && key != SORT_DATE_CREATED)
        return;
    Section* section = theDataManager.getSection(sectionID);
    if (key == SORT_FILENAME) {
        item.name = cut(section->getName(), MAX_NAME);
        return;
    }
    // Without a title image the field is left alone; in a fresh item that is 0, an unknown time.
    if (section->hasTitleImage())
        item.created = section->getTitleImage().getImage().timeCreated;
}

void Sorter::sortItems(std::vector<SortItem>& items, int32_t key, bool ascending,
                       bool notesFollowImages)
{
    SL_ASSERT(key >= SORT_FILENAME && key <= SORT_DATE_CREATED);
    SortRun run{key, ascending, notesFollowImages, {}};
    const SortItem* nextImage = nullptr;
    // Runs from the end so that the image following a note is already known when the note is
    // reached. In image A, note, image B, the note takes B's values. The condition tests n before
    // lowering it, which lets an empty list pass without wrapping.
    for (size_t n = items.size(); n-- > 0;) {
        SortItem& item = items[n];
        item.position = int32_t(n);
        switch (item.kind) {
        case KIND_IMAGE:
            nextImage = &item;
            break;
        case KIND_NOTE:
            if (!notesFollowImages)
                break;
            // No image was met on the way from the end, so this note goes after all images.
            if (nextImage == nullptr) {
                item.trailingNote = true;
                break;
            }
            item.name = nextImage->name;
            item.fileFormat = nextImage->fileFormat;
            item.size = nextImage->size;
            item.modified = nextImage->modified;
            item.created = nextImage->created;
            item.trailingNote = false;
            break;
        case KIND_SUBSECTION:
            // Clears these values so that subsections tie under the matching keys. The name and
            // creation time stay, as fillSubsectionSortItem may have set them.
            item.fileFormat = 0;
            item.size = 0;
            item.modified = 0;
            break;
        }
        // The type's name as the captions show it.
        if (key == SORT_FILE_TYPE)
            item.typeName = item.fileFormat == FMT_UNCHANGED
                              ? tstring()
                              : cut(ImageUtils::getFileFormatName(ImageFileFormat(item.fileFormat)),
                                    MAX_TYPE_NAME);
    }
    // Folding once per item saves doing it in each comparison. The items are still in their
    // original order, so each text lands at the index given by position.
    if (key == SORT_FILENAME || key == SORT_FILE_TYPE) {
        run.foldedTexts.reserve(items.size());
        for (const SortItem& item : items)
            run.foldedTexts.push_back(
                QString::fromStdWString(key == SORT_FILENAME ? item.name : item.typeName)
                    .toCaseFolded());
    }
    std::sort(items.begin(), items.end(),
              [&run](const SortItem& a, const SortItem& b) { return run.before(a, b); });
}

} // namespace Data
