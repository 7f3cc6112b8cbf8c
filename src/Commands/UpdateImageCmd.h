// Changes the date, the description and/or the note of images.
//
// The command is done for every image or for none: when an image is gone
// or a write fails partway, the images already changed get their former
// details back.
#pragma once

#include "Commands/Command.h"
#include "Data/Image.h"

#include <vector>

namespace Commands {

class UpdateImageCmd : public Command {
public:
    enum Fields : int32_t {
        TIME_CREATED = 1,
        DESCRIPTION = 2,
        NOTE = 4,
    };
    static constexpr uint32_t IDS_FIX_DATE_TIME = 5002;

    // nameID 0: "Image Description" when only the description changes,
    // else "Image Details".
    UpdateImageCmd(int32_t fields, uint32_t nameID);
    // The new details of one image (only the flagged fields count) and the
    // image instance that shows it.
    void addImage(const Data::Image& newImage, int32_t instanceID);
    void setShowResultInfo(int32_t sectionID, Data::SectionCategory categ);

    // False when an image no longer exists.
    bool execute(bool firstTime) override;
    bool undo() override;
    tstring getName() const override;
    uint64_t getSize() const override;
    void showResult(bool afterExecute) override;

private:
    struct Rec {
        Data::Image oldImage;
        Data::Image newImage;
        int32_t instanceID;
    };

    // Writes the image's current record with the flagged fields of `from`.
    void writeFields(int32_t imageID, const Data::Image& from);
    void putBack(size_t count, bool toOld);

    int32_t fields;
    std::vector<Rec> images;
    uint32_t nameID;
    int32_t showSectionID = Data::INVALID_ID;
    Data::SectionCategory showCategory = Data::CATEG_USED;
};

} // namespace Commands
