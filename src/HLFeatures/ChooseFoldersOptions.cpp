/*
 * Reads and writes the list of ignored folders, builds its defaults, and sorts dropped paths into
 * ticked folders and loose files. The defaults are worked out from the environment of the running
 * user, so they can differ from one load to the next while the stored mark stays in place. A save
 * ends that, as it writes the list itself.
 */
#include "HLFeatures/ChooseFoldersOptions.h"

#include "Utils/FolderLists.h"
#include "HLFeatures/PathFolder.h"
#include "WebAlbums/WebAlbumsFolder.h"
#include "Utils/FileInfo.h"
#include "Utils/FileUtils.h"
#include "Utils/Folders.h"
#include "Utils/Logging.h"
#include "Utils/Preferences.h"
#include "Utils/StringBuilder.h"
#include "Utils/StringTable.h"

#include <QDir>

#include <cstdlib>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr uint32_t IDS_STAGING_AREA = 7348;
const wchar_t* const DEFAULTS_MARK = L"|";

Preferences preferences()
{
    return Preferences(L"/Choose Folders");
}

// An XDG base folder: the variable when it holds an absolute path, else
// the home folder + the fallback.
fs::path xdgFolder(const char* variable, const char* fallback)
{
    const char* value = std::getenv(variable);
    // An empty variable fails this test as a relative path does, since its first character is the
    // terminating zero.
    if (value != nullptr && value[0] == '/')
        return fs::path(value);
    return fs::path(QDir::homePath().toStdString()) / fallback;
}

tstring text(const fs::path& path)
{
    return Utils::pathToText(Utils::normalizePath(path));
}

tstring bareName(const fs::path& path)
{
    return Utils::pathToText(Utils::normalizePath(path).filename());
}

} // namespace

void ChooseFoldersOptions::getDefaultIgnoredFolders(std::vector<tstring>& out)
{
    out.clear();
    // The list mixes two forms: full paths such as /proc, and bare folder names such as .cache or
    // .Trash.
    for (const wchar_t* system : {L"/proc", L"/sys", L"/dev", L"/run", L"/boot", L"/etc", L"/usr",
                                  L"/var", L"/opt"})
        out.push_back(system);
    const tstring cacheName = bareName(xdgFolder("XDG_CACHE_HOME", ".cache"));
    out.push_back(cacheName);
    out.push_back(text(xdgFolder("XDG_CONFIG_HOME", ".config")));
    out.push_back(text(xdgFolder("XDG_DATA_HOME", ".local/share")));
    const tstring tempName = bareName(fs::path(QDir::tempPath().toStdString()));
    // A temporary folder of /tmp adds the name tmp. A path without a last component has no name to
    // add, and a name equal to the cache folder's is already in the list.
    if (!tempName.empty() && tempName != cacheName)
        out.push_back(tempName);
    out.push_back(text(Utils::getTempFolder()));
    out.push_back(text(WebAlbums::getDefaultWebAlbumsFolder()));
    out.push_back(L".Trash");
    // For user ID 1000 this gives .Trash-1000, the name of a user's own trash folder at the top of
    // a mounted volume.
    out.push_back(Utils::formatted(L".Trash-%u", unsigned(::getuid())));
    out.push_back(Utils::StringTable::load(IDS_STAGING_AREA));
}

void ChooseFoldersOptions::loadIgnoredFolders()
{
    const Preferences prefs = preferences();
    const tstring stored = prefs.get(L"Ignored Folders", DEFAULTS_MARK);
    // A preference that was never stored also arrives here, because the mark is the fallback given
    // to get. The mark is written back rather than the folders, so the next load works the
    // defaults out again.
    if (stored == DEFAULTS_MARK) {
        prefs.put(L"Ignored Folders", DEFAULTS_MARK);
        getDefaultIgnoredFolders(ignoredFolders);
        return;
    }
    ignoredFolders = FolderLists::split(stored);
}

void ChooseFoldersOptions::saveIgnoredFolders() const
{
    preferences().put(L"Ignored Folders", FolderLists::join(ignoredFolders));
}

void ChooseFoldersOptions::setFromPaths(const std::vector<fs::path>& paths)
{
    static const auto category = Logging::getCategory("ChooseFoldersOptions::setFromPaths");
    looseFiles.clear();
    folders.clear();
    for (const fs::path& path : paths) {
        if (!path.is_absolute()) {
            Logging::error(category, L"Invalid path (it's relative): \"%s\"", Utils::pathToText(path));
            continue;
        }
        const Utils::FileInfo info(path);
        if (!info.exists()) {
            Logging::error(category, L"Invalid path (it doesn't exist): \"%s\"",
                           Utils::pathToText(path));
            continue;
        }
        if (info.isDirectory())
            folders.selectFolder(PathFolder(path));
        else
            looseFiles.push_back(path);
    }
}

void ChooseFoldersOptions::dump(StringBuilder& out) const
{
    out.appendLine(L"ChooseFoldersOptions:");
    out.indent();
    folders.dump(out);
    out.appendLine(L"looseFiles:");
    out.indent();
    if (looseFiles.empty())
        out.appendLine(L"(empty)");
    for (const fs::path& file : looseFiles)
        out.appendText(Utils::pathToText(file));
    out.unindent();
    out.appendLine(L"ignoredFolders:");
    out.indent();
    if (ignoredFolders.empty())
        out.appendLine(L"(empty)");
    for (const tstring& folder : ignoredFolders)
        out.appendText(folder);
    out.unindent();
    out.unindent();
}
