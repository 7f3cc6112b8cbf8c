/*
 * Checks how waiting requests for images and plain files are served within the budget given to
 * processRequests. The source and the file drawers write to one shared log, so a single comparison
 * shows what was served and in what order across both kinds. A cached image is answered at once
 * with a notification, while another gets a request id that goes to the queued listener. Images
 * are served before files, and processRequests returns true while work is left over.
 */
#include "Thumbnails/PendingFileImages.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using Thumbnails::PendingFileImages;

namespace {

// Drawers are only identities here.
BaseImageDrawer* drawer(int n)
{
    // Nothing here dereferences these pointers, so made-up addresses will do. They differ for each
    // n and are not null from 1 up: drawer(2) is 0x2000.
    return reinterpret_cast<BaseImageDrawer*>(static_cast<uintptr_t>(0x1000 * n));
}

// Stands in for the thumbnail store. Existence checks are not logged, so the missing image 404
// leaves no trace in the log, whereas lookups and notifications do.
class RecordingSource : public PendingFileImages::ThumbnailSource {
public:
    bool imageExists(int32_t imageID) override { return imageID != 404; }
    ThumbnailState getThumbnail(int32_t imageID, std::unique_ptr<QImage>& bitmap, int32_t& requestID) override
    {
        log.push_back("get " + std::to_string(imageID));
        // A cached image yields a bitmap with request id 0; for the others the bitmap stays
        // untouched and the id is 77, which the listener test expects back as "job 77".
        if (cached.count(imageID)) {
            bitmap = std::make_unique<QImage>(4, 3, QImage::Format_RGB32);
            requestID = 0;
            return THUMBNAIL_OK;
        }
        requestID = 77;
        return THUMBNAIL_PENDING;
    }
    void notifyImageChanged(int32_t imageID, const QImage* bitmap, ThumbnailState state) override
    {
        // The state is written as a number, hence the final 1 in the expected "notify 2 bitmap 1".
        log.push_back("notify " + std::to_string(imageID) + (bitmap ? " bitmap " : " none ") + std::to_string(state));
    }

    std::set<int32_t> cached;
    std::vector<std::string> log;
};

class FileDrawer : public PendingFileImages::FileDrawer {
public:
    // Keeps a reference to the log, so the source that owns the log must outlive the drawer; the
    // tests declare the source first.
    FileDrawer(std::vector<std::string>& log, std::string name) : log(log), name(std::move(name)) {}
    void loadThumbnail() override { log.push_back("file " + name); }

private:
    std::vector<std::string>& log;
    std::string name;
};

TEST(PendingFileImagesTest, BudgetServesImagesOnceThenFiles)
{
    RecordingSource source;
    source.cached = {2};
    PendingFileImages pending;
    pending.setThumbnailSource(&source);
    FileDrawer fileA(source.log, "a"), fileB(source.log, "b");

    pending.requestImage(1, drawer(1));
    pending.requestImage(2, drawer(1));
    pending.requestImage(2, drawer(2)); // the same image for another drawer
    pending.requestImage(2, drawer(2)); // already wanted
    pending.requestImage(3, drawer(3));
    pending.requestImage(404, drawer(4)); // gone from the catalogue
    // drawer(3) was the only one wanting image 3, so no "get 3" may appear later.
    pending.cancelImageRequest(3, drawer(3));
    pending.addFileDrawer(&fileA);
    pending.addFileDrawer(&fileB);

    // A zero budget serves nothing but still reports that work is waiting.
    EXPECT_TRUE(pending.processRequests(0));
    EXPECT_TRUE(source.log.empty());

    // Two units pay for images 1 and 2. Both drawers wanting image 2 share one lookup and one
    // notification.
    EXPECT_TRUE(pending.processRequests(2));
    EXPECT_EQ(source.log, (std::vector<std::string>{"get 1", "get 2", "notify 2 bitmap 1"}));

    source.log.clear();
    // Image 404 and the two files use three of the five units, so nothing is left and the result
    // is false.
    EXPECT_FALSE(pending.processRequests(5));
    // The withdrawn request cost nothing; the missing image one unit; the
    // files come in the order they asked.
    EXPECT_EQ(source.log, (std::vector<std::string>{"file a", "file b"}));
}

TEST(PendingFileImagesTest, RemovedFileDrawerIsNotLoaded)
{
    RecordingSource source;
    PendingFileImages pending;
    pending.setThumbnailSource(&source);
    FileDrawer file(source.log, "x");
    pending.addFileDrawer(&file);
    pending.removeDrawer(&file);
    EXPECT_FALSE(pending.processRequests(3));
    EXPECT_TRUE(source.log.empty());
}

// A request withdrawn and made again waits for its new turn: an old entry of
// the same image never serves it early. A queued job is told with the
// drawers it serves.
TEST(PendingFileImagesTest, RequestsAreServedInTheOrderTheyAreWantedAndQueuedJobsAreTold)
{
    RecordingSource source;
    PendingFileImages pending;
    pending.setThumbnailSource(&source);
    std::vector<std::string> queued;
    // Only the number of drawers is recorded, which is enough to tell a shared job from a single
    // one.
    pending.setQueuedListener([&](int32_t imageID, int32_t requestID, const std::vector<BaseImageDrawer*>& drawers) {
        queued.push_back(std::to_string(imageID) + " job " + std::to_string(requestID) + " for "
                         + std::to_string(drawers.size()));
    });

    pending.requestImage(7, drawer(1));
    pending.cancelImageRequest(7, drawer(1));
    pending.requestImage(1, drawer(2));
    // The withdrawn request gives no claim to the earlier place, so 7 now stands behind 1.
    // drawer(3) joins it, which gives "for 2" in the listener's record.
    pending.requestImage(7, drawer(1));
    pending.requestImage(7, drawer(3));
    EXPECT_TRUE(pending.processRequests(1));
    EXPECT_EQ(source.log, (std::vector<std::string>{"get 1"}));
    EXPECT_FALSE(pending.processRequests(5));
    EXPECT_EQ(source.log, (std::vector<std::string>{"get 1", "get 7"}));
    EXPECT_EQ(queued, (std::vector<std::string>{"1 job 77 for 1", "7 job 77 for 2"}));

    // A cell on the screen goes first.
    source.log.clear();
    pending.requestImage(20, drawer(5));
    pending.requestImage(21, drawer(6));
    pending.requestImage(22, drawer(7));
    // Asking again with true moves a waiting request forward without a second entry: 21 and 22
    // pass 20 and keep their order between themselves. fileB passes fileA in the same way below.
    pending.requestImage(21, drawer(6), true);
    pending.requestImage(22, drawer(7), true);
    FileDrawer fileA(source.log, "a"), fileB(source.log, "b");
    pending.addFileDrawer(&fileA);
    pending.addFileDrawer(&fileB);
    pending.addFileDrawer(&fileB, true);
    EXPECT_FALSE(pending.processRequests(10));
    EXPECT_EQ(source.log, (std::vector<std::string>{"get 21", "get 22", "get 20", "file b", "file a"}));

    // Drawers that come and go many times leave no trail behind.
    for (int i = 0; i < 5000; ++i) {
        pending.requestImage(9, drawer(4));
        pending.cancelImageRequest(9, drawer(4));
    }
    source.log.clear();
    // False with a budget of only five shows that the 5000 withdrawn requests neither use up units
    // nor count as work left.
    EXPECT_FALSE(pending.processRequests(5));
    EXPECT_TRUE(source.log.empty());
}

} // namespace
