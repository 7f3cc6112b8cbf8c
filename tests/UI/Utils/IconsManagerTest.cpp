/*
 * Checks the registry that gives a command its pictures, in a small and a large set, enabled and
 * disabled, and then the loading of program icons from a theme or a file. Each registry test
 * builds its own IconsManager, fills it from resources or with images made here, and reads it back
 * through picture(). Images are compared in two ways: by pointer, to see whether the same object
 * is handed out again, and by content, to see whether the right picture was loaded or derived. The
 * theme tests run on a fixture that points QIcon's process-wide theme settings at a temporary
 * folder and puts them back afterwards.
 */
#include "Images/GdipUtils.h"
#include "Images/ImageResources.h"
#include "Support/TempDir.h"
#include "UI/Utils/IconsManager.h"
#include "FailedCheck.h"

#include <QIcon>
#include <QPainter>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

using testing::HasSubstr;
using Testing::failedCheck;
using Utils::UI::IconsManager;

namespace {

// Ids of pictures the program holds; none has a command of its own here.
constexpr uint32_t ARROW = 112;     // 5 x 3
constexpr uint32_t CLOSE = 181;     // 9 x 9
constexpr uint32_t TIP = 8730;      // 48 x 48
constexpr uint32_t NO_PICTURE = 5;  // no "IMAGE" of that number

// Shared ownership lets a test keep its own pointer and compare it later with the one the registry
// returns.
std::shared_ptr<QImage> solidIcon(int size, QColor colour)
{
    auto image = std::make_shared<QImage>(size, size, QImage::Format_ARGB32);
    image->fill(colour);
    return image;
}

// Wraps the two output arguments of getCommandBitmaps(). The image comes back as the registry's
// own pointer, not as a copy, so callers can test identity; the rectangle is passed on if asked
// for.
std::shared_ptr<QImage> picture(IconsManager& icons, uint32_t command, bool enabled, bool small, QRect* rect = nullptr)
{
    std::shared_ptr<QImage> bitmap;
    QRect r;
    icons.getCommandBitmaps(command, enabled, small, bitmap, r);
    if (rect)
        *rect = r;
    return bitmap;
}

} // namespace

// Nothing is registered here. In the small set a command whose number is also a picture's number
// gets that picture, so 112 maps to 112; in the large set the same command has nothing and its
// resource id is 0.
TEST(IconsManager, SmallSetFallsBackToTheCommandsOwnPictureLargeSetDoesNot)
{
    IconsManager icons;
    icons.setDevicePixelRatio(1);
    EXPECT_TRUE(icons.hasCommandBitmaps(ARROW, true));
    EXPECT_EQ(icons.getResourceID(ARROW, true), int(ARROW));
    EXPECT_FALSE(icons.hasCommandBitmaps(ARROW, false));
    EXPECT_EQ(icons.getResourceID(ARROW, false), 0);

    QRect rect;
    const auto arrow = picture(icons, ARROW, true, true, &rect);
    ASSERT_TRUE(arrow);
    // Compares pixels, not pointers: load() returns an image of its own.
    EXPECT_EQ(*arrow, ImageResources::load(ARROW, 1));
    EXPECT_EQ(rect, QRect(0, 0, 5, 3));
}

TEST(IconsManager, ExternalEntryReplacesAResourceEntryAndAnEmptyOneRemovesIt)
{
    IconsManager icons;
    icons.setDevicePixelRatio(1);
    icons.registerCommandBitmaps(ARROW, CLOSE, true);
    icons.registerCommandBitmaps(ARROW, CLOSE, false);
    EXPECT_EQ(icons.getResourceID(ARROW, true), int(CLOSE));

    const auto external = solidIcon(16, Qt::red);
    icons.registerExternalCommandBitmaps(ARROW, external, true);
    // An external image has no resource number, so 0 does not mean that the command lacks a
    // picture. hasCommandBitmaps() answers that question.
    EXPECT_EQ(icons.getResourceID(ARROW, true), 0);
    EXPECT_TRUE(icons.hasCommandBitmaps(ARROW, true));
    // The very object that was registered is returned.
    EXPECT_EQ(picture(icons, ARROW, true, true), external);

    // A null image removes the entry, whichever kind it was: in the small set an external image
    // goes, in the large set the resource entry from above.
    icons.registerExternalCommandBitmaps(ARROW, nullptr, true);
    icons.registerExternalCommandBitmaps(ARROW, nullptr, false);
    // Small: back to the command's own picture; large: nothing at all.
    EXPECT_EQ(icons.getResourceID(ARROW, true), int(ARROW));
    EXPECT_EQ(*picture(icons, ARROW, true, true), ImageResources::load(ARROW, 1));
    EXPECT_FALSE(icons.hasCommandBitmaps(ARROW, false));
}

// The disabled picture is a separate object computed from the enabled one by colorizeBitmap(). The
// second request must return the same pointer, which shows that the result is stored and not
// computed again.
TEST(IconsManager, DisabledPictureIsDerivedOnceAndKept)
{
    IconsManager icons;
    icons.registerExternalCommandBitmaps(700, solidIcon(16, QColor(200, 30, 30)), true);
    const auto enabled = picture(icons, 700, true, true);
    const auto disabled = picture(icons, 700, false, true);
    ASSERT_TRUE(disabled);
    EXPECT_NE(disabled, enabled);
    EXPECT_EQ(*disabled, GdipUtils::colorizeBitmap(*enabled));
    EXPECT_EQ(picture(icons, 700, false, true), disabled) << "derived again";
}

TEST(IconsManager, GivenDisabledResourceIsUsedAsItIs)
{
    IconsManager icons;
    icons.setDevicePixelRatio(1);
    // The last argument names the disabled picture. TIP is 48 x 48 and CLOSE is 9 x 9, so a
    // picture derived from TIP could not equal the expected one.
    icons.registerCommandBitmaps(701, TIP, false, CLOSE);
    EXPECT_EQ(*picture(icons, 701, false, false), ImageResources::load(CLOSE, 1));
}

// Callers share ownership of what they receive, so a picture taken earlier stays valid and
// unchanged when its entry is replaced and then removed. This holds for the derived disabled
// picture too.
TEST(IconsManager, PictureKeptByACallerSurvivesReplacement)
{
    IconsManager icons;
    icons.registerExternalCommandBitmaps(702, solidIcon(16, Qt::blue), false);
    const auto kept = picture(icons, 702, true, false);
    const auto keptDisabled = picture(icons, 702, false, false);
    icons.registerExternalCommandBitmaps(702, solidIcon(16, Qt::green), false);
    icons.registerExternalCommandBitmaps(702, nullptr, false);
    EXPECT_EQ(kept->pixelColor(3, 3), QColor(Qt::blue));
    EXPECT_FALSE(keptDisabled->isNull());
}

// Command numbers must fit in 16 bits: 0x10000 is the first to be rejected and 0xFFFF the last to
// be accepted. failedCheck() returns the text of the failed condition, or "(passed)", so changing
// the wording of a check in the registry breaks these expectations.
TEST(IconsManager, BrokenPreconditionsFailTheirChecks)
{
    IconsManager icons;
    EXPECT_THAT(failedCheck([&] { icons.hasCommandBitmaps(0x10000, true); }), HasSubstr(L"cmdID <= 0xFFFF"));
    EXPECT_THAT(failedCheck([&] { icons.getResourceID(0x10000, false); }), HasSubstr(L"cmdID <= 0xFFFF"));
    EXPECT_THAT(failedCheck([&] { icons.registerCommandBitmaps(0x10000, TIP, true); }),
                HasSubstr(L"cmdID <= 0xFFFF"));
    // Asking for a picture that does not exist is a failed check, not an empty result. Code that
    // cannot be sure has to ask hasCommandBitmaps() first.
    EXPECT_THAT(failedCheck([&] { picture(icons, NO_PICTURE, true, true); }),
                HasSubstr(L"enabledResourceID != 0"));
    // A registered picture that the program does not hold.
    EXPECT_THAT(failedCheck([&] { icons.registerCommandBitmaps(703, NO_PICTURE, true); }),
                HasSubstr(L"bitmaps.bmpEnabled.get() != NULL"));
    EXPECT_EQ(failedCheck([&] { icons.hasCommandBitmaps(0xFFFF, true); }), L"(passed)");
}

// At ratio 2 the 48 x 48 picture is rendered with 96 x 96 pixels, while the rectangle stays 48 x
// 48, since layout works in logical pixels. The derived disabled picture keeps the full resolution
// and the same rectangle.
TEST(IconsManager, PicturesAreRenderedAtTheRatioAndMeasuredInLogicalPixels)
{
    IconsManager icons;
    icons.setDevicePixelRatio(2);
    icons.registerCommandBitmaps(704, TIP, true);
    QRect rect;
    const auto sharp = picture(icons, 704, true, true, &rect);
    EXPECT_EQ(sharp->size(), QSize(96, 96));
    EXPECT_EQ(rect, QRect(0, 0, 48, 48));
    const auto disabled = picture(icons, 704, false, true, &rect);
    EXPECT_EQ(disabled->size(), QSize(96, 96));
    EXPECT_EQ(rect, QRect(0, 0, 48, 48));
}

// The icon of a command draws the registry's pictures: its disabled mode is
// the washed-out picture, not Qt's own greyed look, and it follows a
// replaced entry.
TEST(IconsManager, CommandIconShowsTheRegistrysCurrentPictures)
{
    IconsManager icons;
    icons.setDevicePixelRatio(1);
    icons.registerExternalCommandBitmaps(705, solidIcon(16, QColor(20, 120, 220)), true);
    // The icon is fetched once and kept through the changes below, so it has to look up the
    // registry's entry when it is used rather than hold a copy.
    const QIcon icon = icons.getCommandIcon(705, true);
    // Both through a pixmap: its premultiplied alpha rounds the same way.
    EXPECT_EQ(icon.pixmap(QSize(16, 16), 1.0, QIcon::Disabled).toImage(),
              QPixmap::fromImage(*picture(icons, 705, false, true)).toImage());
    icons.registerExternalCommandBitmaps(705, solidIcon(16, Qt::green), true);
    EXPECT_EQ(icon.pixmap(QSize(16, 16), 1.0).toImage().pixelColor(8, 8), QColor(Qt::green));
    icons.registerExternalCommandBitmaps(705, nullptr, true);
    // With its entry removed, the icon fetched earlier reports itself as empty.
    EXPECT_TRUE(icon.isNull());
}

namespace {

// A small icon theme of one program icon in 16 (red) and 32 (blue).
class SmallIconTheme : public testing::Test {
protected:
    void SetUp() override
    {
        _dir.writeFile("orvtest/index.theme", "[Icon Theme]\nName=orvtest\nDirectories=16x16/apps,32x32/apps\n\n"
                                              "[16x16/apps]\nSize=16\nType=Fixed\n\n"
                                              "[32x32/apps]\nSize=32\nType=Fixed\n");
        writePng("orvtest/16x16/apps/orv-viewer.png", 16, Qt::red);
        writePng("orvtest/32x32/apps/orv-viewer.png", 32, Qt::blue);
        // Search paths and theme name belong to the whole process; they are saved here so that
        // TearDown() can restore them for the tests that follow.
        _oldPaths = QIcon::themeSearchPaths();
        _oldTheme = QIcon::themeName();
        // The list is replaced, not extended, so the theme is looked up in the temporary folder
        // and not among those installed on the machine.
        QIcon::setThemeSearchPaths({QString::fromStdString(_dir.path().string())});
        QIcon::setThemeName(QStringLiteral("orvtest"));
    }
    void TearDown() override
    {
        QIcon::setThemeSearchPaths(_oldPaths);
        QIcon::setThemeName(_oldTheme);
    }
    void writePng(const std::string& rel, int size, QColor colour)
    {
        // QImage::save() does not create folders, so the path has to exist first. A folder that is
        // already there is no error.
        std::filesystem::create_directories((_dir / rel).parent_path());
        QImage image(size, size, QImage::Format_ARGB32);
        image.fill(colour);
        // A failed ASSERT leaves just this method and SetUp() runs on, but googletest then skips
        // the body of the test.
        ASSERT_TRUE(image.save(QString::fromStdString((_dir / rel).string())));
    }

    Testing::TempDir _dir;
    QStringList _oldPaths;
    QString _oldTheme;
};

} // namespace

// The colour tells which file was used. A request for 16 finds the red file of that size; 48 has
// no file, so the blue one of 32, the largest, is scaled up to 48 x 48.
TEST_F(SmallIconTheme, ExactSizeIsTakenElseTheLargestScaled)
{
    const auto exact = Utils::UI::loadIconFromModule(QStringLiteral("orv-viewer"), 16, 16);
    ASSERT_TRUE(exact);
    EXPECT_EQ(exact->size(), QSize(16, 16));
    EXPECT_EQ(exact->pixelColor(8, 8), QColor(Qt::red));

    const auto scaled = Utils::UI::loadIconFromModule(QStringLiteral("orv-viewer"), 48, 48);
    ASSERT_TRUE(scaled);
    EXPECT_EQ(scaled->size(), QSize(48, 48));
    EXPECT_EQ(scaled->pixelColor(24, 24), QColor(Qt::blue));
}

// A path is read as an image file, while a bare name is looked up in the theme. If either is not
// found, an SLException is thrown instead of a null pointer being returned.
TEST_F(SmallIconTheme, IconFileIsReadAndAMissingIconRaises)
{
    const auto fromFile = Utils::UI::loadIconFromModule(
        QString::fromStdString((_dir / "orvtest/32x32/apps/orv-viewer.png").string()), 32, 32);
    EXPECT_EQ(fromFile->pixelColor(4, 4), QColor(Qt::blue));
    EXPECT_THROW(Utils::UI::loadIconFromModule(QStringLiteral("orv-no-such-program"), 16, 16),
                 Utils::Exceptions::SLException);
    EXPECT_THROW(Utils::UI::loadIconFromModule(QStringLiteral("/no/such/icon.png"), 16, 16),
                 Utils::Exceptions::SLException);
}
