// Orders displayed items (the items of a section, search results, the files
// of a folder) by one key, ascending or descending.
//
// The caller builds one SortItem per item, filled for the chosen key only,
// sorts them and reads their itemRef back in the new order. Subsections
// always come last. With notesFollowImages (the album page) a note takes the
// keys of the image after it and so stays directly before that image; notes
// with no image after them go after all images. Without it (search results,
// the file browser) every note goes after every image. Ties keep the order
// before sorting, in both directions.
#pragma once

#include "Utils/Utils.h"

#include <cstdint>
#include <vector>

namespace Data {

class Image;

class Sorter {
public:
    enum SortKey : int32_t {
        SORT_FILENAME = 0,
        SORT_FILE_TYPE = 1,
        SORT_FILE_SIZE = 2,
        SORT_DATE_MODIFIED = 3,
        SORT_DATE_CREATED = 4,
    };

    enum ItemKind : int32_t {
        KIND_IMAGE = 0,
        KIND_NOTE = 1,
        KIND_SUBSECTION = 2,
    };

    // Longest name and type name kept (the rest is cut).
    static constexpr size_t MAX_NAME = 259;
    static constexpr size_t MAX_TYPE_NAME = 20;

    struct SortItem {
        ItemKind kind = KIND_IMAGE;
        tstring name;
        int32_t fileFormat = 0; // ImageFileFormat; 0 when unknown
        int32_t size = 0;
        int64_t modified = 0; // 0: unknown
        int64_t created = 0;  // 0: unknown
        intptr_t itemRef = 0; // the caller's; never looked at here
        int32_t position = -1;
        bool trailingNote = false;
        tstring typeName;
    };

    // An image: key 0 its file name, 1 the format of that name, 2 the size
    // of its newest revision, 3 the modified time of its active file (0
    // without one), 4 its creation time.
    static void fillSortItem(SortItem& item, const Image& image, int32_t key);
    // A file of a folder; keys 0 to 3.
    static void fillFileSortItem(SortItem& item, const tstring& fileName, int32_t size,
                                 int64_t modified, int32_t key);
    static void fillNoteSortItem(SortItem& item);
    // A subsection: key 0 its name, 4 the creation time of its title image.
    static void fillSubsectionSortItem(SortItem& item, int32_t sectionID, int32_t key);

    static void sortItems(std::vector<SortItem>& items, int32_t key, bool ascending,
                          bool notesFollowImages);

    // -1, 0 or 1: the order of two type names, without regard to letter
    // case and with numbers in them by value ("CR2" before "CR10"). (The
    // sort puts files of an unknown type after all others itself.)
    static int compareTypeNames(const tstring& a, const tstring& b);

    // The format of a file name by its extension, 0 when unknown.
    static int32_t fileFormatOf(const tstring& fileName);
};

} // namespace Data
