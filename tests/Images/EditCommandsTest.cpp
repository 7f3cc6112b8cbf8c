/*
 * Checks the image edit commands as objects, as stored records and as operations on pixels. Small
 * helpers build records byte by byte, so the expected layouts don't depend on the serializer under
 * test. The record tests send commands through serialize() and back through createEditCommand() or
 * loadEditCommand(), including records that must be refused. The command tests cover computed
 * sizes, names, merging and limits, then apply commands to a generated bitmap and compare the
 * result with a replay from the record. Each test builds its own commands and bitmaps, so none
 * depends on another having run.
 */
#include "Images/EditCommands.h"

#include "Images/CNBitmap.h"
#include "Images/ImageCmds/CmdAdaptiveCrop.h"
#include "Images/ImageCmds/CmdAutoColorLevels.h"
#include "Images/ImageCmds/CmdBrightness.h"
#include "Images/ImageCmds/CmdCrop.h"
#include "Images/ImageCmds/CmdImageFormat.h"
#include "Images/ImageCmds/CmdRedEye.h"
#include "Images/ImageCmds/CmdResize.h"
#include "Images/ImageCmds/CmdRotate.h"
#include "Images/ImageCmds/CmdSaturation.h"
#include "Images/ImageCmds/CmdSharpness.h"
#include "Images/ImageCmds/CmdUnsharpMask.h"
#include "Utils/Exceptions.h"
#include "Utils/ProgressObserver.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

using namespace Images;

namespace {

// Copies the parameter bytes into a vector, so that records can be compared with == and a mismatch
// prints its bytes.
std::vector<uint8_t> params(const EditRecord& r)
{
    return std::vector<uint8_t>(r.modParams.data(), r.modParams.data() + r.modParams.length());
}

// Writes each value as four bytes, lowest first: 270 is 0x10E and gives 0E 01 00 00. The cast to
// unsigned makes -1 come out as four FF bytes.
std::vector<uint8_t> le32s(std::initializer_list<int32_t> values)
{
    std::vector<uint8_t> out;
    for (int32_t v : values)
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(uint32_t(v) >> (8 * i)));
    return out;
}

EditRecord record(int32_t creator, int32_t type, int32_t version, const std::vector<uint8_t>& bytes)
{
    EditRecord r;
    r.modCreator = creator;
    r.modType = type;
    r.modVersion = version;
    // An empty list leaves the parameters as a new record has them, which is how the cases without
    // a payload are made.
    if (!bytes.empty()) {
        r.modParams.resize(bytes.size());
        std::copy(bytes.begin(), bytes.end(), r.modParams.data());
    }
    return r;
}

CmdRotate rotation(int angle)
{
    CmdRotate c;
    c.setRotation(angle);
    return c;
}

CmdRotate flipCommand(bool horizontal)
{
    CmdRotate c;
    c.setFlip(horizontal);
    return c;
}

// A picture with a different colour in each quadrant and a gradient, so
// that every edit changes it in a way one can check.
std::unique_ptr<CNBitmap> testBitmap(int w = 40, int h = 30)
{
    QImage image(w, h, QImage::Format_RGB32);
    // Red grows with x and green with y, reaching 248 and 246 at the far corner of a 40 x 30
    // picture. Blue is 200 in the top-left and bottom-right quadrants and 40 in the other two, so
    // mirrored or turned pixels don't match the original.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb(x * 255 / w, y * 255 / h, (x < w / 2) == (y < h / 2) ? 200 : 40));
    auto bmp = std::make_unique<CNBitmap>();
    bmp->convertFromGdipBitmap(image);
    return bmp;
}

// QImage's == also compares formats, so both sides of a comparison are brought to the same one
// first.
QImage pixelsOf(const CNBitmap& bmp)
{
    return bmp.toQImage().convertToFormat(QImage::Format_RGB32);
}

// Asks for cancellation at the first progress report it receives.
class Refusing : public ProgressObserver {
public:
    bool onProgress(int) override { return false; }
};

} // namespace

// The parameters are two numbers: a kind, then its value. Kind 0 carries the angle; kind 1 carries
// the flip, 1 for horizontal and 0 for vertical.
TEST(EditRecords, RotationLayouts)
{
    struct Case {
        CmdRotate cmd;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {rotation(90), le32s({0, 90})}, {rotation(270), le32s({0, 270})},
        {flipCommand(true), le32s({1, 1})},    {flipCommand(false), le32s({1, 0})},
    };
    for (const Case& c : cases) {
        EditRecord r;
        c.cmd.serialize(r);
        EXPECT_EQ(r.modCreator, 1);
        EXPECT_EQ(r.modType, 9);
        EXPECT_EQ(r.modVersion, 0x00020000);
        EXPECT_EQ(params(r), c.bytes) << Utils::toUtf8(c.cmd.getName());
    }
    // An old record of 270 loads and writes back in the new form.
    auto old = createEditCommand(record(1, 9, 0x00010000, le32s({270})));
    // The older version holds the angle alone, four bytes instead of eight. Loading must accept
    // it, while writing it back gives the two-number layout with kind 0 in front.
    ASSERT_TRUE(old);
    EXPECT_EQ(old->getName(), L"Rotate Left 90°");
    EditRecord again;
    old->serialize(again);
    EXPECT_EQ(again.modVersion, 0x00020000);
    EXPECT_EQ(params(again), le32s({0, 270}));
}

TEST(EditRecords, EveryCommandRoundTrips)
{
    CmdBrightness brightness;
    brightness.brightness = -20, brightness.contrast = 30, brightness.intensity = 100;
    CmdCrop crop;
    crop.rect = QRect(1, 2, 30, 40);
    CmdImageFormat format;
    format.setFileFormat(FileFormatSpec(FMT_PNG, 75));
    CmdRedEye redEye;
    redEye.rect = QRect(5, 6, 7, 8);
    redEye.setThreshold(200);
    CmdResize resize;
    // Both pairs are set on purpose. The later call decides the method, so the record says pixels
    // (0) but still carries the 50 x 60 percent pair.
    resize.setSize(CmdResize::PERCENT, 50, 60);
    resize.setSize(CmdResize::PIXELS, 800, 600);
    resize.preserveAspectRatio = false;
    CmdSaturation saturation;
    saturation.setValue(-100);
    CmdSharpness sharpness;
    sharpness.setValue(100);
    CmdUnsharpMask unsharp;
    unsharp.amount = 500, unsharp.radius = 100, unsharp.threshold = 255;
    const CmdAutoColorLevels levels;
    const CmdRotate rotate = flipCommand(false);

    // The order matters: the loop expects the command at index i to have type i + 3, from 3 for
    // the colour levels to 12 for the unsharp mask.
    const ImageEditCmd* commands[] = {&levels, &brightness, &crop, &format, &redEye, &resize,
                                      &rotate, &saturation, &sharpness, &unsharp};
    // Byte counts in the same order, four for each number. Red-eye has a rectangle and a
    // threshold, 5 * 4 = 20; resize has five numbers and the aspect byte, 5 * 4 + 1 = 21.
    const size_t lengths[] = {0, 12, 16, 8, 20, 21, 8, 4, 4, 12};
    for (size_t i = 0; i < std::size(commands); ++i) {
        EditRecord r;
        commands[i]->serialize(r);
        EXPECT_EQ(r.modType, int32_t(i + 3));
        EXPECT_EQ(r.modParams.length(), lengths[i]) << r.modType;
        auto back = createEditCommand(r);
        ASSERT_TRUE(back) << r.modType;
        EXPECT_EQ(back->getName(), commands[i]->getName());
        EditRecord again;
        back->serialize(again);
        // The name doesn't show every parameter, so a second serialization is compared byte for
        // byte to catch a value lost in loading.
        EXPECT_EQ(params(again), params(r)) << r.modType;
    }
    // The resize record keeps both pairs and ends in the aspect byte.
    EditRecord r;
    resize.serialize(r);
    EXPECT_EQ(params(r), [] {
        auto v = le32s({0, 800, 600, 50, 60});
        v.push_back(0);
        return v;
    }());
}

TEST(EditRecords, DamagedOrOutOfRangeRecordsAreRefused)
{
    struct Case {
        const char* name;
        EditRecord record;
    };
    const Case cases[] = {
        {"another creator", record(0, 4, 0x00010000, le32s({0, 0, 0}))},
        {"first revision", record(1, 1, 0x00010000, {})},
        {"outside editor", record(1, 2, 0x00010000, {})},
        {"unknown type", record(1, 13, 0x00010000, {})},
        {"brightness of 16 bytes", record(1, 4, 0x00010000, le32s({0, 0, 0, 0}))},
        {"brightness version 2", record(1, 4, 0x00020000, le32s({0, 0, 0}))},
        {"brightness out of range", record(1, 4, 0x00010000, le32s({0, 101, 0}))},
        {"flip of 2", record(1, 9, 0x00020000, le32s({1, 2}))},
        {"rotation type 2", record(1, 9, 0x00020000, le32s({2, 90}))},
        {"rotation of 45", record(1, 9, 0x00020000, le32s({0, 45}))},
        {"old rotation of 0", record(1, 9, 0x00010000, le32s({0}))},
        {"crop of nothing", record(1, 5, 0x00010000, le32s({0, 0, 0, 0}))},
        {"negative crop", record(1, 5, 0x00010000, le32s({-1, 0, 10, 10}))},
        {"format not writeable", record(1, 6, 0x00010000, le32s({FMT_PSD, 80}))},
        {"format unknown", record(1, 6, 0x00010000, le32s({99, 80}))},
        {"quality 0", record(1, 6, 0x00010000, le32s({FMT_JPEG, 0}))},
        {"red-eye threshold 256", record(1, 7, 0x00010000, le32s({0, 0, 5, 5, 256}))},
        {"resize method 2", record(1, 8, 0x00010000, [] { auto v = le32s({2, 10, 10, 10, 10}); v.push_back(1); return v; }())},
        {"resize to 0 pixels", record(1, 8, 0x00010000, [] { auto v = le32s({0, 0, 10, -1, -1}); v.push_back(1); return v; }())},
        {"huge resize", record(1, 8, 0x00010000, [] { auto v = le32s({0, 1000000, 1000000, -1, -1}); v.push_back(1); return v; }())},
        {"aspect byte 2", record(1, 8, 0x00010000, [] { auto v = le32s({0, 10, 10, -1, -1}); v.push_back(2); return v; }())},
        {"saturation 101", record(1, 10, 0x00010000, le32s({101}))},
        {"unsharp radius 0", record(1, 12, 0x00010000, le32s({100, 0, 3}))},
    };
    // Both loaders must refuse the same records but report it differently: createEditCommand()
    // answers null, loadEditCommand() throws.
    for (const Case& c : cases) {
        EXPECT_FALSE(createEditCommand(c.record)) << c.name;
        EXPECT_THROW(loadEditCommand(c.record), Utils::Exceptions::AppErrorException) << c.name;
    }
}

TEST(EditCommands, ResultSizesAndEstimates)
{
    CmdResize percent;
    percent.setSize(CmdResize::PERCENT, 50, 50);
    // Half of 3 is 1.5, and the fraction is dropped.
    EXPECT_EQ(percent.getResultSize(3, 3), QSize(1, 1));
    CmdResize box;
    box.setSize(CmdResize::PIXELS, 800, 800);
    // With the aspect ratio kept, the pixel size is a box to fit into: 4000 x 3000 is scaled by
    // 0.2 to 800 x 600. The smaller 400 x 300 is enlarged by 2 to the same size.
    EXPECT_EQ(box.getResultSize(4000, 3000), QSize(800, 600));
    EXPECT_EQ(box.getResultSize(400, 300), QSize(800, 600));
    // The estimate here is the number of result pixels, 800 * 600, not the 120000 of the source.
    EXPECT_EQ(box.estimateWork(400, 300), 480000);
    box.preserveAspectRatio = false;
    EXPECT_EQ(box.getResultSize(400, 300), QSize(800, 800));
    EXPECT_THROW(box.setSize(CmdResize::PIXELS, 0, 10), Utils::Exceptions::AssertException);

    CmdImageFormat format;
    format.setFileFormat(FileFormatSpec(FMT_PNG, 80));
    // A format change reports a token 1 even for a 12 megapixel picture.
    EXPECT_EQ(format.estimateWork(4000, 3000), 1);
    EXPECT_EQ(format.getTargetPath("/a/b.jpg"), std::filesystem::path("/a/b.png"));
    EXPECT_EQ(format.getTargetPath("/a/b.png"), std::filesystem::path("/a/b.png"));
    EXPECT_THROW(format.setFileFormat(FileFormatSpec(FMT_PSD, 80)), Utils::Exceptions::AssertException);

    EXPECT_EQ(rotation(90).getResultSize(40, 30), QSize(30, 40));
    EXPECT_EQ(rotation(180).getResultSize(40, 30), QSize(40, 30));
    EXPECT_EQ(flipCommand(true).getResultSize(40, 30), QSize(40, 30));
    // A new CmdRotate has neither an angle nor a flip, and asking for its result size in that
    // state is an assertion failure.
    EXPECT_THROW(CmdRotate().getResultSize(40, 30), Utils::Exceptions::AssertException);
    EXPECT_THROW(rotation(45), Utils::Exceptions::AssertException);

    CmdSaturation s;
    for (int v : {-100, 100})
        EXPECT_NO_THROW(s.setValue(v));
    for (int v : {-101, 101})
        EXPECT_THROW(s.setValue(v), Utils::Exceptions::AssertException);
    CmdSharpness sh;
    EXPECT_THROW(sh.setValue(101), Utils::Exceptions::AssertException);

    CmdBrightness b;
    // The name follows the values in use. With all at zero it is Brightness; intensity alone gives
    // Intensity; once contrast is set too, contrast wins.
    EXPECT_EQ(b.getName(), L"Brightness");
    b.intensity = 5;
    EXPECT_EQ(b.getName(), L"Intensity");
    b.contrast = -5;
    EXPECT_EQ(b.getName(), L"Contrast");
    EXPECT_EQ(format.getName(), L"Image Format: PNG");
}

TEST(EditCommands, AdaptiveCropCentresTheLargestRectangle)
{
    struct Case {
        Utils::UI::AspectRatio ratio;
        int w, h;
        QRect expected;
    };
    // For 3:2 in 4000 x 3000 the full width is kept, the height is 4000 * 2 / 3 = 2666 rounded
    // down, and the top is (3000 - 2666) / 2 = 167. A portrait picture turns the ratio round, so
    // the same numbers appear with the axes swapped.
    const Case cases[] = {
        {{3, 2}, 4000, 3000, {0, 167, 4000, 2666}},
        {{3, 2}, 3000, 4000, {167, 0, 2666, 4000}},
        {{16, 9}, 1000, 1000, {0, 219, 1000, 562}},
    };
    for (const Case& c : cases) {
        CmdAdaptiveCrop crop;
        crop.aspectRatio = c.ratio;
        EXPECT_EQ(crop.computeRect(c.w, c.h), c.expected);
        EXPECT_EQ(crop.getResultSize(c.w, c.h), c.expected.size());
        crop.estimateWork(c.w, c.h);
        // serialize() is given no picture size, yet the record holds a fixed rectangle, so the
        // calls that pass the size have to come first. The type is that of a plain crop, 5.
        EditRecord r;
        crop.serialize(r);
        EXPECT_EQ(r.modType, 5);
        EXPECT_EQ(params(r), le32s({c.expected.x(), c.expected.y(), c.expected.width(), c.expected.height()}));
    }
    // Without an aspect ratio the command can't give a size or a type, but its name can still be
    // asked for.
    CmdAdaptiveCrop manual;
    EXPECT_THROW(manual.getResultSize(10, 10), Utils::Exceptions::AssertException);
    EXPECT_THROW(manual.getType(), Utils::Exceptions::AssertException);
    EXPECT_EQ(manual.getName(), L"Crop");
}

TEST(EditCommands, MergingRotations)
{
    const CmdRotate r90 = rotation(90), r270 = rotation(270), h = flipCommand(true), v = flipCommand(false);
    CmdCrop crop;
    struct Case {
        const char* name;
        std::vector<const ImageEditCmd*> list;
        bool ok;
        int angle;  // 0: none; -1 horizontal flip
    };
    // Angles add up modulo 360: three turns of 270 make 810, which leaves 90. Flips merge only
    // with flips of the same direction, and a mixed list is refused.
    const Case cases[] = {
        {"90 + 90", {&r90, &r90}, true, 180},
        {"90 + 270", {&r90, &r270}, true, 0},
        {"90 + 270 + 90", {&r90, &r270, &r90}, true, 90},
        {"270 + 270 + 270", {&r270, &r270, &r270}, true, 90},
        {"two horizontal flips", {&h, &h}, true, 0},
        {"one flip", {&h}, true, -1},
        {"horizontal and vertical", {&h, &v}, false, 0},
        {"rotation and flip", {&r90, &h}, false, 0},
        {"with a crop", {&r90, &crop}, false, 0},
        {"empty", {}, true, 0},
    };
    for (const Case& c : cases) {
        // Starting from a known object tells a refused merge, which must leave the pointer alone,
        // from a successful one that cancels out and sets it to null.
        auto sentinel = std::make_shared<CmdRotate>();
        std::shared_ptr<CmdRotate> merged = sentinel;
        EXPECT_EQ(CmdRotate::mergeRotations(c.list, merged), c.ok) << c.name;
        if (!c.ok) {
            EXPECT_EQ(merged, sentinel) << c.name << ": untouched";
        } else if (c.angle == 0) {
            EXPECT_FALSE(merged) << c.name;
        } else if (c.angle == -1) {
            ASSERT_TRUE(merged);
            EXPECT_TRUE(merged->getFlip());
        } else {
            ASSERT_TRUE(merged) << c.name;
            EXPECT_EQ(merged->getRotation(), c.angle) << c.name;
        }
    }
}

TEST(EditCommands, AppliedAndReplayedFromTheirRecordsGiveTheSamePixels)
{
    const auto source = testBitmap();
    CmdBrightness brightness;
    brightness.brightness = 30, brightness.contrast = -20;
    CmdCrop crop;
    crop.rect = QRect(5, 4, 20, 10);
    CmdResize resize;
    resize.setSize(CmdResize::PERCENT, 50, 200);
    CmdSaturation saturation;
    saturation.setValue(-60);
    CmdSharpness sharpness;
    sharpness.setValue(50);
    CmdUnsharpMask unsharp;
    unsharp.amount = 150, unsharp.radius = 2, unsharp.threshold = 3;
    CmdRedEye redEye;
    redEye.rect = QRect(0, 0, 20, 15);
    const CmdRotate r90 = rotation(90), hflip = flipCommand(true);
    CmdAutoColorLevels levels;
    ImageEditCmd* commands[] = {&brightness, &crop, &resize, &saturation, &sharpness,
                                &unsharp, &redEye, const_cast<CmdRotate*>(&r90),
                                const_cast<CmdRotate*>(&hflip), &levels};
    for (ImageEditCmd* command : commands) {
        std::unique_ptr<CNBitmap> first;
        ASSERT_TRUE(command->apply(*source, first, nullptr)) << Utils::toUtf8(command->getName());
        ASSERT_TRUE(first && first->isValid());
        EXPECT_EQ(first->getSize(), command->getResultSize(40, 30)) << Utils::toUtf8(command->getName());
        EditRecord r;
        command->serialize(r);
        // The replayed command knows only what the record holds, so a setting that affects pixels
        // but isn't stored shows up as a difference between the two bitmaps.
        auto replayed = loadEditCommand(r);
        std::unique_ptr<CNBitmap> second;
        ASSERT_TRUE(replayed->apply(*source, second, nullptr));
        EXPECT_EQ(pixelsOf(*first), pixelsOf(*second)) << Utils::toUtf8(command->getName());
    }
    // A rotation by 90 puts the source's top-left pixel at the top right.
    std::unique_ptr<CNBitmap> turned;
    ASSERT_TRUE(rotation(90).apply(*source, turned, nullptr));
    // The 40 x 30 source becomes 30 x 40, so the top-right pixel is at x = 29, which makes the
    // turn clockwise.
    EXPECT_EQ(pixelsOf(*turned).pixel(29, 0), pixelsOf(*source).pixel(0, 0));
    // The source is never changed.
    EXPECT_EQ(pixelsOf(*source), pixelsOf(*testBitmap()));
}

TEST(EditCommands, FormatCommandCopiesAndCancels)
{
    const auto source = testBitmap();
    CmdImageFormat format;
    format.setFileFormat(FileFormatSpec(FMT_JPEG, 90));
    std::unique_ptr<CNBitmap> copy;
    ASSERT_TRUE(format.apply(*source, copy, nullptr));
    // The pixels match exactly although the target is JPEG at quality 90, so applying the command
    // does no lossy encoding.
    EXPECT_EQ(pixelsOf(*copy), pixelsOf(*source));
    Refusing refusing;
    // Cancelling comes out as an ActivityException, distinct from the false that a failed
    // operation returns.
    EXPECT_THROW(format.apply(*source, copy, &refusing), Utils::Exceptions::ActivityException);
    CmdSaturation saturation;
    saturation.setValue(50);
    EXPECT_THROW(saturation.apply(*source, copy, &refusing), Utils::Exceptions::ActivityException);
}

TEST(EditCommands, AFailingOperationGivesFalseAndNoBitmap)
{
    const auto source = testBitmap();
    CmdCrop outside;
    outside.rect = QRect(100, 100, 10, 10);
    // The result starts out filled, so the check for null proves that a failed apply() clears what
    // the caller passed in.
    std::unique_ptr<CNBitmap> result = testBitmap();
    EXPECT_FALSE(outside.apply(*source, result, nullptr));
    EXPECT_FALSE(result);
    // An invalid source breaks a precondition and throws, unlike a crop outside the picture, which
    // only returns false.
    CNBitmap empty;
    EXPECT_THROW(outside.apply(empty, result, nullptr), Utils::Exceptions::AssertException);
}

TEST(EditCommands, SerialisedListsAreStampedAndOrdered)
{
    const CmdRotate r90 = rotation(90);
    CmdCrop crop;
    crop.rect = QRect(0, 0, 5, 5);
    std::vector<EditRevisionRecord> records;
    // Taken before the call as a lower bound. The clock counts whole seconds, so a stamp equal to
    // it is valid too.
    const int64_t before = int64_t(std::time(nullptr));
    serializeEditCommands(42, {&r90, &crop}, records);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].edit.modType, 9);
    EXPECT_EQ(records[1].edit.modType, 5);
    for (const auto& r : records) {
        EXPECT_EQ(r.imageId, 42);
        EXPECT_EQ(r.revisionId, 0);
        EXPECT_FALSE(r.heavy);
        EXPECT_GE(r.date, before);
    }
    EditCommandsList list;
    // The list stores raw pointers, so it gets a heap copy rather than the address of the local
    // crop, and the test doesn't delete it itself.
    list.commands().push_back(new CmdCrop(crop));
    list.deleteEditCommands();
    EXPECT_TRUE(list.commands().empty());
}
