// The image and image-tag tables and the batching of image changes,
// checked against a real catalogue file with albums.
#include "Data/AlbumItemsCollection.h"
#include "Data/ImageChangesNotifier.h"
#include "Data/ImageInstance.h"
#include "Data/ImageTagsTable.h"
#include "Data/ImagesTable.h"
#include "Data/Section.h"
#include "ImageStoreSupport.h"
#include "Utils/Exceptions.h"

#include <functional>

namespace {

using namespace Data;
using Testing::ImageNoticeRecorder;
using Testing::ImageStoreTest;
using Utils::Exceptions::AssertException;

constexpr int32_t FAVORITES_TAG = 100;
constexpr int32_t PEOPLE_TAG = 101;
constexpr int32_t PLACES_TAG = 102;

IDSet tableIDSet(std::initializer_list<int32_t> ids)
{
    IDSet set;
    for (int32_t id : ids)
        set.addID(id);
    return set;
}

// Image 1 stands on the pages of sections A and B, in the shoebox of D and
// as the title image of C; image 2 only on the page of B.
class ImageTables : public ImageStoreTest {
protected:
    void SetUp() override
    {
        ImageStoreTest::SetUp();
        try {
            seed();
        } catch (const Utils::Exceptions::SLException& e) {
            FAIL() << Utils::toUtf8(e.getDescription());
        }
    }

    void seed()
    {
        start();
        sectionA = theDataManager.createSection(L"A", 1, INVALID_ID)->getID();
        sectionB = theDataManager.createSection(L"B", 1, INVALID_ID)->getID();
        sectionC = theDataManager.createSection(L"C", sectionA, INVALID_ID)->getID();
        sectionD = theDataManager.createSection(L"D", sectionB, INVALID_ID)->getID();
        const Image one = image(1);
        const Image two = image(2);
        theDataManager.addImageToSection(sectionA, CATEG_USED, one, INVALID_ID);
        theDataManager.addImageToSection(sectionD, CATEG_NOT_USED, one, INVALID_ID);
        theDataManager.addImageToSection(sectionB, CATEG_USED, one, INVALID_ID);
        theDataManager.addImageToSection(sectionB, CATEG_USED, two, INVALID_ID);
        theDataManager.setSectionTitleImage(sectionC, 1, false);
    }

    static Image image(int32_t imageID)
    {
        Image record;
        EXPECT_TRUE(theDataManager.getImage(imageID, record));
        return record;
    }

    // The image records that a section's items and title carry.
    static std::vector<Image> copiesIn(int32_t sectionID, int32_t imageID)
    {
        std::vector<Image> copies;
        Section* section = theDataManager.getSection(sectionID);
        for (SectionCategory categ : {CATEG_USED, CATEG_NOT_USED}) {
            for (SectionContentItem* item : section->getLoadedContents(categ)) {
                auto* imgInst = dynamic_cast<ImageInstance*>(item);
                if (imgInst && imgInst->getImageID() == imageID)
                    copies.push_back(imgInst->getImage());
            }
        }
        if (section->getTitleImage().getImageID() == imageID)
            copies.push_back(section->getTitleImage().getImage());
        return copies;
    }

    // The records a section's placements of the image show, the section
    // shown first (its details read).
    static std::vector<const Image*> recordsShownIn(int32_t sectionID, int32_t imageID)
    {
        std::vector<const Image*> records;
        Section* section = theDataManager.getSection(sectionID);
        for (SectionCategory categ : {CATEG_USED, CATEG_NOT_USED}) {
            for (SectionContentItem* item : section->getContents(categ)) {
                auto* imgInst = dynamic_cast<ImageInstance*>(item);
                if (imgInst && imgInst->getImageID() == imageID)
                    records.push_back(&imgInst->getImage());
            }
        }
        if (section->getTitleImage().getImageID() == imageID)
            records.push_back(&section->getTitleImage().getImage());
        return records;
    }

    static std::vector<std::pair<int32_t, int32_t>> placements(int32_t imageID, int32_t sectionID,
                                                               bool includeTitle)
    {
        std::vector<DataManager::ImgInstInfo> list;
        theImagesTable.getImageInstances(imageID, sectionID, includeTitle, list);
        std::vector<std::pair<int32_t, int32_t>> out;
        for (const auto& info : list)
            out.push_back({info.sectionID, info.categ});
        return out;
    }

    std::vector<std::vector<tstring>> tagRows()
    {
        return Testing::queryRows(db(), L"SELECT image_id, tag_id FROM ImageTags "
                                        L"ORDER BY image_id, tag_id");
    }

    static IDSet tagsOf(int32_t imageID)
    {
        IDSet tags;
        theImageTagsTable.getImageTags(imageID, tags);
        return tags;
    }

    int32_t sectionA = 0;
    int32_t sectionB = 0;
    int32_t sectionC = 0;
    int32_t sectionD = 0;
};

TEST_F(ImageTables, InstancesAreLoadedWithTheCategoriesOfTheirSections)
{
    theDataManager.shutdown();
    theDataManager.init(1);
    using P = std::vector<std::pair<int32_t, int32_t>>;
    EXPECT_EQ(placements(1, INVALID_ID, false),
              (P{{sectionA, CATEG_USED}, {sectionD, CATEG_NOT_USED}, {sectionB, CATEG_USED}}));
    EXPECT_EQ(placements(1, INVALID_ID, true),
              (P{{sectionA, CATEG_USED}, {sectionD, CATEG_NOT_USED}, {sectionB, CATEG_USED},
                 {sectionC, IS_TITLE}}));
    EXPECT_EQ(placements(1, sectionC, false), P{});
    EXPECT_EQ(placements(1, sectionC, true), (P{{sectionC, IS_TITLE}}));
    EXPECT_EQ(placements(2, INVALID_ID, true), (P{{sectionB, CATEG_USED}}));
    EXPECT_EQ(placements(3, INVALID_ID, true), P{});
    EXPECT_TRUE(theImagesTable.hasImageInstances(1, sectionC, true));
    EXPECT_FALSE(theImagesTable.hasImageInstances(1, sectionC, false));
    // The ids come from the index of the active files, which lists image 2
    // (no active file) first; they are handed on ascending.
    EXPECT_EQ(ImagesTable::readImageIDs(db()), (std::vector<int32_t>{1, 2}));
}

// A damaged file whose section titles are instances on other sections'
// pages: such an instance takes the category met first in the tree's order
// (depth first: A, C, B, D; a section's page and shoebox before its title).
TEST_F(ImageTables, ATitleThatIsAlsoOnAPageTakesWhatTheTreeMeetsFirst)
{
    auto instanceOn = [this](int32_t imageID, int32_t sectionID) {
        return std::to_string(queryInt(L"SELECT image_instance_id FROM ImageInstances WHERE image_id=" +
                                       std::to_wstring(imageID) + L" AND section_id=" + std::to_wstring(sectionID)));
    };
    const std::string twoOnB = instanceOn(2, sectionB);
    const std::string oneOnA = instanceOn(1, sectionA);
    theDataManager.shutdown();
    // C (before B) takes B's image 2; D (after A) takes A's image 1. C's own
    // title instance is then a plain row of C.
    editFile("UPDATE Sections SET title_image_id=" + twoOnB + " WHERE section_id=" + std::to_string(sectionC) +
             "; UPDATE Sections SET title_image_id=" + oneOnA + " WHERE section_id=" + std::to_string(sectionD) + ";");
    theDataManager.init(1);
    using P = std::vector<std::pair<int32_t, int32_t>>;
    // The title wins; the row keeps its section.
    EXPECT_EQ(placements(2, INVALID_ID, true), (P{{sectionB, IS_TITLE}}));
    // The page wins; ascending instance ids.
    EXPECT_EQ(placements(1, INVALID_ID, true),
              (P{{sectionA, CATEG_USED}, {sectionD, CATEG_NOT_USED}, {sectionB, CATEG_USED}, {sectionC, CATEG_USED}}));
}

TEST_F(ImageTables, ImageRowsAreReadOnceAndCached)
{
    // A fresh start reads the row on first use only.
    theDataManager.shutdown();
    theDataManager.init(1);
    exec("UPDATE Images SET description=NULL, note='later' WHERE image_id=2;");
    Image two = image(2);
    EXPECT_EQ(two.note, L"later");
    EXPECT_EQ(two.description, L"");
    EXPECT_EQ(two.lastFilename, L"two.jpg");
    EXPECT_EQ(two.timeCreated, 2000);
    EXPECT_EQ(two.activeFileID, INVALID_ID);
    // Changed behind the table's back: the cached record stays.
    exec("UPDATE Images SET note='changed' WHERE image_id=2;");
    EXPECT_EQ(image(2).note, L"later");

    Image untouched;
    untouched.note = L"kept";
    EXPECT_FALSE(theImagesTable.getImage(42, untouched));
    EXPECT_EQ(untouched.note, L"kept");

    // The metadata is read on demand: a NULL column gives empty metadata.
    EXPECT_FALSE(two.hasExtendedMetadata());
    EXPECT_TRUE(two.getExtendedMetadata().isInitialized());
    EXPECT_TRUE(two.getExtendedMetadata().getTags().empty());
    Image unknown;
    unknown.imageID = 42;
    EXPECT_THROW(unknown.ensureExtendedMetadata(), AssertException);
}

TEST_F(ImageTables, TheActiveFileIsTheOneTheRecordHoldsReadOrNot)
{
    exec("UPDATE Images SET active_file_id=3 WHERE image_id=2;");
    theDataManager.shutdown();
    theDataManager.init(1);
    // Image 1 read and cached, image 2 not read yet, 42 unknown.
    EXPECT_EQ(image(1).activeFileID, 1);
    EXPECT_EQ(theImagesTable.getActiveFileID(1), 1);
    EXPECT_EQ(theImagesTable.getActiveFileID(2), 3);
    EXPECT_EQ(image(2).activeFileID, 3);
    EXPECT_EQ(theImagesTable.getActiveFileID(42), INVALID_ID);

    // A committed change reaches the answer.
    Image record = image(1);
    record.activeFileID = 2;
    theImagesTable.updateImage(record);
    EXPECT_EQ(theImagesTable.getActiveFileID(1), 2);
}

TEST_F(ImageTables, TheImagesPlacedInSectionsAreThoseTheirPagesHold)
{
    auto placedIn = [](std::set<int32_t> sections, bool shoeboxes) {
        std::vector<int32_t> ids;
        theImagesTable.getImagesPlacedIn(sections, shoeboxes, ids);
        // The same images the albums' pages give.
        AlbumItemsCollection collection;
        for (int32_t id : sections)
            collection.addSection(id);
        std::vector<int32_t> fromPages;
        collection.getImageIDs(fromPages, shoeboxes);
        std::sort(fromPages.begin(), fromPages.end());
        EXPECT_EQ(ids, fromPages);
        return ids;
    };
    using V = std::vector<int32_t>;
    const struct {
        std::set<int32_t> sections;
        bool shoeboxes;
        V images;
    } cases[] = {
        {{}, true, {}},
        {{sectionA}, false, {1}},
        {{sectionB}, false, {1, 2}},
        {{sectionC}, false, {1}}, // the title image
        {{sectionD}, false, {}},
        {{sectionD}, true, {1}},
        {{sectionA, sectionB, sectionD}, true, {1, 2}},
        {{42}, true, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(placedIn(c.sections, c.shoeboxes), c.images) << c.shoeboxes << " " << c.sections.size();

    // As loaded at a fresh start, and after a change.
    theDataManager.shutdown();
    theDataManager.init(1);
    EXPECT_EQ(placedIn({sectionB, sectionC}, false), (V{1, 2}));
    std::vector<DataManager::ImgInstInfo> list;
    theImagesTable.getImageInstances(2, sectionB, false, list);
    ASSERT_EQ(list.size(), 1u);
    theImagesTable.removeImageInstance(2, sectionB, list[0].imageInstanceID);
    std::vector<int32_t> ids;
    theImagesTable.getImagesPlacedIn({sectionB}, true, ids);
    EXPECT_EQ(ids, V{1});
}

TEST_F(ImageTables, AnInstanceRemovedLastKeepsTheCachedRecord)
{
    std::vector<DataManager::ImgInstInfo> list;
    theImagesTable.getImageInstances(2, sectionB, false, list);
    ASSERT_EQ(list.size(), 1u);
    theImagesTable.removeImageInstance(2, sectionB, list[0].imageInstanceID);
    EXPECT_FALSE(theImagesTable.hasImageInstances(2, INVALID_ID, true));
    EXPECT_EQ(image(2).lastFilename, L"two.jpg");
    EXPECT_THROW(theImagesTable.removeImageInstance(2, sectionB, 999), AssertException);
    EXPECT_THROW(theImagesTable.removeImageInstance(77, sectionB, 1), AssertException);
}

TEST_F(ImageTables, ATagAssignedIsAnnouncedOnceAndReachesEveryCopy)
{
    ImageNoticeRecorder recorder;
    theImageTagsTable.assignTag(FAVORITES_TAG, tableIDSet({1, 2}));
    EXPECT_EQ(tagRows(), (std::vector<std::vector<tstring>>{{L"1", L"100"}, {L"2", L"100"}}));
    EXPECT_EQ(recorder.updated, (std::map<int32_t, int>{{1, 1}, {2, 1}}));
    EXPECT_EQ(recorder.changed, (std::map<int32_t, int>{{1, 1}, {2, 1}}));
    EXPECT_EQ(recorder.changedPlacements[1], 4u);
    EXPECT_TRUE(recorder.changedRecords[1].tags.contains(FAVORITES_TAG));

    // Every copy the sections hold carries the tag: the pages of A and B,
    // the shoebox of D, the title of C.
    for (int32_t sectionID : {sectionA, sectionB, sectionC, sectionD})
        EXPECT_EQ(copiesIn(sectionID, 1).size(), 1u) << sectionID;
    for (int32_t sectionID : {sectionA, sectionB, sectionC, sectionD})
        for (const Image& copy : copiesIn(sectionID, 1))
            EXPECT_EQ(copy.tags, tableIDSet({FAVORITES_TAG})) << sectionID;
    EXPECT_EQ(image(1).tags, tableIDSet({FAVORITES_TAG}));
    EXPECT_EQ(tagsOf(2), tableIDSet({FAVORITES_TAG}));

    IDSet images;
    theImageTagsTable.getImagesOfTag(FAVORITES_TAG, images);
    EXPECT_EQ(images, tableIDSet({1, 2}));

    // A second assignment to an image that has the tag changes nothing.
    EXPECT_THROW(theImageTagsTable.assignTag(FAVORITES_TAG, tableIDSet({1})), AssertException);
    EXPECT_EQ(tagRows().size(), 2u);
    EXPECT_EQ(recorder.updated[1], 1);
}

// An image's placements show the table's one record instead of a copy
// each, however they got it; a placement changing its own copy changes no
// other holder's.
TEST_F(ImageTables, ThePlacementsOfAnImageShowTheTablesOneRecord)
{
    const std::function<void()> steps[] = {
        [] {}, // placed by this session
        [] { theImageTagsTable.assignTag(FAVORITES_TAG, tableIDSet({1})); },
        [] {
            Image record = image(1);
            record.description = L"A new description";
            theDataManager.updateImage(record);
        },
        [] {
            theDataManager.shutdown();
            theDataManager.init(1);
        },
    };
    for (size_t step = 0; step < std::size(steps); ++step) {
        steps[step]();
        const SharedImage record = theImagesTable.getImageRecord(1);
        ASSERT_TRUE(record) << step;
        size_t shown = 0;
        for (int32_t sectionID : {sectionA, sectionB, sectionC, sectionD}) {
            for (const Image* copy : recordsShownIn(sectionID, 1)) {
                EXPECT_EQ(copy, record.get()) << step << " " << sectionID;
                ++shown;
            }
        }
        EXPECT_EQ(shown, 4u) << step;
    }
    const Image stored = image(1);
    EXPECT_EQ(stored.description, L"A new description");
    EXPECT_EQ(stored.tags, tableIDSet({FAVORITES_TAG}));

    ImageInstance* onA = nullptr;
    for (SectionContentItem* item : theDataManager.getSection(sectionA)->getContents(CATEG_USED))
        if (auto* imgInst = dynamic_cast<ImageInstance*>(item))
            onA = imgInst;
    ASSERT_NE(onA, nullptr);
    const ImageInstance copyOfA = *onA;
    onA->editImage().description = L"A's own";
    EXPECT_EQ(onA->getImage().description, L"A's own");
    EXPECT_EQ(copyOfA.getImage().description, L"A new description");
    EXPECT_EQ(image(1).description, L"A new description");
    EXPECT_EQ(recordsShownIn(sectionB, 1).at(0)->description, L"A new description");
    // The changed copy is A's alone from then on: a second change makes no
    // further copy.
    const Image* own = &onA->getImage();
    onA->editImage().note = L"A's note";
    EXPECT_EQ(&onA->getImage(), own);
}

TEST_F(ImageTables, AnImageWithoutInstancesIsStillAnnounced)
{
    exec("INSERT INTO Images VALUES (3, 0, NULL, NULL, NULL, 0, NULL, 'three.jpg', NULL);");
    ImageNoticeRecorder recorder;
    theImageTagsTable.assignTag(PEOPLE_TAG, tableIDSet({3}));
    EXPECT_EQ(recorder.updated[3], 1);
    EXPECT_EQ(recorder.changed[3], 1);
    EXPECT_EQ(recorder.changedPlacements[3], 0u);
}

TEST_F(ImageTables, ManyImagesLoseATagInBatches)
{
    exec("WITH RECURSIVE n(v) AS (SELECT 10 UNION ALL SELECT v + 1 FROM n WHERE v < 129)"
         " INSERT INTO Images SELECT v, 0, NULL, NULL, NULL, 0, NULL, 'x.jpg', NULL FROM n;");
    IDSet many;
    for (int32_t id = 10; id < 130; ++id)
        many.addID(id);
    theImageTagsTable.assignTag(PLACES_TAG, many);
    EXPECT_EQ(queryInt(L"SELECT count(*) FROM ImageTags WHERE tag_id=102"), 120);

    ImageNoticeRecorder recorder;
    theImageTagsTable.unassignTag(PLACES_TAG, many);
    EXPECT_EQ(queryInt(L"SELECT count(*) FROM ImageTags"), 0);
    EXPECT_EQ(recorder.changed.size(), 120u);
    for (const auto& [id, count] : recorder.changed)
        EXPECT_EQ(count, 1) << id;
    EXPECT_TRUE(image(129).tags.empty());
}

TEST_F(ImageTables, AFailedUnassignLeavesRowsAndMemoryAsTheyWere)
{
    theImageTagsTable.assignTag(FAVORITES_TAG, tableIDSet({1}));
    ImageNoticeRecorder recorder;
    // Image 2 does not have the tag.
    EXPECT_THROW(theImageTagsTable.unassignTag(FAVORITES_TAG, tableIDSet({1, 2})), AssertException);
    EXPECT_EQ(tagRows(), (std::vector<std::vector<tstring>>{{L"1", L"100"}}));
    EXPECT_EQ(tagsOf(1), tableIDSet({FAVORITES_TAG}));
    EXPECT_EQ(image(1).tags, tableIDSet({FAVORITES_TAG}));
    EXPECT_TRUE(recorder.updated.empty());

    // A row gone behind the table's back is caught by the row count of
    // the batch, and the rows already deleted come back.
    theImageTagsTable.assignTag(FAVORITES_TAG, tableIDSet({2}));
    exec("DELETE FROM ImageTags WHERE image_id=2;");
    EXPECT_THROW(theImageTagsTable.unassignTag(FAVORITES_TAG, tableIDSet({1, 2})), AssertException);
    EXPECT_EQ(tagRows(), (std::vector<std::vector<tstring>>{{L"1", L"100"}}));
    EXPECT_EQ(tagsOf(1), tableIDSet({FAVORITES_TAG}));
    EXPECT_EQ(tagsOf(2), tableIDSet({FAVORITES_TAG}));
}

TEST_F(ImageTables, AnImagesTagsAreSetToAGivenSet)
{
    theImageTagsTable.setImageTags(1, tableIDSet({FAVORITES_TAG, PEOPLE_TAG}));
    EXPECT_EQ(tagRows(), (std::vector<std::vector<tstring>>{{L"1", L"100"}, {L"1", L"101"}}));
    theImageTagsTable.setImageTags(1, tableIDSet({PEOPLE_TAG, PLACES_TAG}));
    EXPECT_EQ(tagRows(), (std::vector<std::vector<tstring>>{{L"1", L"101"}, {L"1", L"102"}}));
    EXPECT_EQ(tagsOf(1), tableIDSet({PEOPLE_TAG, PLACES_TAG}));
    // A tag that does not exist is refused by the table; memory follows not.
    EXPECT_THROW(theImageTagsTable.setImageTags(1, tableIDSet({PEOPLE_TAG, 9999})),
                 Utils::Exceptions::COMException);
    EXPECT_EQ(tagRows(), (std::vector<std::vector<tstring>>{{L"1", L"101"}, {L"1", L"102"}}));
    EXPECT_EQ(tagsOf(1), tableIDSet({PEOPLE_TAG, PLACES_TAG}));

    // The pairs survive a restart, and records read afterwards carry them.
    theDataManager.shutdown();
    theDataManager.init(1);
    EXPECT_EQ(image(1).tags, tableIDSet({PEOPLE_TAG, PLACES_TAG}));
}

TEST_F(ImageTables, AnImageIsReportedOncePerScope)
{
    ImageChangesNotifier notifier;
    Image one = image(1);
    notifier.addImageChange(one);
    EXPECT_THROW(notifier.addImageChange(one), AssertException);
    EXPECT_THROW(notifier.addImageChange(Image()), AssertException);
    notifier.end();
}

} // namespace
