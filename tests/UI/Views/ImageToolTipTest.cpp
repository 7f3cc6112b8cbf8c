#include "UI/Views/ImageToolTip.h"

#include "../../Data/ImageCatalogueFixture.h"
#include "Data/FileContents.h"
#include "Data/FilesManager.h"
#include "Data/RevisionFile.h"
#include "Data/RevisionsManager.h"
#include "Support/FakeDesktop.h"
#include "Support/TimeZone.h"

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/stat.h>

#include <gtest/gtest.h>

class ImageToolTipTest : public Testing::ImageCatalogueTest {};

TEST_F(ImageToolTipTest, DescribesTheActiveFileAndTheCurrentRevision)
{
    // The texts as a user in the United States reads them, in UTC: the
    // system locale is read once, at the start of a process.
    const char* saved = std::getenv("LC_ALL");
    const std::string savedLocale = saved ? saved : "";
    setenv("LC_ALL", "en_US.UTF-8", 1);
    IN_FRESH_PROCESS({
        Testing::TimeZone utc("UTC0");
        const auto path = writePicture(disk() / "Holidays" / "beach.jpg", 64, 48);
        // 2006-06-04 17:12:33 UTC.
        const timespec times[2] = {{1149441153, 0}, {1149441153, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        const int32_t imageID = addImage({path});
        const Data::Image record = image(imageID);
        Data::Revision revision = record.getCurrentRevision();
        revision.fileSize = 1340;
        EXPECT_EQ(Utils::UI::getImageToolTipText(record, revision),
                  L"beach.jpg\n1.30 KB\n64 x 48 pixels\n6/4/06 5:12 PM");

        // Without an active file or a size the parts are empty.
        Data::Image noFile = record;
        noFile.activeFileID = Data::INVALID_ID;
        noFile.lastFilename = L"gone.jpg";
        Data::Revision empty = revision;
        empty.fileSize = 0;
        empty.width = 0;
        empty.height = 0;
        EXPECT_EQ(Utils::UI::getImageToolTipText(noFile, empty), L"gone.jpg\n\n\n");
    });
    if (saved)
        setenv("LC_ALL", savedLocale.c_str(), 1);
    else
        unsetenv("LC_ALL");
}

// A file no decoder takes is catalogued without a picture: the tip and the
// status bar say it could not be read and why, in words a user knows (never
// the decoder's bytes), and say so no longer once the file is mended.
TEST_F(ImageToolTipTest, AFileThatCannotBeReadSaysSoWithTheReason)
{
    const struct {
        const char* name;
        std::string bytes;
        const wchar_t* reason;
    } cases[] = {
        {"random.jpg", std::string(600, '\x5a'), L"not a picture"},
        {"truncated.jpg", std::string("\xff\xd8\xff\xe0\x00\x10JFIF", 10), L"damaged picture"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path path = disk() / c.name;
        std::ofstream(path, std::ios::binary) << c.bytes;
        Data::FileContents contents;
        Data::theDataManager.attachFileToImage(path, Data::INVALID_ID, contents, true, false);
        const int32_t fileID = Data::theDataManager.getFileByPath(path);
        ASSERT_NE(fileID, Data::INVALID_ID);
        Data::RevisionFile file;
        Data::theFilesManager.getFile(fileID, file);
        const Data::Image record = image(Data::theRevisionsManager.getImageOfRevision(file.revisionID));
        const Data::Revision revision = record.getCurrentRevision();
        ASSERT_EQ(revision.width, 0);

        const std::wstring text = Utils::UI::getImageToolTipText(record, revision);
        EXPECT_EQ(text.rfind(Utils::fromUtf8(c.name) + L"\nThe file could not be read: ", 0), 0u)
            << Utils::toUtf8(text);
        EXPECT_EQ(text, Utils::fromUtf8(c.name) + L"\nThe file could not be read: " + c.reason) << Utils::toUtf8(text);
        EXPECT_EQ(text.find(L"0 x 0"), std::wstring::npos) << Utils::toUtf8(text);

        // Mended (another size, so the answer kept is not taken).
        writePicture(path, 64, 48);
        EXPECT_EQ(Utils::UI::getUnreadableFileText(path), L"");
    }
    // A file that is not there is no unreadable file.
    EXPECT_EQ(Utils::UI::getUnreadableFileText(disk() / "missing.jpg"), L"");
}
