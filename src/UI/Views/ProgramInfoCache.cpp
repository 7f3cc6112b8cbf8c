/*
 * Answers what a program is called and looks like from two static maps, one of programs and one of
 * icons. getProgramInfo turns the name into a key and, on a miss, has compute describe the program
 * and iconOf load its icon. Failures are kept like successes, so nothing is looked up twice until
 * clear() empties both maps.
 */
#include "UI/Views/ProgramInfoCache.h"

#include "Platform/DesktopApps/FileTypeHandlers.h"
#include "UI/Utils/IconsManager.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"

namespace {

// Only absolute paths are normalised, so "/usr/bin/../bin/x" and "/usr/bin/x" share an entry; a
// desktop id stays as it is. The disk is not consulted, so a symbolic link and its target remain
// separate.
tstring keyOf(const tstring& program)
{
    if (program.empty() || program.front() != L'/')
        return program;
    return Utils::pathToText(Utils::pathFromText(program).lexically_normal());
}

} // namespace

std::map<tstring, ProgramInfoCache::Entry>& ProgramInfoCache::entries()
{
    static std::map<tstring, Entry> map;
    return map;
}

std::map<std::string, std::shared_ptr<QImage>>& ProgramInfoCache::icons()
{
    static std::map<std::string, std::shared_ptr<QImage>> map;
    return map;
}

std::shared_ptr<QImage> ProgramInfoCache::iconOf(const std::string& nameOrFile)
{
    auto& map = icons();
    auto found = map.find(nameOrFile);
    if (found != map.end())
        return found->second;
    std::shared_ptr<QImage> icon;
    try {
        icon = Utils::UI::loadIconFromModule(QString::fromStdString(nameOrFile), ICON_SIZE, ICON_SIZE);
    } catch (const Utils::Exceptions::SLException&) {
        // A program without an icon is shown without one.
    }
    // A null icon is stored too, which spares another attempt at one that failed to load.
    map.emplace(nameOrFile, icon);
    return icon;
}

ProgramInfoCache::Entry ProgramInfoCache::compute(const tstring& program)
{
    const auto info = FileTypeHandlers::describeProgram(program);
    Entry entry;
    entry.found = info.found;
    // A program not found keeps an empty description and a null icon, and the caller's variables
    // are set to these.
    if (!info.found)
        return entry;
    entry.description = info.description;
    if (!info.icon.empty())
        entry.icon = iconOf(info.icon);
    return entry;
}

bool ProgramInfoCache::getProgramInfo(const tstring& program, tstring& description, std::shared_ptr<QImage>& icon)
{
    const tstring key = keyOf(program);
    auto& map = entries();
    auto found = map.find(key);
    if (found == map.end())
        found = map.emplace(key, compute(key)).first;
    description = found->second.description;
    icon = found->second.icon;
    return found->second.found;
}

void ProgramInfoCache::clear()
{
    // Icons already handed out survive this, as their holders share ownership.
    entries().clear();
    icons().clear();
}
