// One edit of an image's pixels.
//
// A command holds the parameters of one edit, applies them to a source
// bitmap producing a new one, names itself, and writes its parameters into
// (or reads them from) the stored record of a revision, so that every
// revision can be rebuilt by replaying its records. The layouts of the
// records are a stored format: see ImageCmds/ for each command's.
//
// A command is used by one thread at a time; the preview executer applies a
// clone on its worker thread.
#pragma once

#include "Images/EditRecord.h"
#include "Utils/Utils.h"

#include <QSize>
#include <cstdint>
#include <functional>
#include <memory>

class CNBitmap;

namespace Images {

class ProgressObserver;

class ImageEditCmd {
public:
    // Type ids of the commands (mod_type of their records).
    enum Type : int32_t {
        TYPE_AUTO_COLOR_LEVELS = 3,
        TYPE_BRIGHTNESS = 4,
        TYPE_CROP = 5,
        TYPE_IMAGE_FORMAT = 6,
        TYPE_RED_EYE = 7,
        TYPE_RESIZE = 8,
        TYPE_ROTATE = 9,
        TYPE_SATURATION = 10,
        TYPE_SHARPNESS = 11,
        TYPE_UNSHARP_MASK = 12,
    };
    static constexpr int32_t VERSION_1 = 0x00010000;
    static constexpr int32_t VERSION_2 = 0x00020000;

    virtual ~ImageEditCmd() = default;

    // The amount of work of applying the command to a source of that size;
    // only its ratio to the progress reported matters.
    virtual int64_t estimateWork(int32_t width, int32_t height);
    // The size of the result for a source of that size.
    virtual QSize getResultSize(int32_t width, int32_t height) const;
    // Applies the command to `source` and puts the new bitmap into `result`.
    // False, with an empty result, when the pixel operation fails; a cancel
    // by `progress` leaves as ActivityException.
    virtual bool apply(const CNBitmap& source, std::unique_ptr<CNBitmap>& result,
                       ProgressObserver* progress) = 0;
    virtual tstring getName() const = 0;
    virtual std::unique_ptr<ImageEditCmd> clone() const = 0;
    virtual int32_t getType() const = 0;
    // Writes the command into the record's modification fields only.
    virtual void serialize(EditRecord& record) const = 0;
    // Loads the parameters of a record of this command; false when the
    // record is not one (the command is then to be discarded).
    virtual bool deserialize(const EditRecord& record) = 0;

protected:
    using Operation = std::function<bool(const CNBitmap& source, CNBitmap& destination,
                                         ProgressObserver* progress)>;
    // Runs one pixel operation into a new result bitmap, as apply() promises.
    static bool applyOperation(const CNBitmap& source, std::unique_ptr<CNBitmap>& result,
                               ProgressObserver* progress, const Operation& operation);
    // The source's size, which must not be empty.
    static QSize sourceSize(const CNBitmap& source);

    // The common head of every record, with a parameter block of `length`
    // bytes to fill.
    void startRecord(EditRecord& record, int32_t version, size_t length) const;
    // Whether the record is one of this command's, of this version and
    // parameter length.
    bool isMyRecord(const EditRecord& record, int32_t version, size_t length) const;
};

// Little-endian fields of a parameter block.
namespace EditParams {
void put32(Utils::Buffer& params, size_t offset, int32_t value);
int32_t get32(const Utils::Buffer& params, size_t offset);
} // namespace EditParams

} // namespace Images
