/*
 * Checks how the bytes of a file and their signature are read, kept and handed on together. The
 * tests write small files into a temporary folder, ask for the signature, and then look at the two
 * validity flags beside the data. They cover a file read once and then removed, a read that fails
 * or is cancelled, and one object taking over the contents of another. The signature is compared
 * with known SHA-1 digests and with the one computed straight from the bytes.
 */
#include "Data/FileContents.h"

#include "Support/TempDir.h"
#include "Utils/Exceptions.h"
#include "Utils/ProgressObserver.h"
#include "Utils/Utils.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using Data::FileContents;
using Data::FileSig;

// The high half of each byte comes first, as digests are usually written: 0xa9 gives "a9".
std::string hex(const FileSig& sig)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : sig.bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Returning false asks the reader to stop; the count shows how often it asked.
struct CancellingObserver : Images::ProgressObserver {
    int calls = 0;
    bool onProgress(int) override
    {
        ++calls;
        return false;
    }
};

TEST(FileContents, SignatureIsTheSha1OfTheBytesAndZeroForAnEmptyFile)
{
    Testing::TempDir dir;
    struct Case {
        std::string bytes;
        std::string sha1;
    } cases[] = {
        {"", "0000000000000000000000000000000000000000"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {std::string(0x40001, 'x'), ""}, // more than one piece of a file read
    };
    for (const Case& c : cases) {
        // The same name is used for each case, so every pass needs a new FileContents that holds
        // nothing from the one before.
        const fs::path path = dir.writeFile("f.bin", c.bytes);
        FileContents contents;
        const FileSig sig = contents.getSignature(path);
        EXPECT_TRUE(contents.fileContentsIsValid);
        EXPECT_TRUE(contents.fileSigIsValid);
        EXPECT_EQ(contents.fileContents.length(), c.bytes.size());
        // The case of 262145 bytes has no written digest and is checked only against ofBytes.
        if (!c.sha1.empty()) {
            EXPECT_EQ(hex(sig), c.sha1);
        }
        EXPECT_EQ(sig, FileSig::ofBytes(c.bytes.data(), c.bytes.size()));
        EXPECT_EQ(sig.isZero(), c.bytes.empty());
    }
}

TEST(FileContents, ReadsAndHashesAFileOnlyOnce)
{
    Testing::TempDir dir;
    const fs::path path = dir.writeFile("photo.jpg", "first bytes");
    FileContents contents;
    const FileSig first = contents.getSignature(path);
    // A second read would now fail or see other bytes.
    fs::remove(path);
    EXPECT_EQ(contents.getSignature(path), first);
    EXPECT_NO_THROW(contents.ensureFileContentsValid(path));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(contents.fileContents.data()),
                          contents.fileContents.length()),
              "first bytes");
}

TEST(FileContents, AFailedReadLeavesNeitherBytesNorSignature)
{
    Testing::TempDir dir;
    const fs::path missing = dir / "gone.jpg";
    FileContents contents;
    EXPECT_THROW(contents.getSignature(missing), Utils::Exceptions::SystemException);
    EXPECT_FALSE(contents.fileContentsIsValid);
    EXPECT_FALSE(contents.fileSigIsValid);

    const fs::path big = dir.writeFile("big.jpg", std::string(1000, 'b'));
    CancellingObserver observer;
    contents.progressObserver = &observer;
    try {
        contents.getSignature(big);
        FAIL() << "a cancelled read went on";
    } catch (const Utils::Exceptions::ActivityException& e) {
        EXPECT_EQ(e.getReason(), Utils::Exceptions::REASON_USER_CANCELLED);
    }
    // Exactly one call: the read must stop at the first refusal.
    EXPECT_EQ(observer.calls, 1);
    EXPECT_FALSE(contents.fileContentsIsValid);
    EXPECT_FALSE(contents.fileSigIsValid);

    // Once the file can be read, the same object reads it.
    contents.progressObserver = nullptr;
    // The temporary string lives until the end of the whole expression, so its pointer is still
    // good while ofBytes reads it.
    EXPECT_EQ(contents.getSignature(big), FileSig::ofBytes(std::string(1000, 'b').data(), 1000));
}

TEST(FileContents, TakeOverMovesTheBytesAndCopiesTheSignatureState)
{
    Testing::TempDir dir;
    const fs::path path = dir.writeFile("a.png", "pixels");
    FileContents worker;
    const FileSig sig = worker.getSignature(path);

    FileContents data;
    data.takeOver(worker);
    EXPECT_TRUE(data.fileContentsIsValid);
    EXPECT_EQ(data.fileContents.length(), 6u);
    EXPECT_TRUE(data.fileSigIsValid);
    EXPECT_EQ(data.fileSig, sig);
    // The source gives its bytes away, so it may no longer call them valid.
    EXPECT_FALSE(worker.fileContentsIsValid);
    EXPECT_TRUE(worker.fileContents.empty());

    // From a source whose bytes were never read: nothing is valid here either.
    FileContents unread;
    // The target still holds "pixels" at this point; taking over from an unread source must clear
    // its flags and not keep the old state.
    data.takeOver(unread);
    EXPECT_FALSE(data.fileContentsIsValid);
    EXPECT_FALSE(data.fileSigIsValid);
}

} // namespace
