/*
 * Checks where a command button draws its command's picture and how that changes when the button
 * is pressed or disabled. One-colour pictures are registered under two command ids, so single
 * pixels of a grab tell where the picture lies. The icons manager is shared by the whole program,
 * so the fixture clears it before and after each test.
 */
#include "Support/Screenshot.h"
#include "UI/Utils/CommandButton.h"
#include "UI/Utils/IconsManager.h"

#include <QApplication>
#include <gtest/gtest.h>

using namespace Utils::UI;

namespace {

std::shared_ptr<QImage> solid(int size, QColor colour)
{
    auto image = std::make_shared<QImage>(size, size, QImage::Format_ARGB32);
    image->fill(colour);
    return image;
}

class CommandButtons : public testing::Test {
protected:
    void SetUp() override
    {
        theIconsManager.clear();
        theIconsManager.registerExternalCommandBitmaps(960, solid(24, QColor(0, 0, 200)), false);
        // The last argument picks the set: false the large one, true the small one. So 961 has no
        // large picture.
        theIconsManager.registerExternalCommandBitmaps(961, solid(16, QColor(0, 0, 200)), true);
    }
    void TearDown() override { theIconsManager.clear(); }
};

} // namespace

// The large-set picture sits 9 pixels from the left edge, centred down, and
// moves with the press; a command with a small-set picture only shows none.
TEST_F(CommandButtons, LargeSetPictureIsDrawnAtTheLeftAndShiftsWhilePressed)
{
    QWidget dialog;
    CommandButton button(960, QStringLiteral("&Import from a Folder"), &dialog);
    CommandButton plain(961, QStringLiteral("&Cancel"), &dialog);
    button.resize(button.sizeHint().width(), 40);
    plain.resize(plain.sizeHint());

    // The button is 40 high, which leaves (40 - 24) / 2 = 8 above the picture.
    EXPECT_EQ(button.pictureRect(), QRect(9, 8, 24, 24));
    QImage shot = Testing::saveScreenshot(button);
    EXPECT_FALSE(Testing::isBlank(shot));
    EXPECT_EQ(shot.pixelColor(9, 8), QColor(0, 0, 200));
    // The last pixel of the picture: 9 + 24 - 1 = 32 across and 8 + 24 - 1 = 31 down.
    EXPECT_EQ(shot.pixelColor(32, 31), QColor(0, 0, 200));
    EXPECT_NE(shot.pixelColor(8, 20), QColor(0, 0, 200));

    button.setDown(true);
    EXPECT_EQ(button.pictureRect(), QRect(10, 9, 24, 24));
    shot = button.grab().toImage();
    // Pressed, the picture moves by one pixel each way, so its last pixel is now (33, 32) and (9,
    // 8) lies outside it.
    EXPECT_EQ(shot.pixelColor(33, 32), QColor(0, 0, 200));
    EXPECT_NE(shot.pixelColor(9, 8), QColor(0, 0, 200));

    button.setDown(false);
    button.setEnabled(false);
    shot = button.grab().toImage();
    EXPECT_NE(shot.pixelColor(20, 20), QColor(0, 0, 200)) << "a disabled button shows the washed-out picture";

    EXPECT_TRUE(plain.pictureRect().isEmpty());
    EXPECT_EQ(button.commandId(), 960u);
    EXPECT_GT(button.sizeHint().width(), QPushButton(button.text()).sizeHint().width() + 24);
}
