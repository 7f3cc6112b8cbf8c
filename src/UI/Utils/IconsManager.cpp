/*
 * Keeps the pictures of commands in two maps, small and large, and hands them out as images or as
 * icons that ask the registry again at each paint. Registering a resource loads it at once;
 * getCommandBitmaps fills the gaps on demand, adding a missing entry from its resource and
 * deriving a missing disabled picture, and keeps both for later calls. Icons refer to the
 * registry, so it must outlive them. Apart from the registry, loadIconFromModule makes a picture
 * of a fixed pixel size from a theme icon or a file.
 */
#include "UI/Utils/IconsManager.h"

#include "Images/GdipUtils.h"
#include "Images/ImageResources.h"
#include "Utils/Exceptions.h"

#include <QGuiApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>

namespace Utils::UI {

// Built during static initialisation, which works because the constructor only makes empty maps;
// the application is asked for its ratio later, when pictures are loaded.
IconsManager theIconsManager;

namespace {

// Gives an empty pointer both for an id that is not positive and for an image that does not load,
// so callers have one thing to test. Without the first check, -1 would be cast to 4294967295.
std::shared_ptr<QImage> loadResource(int id, double ratio)
{
    if (id <= 0)
        return {};
    QImage image = ImageResources::load(static_cast<uint32_t>(id), ratio);
    if (image.isNull())
        return {};
    return std::make_shared<QImage>(std::move(image));
}

// Draws a command's pictures as the registry has them when asked, so a
// disabled picture is derived only once something shows the command greyed,
// and a replaced entry shows at the next paint.
class CommandIconEngine : public QIconEngine {
public:
    CommandIconEngine(IconsManager& manager, uint32_t cmdID, bool small)
        : _manager(manager), _cmdID(cmdID), _small(small)
    {
    }

    // The copy starts without a held picture and fetches its own when first asked.
    QIconEngine* clone() const override { return new CommandIconEngine(_manager, _cmdID, _small); }

    // Must not go through current(), which would load the picture just to answer.
    bool isNull() override { return !_manager.hasCommandBitmaps(_cmdID, _small); }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        const QImage* image = current(true);
        // A 24 x 24 picture asked for at 16 x 16 reports 16 x 16; asked for at 48 x 48 it stays 24
        // x 24, since pictures are not enlarged.
        return image ? image->deviceIndependentSize().toSize().boundedTo(size) : QSize();
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        const QImage* image = current(true);
        return image ? QList<QSize>{image->deviceIndependentSize().toSize()} : QList<QSize>{};
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        // Only the disabled mode takes the greyed picture; active and selected draw the enabled
        // one.
        const QImage* image = current(mode != QIcon::Disabled);
        if (!image)
            return;
        const QSize size = image->deviceIndependentSize().toSize();
        // Centred at its own logical size: 16 wide in a rectangle 24 wide at x 10 starts at 14.
        const QPoint topLeft(rect.x() + (rect.width() - size.width()) / 2,
                             rect.y() + (rect.height() - size.height()) / 2);
        painter->drawImage(topLeft, *image);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        // The 1.0 has no effect: scaledPixmap ignores its ratio and uses the picture's own.
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal) override
    {
        const QImage* image = current(mode != QIcon::Disabled);
        if (!image)
            return {};
        QPixmap pixmap = QPixmap::fromImage(*image);
        pixmap.setDevicePixelRatio(image->devicePixelRatio());
        // A picture larger than asked for is shown smaller, never cut.
        if (pixmap.deviceIndependentSize().width() > size.width() ||
            pixmap.deviceIndependentSize().height() > size.height()) {
            const double ratio = image->devicePixelRatio();
            // A 48-pixel picture at ratio 2 measures 24; asked for at 16 it is scaled to 32
            // pixels, which measure 16 once the ratio is set again.
            pixmap = pixmap.scaled(size * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            pixmap.setDevicePixelRatio(ratio);
        }
        return pixmap;
    }

private:
    const QImage* current(bool enabled)
    {
        // getCommandBitmaps asserts on a command with neither entry nor resource, so that case is
        // answered first.
        if (!_manager.hasCommandBitmaps(_cmdID, _small))
            return nullptr;
        QRect rect;
        // Holding the shared pointer keeps the returned raw pointer valid if the entry is
        // replaced, until the next call of current().
        _manager.getCommandBitmaps(_cmdID, enabled, _small, _held, rect);
        return _held.get();
    }

    IconsManager& _manager;
    uint32_t _cmdID;
    bool _small;
    std::shared_ptr<QImage> _held;
};

} // namespace

IconsManager::CommandBitmapsFromResource::CommandBitmapsFromResource(int enabledResourceID,
                                                                     int disabledResourceID,
                                                                     double ratio)
    : enabledResourceID(enabledResourceID), disabledResourceID(disabledResourceID)
{
    CommandBitmaps& bitmaps = *this;
    bitmaps.bmpEnabled = loadResource(enabledResourceID, ratio);
    SL_ASSERT(bitmaps.bmpEnabled.get() != NULL);
    // With 0, bmpDisabled stays empty, which tells getCommandBitmaps to derive it.
    if (disabledResourceID != 0) {
        bitmaps.bmpDisabled = loadResource(disabledResourceID, ratio);
        SL_ASSERT(bitmaps.bmpDisabled.get() != NULL);
    }
}

// The image is shared with the caller, not copied. The disabled picture stays empty and is derived
// when first needed.
IconsManager::CommandBitmapsExternal::CommandBitmapsExternal(std::shared_ptr<QImage> bitmap)
{
    bmpEnabled = std::move(bitmap);
}

double IconsManager::devicePixelRatio() const
{
    if (_ratio > 0)
        return _ratio;
    // The cast gives null without an application and also for a plain QCoreApplication, which has
    // no screen ratio; both count as 1.0.
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    return app ? app->devicePixelRatio() : 1.0;
}

// Replaces an existing entry. The new one is built before the map slot is touched, so an exception
// while loading leaves no empty entry behind.
void IconsManager::registerCommandBitmaps(uint32_t cmdID, int enabledResourceID, bool small,
                                          int disabledResourceID)
{
    SL_ASSERT(cmdID <= 0xFFFF);
    set(small)[cmdID] = std::make_shared<CommandBitmapsFromResource>(enabledResourceID, disabledResourceID,
                                                                     devicePixelRatio());
}

void IconsManager::registerMissingCommandBitmaps(std::span<const std::pair<uint32_t, int>> pictures, bool small)
{
    for (const auto& [command, picture] : pictures) {
        // The trial load is needed because registerCommandBitmaps asserts on a picture that does
        // not load. In the small set a command whose own id is an image already counts as having
        // one and is passed over.
        if (!hasCommandBitmaps(command, small) && !ImageResources::load(uint32_t(picture)).isNull())
            registerCommandBitmaps(command, picture, small);
    }
}

void IconsManager::registerExternalCommandBitmaps(uint32_t cmdID, std::shared_ptr<QImage> bitmap, bool small)
{
    SL_ASSERT(cmdID <= 0xFFFF);
    // Once erased, a small command falls back to the image of its own id, if there is one.
    if (!bitmap) {
        set(small).erase(cmdID);
        return;
    }
    set(small)[cmdID] = std::make_shared<CommandBitmapsExternal>(std::move(bitmap));
}

// Without an entry, command 300 gives candidate 300 in the small set and 0 in the large one. An
// external entry gives 0 in both, because a found entry rules out the fallback.
int IconsManager::getResourceID(uint32_t cmdID, bool small) const
{
    SL_ASSERT(cmdID <= 0xFFFF);
    const Map& bitmaps = set(small);
    auto found = bitmaps.find(cmdID);
    int candidate = 0;
    if (found != bitmaps.end())
        candidate = found->second->getResourceID();
    else if (small)
        candidate = static_cast<int>(cmdID);
    if (candidate == 0 || !ImageResources::contains(static_cast<uint32_t>(candidate)))
        return 0;
    return candidate;
}

bool IconsManager::hasCommandBitmaps(uint32_t cmdID, bool small) const
{
    SL_ASSERT(cmdID <= 0xFFFF);
    // Tested apart from the resource id, since an external entry has a picture but id 0.
    if (set(small).count(cmdID) != 0)
        return true;
    return getResourceID(cmdID, small) != 0;
}

void IconsManager::getCommandBitmaps(uint32_t cmdID, bool enabled, bool small, std::shared_ptr<QImage>& bitmap,
                                     QRect& rect)
{
    SL_ASSERT(cmdID <= 0xFFFF);
    Map& bitmapsOfSet = set(small);
    auto found = bitmapsOfSet.find(cmdID);
    // The first request creates the entry, so the pictures keep the ratio in force at that moment.
    // The map is searched again because the earlier result was its end.
    if (found == bitmapsOfSet.end()) {
        const int enabledResourceID = getResourceID(cmdID, small);
        SL_ASSERT(enabledResourceID != 0);
        registerCommandBitmaps(cmdID, enabledResourceID, small, 0);
        found = bitmapsOfSet.find(cmdID);
    }
    CommandBitmaps& bitmaps = *found->second;
    SL_ASSERT(bitmaps.bmpEnabled.get() != NULL);
    if (enabled) {
        bitmap = bitmaps.bmpEnabled;
    } else {
        if (!bitmaps.bmpDisabled) {
            QImage disabled = GdipUtils::colorizeBitmap(*bitmaps.bmpEnabled);
            // Set explicitly, as a 48-pixel result left at ratio 1 would measure 48 instead of 24.
            disabled.setDevicePixelRatio(bitmaps.bmpEnabled->devicePixelRatio());
            bitmaps.bmpDisabled = std::make_shared<QImage>(std::move(disabled));
        }
        SL_ASSERT(bitmaps.bmpDisabled.get() != NULL);
        bitmap = bitmaps.bmpDisabled;
    }
    // 32 pixels at ratio 2 give {0, 0, 16, 16}.
    const QSize size = bitmap->deviceIndependentSize().toSize();
    rect = QRect(0, 0, size.width(), size.height());
}

QIcon IconsManager::getCommandIcon(uint32_t cmdID, bool small)
{
    SL_ASSERT(cmdID <= 0xFFFF);
    // QIcon takes ownership of the engine. Nothing is loaded here, so the command may be
    // registered after its icon was made.
    return QIcon(new CommandIconEngine(*this, cmdID, small));
}

void IconsManager::clear()
{
    // Pictures handed out earlier live on through their shared pointers.
    _small.clear();
    _large.clear();
}

std::shared_ptr<QImage> loadIconFromModule(const QString& iconNameOrFile, int width, int height)
{
    SL_ASSERT(width > 0 && height > 0);
    ImageResources::ensureFallbackIconTheme();
    // Only a leading slash marks a file; a relative path is looked up as a theme name.
    const bool isFile = iconNameOrFile.startsWith(QLatin1Char('/'));
    const QIcon icon = isFile ? QIcon(iconNameOrFile) : QIcon::fromTheme(iconNameOrFile);
    // An icon can list no sizes and still draw, so it counts as missing only if a trial picture is
    // null too.
    if (icon.isNull() || (icon.availableSizes().isEmpty() && icon.pixmap(QSize(width, height)).isNull()))
        throw Exceptions::SLException(L"No icon \"" + iconNameOrFile.toStdWString() + L"\"");
    const QSize wanted(width, height);
    if (icon.availableSizes().contains(wanted)) {
        // Ratio 1.0 makes the size count in real pixels; the result is still checked, as an icon
        // may return another size.
        QImage exact = icon.pixmap(wanted, 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
        if (exact.size() == wanted)
            return std::make_shared<QImage>(std::move(exact));
    }
    std::shared_ptr<QImage> largest = GdipUtils::bitmapFromIcon(icon, 32);
    if (!largest || largest->isNull())
        throw Exceptions::SLException(L"No icon \"" + iconNameOrFile.toStdWString() + L"\"");
    if (largest->size() == wanted)
        return largest;
    return std::make_shared<QImage>(GdipUtils::resizeBitmap(*largest, width, height));
}

} // namespace Utils::UI
