// The search over a real catalogue: texts with wildcard characters and
// letters of other scripts, tags, dates and albums, alone and together.
#include "Data/DataSearcher.h"
#include "Data/Revision.h"
#include "Data/RevisionFile.h"
#include "Data/ImageTagsTable.h"
#include "Data/InlineNote.h"
#include "Data/Section.h"
#include "Data/SectionChangesNotifier.h"
#include "Data/SectionLayoutsWriter.h"
#include "Data/TagsManager.h"
#include "ImageStoreSupport.h"
#include "Utils/Buffer.h"
#include "Utils/Exceptions.h"

#include <algorithm>
#include <functional>

namespace {

using namespace Data;
using Options::SearchOptions;

constexpr int32_t FAVORITES = 100;
constexpr int32_t PEOPLE = 101;
constexpr int32_t PLACES = 102;

IDSet idSet(std::initializer_list<int32_t> ids)
{
    IDSet set;
    for (int32_t id : ids)
        set.addID(id);
    return set;
}

// The albums:
//   Trip: page 1, 3, note "Beach 100% fun", Day; shoebox 4
//     Day "Day_1": page 1, 4, 5
//   Home: page 6, 7, 2; title 5
// Image 1 "first", 3 "50% off", 4 "500 pieces", 5 note "Été à Paris"
// (created at 5000), 6 "C:\temp [draft]_x" with file "ÉTÉ.jpg", 7 "box".
// Tags: 1 Favorites and Kids (under People), 3 Favorites, 5 People.
class DataSearcherTest : public Testing::ImageStoreTest {
protected:
    void SetUp() override
    {
        ImageStoreTest::SetUp();
        start("UPDATE Images SET time_created=100 WHERE image_id=1;"
              "UPDATE Images SET time_created=200 WHERE image_id=2;"
              "INSERT INTO Images VALUES (3, 300, '50% off', NULL, NULL, 0, NULL, 'three.jpg', NULL);"
              "INSERT INTO Images VALUES (4, 400, '500 pieces', NULL, NULL, 0, NULL, 'four.jpg', NULL);"
              "INSERT INTO Images VALUES (5, 5000, NULL, 'Été à Paris', NULL, 0, NULL, 'five.jpg', NULL);"
              "INSERT INTO Images VALUES (6, 600, 'C:\\temp [draft]_x', NULL, NULL, 0, NULL, 'ÉTÉ.jpg', NULL);"
              "INSERT INTO Images VALUES (7, 700, 'box', NULL, NULL, 0, NULL, 'seven.jpg', NULL);");
        trip = theDataManager.createSection(L"Trip", 1, INVALID_ID)->getID();
        home = theDataManager.createSection(L"Home", 1, INVALID_ID)->getID();
        place(trip, CATEG_USED, {1, 3});
        InlineNote note(INVALID_ID, L"Beach 100% fun");
        theDataManager.addInlineNote(note, trip, CATEG_USED, INVALID_ID);
        noteID = note.getNoteID();
        day = theDataManager.createSection(L"Day_1", trip, INVALID_ID)->getID();
        place(trip, CATEG_NOT_USED, {4});
        place(day, CATEG_USED, {1, 4, 5});
        place(home, CATEG_USED, {6, 7, 2});
        theDataManager.setSectionTitleImage(home, 5, false);
        kids = theTagsManager.writeTag(L"Kids", PEOPLE, INVALID_ID, INVALID_ID);
        theImageTagsTable.assignTag(FAVORITES, idSet({1, 3}));
        theImageTagsTable.assignTag(kids, idSet({1}));
        theImageTagsTable.assignTag(PEOPLE, idSet({5}));
    }

    static void place(int32_t sectionID, SectionCategory categ, std::initializer_list<int32_t> images)
    {
        for (int32_t imageID : images) {
            Image image;
            ASSERT_TRUE(theDataManager.getImage(imageID, image));
            theDataManager.addImageToSection(sectionID, categ, image, INVALID_ID);
        }
    }

    // The hits as "section: item@category:position ...", sections ascending.
    std::vector<std::string> find(const SearchOptions& options)
    {
        std::unique_ptr<DataSearcher::Results> results;
        DataSearcher searcher;
        searcher.search(options, results);
        EXPECT_TRUE(results != nullptr);
        std::vector<std::string> out;
        for (const auto& [sectionID, constRecords] : results->getAllRecords()) {
            std::string line = name(sectionID) + ":";
            for (DataSearcherRecord& record : *results->getSectionRecords(sectionID, false)) {
                // The item made for the record is the one it stands for.
                const SectionContentItem* item = record.getItem();
                if (!item) {
                    ADD_FAILURE() << "no item for " << record.getNativeID();
                    continue;
                }
                EXPECT_EQ(item->getItemType(), record.getItemType());
                EXPECT_EQ(item->getNativeID(), record.getNativeID());
                EXPECT_EQ(item->getContentItemID(), record.getContentItemID());
                line += " ";
                line += "ins"[item->getItemType()];
                const int32_t id = item->getNativeID();
                line += item->getItemType() == SectionContentItem::IMAGE_INSTANCE
                            ? std::to_string(dynamic_cast<const ImageInstance&>(*item).getImageID())
                            : item->getItemType() == SectionContentItem::SUBSECTION ? name(id) : std::to_string(id);
                line += "@" + std::to_string(record.categ) + ":" + std::to_string(record.posInSection);
            }
            out.push_back(line);
        }
        return out;
    }

    std::string name(int32_t sectionID) const
    {
        if (sectionID == trip)
            return "Trip";
        if (sectionID == home)
            return "Home";
        if (sectionID == day)
            return "Day";
        return std::to_string(sectionID);
    }

    static SearchOptions text(const tstring& text)
    {
        SearchOptions options;
        options.text = text;
        return options;
    }

    int32_t trip = 0;
    int32_t home = 0;
    int32_t day = 0;
    int32_t kids = 0;
    int32_t noteID = 0;
};

using Hits = std::vector<std::string>;

TEST_F(DataSearcherTest, TextFindsImagesNotesAndSectionsCharacterForCharacter)
{
    struct Case {
        const wchar_t* text;
        Hits expected;
    };
    const Case cases[] = {
        {L"first", {"Trip: i1@0:0"}},
        // Wildcard characters of LIKE are matched as themselves.
        {L"50%", {"Trip: i3@0:1"}},
        {L"100%", {"Trip: n" + std::to_string(noteID) + "@0:2"}},
        {L"_x", {"Home: i6@0:0"}},
        {L"[draft]", {"Home: i6@0:0"}},
        {L"\\temp", {"Home: i6@0:0"}},
        {L"%", {"Trip: i3@0:1 n" + std::to_string(noteID) + "@0:2"}},
        // Letters of every script ignore case: "été" finds "Été" and "ÉTÉ".
        {L"été", {"Home: i6@0:0", "Day: i5@0:2"}},
        {L"ÉTÉ À", {"Day: i5@0:2"}},
        // A section found by its name is listed under its own id.
        {L"day_", {"Day: sDay@0:-1"}},
        {L"nothing like it", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(find(text(c.text)), c.expected) << Utils::toUtf8(c.text);
}

TEST_F(DataSearcherTest, TheTextIsLookedForOnlyWhereAsked)
{
    SearchOptions options = text(L"été");
    options.inFilenames = false;
    EXPECT_EQ(find(options), (Hits{"Day: i5@0:2"}));
    options.inImages = false;
    EXPECT_EQ(find(options), Hits{});

    // Tag names: "kid" finds the images that carry Kids.
    options = text(L"kid");
    EXPECT_EQ(find(options), (Hits{"Trip: i1@0:0"}));
    options.inTags = false;
    EXPECT_EQ(find(options), Hits{});
    // "peo" finds People and the tags below it.
    EXPECT_EQ(find(text(L"peo")), (Hits{"Trip: i1@0:0", "Day: i5@0:2"}));
}

TEST_F(DataSearcherTest, ChosenTagsFilterByEveryAnyOrNone)
{
    SearchOptions options;
    options.tags = idSet({FAVORITES, PEOPLE});
    options.filterMode = SearchOptions::HAS_ALL_TAGS;
    // Image 1 has Favorites and Kids (below People); image 3 only Favorites.
    EXPECT_EQ(find(options), (Hits{"Trip: i1@0:0"}));
    options.filterMode = SearchOptions::HAS_ANY_TAG;
    EXPECT_EQ(find(options), (Hits{"Trip: i1@0:0 i3@0:1", "Day: i5@0:2"}));
    options.tags = idSet({PEOPLE});
    options.filterMode = SearchOptions::HAS_NO_TAG;
    // Image 4 stands only in a shoebox and on Day's page: found there.
    EXPECT_EQ(find(options), (Hits{"Trip: i3@0:1", "Home: i6@0:0 i7@0:1 i2@0:2", "Day: i4@0:1"}));
    // Notes and sections are not searched when tags are chosen.
    options.text = L"Beach";
    EXPECT_EQ(find(options), Hits{});
}

TEST_F(DataSearcherTest, DatesAloneOrWithTextAndTags)
{
    SearchOptions options;
    options.searchByDate = true;
    options.dateFrom = 250;
    options.dateTo = 5000;
    EXPECT_EQ(find(options), (Hits{"Trip: i3@0:1", "Home: i6@0:0 i7@0:1", "Day: i4@0:1 i5@0:2"}));
    // "o": the note of 1, the descriptions of 3 and 7; 1 is out of range.
    options.text = L"o";
    options.inFilenames = false;
    options.inTags = false;
    EXPECT_EQ(find(options), (Hits{"Trip: i3@0:1", "Home: i7@0:1"}));
    options.tags = idSet({FAVORITES});
    options.filterMode = SearchOptions::HAS_ANY_TAG;
    EXPECT_EQ(find(options), (Hits{"Trip: i3@0:1"}));
}

TEST_F(DataSearcherTest, ATextThatMatchesNothingFindsNothingWhateverElseIsChosen)
{
    SearchOptions options = text(L"no such tag");
    options.inImages = false;
    options.inFilenames = false;
    options.inAlbums = false;
    EXPECT_EQ(find(options), Hits{});
    options.tags = idSet({FAVORITES});
    options.filterMode = SearchOptions::HAS_ANY_TAG;
    EXPECT_EQ(find(options), Hits{});
    options.searchByDate = true;
    options.dateFrom = 0;
    options.dateTo = 10000;
    EXPECT_EQ(find(options), Hits{});
}

TEST_F(DataSearcherTest, EachImageIsFoundOnceAtItsFirstAllowedPlace)
{
    // Image 1 stands on Trip's page and on Day's: Trip comes first.
    EXPECT_EQ(find(text(L"first")), (Hits{"Trip: i1@0:0"}));
    // Image 4 stands in Trip's shoebox and on Day's page.
    SearchOptions options = text(L"pieces");
    EXPECT_EQ(find(options), (Hits{"Day: i4@0:1"}));
    options.includeShoeboxes = true;
    EXPECT_EQ(find(options), (Hits{"Trip: i4@1:0"}));
    // Image 5 is Home's title image and on Day's page: only the page counts.
    options = text(L"Paris");
    options.whichAlbums = SearchOptions::ONE_ALBUM;
    options.albumID = home;
    EXPECT_EQ(find(options), Hits{});
}

// A hit keeps the image's ids; its item is made when asked for, with the
// image's record as the catalogue holds it then. A section's list is
// placed when first asked for, as the section stands then.
TEST_F(DataSearcherTest, HitsAreMadeAndPlacedAsTheCatalogueStandsWhenAskedFor)
{
    SearchOptions options;
    options.searchByDate = true;
    options.dateFrom = 150;
    options.dateTo = 5000;
    std::unique_ptr<DataSearcher::Results> results;
    DataSearcher searcher;
    searcher.search(options, results);
    ASSERT_EQ(results->getNumRecords(), 6u);
    auto imagesOf = [&](int32_t sectionID) {
        std::vector<int32_t> images;
        if (DataSearcher::Records* records = results->getSectionRecords(sectionID, false)) {
            for (const DataSearcherRecord& record : *records)
                images.push_back(record.getImageID());
        }
        return images;
    };
    // Home's list is placed now, the others after the changes.
    EXPECT_EQ(imagesOf(home), (std::vector<int32_t>{6, 7, 2}));

    Image five;
    ASSERT_TRUE(theDataManager.getImage(5, five));
    five.description = L"Changed after the search";
    theDataManager.updateImage(five);
    {
        SectionChangesNotifier scope(&theDataManager);
        SectionLayoutsWriter writer(&theDataManager);
        theDataManager.deleteImage(2);
        const auto& page = theDataManager.getSection(trip)->getContents(CATEG_USED);
        const auto three = std::find_if(page.begin(), page.end(), [](const SectionContentItem* item) {
            return dynamic_cast<const ImageInstance&>(*item).getImageID() == 3;
        });
        ASSERT_NE(three, page.end());
        theDataManager.deleteImageInstance(trip, CATEG_USED, (*three)->getContentItemID());
    }

    // Image 2 is gone: its hit, placed before, makes no item.
    EXPECT_EQ(results->getSectionRecords(home, false)->back().getItem(), nullptr);
    // Image 3 has left Trip's page, which was not placed yet: no hit there.
    EXPECT_EQ(results->getSectionRecords(trip, false), nullptr);
    EXPECT_EQ(imagesOf(day), (std::vector<int32_t>{4, 5}));
    const auto* day5 = dynamic_cast<const ImageInstance*>(results->getSectionRecords(day, false)->back().getItem());
    ASSERT_NE(day5, nullptr);
    const Image& record = day5->getImage();
    EXPECT_EQ(record.imageID, 5);
    EXPECT_EQ(record.description, L"Changed after the search");
    EXPECT_EQ(record.note, L"Été à Paris");
    EXPECT_EQ(record.lastFilename, L"five.jpg");
    EXPECT_EQ(record.timeCreated, 5000);
    EXPECT_EQ(record.activeFileID, five.activeFileID);
    EXPECT_EQ(record.tags, idSet({PEOPLE}));
}

TEST_F(DataSearcherTest, PlacesFollowTheAlbumsAsTheyAreNow)
{
    // Image 7, on Home's page, placed on Day's too: Day comes first.
    EXPECT_EQ(find(text(L"box")), (Hits{"Home: i7@0:1"}));
    place(day, CATEG_USED, {7});
    EXPECT_EQ(find(text(L"box")), (Hits{"Day: i7@0:3"}));

    // Image 1 taken off Trip's page: it is found on Day's.
    const int32_t first = theDataManager.getSection(trip)->getContents(CATEG_USED).front()->getContentItemID();
    {
        SectionChangesNotifier scope(&theDataManager);
        SectionLayoutsWriter writer(&theDataManager);
        theDataManager.deleteImageInstance(trip, CATEG_USED, first);
    }
    EXPECT_EQ(find(text(L"first")), (Hits{"Day: i1@0:0"}));
}

// Right after start-up the sections' image records are not read yet: the
// search finds what it finds once they are, and follows what changes after
// start-up (a placement added, an image catalogued and placed).
TEST_F(DataSearcherTest, ASearchRightAfterStartUpFindsWhatALaterOneFinds)
{
    SearchOptions favorites;
    favorites.tags = idSet({FAVORITES, PEOPLE});
    favorites.filterMode = SearchOptions::HAS_ANY_TAG;
    SearchOptions shoeboxes = text(L"pieces");
    shoeboxes.includeShoeboxes = true;
    SearchOptions dates;
    dates.searchByDate = true;
    dates.dateFrom = 250;
    dates.dateTo = 5000;
    const SearchOptions searches[] = {text(L"ÉTÉ"), text(L"été à"), text(L"box"), text(L"100%"),
                                      favorites, shoeboxes, dates};
    std::vector<Hits> before;
    for (const SearchOptions& options : searches)
        before.push_back(find(options));

    theDataManager.shutdown();
    theDataManager.init(1);
    for (int32_t id : {trip, home, day})
        ASSERT_FALSE(theDataManager.getSection(id)->getDetailsWereRead());
    for (size_t i = 0; i < std::size(searches); ++i)
        EXPECT_EQ(find(searches[i]), before[i]) << Utils::toUtf8(searches[i].text);

    // Changes after start-up: image 7 also on Day's page, and a new image
    // at the end of Trip's page.
    place(day, CATEG_USED, {7});
    Image added;
    added.timeCreated = 800;
    added.lastFilename = L"eight.jpg";
    added.extendedMetadata.deserialize({});
    Revision revision;
    RevisionFile file;
    file.mediaID = 1;
    file.path = L"photos/eight.jpg";
    theDataManager.addImage(Utils::Buffer(), added, revision, file);
    added.description = L"Nouvelle ÉTAPE";
    theDataManager.updateImage(added);
    place(trip, CATEG_USED, {added.imageID});
    const std::string eight = "i" + std::to_string(added.imageID);
    EXPECT_EQ(find(text(L"box")), (Hits{"Day: i7@0:3"}));
    EXPECT_EQ(find(text(L"étape")), (Hits{"Trip: " + eight + "@0:4"}));
    EXPECT_EQ(find(text(L"ÉT")), (Hits{"Trip: " + eight + "@0:4", "Home: i6@0:0", "Day: i5@0:2"}));
}

// The images' texts in memory follow every committed change: after each,
// the search finds what it finds after a fresh start, which reads them from
// the file.
TEST_F(DataSearcherTest, TheSearchFollowsEveryChangeAsAFreshStartFindsIt)
{
    const SearchOptions searches[] = {text(L"box"), text(L"lunch"), text(L"kid"), text(L"two"),
                                      text(L"ÉTÉ"), text(L"nine")};
    auto findAll = [&] {
        std::vector<Hits> hits;
        for (const SearchOptions& options : searches)
            hits.push_back(find(options));
        return hits;
    };
    int32_t added = INVALID_ID;
    struct Change {
        const char* name;
        std::function<void()> run;
        Hits lunch; // what "lunch" finds after it
    };
    const Change changes[] = {
        {"a description and a note edited",
         [] {
             Image image;
             ASSERT_TRUE(theDataManager.getImage(7, image));
             image.description = L"Lunch BOX";
             image.note = L"un été";
             theDataManager.updateImage(image);
         },
         {"Home: i7@0:1"}},
        {"a tag given", [&] { theImageTagsTable.assignTag(kids, idSet({7})); }, {"Home: i7@0:1"}},
        {"an image deleted",
         [] {
             SectionChangesNotifier scope(&theDataManager);
             SectionLayoutsWriter writer(&theDataManager);
             theDataManager.deleteImage(2);
         },
         {"Home: i7@0:1"}},
        {"an image added with its details",
         [&] {
             Image image;
             image.timeCreated = 900;
             image.description = L"Picnic lunch";
             image.lastFilename = L"NINE.JPG";
             image.extendedMetadata.deserialize({});
             Revision revision;
             RevisionFile file;
             file.mediaID = 1;
             file.path = L"photos/NINE.JPG";
             theDataManager.addImage(Utils::Buffer(), image, revision, file);
             added = image.imageID;
             place(trip, CATEG_USED, {added});
         },
         {"Trip: i8@0:4", "Home: i7@0:1"}},
        {"a description cleared",
         [] {
             Image image;
             ASSERT_TRUE(theDataManager.getImage(7, image));
             image.description.clear();
             theDataManager.updateImage(image);
         },
         {"Trip: i8@0:4"}},
    };
    for (const Change& change : changes) {
        change.run();
        const std::vector<Hits> inMemory = findAll();
        EXPECT_EQ(find(text(L"lunch")), change.lunch) << change.name;
        theDataManager.shutdown();
        theDataManager.init(1);
        EXPECT_EQ(findAll(), inMemory) << change.name;
    }
    EXPECT_EQ(added, 8);
    EXPECT_EQ(find(text(L"kid")), (Hits{"Trip: i1@0:0", "Home: i7@0:1"}));
    EXPECT_EQ(find(text(L"two")), Hits{});
}

TEST_F(DataSearcherTest, OneAlbumWithOrWithoutItsSubalbums)
{
    SearchOptions options = text(L"first");
    options.whichAlbums = SearchOptions::ONE_ALBUM;
    options.albumID = day;
    EXPECT_EQ(find(options), (Hits{"Day: i1@0:0"}));
    options.albumID = trip;
    options.includeSubalbums = false;
    EXPECT_EQ(find(options), (Hits{"Trip: i1@0:0"}));

    // A section found by name must itself be in the chosen album.
    options.text = L"Day_";
    EXPECT_EQ(find(options), Hits{});
    options.includeSubalbums = true;
    EXPECT_EQ(find(options), (Hits{"Day: sDay@0:-1"}));
    options.albumID = day;
    options.includeSubalbums = false;
    EXPECT_EQ(find(options), (Hits{"Day: sDay@0:-1"}));
}

TEST_F(DataSearcherTest, AResultIsGivenOnlyToAnEmptyPointer)
{
    std::unique_ptr<DataSearcher::Results> results = std::make_unique<DataSearcher::Results>();
    DataSearcher searcher;
    EXPECT_THROW(searcher.search(text(L"first"), results), Utils::Exceptions::AssertException);
    EXPECT_EQ(DataSearcher::escapeLikeText(L"a\\b%c_d[e]"), L"a\\\\b\\%c\\_d[e]");
}

} // namespace
