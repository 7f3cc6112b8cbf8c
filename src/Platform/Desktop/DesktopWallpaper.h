// Sets the desktop's wallpaper to an image file. Linux has no one call for
// it: the session's layer asks the desktop portal (the Wallpaper interface of
// xdg-desktop-portal) first and, when no portal does it, writes the GNOME
// background settings where that schema is installed.
//
// The answer may come later (a portal can show the user a preview first):
// `done` is called once, on the user-interface thread, possibly before
// setWallpaperFile returns. Tests install a layer of their own.
// User-interface thread only.
#pragma once

#include <QString>

#include <filesystem>
#include <functional>
#include <memory>

namespace Platform::Desktop {

class DesktopWallpaper {
public:
    enum Outcome { SET, CANCELLED, FAILED };
    // FAILED comes with the reason, for the user.
    using Done = std::function<void(Outcome outcome, const QString& reason)>;

    virtual ~DesktopWallpaper() = default;

    virtual void setWallpaperFile(const std::filesystem::path& file, Done done) = 0;

    // The layer in use: the one installed, else the session's.
    static DesktopWallpaper& current();
    // Replaces the layer (tests); null goes back to the session's.
    static void install(std::unique_ptr<DesktopWallpaper> layer);
    static std::unique_ptr<DesktopWallpaper> createForSession();
};

} // namespace Platform::Desktop
