/*
 * Asks the running desktop's file manager over D-Bus to select the file and, if that call fails,
 * opens the parent folder with the default program for folders.
 */
#include "Platform/DesktopApps/FileManager.h"

#include <gio/gio.h>

namespace DesktopApps {

namespace {

// Takes over the GError and frees it; the fallback text serves when there is none.
std::string takeError(GError* error, const char* fallback)
{
    std::string text = error ? error->message : fallback;
    if (error)
        g_error_free(error);
    return text;
}

bool showOverDBus(const std::filesystem::path& file, std::string& error)
{
    GError* gerror = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &gerror);
    if (bus == nullptr) {
        error = takeError(gerror, "no session bus");
        return false;
    }
    GFile* gfile = g_file_new_for_path(file.c_str());
    char* uri = g_file_get_uri(gfile);
    g_object_unref(gfile);
    const char* uris[] = {uri, nullptr};
    // "^as" copies the null-terminated array into the message, so `uri` may be freed afterwards,
    // and the call consumes the floating GVariant. A null reply covers a timeout as well as an
    // error from the other side.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE,
        FILE_MANAGER_CALL_TIMEOUT_MS, nullptr, &gerror);
    g_free(uri);
    g_object_unref(bus);
    if (reply == nullptr) {
        error = takeError(gerror, "ShowItems failed");
        return false;
    }
    g_variant_unref(reply);
    return true;
}

bool openFolder(const std::filesystem::path& folder, std::string& error)
{
    GAppInfo* app = g_app_info_get_default_for_type("inode/directory", FALSE);
    if (app == nullptr) {
        error = "no program for folders";
        return false;
    }
    // The list owns the GFile; g_list_free_full() below releases both, whether or not the launch
    // worked.
    GList* files = g_list_prepend(nullptr, g_file_new_for_path(folder.c_str()));
    GError* gerror = nullptr;
    const gboolean ok = g_app_info_launch(app, files, nullptr, &gerror);
    g_list_free_full(files, g_object_unref);
    g_object_unref(app);
    if (!ok)
        error = takeError(gerror, "g_app_info_launch failed");
    return ok;
}

} // namespace

bool showInFileManager(const std::filesystem::path& file, std::string& error)
{
    // Kept apart from `error` so that both reasons survive: if the folder cannot be opened either,
    // the caller gets the bus error first, then for example "; no program for folders".
    std::string busError;
    if (showOverDBus(file, busError))
        return true;
    if (openFolder(file.parent_path(), error))
        return true;
    error = busError + "; " + error;
    return false;
}

} // namespace DesktopApps
