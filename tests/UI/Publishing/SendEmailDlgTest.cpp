// "Email Options" on the offscreen platform, over a real catalogue: the
// estimate and the enabled controls follow the options and the images, and
// only Apply and OK save.
#include "../../Data/ImageCatalogueFixture.h"
#include "Images/ImageUtils.h"
#include "Support/Screenshot.h"
#include "UI/Publishing/CSendEmailDlg.h"
#include "UI/Publishing/PublishingServicesInstall.h"
#include "Utils/DateTime.h"
#include "Utils/Folders.h"
#include "Utils/Preferences.h"
#include "WebAlbums/PublishingServices.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <fstream>

namespace {

namespace fs = std::filesystem;
using Email::CSendEmailDlg;
using Email::EmailOptions;

// Runs the e-mail options dialog over pictures written to disk and added to a test catalogue, and
// compares what it shows with values worked out by the test. A test makes files with picture(),
// fetches their records, gives a dialog its options and images, and drives it through run(), whose
// callback has to close it. expectedEstimate() rebuilds the size text from ImageUtils, and saved
// values are read from the /Email preferences node. The last test leaves the dialog aside and
// checks how the e-mail service is installed and withdrawn.
class SendEmailDlgTest : public Testing::ImageCatalogueTest {
protected:
    std::vector<Data::Image> records(const std::vector<int32_t>& ids)
    {
        // One record for each id in the order given, so a test decides the length of the list that
        // the count label must show.
        std::vector<Data::Image> result;
        for (int32_t id : ids)
            result.push_back(image(id));
        return result;
    }
    // A catalogued picture in the format of the name's extension.
    int32_t picture(const std::string& name, int width, int height)
    {
        return addImage({writePicture(disk() / name, width, height)});
    }

    // Runs the dialog; `drive` gets it once it shows, and ends it.
    int run(CSendEmailDlg& dialog, const std::function<void(CSendEmailDlg&)>& drive)
    {
        // Queued before exec() so that it fires inside the dialog's own event loop; with `dialog`
        // as its context it is dropped if the dialog goes first.
        QTimer::singleShot(0, &dialog, [&] { drive(dialog); });
        return dialog.exec();
    }
    template <typename T>
    static T* child(QWidget& dialog, const char* name)
    {
        T* widget = dialog.findChild<T*>(QString::fromLatin1(name));
        // Only EXPECT fits in a function that returns a value, so the object name is printed to
        // tell which lookup failed.
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    // The estimate as the dialog must show it: 1024 and each image's output.
    static QString expectedEstimate(const std::vector<Data::Image>& images, const ImageOutputOptions& options)
    {
        // The total starts at 1024 bytes, so by this formula even an empty list comes to 1 KB.
        int64_t total = 1024;
        for (const Data::Image& record : images) {
            const Data::Revision revision = record.getCurrentRevision();
            // These three are filled in by the call below and start afresh for each image; only
            // the bytes enter the total.
            QSize size;
            ImageFileFormat format = FMT_UNCHANGED;
            int64_t bytes = 0;
            ImageUtils::getOutputSizeAndFormat(revision.width, revision.height,
                                               Utils::pathFromText(record.getFileName()), options, size, format,
                                               bytes);
            total += bytes;
        }
        // Adding 1023 before the division rounds up: a total of 2500 gives 3523 / 1024, which is 3
        // KB.
        return QString::fromStdWString(Utils::formatNumber((total + 1023) / 1024)) + QStringLiteral(" KB");
    }
};

TEST_F(SendEmailDlgTest, KilobytesAreRoundedUpAndGrouped)
{
    // An exact kilobyte stays 1, and a single byte more makes it 2.
    EXPECT_EQ(CSendEmailDlg::formatKilobytes(1024), QStringLiteral("1 KB"));
    EXPECT_EQ(CSendEmailDlg::formatKilobytes(1025), QStringLiteral("2 KB"));
    // The expected text goes through formatNumber(), so the test does not fix which grouping sign
    // is used.
    EXPECT_EQ(CSendEmailDlg::formatKilobytes(1234 * 1024),
              QString::fromStdWString(Utils::formatNumber(1234)) + QStringLiteral(" KB"));
}

// The estimate, the JPEG quality list (some image sent as JPEG) and
// "Convert All Images to JPEG" (some file not a JPEG) for each list.
TEST_F(SendEmailDlgTest, TheEstimateAndTheEnabledControlsFollowTheImagesAndOptions)
{
    const int32_t big = picture("big.jpg", 1600, 1200);
    const int32_t small = picture("small.jpg", 200, 150);
    const int32_t png = picture("picture.png", 800, 600);
    // The two PNG rows differ only in the format asked for. Unchanged, nothing goes out as JPEG
    // and the quality list is off; converted, it comes on, while the check box stays enabled
    // because the file itself is still a PNG.
    const struct {
        const char* name;
        std::vector<int32_t> ids;
        ImageFileFormat format;
        bool qualityEnabled;
        bool convertEnabled;
    } cases[] = {
        {"JPEG files unchanged", {big, small}, FMT_UNCHANGED, true, false},
        {"a PNG file unchanged", {png}, FMT_UNCHANGED, false, true},
        {"a PNG file converted", {png}, FMT_JPEG, true, true},
        {"both kinds", {big, png}, FMT_UNCHANGED, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The dialog is given the address of this vector, which is therefore declared first and
        // outlives it.
        const auto images = records(c.ids);
        EmailOptions options;
        options.options.formatSpec.fileFormat = c.format;
        CSendEmailDlg dialog;
        dialog.setOptions(options);
        dialog.setImages(&images);
        run(dialog, [&](CSendEmailDlg& shown) {
            EXPECT_EQ(child<QLabel>(shown, "count")->text(), QString::number(c.ids.size()));
            EXPECT_EQ(child<QLabel>(shown, "estimate")->text(), expectedEstimate(images, options.options));
            EXPECT_EQ(child<QComboBox>(shown, "quality")->isEnabled(), c.qualityEnabled);
            EXPECT_EQ(child<QCheckBox>(shown, "convertToJpeg")->isEnabled(), c.convertEnabled);
            EXPECT_EQ(child<QCheckBox>(shown, "convertToJpeg")->isChecked(), c.format == FMT_JPEG);
            // Filling the dialog with options and images must not count as a change to apply.
            EXPECT_FALSE(child<QPushButton>(shown, "applyButton")->isEnabled());
            shown.reject();
        });
    }
}

// A smaller size lowers the estimate at once and enables Apply.
TEST_F(SendEmailDlgTest, AChangeRefreshesTheEstimate)
{
    // The two pictures differ in shape, 4:3 and 3:1, so the estimate is not checked only on images
    // shaped like the 640 x 480 choice.
    const auto images = records({picture("big.jpg", 1600, 1200), picture("wide.jpg", 1200, 400)});
    CSendEmailDlg dialog;
    dialog.setOptions(EmailOptions());
    dialog.setImages(&images);
    run(dialog, [&](CSendEmailDlg& shown) {
        auto* size = child<QComboBox>(shown, "size");
        EXPECT_EQ(size->currentIndex(), 2) << "640 x 480";
        // The first entry stands for 160 x 120, the size the expected estimate below is built
        // with.
        size->setCurrentIndex(0);
        ImageOutputOptions small(160, 120);
        // No events are processed between the new choice and this check, so the label has to be
        // refreshed while the change is being handled.
        EXPECT_EQ(child<QLabel>(shown, "estimate")->text(), expectedEstimate(images, small));
        EXPECT_TRUE(child<QPushButton>(shown, "applyButton")->isEnabled());
        const QImage picture = Testing::saveScreenshot(shown, QStringLiteral("CSendEmailDlg"));
        EXPECT_FALSE(Testing::isBlank(picture));
        shown.reject();
    });
}

// Apply saves and disables itself; OK saves; Cancel saves nothing.
TEST_F(SendEmailDlgTest, ApplyAndOkSaveAndCancelSavesNothing)
{
    const auto images = records({picture("a.jpg", 640, 480)});
    const Preferences node(L"/Email");
    // The fallback is true, so an absent key and a stored true look alike here; only a false
    // proves that something was saved. The node is read anew at each call, also while the dialog
    // is open.
    auto stored = [&] { return node.getBoolean(L"Include Image Descriptions", true); };

    {
        CSendEmailDlg dialog;
        dialog.setOptions(EmailOptions());
        dialog.setImages(&images);
        EXPECT_EQ(run(dialog,
                      [&](CSendEmailDlg& shown) {
                          QTest::mouseClick(child<QCheckBox>(shown, "includeDescriptions"), Qt::LeftButton);
                          EXPECT_TRUE(stored()) << "nothing saved before Apply";
                          auto* apply = child<QPushButton>(shown, "applyButton");
                          QTest::mouseClick(apply, Qt::LeftButton);
                          EXPECT_FALSE(stored());
                          EXPECT_FALSE(apply->isEnabled());
                          // This sets the box back to checked, so there is an unsaved change for
                          // Cancel to lose. Had Cancel saved it, the value read after the dialog
                          // would be true.
                          QTest::mouseClick(child<QCheckBox>(shown, "includeDescriptions"), Qt::LeftButton);
                          QTest::mouseClick(child<QPushButton>(shown, "cancelButton"), Qt::LeftButton);
                      }),
                  QDialog::Rejected);
        EXPECT_FALSE(stored()) << "Cancel kept what Apply saved and saved nothing more";
    }
    {
        CSendEmailDlg dialog;
        EmailOptions loaded;
        // This loads what Apply left in the block above, which is why the box starts unchecked;
        // the two blocks depend on their order.
        loaded.load();
        dialog.setOptions(loaded);
        dialog.setImages(&images);
        EXPECT_EQ(run(dialog,
                      [&](CSendEmailDlg& shown) {
                          EXPECT_FALSE(child<QCheckBox>(shown, "includeDescriptions")->isChecked());
                          QTest::mouseClick(child<QCheckBox>(shown, "includeDescriptions"), Qt::LeftButton);
                          // The fifth entry has to reach the preferences as "1024,768", width
                          // first.
                          child<QComboBox>(shown, "size")->setCurrentIndex(4);
                          QTest::mouseClick(child<QPushButton>(shown, "okButton"), Qt::LeftButton);
                      }),
                  QDialog::Accepted);
        // The stored value was false before this dialog, so a true here comes from OK.
        EXPECT_TRUE(stored());
        EXPECT_EQ(node.get(L"Resize To", L""), L"1024,768");
        // The accepted options can still be read from the dialog after it has closed.
        EXPECT_TRUE(dialog.options().includeDescriptions);
    }
}

// The e-mail service is registered at start-up and the attachments a
// former run left are removed then; shut-down withdraws the service.
TEST_F(SendEmailDlgTest, StartUpRegistersTheServiceAndRemovesTheLastRunsAttachments)
{
    const fs::path temp = Utils::getTempFolder();
    fs::create_directories(temp);
    // The stream is a temporary and closes at once, so no open file is left when the folder is
    // removed.
    std::ofstream(temp / "IMG_1.JPG") << "last run's attachment";
    installPublishingServices(true);
    EXPECT_NE(WebAlbums::PublishingServices::emailService(), nullptr);
    // The folder itself has to go, not just the file in it.
    EXPECT_FALSE(fs::exists(temp));
    // The service is reached through a static call and so outlives a test; withdrawing it keeps it
    // from later ones.
    installPublishingServices(false);
    EXPECT_EQ(WebAlbums::PublishingServices::emailService(), nullptr);
}

} // namespace
