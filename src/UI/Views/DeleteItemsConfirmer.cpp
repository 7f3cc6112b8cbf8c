/*
 * Counts what a caller is about to delete and turns the counts into at most one yes/no question.
 * Callers first feed ids through addItems, which adds to totals kept in the object, then call
 * confirm, which picks a question from those totals and the two switches in
 * Options::theDeletionOptions. The totals are not reset afterwards, so a separate deletion needs a
 * fresh object. A question that was asked writes its switch back, which changes what later
 * confirmers ask.
 */
#include "UI/Views/DeleteItemsConfirmer.h"

#include "Data/DataManager.h"
#include "Data/Section.h"
#include "Data/SectionContentItem.h"
#include "Options/DeletionOptions.h"
#include "UI/Utils/CErrorDialog.h"
#include "Utils/Exceptions.h"
#include "Utils/StringTable.h"

#include <unordered_set>

namespace {

constexpr uint32_t IDS_CONFIRM_ALBUM_DELETE = 10193;
constexpr uint32_t IDS_DELETE_ALBUM = 10194;
constexpr uint32_t IDS_DELETE_ALBUMS = 10195;
constexpr uint32_t IDS_CONFIRM_REMOVE = 10196;
constexpr uint32_t IDS_REMOVE_ITEM = 10197;
constexpr uint32_t IDS_REMOVE_ITEMS = 10198;
constexpr uint32_t IDS_ALWAYS_DELETE = 10400;
constexpr uint32_t IDS_ALWAYS_REMOVE = 10401;
constexpr uint32_t IDS_DELETE_ALBUM_AND_ONE = 13656;
constexpr uint32_t IDS_DELETE_ALBUM_AND_MORE = 13657;
constexpr uint32_t IDS_DELETE_ALBUMS_AND_ONE = 13658;
constexpr uint32_t IDS_DELETE_ALBUMS_AND_MORE = 13659;

} // namespace

DeleteItemsConfirmer::DeleteItemsConfirmer(QWidget* parent) : parent(parent) {}

void DeleteItemsConfirmer::addItems(int32_t sectionID, Data::SectionCategory categ,
                                    const std::vector<int32_t>& itemIDs)
{
    Data::Section* section = Data::theDataManager.getSection(sectionID);
    SL_ASSERT(section != NULL);
    // One pass over the section's list answers all the ids: Select All on a
    // page of 100,000 items is counted at once, not one search per item.
    const std::unordered_set<int32_t> wanted(itemIDs.begin(), itemIDs.end());
    size_t found = 0;
    for (const Data::SectionContentItem* item : section->getContents(categ)) {
        if (!wanted.contains(item->getContentItemID()))
            continue;
        ++found;
        switch (item->getItemType()) {
        case Data::SectionContentItem::IMAGE_INSTANCE:
        case Data::SectionContentItem::INLINE_NOTE:
            ++items;
            break;
        case Data::SectionContentItem::SUBSECTION: {
            ++subsections;
            std::vector<int32_t> tree;
            Data::theDataManager.getSectionTree(item->getNativeID(), tree);
            // The tree counts the subsection itself too, so a tree of 4 sections adds 3 inner
            // albums.
            innerAlbums += int(tree.size()) - 1;
            break;
        }
        default:
            SL_ASSERT(false);
        }
    }
    // Compared with the set and not with itemIDs, because repeated ids collapse there: {7, 7, 9}
    // must find 2 items. An id that is not in this category's list trips the assertion.
    SL_ASSERT(found == wanted.size());
}

bool DeleteItemsConfirmer::confirm()
{
    const auto& options = Options::theDeletionOptions;
    const bool album = options.confirmDeleteAlbum;
    const bool remove = options.confirmRemoveFromAlbum;
    if (!album && !remove)
        return true;
    // Tested after the switches: with both questions off the answer is yes even when nothing was
    // counted.
    if (subsections == 0 && items == 0)
        return false;
    // Only the removal question is on here, so subsections alone go through without a question.
    if (!album)
        return items == 0 || askRemove();
    if (!remove)
        return subsections == 0 || askDeleteAlbum();
    return items > 0 ? askRemove() : askDeleteAlbum();
}

bool DeleteItemsConfirmer::askRemove()
{
    bool dontAsk = false;
    const bool yes = Utils::UI::askYesNo(parent, IDS_CONFIRM_REMOVE, IDS_REMOVE_ITEM, IDS_REMOVE_ITEMS,
                                         items + subsections, IDS_ALWAYS_REMOVE, &dontAsk);
    // The tick is stored whatever the answer was, so a No with the tick set also turns the
    // question off.
    Options::theDeletionOptions.confirmRemoveFromAlbum = !dontAsk;
    Options::theDeletionOptions.save();
    return yes;
}

// One subsection holding 3 albums passes on only the 3, two holding 1 only the 2, and two holding
// 3 both numbers.
tstring DeleteItemsConfirmer::deleteAlbumQuestion() const
{
    using Utils::StringTable::get;
    if (innerAlbums == 0)
        return Utils::StringTable::counted(subsections, IDS_DELETE_ALBUM, IDS_DELETE_ALBUMS);
    if (subsections == 1)
        return Utils::StringTable::counted(innerAlbums, IDS_DELETE_ALBUM_AND_ONE, IDS_DELETE_ALBUM_AND_MORE);
    return innerAlbums == 1 ? Utils::formatted(get(IDS_DELETE_ALBUMS_AND_ONE), subsections)
                            : Utils::formatted(get(IDS_DELETE_ALBUMS_AND_MORE), subsections, innerAlbums);
}

bool DeleteItemsConfirmer::askDeleteAlbum()
{
    bool dontAsk = false;
    const bool yes = Utils::UI::askYesNoText(parent, IDS_CONFIRM_ALBUM_DELETE, deleteAlbumQuestion(),
                                             IDS_ALWAYS_DELETE, &dontAsk);
    Options::theDeletionOptions.confirmDeleteAlbum = !dontAsk;
    Options::theDeletionOptions.save();
    return yes;
}
