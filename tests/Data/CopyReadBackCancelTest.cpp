// A cancel that comes while a stored copy is read back.
#include "Data/CopyReadBack.h"
#include "Data/Revision.h"
#include "Support/FakeProgress.h"
#include "Support/TempDir.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

// The user cancels while the last piece of a copy is read: the read ends
// whole, yet the cancel stands, so that nothing goes on relying on the copy
// (a deletion of the files it stands for, a restore).
TEST(CopyReadBackCancel, ACancelDuringTheLastPieceStopsWhatReliesOnTheCopy)
{
    namespace fs = std::filesystem;
    const Testing::TempDir temp;
    const fs::path copy = temp / "copy.jpg";
    std::ofstream(copy, std::ios::binary) << "the copy's bytes";
    Data::Revision revision;
    revision.fileSize = int32_t(fs::file_size(copy));
    uint8_t digest[Data::FileSig::SIZE];
    Utils::computeFileSHA1(copy, digest, {});
    std::copy(std::begin(digest), std::end(digest), revision.fileSig.begin());

    Testing::FakeProgress progress;
    Data::CopyReadBack::setCopyReaderForTests(
        [&progress](const fs::path& path, uint64_t& size, const std::function<bool()>& keepGoing,
                    const Data::CopyReadBack::PieceSink& onPiece) {
            uint8_t bytes[Data::FileSig::SIZE];
            size = Utils::computeFileSHA1(path, bytes, keepGoing, onPiece);
            // Cancelled as the last piece was read: nothing asks again.
            progress.cancelled = true;
            return Data::FileSig(bytes);
        });
    {
        const Utils::UI::ProgressThread::Scope session(Utils::UI::ProgressThread::begin());
        EXPECT_THROW(Data::CopyReadBack::readBack(copy, revision, session.get()),
                     Utils::Exceptions::ActivityException);
    }

    // Not cancelled, the same copy reads back intact.
    progress.cancelled = false;
    Data::CopyReadBack::setCopyReaderForTests(nullptr);
    const Utils::UI::ProgressThread::Scope again(Utils::UI::ProgressThread::begin());
    EXPECT_EQ(Data::CopyReadBack::readBack(copy, revision, again.get()), Data::CopyReadBack::INTACT);
}
