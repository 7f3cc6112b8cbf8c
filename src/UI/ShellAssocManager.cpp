/*
 * Makes this program the default for an image format's MIME types and gives them back later.
 * extensionsOf turns a format number into one record per extension, and takeOver, restore and
 * isAssociated each start from such a new list and read the current default into it. takeOver
 * stores the defaults of other programs in the preferences before it sets the types; restore
 * depends on those stored values. The manager object holds no state between calls: everything
 * lives in the desktop's list and in the preferences.
 */
#include "UI/ShellAssocManager.h"

#include "Images/ImageFileFormat.h"
#include "Platform/DesktopApps/MimeAssociations.h"
#include "Utils/Exceptions.h"
#include "Utils/Logging.h"
#include "Utils/Preferences.h"

#include <set>

const char ShellAssocManager::OUR_DESKTOP_ID[] = "OrvanelPhotoAlbum.desktop";

namespace {

const wchar_t SAVED_DEFAULT_VALUE[] = L"Default Application";

// The number is used as an index into FileFormatTable, so both ends are refused: FMT_UNCHANGED
// itself and NUM_IMAGE_FILE_FORMATS itself.
void assertFormat(int fileFormat)
{
    SL_ASSERT_MSG(fileFormat > FMT_UNCHANGED && fileFormat < NUM_IMAGE_FILE_FORMATS,
                  L"(fileFormat > FMT_UNCHANGED) && (fileFormat < NUM_IMAGE_FILE_FORMATS)");
}

} // namespace

// ---------------------------------------------------------------------------
// One extension

ShellAssocManager::ExtAssociation::ExtAssociation(const tstring& extension, const std::string& contentType)
    : extension(extension), contentType(contentType)
{
}

void ShellAssocManager::ExtAssociation::readFromRegistry()
{
    defaultApplication = DesktopApps::getDefaultApplication(contentType);
}

bool ShellAssocManager::ExtAssociation::isOurs() const
{
    return isOurProgId(defaultApplication);
}

// Keeps apply from setting this program again when the loaded value names it; the emptied value
// then counts as no remembered program.
void ShellAssocManager::ExtAssociation::removeOurs()
{
    if (isOurProgId(defaultApplication))
        defaultApplication.clear();
}

void ShellAssocManager::ExtAssociation::loadFromPreferences(const Preferences& node)
{
    // An extension with nothing saved gives an empty default, the same as one saved while its type
    // had none.
    defaultApplication = Utils::toUtf8(node.node(extension).get(SAVED_DEFAULT_VALUE, L""));
}

void ShellAssocManager::ExtAssociation::saveToPreferences(const Preferences& node) const
{
    node.node(extension).put(SAVED_DEFAULT_VALUE, Utils::fromUtf8(defaultApplication));
}

std::string ShellAssocManager::ExtAssociation::findAlternativeProgId() const
{
    return DesktopApps::findOtherApplication(contentType, OUR_DESKTOP_ID);
}

void ShellAssocManager::ExtAssociation::apply()
{
    static const auto category = Logging::getCategory("ShellAssocManager::ExtAssociation::apply");
    if (contentType.empty())
        return;
    // The replacement goes into the member, so the test for empty and the call that sets the
    // default both work with it.
    if (!DesktopApps::desktopEntryExists(defaultApplication))
        defaultApplication = findAlternativeProgId();
    if (defaultApplication.empty()) {
        DesktopApps::resetTypeAssociations(contentType);
        return;
    }
    std::string error;
    if (!DesktopApps::setDefaultApplication(contentType, defaultApplication, error))
        Logging::warn(category, L"Can't give %hs back to %hs: %hs", contentType, defaultApplication, error);
}

// ---------------------------------------------------------------------------
// Formats

bool ShellAssocManager::isOurProgId(const std::string& desktopId)
{
    return desktopId == OUR_DESKTOP_ID;
}

bool ShellAssocManager::isOurDesktopEntryInstalled()
{
    return DesktopApps::desktopEntryExists(OUR_DESKTOP_ID);
}

Preferences ShellAssocManager::savedStates()
{
    return Preferences(L"/File Associations");
}

std::vector<ShellAssocManager::ExtAssociation> ShellAssocManager::extensionsOf(int fileFormat)
{
    assertFormat(fileFormat);
    std::vector<tstring> extensions;
    // The table keeps a format's extensions in one string with slashes between them: "jpg/jpeg"
    // gives two records.
    Utils::splitString(FileFormatTable[fileFormat].extensions, L'/', extensions);
    std::vector<ExtAssociation> result;
    std::string formatType;
    for (const auto& extension : extensions) {
        result.emplace_back(extension, DesktopApps::contentTypeOfExtension(Utils::toUtf8(extension)));
        // The first known type in table order stands for the whole format. With "jpg/thm" and only
        // jpg known, thm gets jpg's type; when none is known, the types stay empty.
        if (formatType.empty())
            formatType = result.back().contentType;
    }
    // An extension the database does not know opens as its format does.
    for (auto& association : result) {
        if (association.contentType.empty())
            association.contentType = formatType;
    }
    return result;
}

bool ShellAssocManager::takeOver(int fileFormat)
{
    static const auto category = Logging::getCategory("ShellAssocManager::takeOver");
    auto associations = extensionsOf(fileFormat);
    if (!isOurDesktopEntryInstalled()) {
        Logging::warn(category, L"The desktop entry %hs is not installed; format %d unchanged", OUR_DESKTOP_ID,
                      fileFormat);
        return false;
    }
    // Every extension's state is saved before any type changes: extensions
    // that share a type would otherwise find it ours already.
    const Preferences saved = savedStates();
    {
        Preferences::Batch batch;
        for (auto& association : associations) {
            association.readFromRegistry();
            // When a format is taken over twice in a row, the second pass reads this program as
            // the default. Saving that would overwrite the user's earlier choice.
            if (!association.contentType.empty() && !association.isOurs())
                association.saveToPreferences(saved);
        }
    }
    bool ok = true;
    std::set<std::string> done;
    for (const auto& association : associations) {
        // insert gives false for a type already in the set, so jpg and jpeg, both image/jpeg,
        // cause one change.
        if (association.contentType.empty() || !done.insert(association.contentType).second)
            continue;
        std::string error;
        if (!DesktopApps::setDefaultApplication(association.contentType, OUR_DESKTOP_ID, error)) {
            Logging::warn(category, L"Can't take %hs: %hs", association.contentType, error);
            // The loop goes on after a failure, so the remaining types are still tried.
            ok = false;
        }
    }
    return ok;
}

void ShellAssocManager::restore(int fileFormat)
{
    for (auto& association : extensionsOf(fileFormat)) {
        // Read again for each extension, as the previous one may have changed the shared type:
        // once jpg has given image/jpeg back, jpeg finds another default and is left alone.
        association.readFromRegistry();
        if (association.isOurs())
            restoreExtension(association);
    }
}

void ShellAssocManager::restoreExtension(ExtAssociation& association)
{
    association.loadFromPreferences(savedStates());
    association.removeOurs();
    association.apply();
}

bool ShellAssocManager::isAssociated(int fileFormat)
{
    for (auto& association : extensionsOf(fileFormat)) {
        if (association.contentType.empty())
            return false;
        association.readFromRegistry();
        if (!association.isOurs())
            return false;
    }
    return true;
}
