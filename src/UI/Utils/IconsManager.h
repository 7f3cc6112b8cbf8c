// The registry of command pictures.
//
// Two sets keyed by command id (at most 0xFFFF): the small set (16 x 16,
// menus) and the large set (24 x 24, toolbars and command buttons). An
// entry holds the enabled picture and the disabled one; the disabled one is
// another "IMAGE" or is derived from the enabled one (washed out with
// GdipUtils::colorizeBitmap) the first time it is asked for, and kept.
// In the small set a command without an entry falls back to the "IMAGE" of
// its own id. Entries are shared: a caller may keep a picture after its
// entry was replaced.
//
// Pictures are rendered at the registry's device pixel ratio (the
// application's unless set) and measured in logical pixels.
// User-interface thread only.
#pragma once

#include <QIcon>
#include <QImage>
#include <QRect>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <utility>

namespace Utils::UI {

class IconsManager {
public:
    class CommandBitmaps {
    public:
        virtual ~CommandBitmaps() = default;
        // The id of the enabled picture's "IMAGE"; 0 when it comes from
        // elsewhere.
        virtual int getResourceID() const = 0;

        std::shared_ptr<QImage> bmpEnabled;
        std::shared_ptr<QImage> bmpDisabled;
    };

    class CommandBitmapsFromResource : public CommandBitmaps {
    public:
        CommandBitmapsFromResource(int enabledResourceID, int disabledResourceID, double ratio);
        int getResourceID() const override { return enabledResourceID; }

        int enabledResourceID;
        int disabledResourceID; // 0: derived
    };

    class CommandBitmapsExternal : public CommandBitmaps {
    public:
        explicit CommandBitmapsExternal(std::shared_ptr<QImage> bitmap);
        int getResourceID() const override { return 0; }
    };

    IconsManager() = default;
    IconsManager(const IconsManager&) = delete;
    IconsManager& operator=(const IconsManager&) = delete;

    // Loads the pictures at once; an "IMAGE" that cannot be loaded fails the
    // assertion check. disabledResourceID 0: derive the disabled picture.
    void registerCommandBitmaps(uint32_t cmdID, int enabledResourceID, bool small,
                                int disabledResourceID = 0);
    // A view's pictures (command, "IMAGE"): each command that has none yet
    // gets its picture; one that cannot be drawn here (a theme icon the
    // desktop lacks) is left out.
    void registerMissingCommandBitmaps(std::span<const std::pair<uint32_t, int>> pictures, bool small);
    // With a picture: it becomes the command's entry; with an empty pointer
    // the command's entry is removed.
    void registerExternalCommandBitmaps(uint32_t cmdID, std::shared_ptr<QImage> bitmap, bool small);

    // The "IMAGE" that gives the command's picture, 0 when none.
    int getResourceID(uint32_t cmdID, bool small) const;
    bool hasCommandBitmaps(uint32_t cmdID, bool small) const;
    // The enabled or disabled picture and its rectangle {0, 0, width,
    // height} in logical pixels. A command without an entry gets one from
    // its "IMAGE" (none fails "enabledResourceID != 0").
    void getCommandBitmaps(uint32_t cmdID, bool enabled, bool small, std::shared_ptr<QImage>& bitmap,
                           QRect& rect);
    // An icon that draws the command's current pictures (normal and
    // disabled modes) from this registry.
    QIcon getCommandIcon(uint32_t cmdID, bool small);

    // The ratio pictures are rendered at from now on (0: the
    // application's). Entries already built keep theirs.
    void setDevicePixelRatio(double ratio) { _ratio = ratio; }
    double devicePixelRatio() const;

    // Empties both sets.
    void clear();

private:
    using Map = std::map<uint32_t, std::shared_ptr<CommandBitmaps>>;
    Map& set(bool small) { return small ? _small : _large; }
    const Map& set(bool small) const { return small ? _small : _large; }

    Map _small;
    Map _large;
    double _ratio = 0;
};

extern IconsManager theIconsManager;

// The picture of another program at width x height, from what the desktop
// gives for the program: a freedesktop icon name or an icon file. The size
// the icon has exactly when it has it; else its largest size, scaled.
// Throws SLException when there is no such icon.
std::shared_ptr<QImage> loadIconFromModule(const QString& iconNameOrFile, int width, int height);

} // namespace Utils::UI
