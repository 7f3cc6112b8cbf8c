/*
 * Keeps a catalogue in memory, as a map from image id to entry, while image contents are read from
 * and written to real files. Entries come in through addImage, also when a new image is created,
 * and the lookup, rename and ownership methods work on the same map. startFetching stores the list
 * and position that fetchNextImage then walks, so it has to be called first. Public switches make
 * writes fail or allow the lossless path, and public counters and lists record what the code under
 * test did.
 */
#include "FakeCatalogue.h"

#include "Images/ImageCmds/CmdImageFormat.h"
#include "Images/ImageUtils.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"

namespace Testing {

// The file need not exist, as only its path is stored. Image 1 gets file 101 and revision 201, so
// code that mixes up the kinds of id finds no match while there are at most 100 images.
int32_t FakeCatalogue::addImage(const std::filesystem::path& path, int64_t timeCreated)
{
    const int32_t id = _nextId++;
    Entry e;
    e.image.imageId = id;
    e.image.fileName = Utils::pathToText(path.filename());
    e.image.timeCreated = timeCreated;
    e.image.activeFileId = 100 + id;
    e.image.activeFilePath = path;
    e.image.activeFileConnected = true;
    e.image.currentRevisionId = 200 + id;
    entries[id] = e;
    return id;
}

// Calls may nest: after two suspends and one resume the count is still 1. The wait flag has no
// effect.
void FakeCatalogue::suspendBackgroundTasks(bool resume, bool)
{
    if (resume) {
        --suspended;
        ++resumes;
    } else {
        ++suspended;
    }
}

// The caller gets a copy, so changing it leaves the entry alone. For an unknown id, image stays
// untouched.
bool FakeCatalogue::getImage(int32_t imageId, Images::BatchImage& image)
{
    auto it = entries.find(imageId);
    if (it == entries.end())
        return false;
    image = it->second.image;
    return true;
}

// Searches by file id, not image id, and changes only the entry; the file on disk is not moved.
void FakeCatalogue::updateRenamedFile(int32_t fileId, const std::filesystem::path& newPath)
{
    for (auto& [id, e] : entries)
        if (e.image.activeFileId == fileId) {
            e.image.activeFilePath = newPath;
            e.image.fileName = Utils::pathToText(newPath.filename());
        }
}

// Paths are compared as written, without resolving them, so two spellings of one file do not
// match.
bool FakeCatalogue::isOnlyFileOfAnotherImage(const std::filesystem::path& path, int32_t imageId)
{
    for (const auto& [id, e] : entries)
        if (id != imageId && e.image.activeFilePath == path && e.onlyFile)
            return true;
    return false;
}

void FakeCatalogue::startFetching(const std::vector<int32_t>& imageIds, bool, int)
{
    _fetching = imageIds;
    _fetched = 0;
}

// Gives the images in the order of the ids. Reading past the end or an unknown id throws from
// at(). An offline image is still filled in, but filePath keeps its old value.
Images::BatchCatalogue::FetchStatus FakeCatalogue::fetchNextImage(Images::BatchImage& image,
                                                                  std::filesystem::path& filePath)
{
    const Entry& e = entries.at(_fetching.at(_fetched++));
    image = e.image;
    if (e.offline)
        return IMAGE_MEDIA_NOT_CONNECTED;
    filePath = e.image.activeFilePath;
    return IMAGE_READY;
}

void FakeCatalogue::chooseFileFormat(const std::vector<const Images::ImageEditCmd*>& commands,
                                     FileFormatSpec& spec, std::filesystem::path& fileName)
{
    // Only the first command is looked at; a format command further back has no influence.
    if (!commands.empty())
        if (auto* format = dynamic_cast<const Images::CmdImageFormat*>(commands.front())) {
            spec = format->getFileFormat();
            fileName = format->getTargetPath(fileName);
            return;
        }
    ImageFileFormat f = FMT_UNCHANGED;
    // A name without a known image extension becomes a JPEG, and its extension is replaced to
    // match.
    if (!ImageUtils::getFileFormat(fileName, f)) {
        f = FMT_JPEG;
        fileName.replace_extension(ImageUtils::getFileFormatExtension(FMT_JPEG));
    }
    spec = FileFormatSpec(f, 80);
}

Images::BatchCatalogue::RotateJpegResult FakeCatalogue::tryLosslessJpegRotation(
    const std::filesystem::path& sourcePath, const std::vector<const Images::ImageEditCmd*>&,
    Utils::Buffer& contents, Images::ProgressObserver*)
{
    if (!losslessRotation)
        return ROTATE_JPEG_NOT_POSSIBLE;
    // No turn takes place: the result is the source file's own contents, whatever the commands ask
    // for.
    Utils::readFile(sourcePath, contents);
    return ROTATE_JPEG_SUCCESS;
}

Images::BatchCatalogue::UpdateResult FakeCatalogue::updateImageWithErrorHandling(
    const Images::BatchImage& image, const std::filesystem::path& targetPath, const Utils::Buffer& contents,
    const std::vector<const Images::ImageEditCmd*>&, bool, bool)
{
    // Both switches act before the file is touched, and the exception wins if both are set.
    if (throwOnWrite)
        throw Utils::Exceptions::SystemException(L"the disk went away", 5);
    if (failWrites)
        return UPDATE_IMAGE_ABORT;
    Utils::writeFile(targetPath, contents);
    written.push_back(targetPath);
    updatedImages.push_back(image.imageId);
    // Runs once the file and the records are in place, so the callback already sees this write.
    if (afterWrite)
        afterWrite();
    return UPDATE_IMAGE_SUCCESS;
}

Images::BatchCatalogue::UpdateResult FakeCatalogue::createImageWithErrorHandling(
    const std::filesystem::path& targetPath, const Utils::Buffer& contents, const Images::BatchImage&, bool,
    const std::vector<const Images::ImageEditCmd*>&, bool, bool)
{
    if (failWrites)
        return UPDATE_IMAGE_ABORT;
    Utils::writeFile(targetPath, contents);
    written.push_back(targetPath);
    // The new file becomes an image with its own id, so later lookups find it.
    addImage(targetPath);
    return UPDATE_IMAGE_SUCCESS;
}

void FakeCatalogue::showFolder(const std::filesystem::path& folder, const std::set<tstring>& fileNames)
{
    shownFolder = folder;
    shownFiles = fileNames;
}

} // namespace Testing
