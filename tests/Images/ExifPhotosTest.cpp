// The EXIF reader over the shared sample photos, checked against what
// exiftool reads from the same files.
#include "Images/ImageMetadata.h"
#include "Support/TempDir.h"
#include "Utils/FileUtils.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include "Support/TestPaths.h"

using Images::ImageMetadata;
using Images::TagValue;

namespace {

// Collects the .jpg and .tiff files below the photos folder. The result is empty when the sample
// folder is not found, and the tests take that as the signal to skip. The extension is compared
// exactly, so a file ending in .JPG is left out. If the sample folder exists but has no photos
// folder, the directory iterator throws.
std::vector<std::filesystem::path> samplePhotos()
{
    std::vector<std::filesystem::path> out;
    const auto dir = Testing::sampleDataDir();
    if (dir.empty())
        return out;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir / "photos")) {
        const auto ext = entry.path().extension().string();
        if (entry.is_regular_file() && (ext == ".jpg" || ext == ".tiff"))
            out.push_back(entry.path());
    }
    // The iterator promises no order, so sorting keeps runs and their failure messages comparable.
    std::sort(out.begin(), out.end());
    return out;
}

// The file's bytes live only until this function returns, while the callers go on reading tags
// from the returned object. The tag values must therefore not point into these bytes.
ImageMetadata readPhoto(const std::filesystem::path& path)
{
    const std::string bytes = Testing::readWholeFile(path);
    ImageMetadata md;
    md.read({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, Utils::pathToText(path));
    return md;
}

// A missing tag and a tag of another type both give an empty string, so a comparison with real
// text fails instead of reading foreign bytes as characters.
QString textTag(const ImageMetadata& md, uint32_t tag)
{
    TagValue v;
    if (!md.getTag(tag, v) || v.getType() != Images::TIFF_ASCII)
        return {};
    const char* text = reinterpret_cast<const char*>(v.getBytes());
    // An ASCII value may end without a terminator. strnlen stops at the first zero byte or at the
    // stored length, so a 19-byte date is read whole and never past its end.
    return QString::fromLatin1(text, qsizetype(strnlen(text, v.getLength()))).trimmed();
}

// Converts a GPS position of three rationals, 8 bytes each, which is why the length must be 24.
// The hemisphere is kept in another tag and is not read here, so the result does not tell south
// from north.
std::optional<double> degrees(const ImageMetadata& md, uint32_t tag)
{
    TagValue v;
    // Some phones write the degrees as signed rationals.
    if (!md.getTag(tag, v) || v.getLength() != 24 ||
        (v.getType() != Images::TIFF_RATIONAL && v.getType() != Images::TIFF_SRATIONAL))
        return std::nullopt;
    double parts[3];
    for (int i = 0; i < 3; ++i) {
        // Each 8-byte slice becomes a value of its own with the original type, so signed rationals
        // stay signed. A part that yields no number counts as 0.
        TagValue one(tag, v.getType(), v.getBytes() + 8 * i, 8);
        parts[i] = one.getRational().value_or(0);
    }
    // For example 43 degrees, 30 minutes and 36 seconds give 43 + 0.5 + 0.01 = 43.51.
    return parts[0] + parts[1] / 60 + parts[2] / 3600;
}

// Compares only what exiftool reported: an undefined expected value returns at once, so a tag that
// only our reader finds is no failure. The ASSERT leaves just this helper, and the caller goes on
// with its next tag.
void expectNear(const char* what, const QJsonValue& expected, std::optional<double> actual,
                const std::filesystem::path& file)
{
    if (expected.isUndefined())
        return;
    ASSERT_TRUE(actual.has_value()) << what << " missing in " << file;
    const double e = expected.toDouble();
    // The tolerance has a fixed and a relative part. An exposure of 0.00625 may be off by about
    // 0.000001, a latitude of 43.5 by about 0.000045.
    EXPECT_NEAR(*actual, e, 1e-6 + std::fabs(e) * 1e-6) << what << " of " << file;
}

} // namespace

// Sends the tags of each photo through serialize and deserialize, then compares in both
// directions: the blob may neither change or add a tag nor lose one outside the listed exceptions.
TEST(ExifPhotos, EveryPhotoReadsAndSurvivesTheCatalogueBlob)
{
    const auto photos = samplePhotos();
    if (photos.empty())
        GTEST_SKIP() << "sample photos not found (" << Testing::testDataDir().string() << ")";
    int withExif = 0;
    for (const auto& path : photos) {
        const ImageMetadata md = readPhoto(path);
        ASSERT_TRUE(md.isInitialized()) << path;
        withExif += md.hasExif();
        std::vector<uint8_t> blob;
        md.serialize(blob);
        ImageMetadata back;
        back.deserialize(blob);
        // The blob keeps every tag but the five bulky ones.
        ImageMetadata expected = md;
        // The same blob is read into an empty object and into a copy that already holds the
        // photo's tags. Both must compare equal, so what the target held before may make no
        // difference.
        expected.deserialize(blob);
        EXPECT_TRUE(back.equals(expected)) << path;
        // A tag that is only in the blob makes at() throw, which fails the test as well.
        for (const auto& [tag, value] : back.getTags())
            EXPECT_TRUE(md.getTags().at(tag) == value) << path << " tag " << tag;
        for (const auto& [tag, value] : md.getTags())
            if (tag != 0x501B && tag != 0x5090 && tag != 0x5091 && tag != 0x8773 && tag != 0x927C) {
                EXPECT_TRUE(back.getTags().count(tag)) << path << " lost tag " << tag;
            }
    }
    // Without this count the test would also pass if the reader found no EXIF data in the photos,
    // since the loops over the tags would have nothing to compare.
    EXPECT_GT(withExif, 40);
}

// Needs no exiftool, so these values are checked on machines where the comparison with exiftool is
// skipped.
TEST(ExifPhotos, RecordedValuesOfThreePhotos)
{
    if (samplePhotos().empty())
        GTEST_SKIP() << "sample photos not found (" << Testing::testDataDir().string() << ")";
    const auto dir = Testing::sampleDataDir() / "photos";
    struct Case {
        const char* file;
        const char* make;
        const char* model;
        // Seconds since 1970, with the camera's clock time counted as if it were UTC. 1212162961
        // is 14029 days and 57361 seconds, which is 2008-05-30 15:56:01.
        int64_t dateTaken;
        const wchar_t* shutter;
        // The text keeps one decimal place for whole numbers too, as in f/9.0.
        const wchar_t* aperture;
        const wchar_t* iso;
    };
    const Case cases[] = {
        {"Canon_40D.jpg", "Canon", "Canon EOS 40D", 1212162961, L"1/160 sec", L"f/7.1", L"100"},
        {"gps/DSCN0010.jpg", "NIKON", "COOLPIX P6000", 1224692919, L"1/75 sec", L"f/5.9", L"64"},
        {"Nikon_D70.jpg", "NIKON CORPORATION", "NIKON D70", 1205574721, L"1/200 sec", L"f/9.0", L"200"},
    };
    for (const Case& c : cases) {
        const ImageMetadata md = readPhoto(dir / c.file);
        EXPECT_EQ(textTag(md, 271).toStdString(), c.make) << c.file;
        EXPECT_EQ(textTag(md, 272).toStdString(), c.model) << c.file;
        EXPECT_EQ(md.getDateTaken(), c.dateTaken) << c.file;
        EXPECT_EQ(md.getShutterSpeedText(), c.shutter) << c.file;
        EXPECT_EQ(md.getApertureText(), c.aperture) << c.file;
        EXPECT_EQ(md.getIsoText(), c.iso) << c.file;
    }
}

// The date a camera wrote is the date taken, also where the camera left
// out the terminator (Kodak_CX7530's 19-byte DateTimeOriginal, whose
// DateTime an editor set three years later). Dates as exiftool reads them.
TEST(ExifPhotos, DateTakenIsTheCamerasDate)
{
    if (samplePhotos().empty())
        GTEST_SKIP() << "sample photos not found (" << Testing::testDataDir().string() << ")";
    const auto dir = Testing::sampleDataDir() / "photos";
    struct Case {
        const char* file;
        int64_t dateTaken;
    };
    const Case cases[] = {
        {"Kodak_CX7530.jpg", 1123926443}, // 2005:08:13 09:47:23
        {"Canon_40D.jpg", 1212162961},    // 2008:05:30 15:56:01
    };
    for (const Case& c : cases)
        EXPECT_EQ(readPhoto(dir / c.file).getDateTaken(), c.dateTaken) << c.file;
}

// Runs exiftool once over the whole list and checks each tag only if exiftool printed it for that
// photo.
TEST(ExifPhotos, TagsMatchExiftool)
{
    const auto photos = samplePhotos();
    if (photos.empty())
        GTEST_SKIP() << "sample photos not found (" << Testing::testDataDir().string() << ")";
    const QString exiftool = QStandardPaths::findExecutable("exiftool");
    if (exiftool.isEmpty())
        GTEST_SKIP() << "exiftool is not installed (Debian package libimage-exiftool-perl)";

    // -j prints one JSON object per file, and -n prints plain numbers, so Orientation arrives as a
    // number that toInt can read and not as a description. The group prefixes keep out values of
    // the same name from maker notes.
    QStringList args{"-j", "-n", "-EXIF:Make", "-EXIF:Model", "-EXIF:DateTimeOriginal",
                     "-EXIF:ExposureTime", "-EXIF:FNumber", "-EXIF:Orientation", "-EXIF:ISO",
                     "-GPS:GPSLatitude", "-GPS:GPSLongitude"};
    for (const auto& p : photos)
        args << QString::fromStdString(p.string());
    QProcess process;
    process.start(exiftool, args);
    // Waits at most two minutes. A timeout or a program that cannot be started ends the test here,
    // before the output is parsed.
    ASSERT_TRUE(process.waitForFinished(120000));
    const QJsonArray results = QJsonDocument::fromJson(process.readAllStandardOutput()).array();
    ASSERT_EQ(results.size(), qsizetype(photos.size()));

    int compared = 0;
    for (const QJsonValue& item : results) {
        const QJsonObject o = item.toObject();
        // The photo is found by the path that exiftool echoes, so the order of the results does
        // not matter.
        const std::filesystem::path file = o["SourceFile"].toString().toStdString();
        const ImageMetadata md = readPhoto(file);
        TagValue v;
        if (o.contains("Make")) {
            EXPECT_EQ(textTag(md, 271), o["Make"].toString().trimmed()) << file;
        }
        if (o.contains("Model")) {
            EXPECT_EQ(textTag(md, 272), o["Model"].toString().trimmed()) << file;
        }
        if (o.contains("DateTimeOriginal")) {
            EXPECT_EQ(textTag(md, 0x9003), o["DateTimeOriginal"].toString()) << file;
        }
        if (o.contains("Orientation")) {
            EXPECT_TRUE(md.getTag(274, v)) << file;
            EXPECT_EQ(v.getInteger(), o["Orientation"].toInt()) << file;
        }
        if (o.contains("ISO")) {
            EXPECT_TRUE(md.getTag(0x8827, v)) << file;
            EXPECT_EQ(v.getInteger(), o["ISO"].toInt()) << file;
        }
        md.getTag(0x829A, v);
        expectNear("ExposureTime", o["ExposureTime"], v.getRational(), file);
        md.getTag(0x829D, v);
        expectNear("FNumber", o["FNumber"], v.getRational(), file);
        // Neither side carries a sign: exiftool's GPS group gives the stored value without the
        // hemisphere, just as degrees() does.
        expectNear("GPSLatitude", o["GPSLatitude"], degrees(md, 2), file);
        expectNear("GPSLongitude", o["GPSLongitude"], degrees(md, 4), file);
        compared += o.contains("Make");
    }
    // The checks above are skipped for absent keys, so output without tags would pass unnoticed
    // but for this minimum.
    EXPECT_GE(compared, 40);
}
