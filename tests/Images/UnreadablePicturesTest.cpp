// The list of files that give no picture: what is remembered and what is
// tried again.
#include "Images/CNBitmap.h"
#include "Images/UnreadablePictures.h"
#include "Utils/Buffer.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"

#include "Support/TempDir.h"

#include <QImage>

#include <gtest/gtest.h>

#include <fstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The process's address space now, in bytes.
size_t addressSpace()
{
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0;
    statm >> pages;
    return pages * size_t(::sysconf(_SC_PAGESIZE));
}

// What a child process that decodes the file with little memory left
// makes of it.
enum ChildOutcome { TRIED_AGAIN = 0, REMEMBERED = 1, DECODED = 2, OTHER = 3 };

int decodeWithLittleMemory(const fs::path& path)
{
    const pid_t child = ::fork();
    if (child == 0) {
        Utils::Buffer bytes;
        Utils::FileStamp stamp;
        Utils::readFile(path, bytes, nullptr, &stamp);
        const size_t room = addressSpace() + 48 * 1024 * 1024;
        const struct rlimit limit {room, room};
        ::setrlimit(RLIMIT_AS, &limit);
        try {
            CNBitmap bitmap;
            bitmap.decode(bytes.data(), bytes.length(), path, nullptr);
            ::_exit(DECODED);
        } catch (const Utils::Exceptions::SLException& e) {
            Images::UnreadablePictures::remember(path, stamp, e);
            ::_exit(Images::UnreadablePictures::isKnown(path) ? REMEMBERED : TRIED_AGAIN);
        } catch (...) {
            ::_exit(OTHER);
        }
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : OTHER;
}

} // namespace

// A good photo whose decoding ran out of memory (a large picture while
// memory is short) is not "no picture": it is tried again, and read once
// memory allows.
TEST(UnreadablePictures, AMemoryShortageIsAFailureToTryAgain)
{
    Testing::TempDir dir;
    const fs::path path = dir / "large.jpg";
    {
        QImage picture(6000, 5000, QImage::Format_RGB32);
        picture.fill(Qt::darkYellow);
        ASSERT_TRUE(picture.save(QString::fromStdString(path.string()), "JPG"));
    }
    EXPECT_EQ(decodeWithLittleMemory(path), TRIED_AGAIN);
    EXPECT_FALSE(Images::UnreadablePictures::isKnown(path));
    CNBitmap bitmap;
    bitmap.decodeFile(path);
    EXPECT_EQ(bitmap.getSize(), QSize(6000, 5000));
}
