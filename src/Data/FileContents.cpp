#include "Data/FileContents.h"

#include "Utils/FileUtils.h"

namespace Data {

void FileContents::ensureFileContentsValid(const std::filesystem::path& path)
{
    if (fileContentsIsValid)
        return;
    fileSigIsValid = false;
    Utils::readFile(path, fileContents, progressObserver);
    fileContentsIsValid = true;
}

const FileSig& FileContents::getSignature(const std::filesystem::path& path)
{
    if (fileSigIsValid)
        return fileSig;
    ensureFileContentsValid(path);
    fileSig = FileSig::ofBytes(fileContents.data(), fileContents.length());
    fileSigIsValid = true;
    return fileSig;
}

void FileContents::takeOver(FileContents& other)
{
    fileContentsIsValid = other.fileContentsIsValid;
    if (other.fileContentsIsValid) {
        fileContents.takeOver(other.fileContents);
        other.fileContentsIsValid = false;
    }
    fileSigIsValid = other.fileSigIsValid;
    fileSig = other.fileSig;
}

} // namespace Data
