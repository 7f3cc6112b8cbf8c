/*
 * Looks up dialog texts by string-table id and shows warnings; the id overload of warn passes its
 * text to the message overload, which adds the title.
 */
#include "UI/BigImage/MediaDialogHelpers.h"

#include "Utils/MessageBoxService.h"
#include "Utils/StringTable.h"

namespace UI::MediaDialogs {

namespace {

constexpr uint32_t IDS_MEDIA_DIALOG_HELPERS_WARNING = 190;

} // namespace

QString text(uint32_t id)
{
    return QString::fromStdWString(Utils::StringTable::get(id));
}

void warn(uint32_t id)
{
    warn(tstring(Utils::StringTable::get(id)));
}

void warn(const tstring& message)
{
    Utils::UI::MessageBoxService::show(Utils::StringTable::get(IDS_MEDIA_DIALOG_HELPERS_WARNING), message,
                                       Utils::UI::MessageIcon::Exclamation);
}

tstring withoutTrailingSlash(tstring root)
{
    // Testing the size first keeps back() off an empty string; repeated slashes all go, so
    // "/mnt//" gives "/mnt" and "//" gives "/".
    while (root.size() > 1 && root.back() == L'/')
        root.pop_back();
    return root;
}

} // namespace UI::MediaDialogs
