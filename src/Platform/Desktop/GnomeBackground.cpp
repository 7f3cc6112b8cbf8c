/*
 * Writes a picture's URI and placement to the GNOME background settings, once it has found the
 * schema, its picture key and a store that outlives the process.
 */
#include "Platform/Desktop/GnomeBackground.h"

#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gio.h>
#include <gio/gsettingsbackend.h>

#include <cstring>

namespace Platform::Desktop::GnomeBackground {

namespace {

constexpr const char* SCHEMA = "org.gnome.desktop.background";

// Skips a key that the installed schema lacks, because GSettings aborts the program when such a
// key is written.
void setIfPresent(GSettings* settings, GSettingsSchema* schema, const char* key, const char* value)
{
    if (g_settings_schema_has_key(schema, key))
        g_settings_set_string(settings, key, value);
}

} // namespace

bool setPicture(const std::string& fileUri, std::string& reason)
{
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    // Looked up first because g_settings_new() aborts on a schema that is not installed; TRUE
    // searches the parent sources too. The reference is ours, so each return below releases it.
    GSettingsSchema* schema = source ? g_settings_schema_source_lookup(source, SCHEMA, TRUE) : nullptr;
    if (!schema) {
        reason = "the desktop has no background settings (org.gnome.desktop.background)";
        return false;
    }
    if (!g_settings_schema_has_key(schema, "picture-uri")) {
        g_settings_schema_unref(schema);
        reason = "the desktop's background settings have no picture (org.gnome.desktop.background)";
        return false;
    }
    // Without a settings store (dconf) GIO keeps values in memory only: the
    // desktop would never see them.
    GSettingsBackend* backend = g_settings_backend_get_default();
    const bool inMemoryOnly = std::strcmp(G_OBJECT_TYPE_NAME(backend), "GMemorySettingsBackend") == 0;
    g_object_unref(backend);
    if (inMemoryOnly) {
        g_settings_schema_unref(schema);
        reason = "the desktop's settings are not stored (no dconf)";
        return false;
    }
    GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
    g_settings_set_string(settings, "picture-uri", fileUri.c_str());
    setIfPresent(settings, schema, "picture-uri-dark", fileUri.c_str());
    setIfPresent(settings, schema, "picture-options", "centered");
    // GSettings hands writes to its backend asynchronously; this waits for them, so they are not
    // lost if the process ends soon after.
    g_settings_sync();
    g_object_unref(settings);
    g_settings_schema_unref(schema);
    return true;
}

} // namespace Platform::Desktop::GnomeBackground
