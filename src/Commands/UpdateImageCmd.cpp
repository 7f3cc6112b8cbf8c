/*
 * Changes selected fields of a batch of images as a unit. The images are added before execute,
 * which does not accept an empty batch. Each execution reads the current record of an image into
 * oldImage before writing, and undo writes from there. If either direction fails partway, putBack
 * reverses the images already done.
 */
#include "Commands/UpdateImageCmd.h"

#include "Commands/Rollback.h"
#include "Data/DataManager.h"
#include "Utils/Exceptions.h"
#include "Utils/StringTable.h"

namespace Commands {

using Data::theDataManager;

namespace {
constexpr uint32_t IDS_UPDATE_IMAGE_CMD_IMAGE_DETAILS = 5000;
constexpr uint32_t IDS_IMAGE_DESCRIPTION = 5012;
} // namespace

UpdateImageCmd::UpdateImageCmd(int32_t fields, uint32_t nameID) : fields(fields), nameID(nameID) {}

void UpdateImageCmd::addImage(const Data::Image& newImage, int32_t instanceID)
{
    // The old record stays blank here; execute fills it.
    images.push_back({Data::Image(), newImage, instanceID});
    dependentImageIDs.addID(newImage.imageID);
    modifiedImageIDs.addID(newImage.imageID);
}

void UpdateImageCmd::setShowResultInfo(int32_t sectionID, Data::SectionCategory categ)
{
    showSectionID = sectionID;
    showCategory = categ;
}

// Starts from the image's current record and replaces only the fields whose bits are set, so
// changes made to its other details in the meantime survive an undo or redo.
void UpdateImageCmd::writeFields(int32_t imageID, const Data::Image& from)
{
    Data::Image image;
    const bool ok = theDataManager.getImage(imageID, image);
    SL_ASSERT(ok);
    if ((fields & TIME_CREATED) != 0)
        image.timeCreated = from.timeCreated;
    if ((fields & DESCRIPTION) != 0)
        image.description = from.description;
    if ((fields & NOTE) != 0)
        image.note = from.note;
    theDataManager.updateImageDetails(image);
}

// Gives the first `count` images their old details (or their new ones),
// the last first.
void UpdateImageCmd::putBack(size_t count, bool toOld)
{
    rollBack(toOld ? "UpdateImageCmd::execute" : "UpdateImageCmd::undo", [&] {
        // The index is unsigned, so it is tested before it is lowered: a count of 3 visits 2, 1,
        // 0, and a count of 0 visits nothing.
        for (size_t i = count; i-- > 0;)
            writeFields(images[i].newImage.imageID, toOld ? images[i].oldImage : images[i].newImage);
    });
}

bool UpdateImageCmd::execute(bool)
{
    SL_ASSERT(!images.empty());
    size_t done = 0;
    try {
        for (Rec& rec : images) {
            // An image that cannot be read ends the whole command: the earlier ones get their old
            // details back and the answer is false. A redo reads the old details anew.
            if (!theDataManager.getImage(rec.newImage.imageID, rec.oldImage)) {
                putBack(done, true);
                return false;
            }
            writeFields(rec.newImage.imageID, rec.newImage);
            // Counted only after the write succeeded, so putBack leaves out the image that failed.
            ++done;
        }
    } catch (...) {
        putBack(done, true);
        throw;
    }
    return true;
}

bool UpdateImageCmd::undo()
{
    size_t done = 0;
    try {
        for (Rec& rec : images) {
            // Catches an undo of a record that no execution has filled.
            SL_ASSERT(rec.oldImage.imageID != Data::INVALID_ID);
            writeFields(rec.newImage.imageID, rec.oldImage);
            ++done;
        }
    } catch (...) {
        putBack(done, false);
        throw;
    }
    return true;
}

tstring UpdateImageCmd::getName() const
{
    if (nameID != 0)
        return Utils::StringTable::load(nameID);
    // The comparison is for the description alone; together with another field it gets the general
    // name.
    return Utils::StringTable::load(fields == DESCRIPTION ? IDS_IMAGE_DESCRIPTION
                                                          : IDS_UPDATE_IMAGE_CMD_IMAGE_DETAILS);
}

uint64_t UpdateImageCmd::getSize() const
{
    uint64_t size = Command::getSize() + 12;
    for (const Rec& rec : images)
        size += 4 + uint64_t(rec.oldImage.getMemorySize()) + uint64_t(rec.newImage.getMemorySize());
    return size;
}

void UpdateImageCmd::showResult(bool)
{
    // Without a section to show, the view is left as it is.
    if (showSectionID == Data::INVALID_ID)
        return;
    Data::IDSet instances;
    for (const Rec& rec : images)
        instances.addID(rec.instanceID);
    showSectionItems(showSectionID, showCategory, instances, {}, {}, false);
}

} // namespace Commands
