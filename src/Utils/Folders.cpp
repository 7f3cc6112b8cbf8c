/*
 * Finds the user's folders through Qt's standard locations and the program's own files through
 * /proc/self/exe. The three program folders go through programFolderOrFatal, which has
 * getSpecialFolderSubdir find or make them and ends the program when that fails. Nothing is
 * remembered between calls, so asking for a folder can create it again after it was removed.
 */
#include "Utils/Folders.h"

#include "Utils/Exceptions.h"
#include "Utils/FatalError.h"
#include "Utils/FileUtils.h"
#include "Utils/StringTable.h"

#include <QStandardPaths>
#include <system_error>

namespace Utils {

namespace {

constexpr uint32_t IDS_CANT_CREATE_APPDATA = 436;
constexpr uint32_t IDS_CANT_CREATE_DOCUMENTS = 437;
constexpr uint32_t IDS_CANT_CREATE_PICTURES = 438;

std::filesystem::path pathFromQt(const QString& path)
{
    return std::filesystem::path(path.toStdString()).lexically_normal();
}

std::filesystem::path programFolderOrFatal(SpecialFolder folder, const std::filesystem::path& sub,
                                           uint32_t messageId)
{
    std::filesystem::path out;
    if (getSpecialFolderSubdir(folder, sub, out))
        return out;
    // The lookup has failed by now; the base is asked for again only to name the tried path in the
    // message. Without a base the subfolder alone is shown.
    const auto base = getSpecialFolderPath(folder);
    const auto tried = base.empty() ? sub : base / sub;
    fatalError(StringTable::get(messageId), Utils::pathToText(tried));
}

} // namespace

std::filesystem::path getSpecialFolderPath(SpecialFolder folder)
{
    QStandardPaths::StandardLocation location = QStandardPaths::GenericDataLocation;
    switch (folder) {
    case SpecialFolder::AppData:
        location = QStandardPaths::GenericDataLocation;
        break;
    case SpecialFolder::Documents:
        location = QStandardPaths::DocumentsLocation;
        break;
    case SpecialFolder::Pictures:
        location = QStandardPaths::PicturesLocation;
        break;
    }
    const QString path = QStandardPaths::writableLocation(location);
    if (path.isEmpty())
        return {};
    return pathFromQt(path);
}

bool getSpecialFolderSubdir(SpecialFolder folder, const std::filesystem::path& subfolder,
                            std::filesystem::path& out)
{
    // Cleared first, so each failing return leaves `out` empty.
    out.clear();
    const auto base = getSpecialFolderPath(folder);
    if (base.empty())
        return false;
    // The empty case is kept apart because joining an empty path would add a trailing slash.
    const auto path = subfolder.empty() ? base : (base / subfolder).lexically_normal();
    std::error_code ec;
    // Symbolic links are followed, so a link to a folder counts as that folder.
    const auto status = std::filesystem::status(path, ec);
    if (std::filesystem::exists(status)) {
        if (!std::filesystem::is_directory(status))
            return false;
        out = path;
        return true;
    }
    try {
        createDirectoryPath(path);
    } catch (const Exceptions::SLException&) {
        // A failed creation becomes a plain false; programFolderOrFatal turns it into the fatal
        // message.
        return false;
    }
    out = path;
    return true;
}

std::filesystem::path getAppDataFolder()
{
    return programFolderOrFatal(SpecialFolder::AppData,
                                std::filesystem::path("Orvanel") / "Orvanel Photo Album",
                                IDS_CANT_CREATE_APPDATA);
}

std::filesystem::path getDocumentsFolder()
{
    return programFolderOrFatal(SpecialFolder::Documents, L"Orvanel Photo Album",
                                IDS_CANT_CREATE_DOCUMENTS);
}

std::filesystem::path getPicturesFolder()
{
    return programFolderOrFatal(SpecialFolder::Pictures, {}, IDS_CANT_CREATE_PICTURES);
}

std::filesystem::path getTempFolder()
{
    // Asking for this path still makes the documents folder, and fails fatally when that is
    // impossible.
    return getDocumentsFolder() / L"Temp";
}

std::filesystem::path getProgramFilePath()
{
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : exe;
}

std::filesystem::path findProgramDataPath(const std::filesystem::path& fileName)
{
    return findProgramDataPathFor(getProgramFilePath().parent_path(), fileName);
}

std::filesystem::path findProgramDataPathFor(const std::filesystem::path& programFolder,
                                             const std::filesystem::path& fileName)
{
    std::error_code ec;
    const auto prefix = programFolder.parent_path();
    // The first existing folder wins, whether or not it holds the file. For a program in
    // /opt/app/bin the order is /opt/app/bin/Data, /opt/app/share/OrvanelPhotoAlbum,
    // /opt/app/Data.
    for (const auto& data : {programFolder / "Data", prefix / "share" / "OrvanelPhotoAlbum", prefix / "Data"}) {
        // With `ec` a place that cannot be examined counts as absent instead of throwing.
        if (std::filesystem::is_directory(data, ec))
            return data / fileName;
    }
    return {};
}

std::filesystem::path getProgramDataPath(const std::filesystem::path& fileName)
{
    const auto path = findProgramDataPath(fileName);
    SL_ASSERT_MSG(!path.empty(), L"Can't find 'Data' directory under the program");
    return path;
}

} // namespace Utils
