/*
 * Moves the export settings between memory and the preferences tree. ExportOptions opens the
 * "/Export" section and hands it to its parts, and the destination and the modifications each read
 * and write a child node of their own below it. Loading and saving must name the same nodes and
 * keys, which is why these are shared constants.
 */
#include "HLFeatures/Export/ExportOptions.h"

#include "Utils/FileUtils.h"
#include "Utils/Folders.h"
#include "Utils/Preferences.h"
#include "Utils/StringTable.h"

#include <system_error>

namespace {

const wchar_t* const EXPORT_SECTION = L"/Export";
const wchar_t* const EXPORT_KEY_SHOW_WELCOME = L"Show Welcome Page";
const wchar_t* const NODE_DESTINATION = L"Destination";
const wchar_t* const KEY_TYPE = L"Type";
const wchar_t* const KEY_FOLDER = L"Folder";
const wchar_t* const NODE_MODIFICATIONS = L"Image Modifications";
const wchar_t* const KEY_MODIFY = L"Modify Images";

constexpr uint32_t IDS_EXPORTED_FILES = 7106;
constexpr int32_t DEFAULT_WIDTH = 1024;
constexpr int32_t DEFAULT_HEIGHT = 768;
constexpr int32_t DEFAULT_QUALITY = 80;

} // namespace

void OutputDestination::load(const Preferences& section, const std::filesystem::path& defaultFolder)
{
    const Preferences node = section.node(NODE_DESTINATION);
    type = node.getIntInRange(KEY_TYPE, DEST_FOLDER, DEST_FOLDER, DEST_DISC);
    folder = Utils::pathFromText(node.get(KEY_FOLDER, tstring()));
    if (folder.empty()) {
        folder = defaultFolder;
        node.put(KEY_FOLDER, Utils::pathToText(folder));
        // The error code overload keeps a folder that cannot be made from throwing, so the rest of
        // the options still load. A stored folder that has since disappeared is not made again
        // here, since only an empty entry gets this far.
        std::error_code error;
        std::filesystem::create_directories(folder, error);
    }
}

void OutputDestination::save(const Preferences& section) const
{
    const Preferences node = section.node(NODE_DESTINATION);
    node.putInt(KEY_TYPE, type);
    node.put(KEY_FOLDER, Utils::pathToText(folder));
}

// Starts from the same 1024 x 768, unchanged format and quality 80 that load() passes as defaults,
// so the two must be changed together.
ImageModifications::ImageModifications() : outputOptions(DEFAULT_WIDTH, DEFAULT_HEIGHT)
{
    outputOptions.formatSpec = FileFormatSpec(FMT_UNCHANGED, DEFAULT_QUALITY);
}

void ImageModifications::load(const Preferences& section)
{
    const Preferences node = section.node(NODE_MODIFICATIONS);
    modifyImages = node.getBoolean(KEY_MODIFY, false);
    outputOptions.loadResizeTo(node, 1, -1, DEFAULT_WIDTH, DEFAULT_HEIGHT, FMT_UNCHANGED, DEFAULT_QUALITY);
}

void ImageModifications::save(const Preferences& section) const
{
    const Preferences node = section.node(NODE_MODIFICATIONS);
    node.putBoolean(KEY_MODIFY, modifyImages);
    outputOptions.saveResizeTo(node);
}

ExportOptions::ExportOptions()
{
    albums.includeShoeboxes = false;
}

std::filesystem::path ExportOptions::getDefaultFolder()
{
    // The name comes from the string table, but load() stores the resulting path on first use, so
    // a different text later does not move an existing user's folder.
    return Utils::getDocumentsFolder() / Utils::pathFromText(Utils::StringTable::load(IDS_EXPORTED_FILES));
}

void ExportOptions::load()
{
    const Preferences section(EXPORT_SECTION);
    showWelcomePage = section.getBoolean(EXPORT_KEY_SHOW_WELCOME, true);
    albums.load(section, false);
    // The default folder is worked out on every load, even when a stored one makes it unnecessary.
    destination.load(section, getDefaultFolder());
    imageModifications.load(section);
    burnOptions.load();
}

void ExportOptions::save() const
{
    const Preferences section(EXPORT_SECTION);
    section.putBoolean(EXPORT_KEY_SHOW_WELCOME, showWelcomePage);
    albums.save(section);
    destination.save(section);
    imageModifications.save(section);
    burnOptions.save();
}
