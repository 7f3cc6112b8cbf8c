// The GNOME desktop's background settings over GSettings
// ("org.gnome.desktop.background"). Kept apart from every Qt header: GIO's
// headers use names that Qt defines as macros.
#pragma once

#include <string>

namespace Platform::Desktop::GnomeBackground {

// Points the light and dark backgrounds at the file (a file:// URI) and
// centres it. False, with the reason, when the schema is not installed.
bool setPicture(const std::string& fileUri, std::string& reason);

} // namespace Platform::Desktop::GnomeBackground
