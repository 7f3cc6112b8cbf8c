// The table of formats, fitting sizes, output sizes with their estimates
// and the stored "Resize To" texts.
#include "Images/ImageUtils.h"
#include "Utils/Exceptions.h"

#include "Support/TempDir.h"

#include <gtest/gtest.h>

namespace {

// The extension is matched without regard to case. An unknown one, a bare trailing dot or no
// extension at all gives false, and the format is then expected to be FMT_UNCHANGED.
TEST(ImageUtils, FormatFromTheExtension)
{
    struct Case {
        const char* path;
        bool known;
        ImageFileFormat format;
    };
    const Case cases[] = {{"/a/b.JPG", true, FMT_JPEG}, {"x.jpe", true, FMT_JPEG}, {"x.thm", true, FMT_JPEG},
                          {"x.tiff", true, FMT_TIFF}, {"x.tif", true, FMT_TIFF},  {"x.cr2", true, FMT_CR2},
                          {"x.DNG", true, FMT_DNG},   {"noext", false, FMT_UNCHANGED}, {"x.xyz", false, FMT_UNCHANGED},
                          {"x.", false, FMT_UNCHANGED}};
    for (const Case& c : cases) {
        // Starts at the value expected for unknown names, so a false return may either leave the
        // output alone or set it to FMT_UNCHANGED.
        ImageFileFormat f = FMT_UNCHANGED;
        EXPECT_EQ(ImageUtils::getFileFormat(c.path, f), c.known) << c.path;
        EXPECT_EQ(f, c.format) << c.path;
    }
    // A folder entry's name answers as the path of that name does.
    for (const char* name : {"b.JPG", "x.Jpeg", "x.thm", "x.tiff", "x.cr2", "noext", "x.xyz", "x.", ".jpg", "..jpg",
                             ".", "..", "a.b.png", "x.jpg.txt", "Été.jpg", "x.jpé", "x.averyveryverylongextension"}) {
        // Only agreement between the two lookups is checked here, not which answer is right. The
        // awkward names are the ones with leading dots: std::filesystem sees no extension in
        // ".jpg" but finds ".jpg" in "..jpg", and the lookup by name has to split them the same
        // way.
        ImageFileFormat byPath = FMT_UNCHANGED, byName = FMT_UNCHANGED;
        EXPECT_EQ(ImageUtils::getFileFormatOfName(name, byName), ImageUtils::getFileFormat(name, byPath)) << name;
        EXPECT_EQ(byName, byPath) << name;
    }
    // CR2 is recognised by its extension yet does not count as raw, unlike CRW, NEF and DNG.
    EXPECT_FALSE(isRawFormat(FMT_CR2));
    EXPECT_TRUE(isRawFormat(FMT_CRW));
    EXPECT_TRUE(isRawFormat(FMT_NEF));
    EXPECT_TRUE(isRawFormat(FMT_DNG));
    for (int f = 0; f < NUM_IMAGE_FILE_FORMATS; ++f) {
        // The ranges are positions in the enum, so inserting or reordering formats breaks this
        // check even if the writeable set stays the same.
        bool writeable = (f >= 1 && f <= 5) || (f >= 8 && f <= 10);
        EXPECT_EQ(isFileFormatWriteable(ImageFileFormat(f)), writeable) << f;
    }
    EXPECT_EQ(ImageUtils::getFileFormatExtension(FMT_TIFF), L"tif");
    EXPECT_EQ(ImageUtils::getFileFormatName(FMT_JPEG), L"JPEG");
    EXPECT_THROW(ImageUtils::getFileFormatName(FMT_UNCHANGED), Utils::Exceptions::AssertException);
}

// The smaller of the two scale factors wins, which keeps the proportions: 400x300 in 800x800 could
// grow by 2 or by 2.67, so it becomes 800x600, and only when enlarging is allowed. A side never
// shrinks to nothing: 10000x1 scaled by 0.01 would be 0.01 high and is held at 1. A container with
// a zero side throws.
TEST(ImageUtils, FitSize)
{
    struct Case {
        QSize item, container;
        bool shrink, enlarge;
        QSize expected;
    };
    const Case cases[] = {
        {{4000, 3000}, {800, 800}, true, false, {800, 600}},
        {{3000, 4000}, {800, 800}, true, false, {600, 800}},
        {{400, 300}, {800, 800}, true, false, {400, 300}},
        {{400, 300}, {800, 800}, true, true, {800, 600}},
        {{10000, 1}, {100, 100}, true, false, {100, 1}},
        {{1600, 1200}, {800, 600}, true, false, {800, 600}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ImageUtils::fitSize(c.item, c.container, c.shrink, c.enlarge), c.expected);
    EXPECT_THROW(ImageUtils::fitSize({10, 10}, {0, 5}, true, false), Utils::Exceptions::AssertException);
}

// Each source is taken as 1000x1000, and the estimate is the output's pixel count times a rate for
// the format, and for JPEG also the quality. A box of 800x600 gives 600x600, so 360,000 pixels at
// 0.201 make 201 * 360. Formats that cannot be written, such as WMF, PSD and NEF, fall back to
// JPEG, as does an unknown extension.
TEST(ImageUtils, OutputSizeFormatAndEstimate)
{
    struct Case {
        ImageOutputOptions options;
        const char* source;
        QSize size;
        ImageFileFormat format;
        int64_t estimate;
    };
    auto spec = [](ImageFileFormat f, int q) {
        ImageOutputOptions o;
        o.formatSpec = FileFormatSpec(f, q);
        return o;
    };
    ImageOutputOptions box(800, 600);
    ImageOutputOptions square;
    // Limits the longer side, so the 1000x1000 source becomes 500x500, or 250,000 pixels.
    square.maxSize = 500;
    const Case cases[] = {
        {spec(FMT_JPEG, 65), "a.png", {1000, 1000}, FMT_JPEG, 114 * 1000},
        {spec(FMT_JPEG, 90), "a.png", {1000, 1000}, FMT_JPEG, 445 * 1000},
        {spec(FMT_PNG, 80), "a.jpg", {1000, 1000}, FMT_PNG, 1161 * 1000},
        {spec(FMT_WMF, 80), "a.jpg", {1000, 1000}, FMT_JPEG, 201 * 1000},
        {spec(FMT_PSD, 80), "a.jpg", {1000, 1000}, FMT_JPEG, 201 * 1000},
        {spec(FMT_UNCHANGED, 80), "a.tif", {1000, 1000}, FMT_TIFF, 1919 * 1000},
        {spec(FMT_UNCHANGED, 80), "a.nef", {1000, 1000}, FMT_JPEG, 201 * 1000},
        {spec(FMT_UNCHANGED, 80), "a.xyz", {1000, 1000}, FMT_JPEG, 201 * 1000},
        {box, "a.jpg", {600, 600}, FMT_JPEG, 201 * 360},
        {square, "a.gif", {500, 500}, FMT_GIF, 290 * 250},
    };
    for (const Case& c : cases) {
        QSize size;
        // Has no initial value, so the call below must set it for every row.
        ImageFileFormat format;
        int64_t estimate = 0;
        int64_t result = ImageUtils::getOutputSizeAndFormat(1000, 1000, c.source, c.options, size, format, estimate);
        EXPECT_EQ(result, estimate);
        EXPECT_EQ(size, c.size) << c.source;
        EXPECT_EQ(format, c.format) << c.source;
        EXPECT_EQ(estimate, c.estimate) << c.source;
    }
}

// The path is changed in place, and only when its extension does not already stand for the output
// format: ".jpeg" stays for JPEG rather than becoming ".jpg". With FMT_UNCHANGED a writeable
// source keeps its name, and the others turn into ".jpg".
TEST(ImageUtils, AdjustPathExtension)
{
    struct Case {
        const char* path;
        ImageFileFormat format;
        const char* expected;
    };
    const Case cases[] = {{"/p/a.png", FMT_UNCHANGED, "/p/a.png"}, {"/p/a.psd", FMT_UNCHANGED, "/p/a.jpg"},
                          {"/p/a.xyz", FMT_UNCHANGED, "/p/a.jpg"}, {"/p/a.jpeg", FMT_JPEG, "/p/a.jpeg"},
                          {"/p/a.jpg", FMT_TIFF, "/p/a.tif"},      {"/p/a.nef", FMT_UNCHANGED, "/p/a.jpg"}};
    for (const Case& c : cases) {
        std::filesystem::path p = c.path;
        ImageUtils::adjustPathExtension(p, c.format);
        EXPECT_EQ(p, std::filesystem::path(c.expected)) << c.path;
    }
}

// Two numbers select the box and one number the square. Zero, negative or empty input falls back
// to the defaults passed in, except "-1": that is the text default options produce, so it must be
// read back as itself and not as 640.
TEST(ImageUtils, ResizeToTexts)
{
    struct Case {
        const wchar_t* text;
        int useBox, maxSize, w, h;
    };
    // Defaults: square of 640.
    const Case cases[] = {{L"800,600", 1, -1, 800, 600}, {L"1024", 0, 1024, 0, 0}, {L"-1", 0, -1, 0, 0},
                          {L"0", 0, 640, 0, 0},         {L"0,600", 0, 640, 0, 0}, {L"-5", 0, 640, 0, 0},
                          {L"", 0, 640, 0, 0}};
    for (const Case& c : cases) {
        ImageOutputOptions o;
        o.parseResizeTo(c.text, 0, 640, 0, 0);
        EXPECT_EQ(o.useBox, c.useBox) << c.text;
        EXPECT_EQ(o.maxSize, c.maxSize) << c.text;
        EXPECT_EQ(o.boxWidth, c.w) << c.text;
        EXPECT_EQ(o.boxHeight, c.h) << c.text;
    }
    EXPECT_EQ(ImageOutputOptions(800, 600).formatResizeTo(), L"800,600");
    ImageOutputOptions square;
    EXPECT_EQ(square.formatResizeTo(), L"-1");
}

// Quality takes part in the comparison for FMT_UNCHANGED as well as JPEG, since an unchanged
// format can still end up as JPEG output. For PNG it is ignored.
TEST(ImageUtils, SpecsAndOptionsCompareWhatCounts)
{
    EXPECT_EQ(FileFormatSpec(FMT_PNG, 10), FileFormatSpec(FMT_PNG, 90));
    EXPECT_NE(FileFormatSpec(FMT_JPEG, 10), FileFormatSpec(FMT_JPEG, 90));
    EXPECT_NE(FileFormatSpec(FMT_UNCHANGED, 10), FileFormatSpec(FMT_UNCHANGED, 90));
    ImageOutputOptions a(800, 600), b(800, 600);
    a.maxSize = 5;
    EXPECT_EQ(a, b); // box mode ignores maxSize
    // The result is the preset's index, not its quality; the step from index 2 to 3 lies between
    // 87 and 88.
    EXPECT_EQ(ImageUtils::nearestJpegQualityPreset(40), 0);
    EXPECT_EQ(ImageUtils::nearestJpegQualityPreset(88), 3);
    EXPECT_EQ(ImageUtils::nearestJpegQualityPreset(87), 2);
}

// An entry counts only if it is a file with content and a known image extension, so an empty
// picture and a folder named like one are both refused.
TEST(ImageUtils, ImageFileEntries)
{
    Testing::TempDir dir;
    dir.writeFile("a.jpg", "x");
    dir.writeFile("empty.png", "");
    dir.writeFile("notes.txt", "x");
    std::filesystem::create_directories(dir / "folder.jpg");
    EXPECT_TRUE(ImageUtils::isImageFileEntry(std::filesystem::directory_entry(dir / "a.jpg")));
    EXPECT_FALSE(ImageUtils::isImageFileEntry(std::filesystem::directory_entry(dir / "empty.png")));
    EXPECT_FALSE(ImageUtils::isImageFileEntry(std::filesystem::directory_entry(dir / "notes.txt")));
    EXPECT_FALSE(ImageUtils::isImageFileEntry(std::filesystem::directory_entry(dir / "folder.jpg")));
}

} // namespace

#include "Utils/Preferences.h"

namespace {

TEST(ImageUtils, OutputOptionsInThePreferences)
{
    Preferences section = Preferences::root().node(L"Export Test");
    ImageOutputOptions saved(1024, 768);
    saved.formatSpec = FileFormatSpec(FMT_PNG, 60);
    saved.saveResizeTo(section);
    EXPECT_EQ(section.get(L"Resize To", L""), L"1024,768");

    ImageOutputOptions loaded;
    // The defaults differ from what was saved, so equality below shows that the values came from
    // the section.
    loaded.loadResizeTo(section, 0, 640, 0, 0, FMT_JPEG, 80);
    EXPECT_EQ(loaded, saved);

    // Out of range: the defaults, written back.
    section.putInt(L"File Format", 40);
    section.putInt(L"JPEG Quality", 0);
    section.put(L"Resize To", L"0,600");
    loaded.loadResizeTo(section, 0, 640, 0, 0, FMT_GIF, 75);
    // The object still held the 1024x768 box from the first load, so this also shows that loading
    // replaces the earlier mode.
    EXPECT_EQ(loaded.useBox, 0);
    EXPECT_EQ(loaded.maxSize, 640);
    EXPECT_EQ(loaded.formatSpec.fileFormat, FMT_GIF);
    EXPECT_EQ(loaded.formatSpec.jpegQuality, 75);
    // The format is stored as its enum number, so renumbering the enum would change the meaning of
    // saved preferences.
    EXPECT_EQ(section.getInt(L"File Format", -1), FMT_GIF);
}

} // namespace

#include "Images/CNBitmap.h"
#include "Images/ImageEditCmd.h"
#include "Images/ImageOutput.h"
#include "Utils/Buffer.h"

#include "PictureFixtures.h"

namespace {

// The planned commands are checked first, then the same options are applied to a real bitmap and
// the encoded bytes are decoded again. Asking for PNG yields a format command even when the source
// is already PNG, while an unchanged PSD needs one because it cannot be written back.
TEST(ImageUtils, OutputCommandsAndConversion)
{
    struct Case {
        ImageOutputOptions options;
        const char* source;
        std::vector<int32_t> types;
        QSize size;
    };
    ImageOutputOptions keep;
    ImageOutputOptions png;
    png.formatSpec = FileFormatSpec(FMT_PNG, 80);
    // 400x300 fits at a quarter of its size, giving 100x75.
    ImageOutputOptions box(100, 100);
    const Case cases[] = {
        {keep, "a.jpg", {}, {400, 300}},
        {keep, "a.psd", {Images::ImageEditCmd::TYPE_IMAGE_FORMAT}, {400, 300}},
        {png, "a.png", {Images::ImageEditCmd::TYPE_IMAGE_FORMAT}, {400, 300}},
        {box, "a.jpg", {Images::ImageEditCmd::TYPE_RESIZE}, {100, 75}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        ImageUtils::EditCommands commands;
        FileFormatSpec spec;
        // Besides filling the command list, this sets spec to the format the output will have,
        // which the decoding step below relies on.
        ImageUtils::makeOutputCommands(spec, c.options, commands, 400, 300, c.source);
        // Has to stop the test on a mismatch, because the loop indexes c.types by the position in
        // commands.
        ASSERT_EQ(commands.size(), c.types.size());
        for (size_t i = 0; i < commands.size(); ++i)
            EXPECT_EQ(commands[i]->getType(), c.types[i]);

        std::unique_ptr<CNBitmap> bitmap(Testing::makeBitmap(400, 300, Testing::gradient));
        ImageUtils::EditCommands applied;
        Utils::Buffer out;
        // Bytes are produced even when no command is needed, as in the first row. The bitmap
        // itself is changed too, so its size is checked afterwards.
        EXPECT_TRUE(ImageUtils::applyEditCommands(bitmap, c.source, c.options, out, applied, nullptr));
        EXPECT_EQ(bitmap->getSize(), c.size);
        CNBitmap back;
        ImageFileFormat format = spec.fileFormat;
        // The name passed in only has to carry the extension that matches the encoded format; the
        // data comes from the buffer.
        back.decode(out.data(), out.length(), format == FMT_PNG ? "x.png" : "x.jpg", nullptr);
        EXPECT_EQ(back.getSize(), c.size);
    }
}

} // namespace
