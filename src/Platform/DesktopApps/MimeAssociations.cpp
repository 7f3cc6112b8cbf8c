/*
 * Wraps GIO's lookups of content types and desktop entries in calls that take and return plain
 * strings. Each call asks GIO afresh, copies what it needs and gives back the GIO objects before
 * it returns, so the functions share no state of their own. In the results an empty string stands
 * for no type or no program.
 */
#include "Platform/DesktopApps/MimeAssociations.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

namespace DesktopApps {

namespace {

// Takes ownership of a string that GLib allocated: the text is copied and the original freed, and
// null becomes an empty string.
std::string takeString(char* text)
{
    if (text == nullptr)
        return {};
    std::string result(text);
    g_free(text);
    return result;
}

std::string idOf(GAppInfo* app)
{
    // The id belongs to the app object, so it is copied here, before the caller drops its
    // reference.
    const char* id = app ? g_app_info_get_id(app) : nullptr;
    return id ? id : std::string();
}

// The first program of the list whose id is not the excluded one; frees the
// list.
std::string firstOtherThan(GList* apps, const std::string& excluded)
{
    std::string found;
    for (GList* item = apps; item != nullptr && found.empty(); item = item->next) {
        const std::string id = idOf(G_APP_INFO(item->data));
        if (!id.empty() && id != excluded)
            found = id;
    }
    // Drops the references of the whole list, including the items after the one where the search
    // stopped.
    g_list_free_full(apps, g_object_unref);
    return found;
}

} // namespace

std::string contentTypeOfExtension(const std::string& extension)
{
    if (extension.empty())
        return {};
    gboolean uncertain = FALSE;
    // With no data passed, the guess rests on the name alone: "jpg" is looked up as "x.jpg".
    std::string type = takeString(g_content_type_guess(("x." + extension).c_str(), nullptr, 0, &uncertain));
    if (uncertain || type.empty() || g_content_type_is_unknown(type.c_str()))
        return {};
    return type;
}

bool desktopEntryExists(const std::string& desktopId)
{
    if (desktopId.empty())
        return false;
    GDesktopAppInfo* app = g_desktop_app_info_new(desktopId.c_str());
    if (app == nullptr)
        return false;
    g_object_unref(app);
    return true;
}

std::string getDefaultApplication(const std::string& contentType)
{
    if (contentType.empty())
        return {};
    GAppInfo* app = g_app_info_get_default_for_type(contentType.c_str(), FALSE);
    const std::string id = idOf(app);
    if (app)
        g_object_unref(app);
    return id;
}

bool setDefaultApplication(const std::string& contentType, const std::string& desktopId, std::string& error)
{
    GDesktopAppInfo* app = desktopId.empty() ? nullptr : g_desktop_app_info_new(desktopId.c_str());
    if (app == nullptr) {
        error = "the desktop entry \"" + desktopId + "\" is not installed";
        return false;
    }
    GError* gerror = nullptr;
    const gboolean ok = g_app_info_set_as_default_for_type(G_APP_INFO(app), contentType.c_str(), &gerror);
    g_object_unref(app);
    if (ok)
        return true;
    // The message belongs to the GError and has to be copied before that is freed.
    error = gerror ? gerror->message : "g_app_info_set_as_default_for_type failed";
    if (gerror)
        g_error_free(gerror);
    return false;
}

void resetTypeAssociations(const std::string& contentType)
{
    if (!contentType.empty())
        g_app_info_reset_type_associations(contentType.c_str());
}

std::string findOtherApplication(const std::string& contentType, const std::string& excludedDesktopId)
{
    if (contentType.empty())
        return {};
    std::string found = firstOtherThan(g_app_info_get_recommended_for_type(contentType.c_str()), excludedDesktopId);
    // The wider list is also tried when the recommended one held nothing but the excluded program.
    if (found.empty())
        found = firstOtherThan(g_app_info_get_all_for_type(contentType.c_str()), excludedDesktopId);
    return found;
}

} // namespace DesktopApps
