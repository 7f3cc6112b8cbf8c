// A copy import prepares each photo whose bytes the catalogue does not hold
// on the read-ahead's workers, thumbnail and copy, however many catalogued
// photos share its size (the rule for some cameras' formats); a photo an
// earlier run copied costs neither.
#include "ImportEngineTestSupport.h"

#include "HLFeatures/Import/TemporaryCopy.h"

#include <map>

namespace {

using namespace Testing;

// A copy import that notes, for each file it took from the read-ahead, what
// the workers had made of it.
class WatchedImport : public Import::CImport {
public:
    struct Prepared {
        bool thumbnail = false;
        bool copy = false;
    };
    std::map<std::string, Prepared> prepared; // by file name

protected:
    bool takeReadAhead(const fs::path& path, Data::FileContents& contents, Images::ProgressObserver& progress,
                       std::unique_ptr<Import::TemporaryCopy>* copy) override
    {
        const bool taken = CImport::takeReadAhead(path, contents, progress, copy);
        if (taken)
            prepared[path.filename().string()] = {contents.thumbnailIsValid, copy != nullptr && *copy};
        return taken;
    }
};

class CopyImportReadAheadTest : public ImportEngineTest {
protected:
    // The same picture with a comment of `label`'s length: labels of one
    // length give files of one size, each of its own bytes.
    fs::path photoOfLabel(const fs::path& path, const std::string& label)
    {
        fs::create_directories(path.parent_path());
        const Utils::Buffer picture = pictureBytes("x.jpg", 64, 48);
        const std::string bytes(reinterpret_cast<const char*>(picture.data()), picture.length());
        const size_t length = label.size() + 2;
        std::ofstream(path, std::ios::binary) << bytes.substr(0, 2) << "\xff\xfe" << char(length >> 8)
                                              << char(length & 0xff) << label << bytes.substr(2);
        return path;
    }
};

TEST_F(CopyImportReadAheadTest, PhotosOfACataloguedSizeGetTheirThumbnailAndCopyAheadUnlessAlreadyCopied)
{
    const fs::path card = src() / "Card";
    photoOfLabel(card / "IMG_0001.jpg", "photo 1");
    run(copyOptions({card}));
    ASSERT_EQ(imageCount(), 1);

    // The card again, with new photos of the first one's size and one of
    // another size.
    struct Case {
        const char* name;
        const char* label;
        bool madeAhead; // thumbnail and copy
    };
    const std::vector<Case> cases = {
        {"IMG_0001.jpg", "photo 1", false}, // its copy is in the destination
        {"IMG_0002.jpg", "photo 2", true},  {"IMG_0003.jpg", "photo 3", true},
        {"IMG_0004.jpg", "photo 4", true},  {"IMG_0005.jpg", "photo 5", true},
        {"IMG_0006.jpg", "photo 66", true}, // of no catalogued size
    };
    for (const Case& c : cases)
        photoOfLabel(card / c.name, c.label);
    ASSERT_EQ(fs::file_size(card / "IMG_0002.jpg"), fs::file_size(card / "IMG_0001.jpg"));
    WatchedImport engine;
    engine.importFiles(Data::theDataManager.getRootSectionID(), Data::CATEG_USED,
                       Data::DataManager::POSITION_UNSPECIFIED, copyOptions({card}), items);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(engine.prepared.count(c.name), 1u) << "taken from the read-ahead";
        EXPECT_EQ(engine.prepared[c.name].thumbnail, c.madeAhead);
        EXPECT_EQ(engine.prepared[c.name].copy, c.madeAhead);
    }
    EXPECT_EQ(imageCount(), 6);
    EXPECT_EQ(fs::file_size(dest() / "Card" / "IMG_0005.jpg"), fs::file_size(card / "IMG_0005.jpg"));
    EXPECT_FALSE(fs::exists(dest() / "Card" / "IMG_0001 (1).jpg")) << "no second copy of the first photo";
}

} // namespace
