// Gives back the file of a revision that has none left.
//
// Every edit is stored as a revision whose record keeps the edit command, so
// a revision can be rebuilt from the file of an earlier one by replaying
// the commands of the revisions in between (a pure rotation of a JPEG file
// is replayed losslessly, without decoding). When the earlier file already
// is the wanted revision it is simply read. The result is written to a new
// file, recorded in the catalogue as a file of the revision and, where
// asked, made the image's active file; the catalogue's part is one
// transaction, and when it fails the new file goes again.
//
// Every reported failure offers the restorer's two choices (Abort, Ignore):
// Ignore makes the operation answer false, OK and Abort throw
// ActivityException; Cancel in the progress window throws ActivityException
// between steps. A restorer lives for one operation, on the user-interface
// thread, inside the data lock its caller holds; the progress window it
// began ends with it, a borrowed one gets its lines back.
#pragma once

#include "Data/IDSet.h"
#include "Images/FileFormatSpec.h"
#include "Utils/ProgressLine.h"
#include "Utils/Utils.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

namespace Images {
class ImageEditCmd;
}

namespace Utils {
class Buffer;
class TemporaryFile;
}
namespace Utils::UI {
class ProgressThread;
}

namespace Data {

class FileContents;
class ImageRestorerHelper;

class ImageRestorer {
public:
    ImageRestorer(bool allowAbort, bool allowIgnore, ImageRestorerHelper* helper);
    ~ImageRestorer();
    ImageRestorer(const ImageRestorer&) = delete;
    ImageRestorer& operator=(const ImageRestorer&) = delete;

    // The restored file becomes the image's active file in any case (the
    // gopher asks for it when its caller needs the active file).
    void setMakeActiveFile(bool make) { makeActiveFile = make; }

    // Rebuilds or copies the image's current revision from the base file
    // into a new catalogued file, whose id comes back. False: the user was
    // told and chose Ignore. `baseBytes`, when given, are the base file's
    // bytes, already read (and checked): the file is not read again, and
    // the bytes are taken.
    bool restoreImage(int32_t imageID, int32_t baseFileID, int32_t& newFileID, Utils::Buffer* baseBytes = nullptr);
    // The bytes of the revision: the base file's own when it belongs to the
    // revision (produced false), else rebuilt from it (produced true).
    // `baseBytes` as for restoreImage.
    bool getRevisionContents(int32_t revisionID, int32_t baseFileID, FileContents& contents,
                             bool& produced, bool showReading, Utils::Buffer* baseBytes = nullptr);
    bool readRevisionFile(int32_t fileID, FileContents& contents, Utils::Buffer* bytes = nullptr);
    bool produceRevision(int32_t revisionID, int32_t baseFileID, FileContents& contents,
                         const Utils::Buffer* baseBytes = nullptr);
    // Writes the bytes into the temporary file and gives it the first free
    // name derived from `path`, which then names the file written.
    bool writeRevisionToFile(const FileContents& contents, Utils::TemporaryFile& file,
                             std::filesystem::path& path);

    // Replays the commands on the base file into the contents, encoded in
    // the target format: losslessly when both formats are JPEG and the
    // commands only turn or flip the picture.
    // `baseBytes`, when given, are the base file's bytes: the file is not
    // read.
    bool replayEditCommands(const std::filesystem::path& basePath, const FileFormatSpec& baseFormat,
                            const std::vector<const Images::ImageEditCmd*>& commands,
                            const FileFormatSpec& targetFormat, FileContents& contents,
                            const Utils::Buffer* baseBytes = nullptr);

    static FileFormatSpec getRevisionFileFormat(int32_t revisionID);
    static tstring getRevisionFileName(int32_t revisionID);
    // The names of the sections that hold the image, from the root down,
    // as relative folders ending with "/"; empty when it is in no section.
    // Of several places, one among `within` (the sections an operation
    // covers, such as the albums being exported) is taken when there is
    // one; the section the window shows decides among the rest.
    static std::filesystem::path getSectionsFolderPath(int32_t imageID, const IDSet& within = {});
    // base folder / section folders / file name, the folders created; base
    // folder / file name when they cannot be; empty when not even the base
    // folder can be used. `within` as for getSectionsFolderPath.
    static std::filesystem::path chooseTargetPath(int32_t imageID, const tstring& fileName,
                                                  const std::filesystem::path& baseFolder, const IDSet& within = {});
    // "Default Restore Folder" of the "Files" preferences.
    static std::filesystem::path getDefaultRestoreFolder();

    // The section the main window shows, preferred when an image has several
    // placements; the application sets the source.
    static void setCurrentSectionSource(std::function<int32_t()> source);

private:
    template <typename... Args>
    void report(uint32_t stringID, const Args&... args);
    void throwIfCancelled();
    // A connected file of the revision appeared since the restore began
    // (another restore of it ran while this one's window answered events):
    // it is taken as the restored file, made active as this restore would
    // have made its own.
    bool takeFileMadeMeanwhile(int32_t imageID, int32_t revisionID, int32_t& fileID);
    void setLine(int line, const tstring& text, bool isPath = false);

    Utils::UI::ProgressThread* progress = nullptr;
    bool beganOwnWindow = false;
    std::array<Utils::UI::ProgressLine, 2> savedLines;
    bool allowAbort;
    bool allowIgnore;
    ImageRestorerHelper* helper;
    bool showReading = true;
    bool makeActiveFile = false;
};

} // namespace Data
