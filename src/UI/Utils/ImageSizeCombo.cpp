/*
 * Fills a combo box with image sizes and reads the chosen one back into the output options. Each
 * entry carries its width and height packed into one int, the only link between filling and
 * reading. An entry with both sides positive is a box; any other holds a maximum size in its
 * width, with -1 for full size.
 */
#include "UI/Utils/ImageSizeCombo.h"

#include "Images/ImageOutputOptions.h"
#include "Utils/Exceptions.h"
#include "Utils/StringTable.h"

#include <QComboBox>

#include <cstdlib>
#include <limits>

namespace Utils::UI {

namespace {

constexpr uint32_t IDS_FULL_SIZE = 10022;

struct DecodedSize {
    int width;
    int height;
    bool isBox() const { return width > 0 && height > 0; }
};

DecodedSize decode(int data)
{
    const uint32_t bits = static_cast<uint32_t>(data);
    // The signed 16-bit casts bring -1 back from 0xFFFF.
    return {static_cast<int16_t>(bits & 0xFFFF), static_cast<int16_t>(bits >> 16)};
}

int encode(const ImageSizeItem& item)
{
    // 640 x 480 becomes 480 * 65536 + 640 = 31457920. Without the 16-bit cast a width of -1 would
    // overwrite the height.
    return static_cast<int>(static_cast<uint16_t>(item.width) | (static_cast<uint32_t>(static_cast<uint16_t>(item.height)) << 16));
}

QString textOf(const ImageSizeItem& item)
{
    if (item.width > 0 && item.height > 0)
        return QStringLiteral("%1 x %2").arg(item.width).arg(item.height);
    if (item.width == -1)
        return QString::fromStdWString(Utils::StringTable::load(IDS_FULL_SIZE));
    return QStringLiteral("%1 x %1").arg(item.width);
}

// How far an entry is from the selected size; -1 when it does not compete.
long distance(const DecodedSize& entry, const ImageOutputOptions& selected)
{
    if (entry.isBox() != (selected.useBox != 0))
        return -1;
    // Boxes compare by longer side: 1024 x 768 against 800 x 600 is 224 away.
    if (entry.isBox())
        return std::labs(long(std::max(entry.width, entry.height)) -
                         long(std::max(selected.boxWidth, selected.boxHeight)));
    // Full size matches only itself; taken as a number, -1 would lie close to small sizes.
    if (entry.width == -1 || selected.maxSize == -1)
        return entry.width == selected.maxSize ? 0 : -1;
    return std::labs(long(entry.width) - long(selected.maxSize));
}

} // namespace

void fillImageSizeCombo(QComboBox& combo, const ImageSizeItem* sizes, const ImageOutputOptions& selected)
{
    // A filled combo keeps its entries and is only selected anew. The list must end with width -2.
    if (combo.count() == 0)
        for (const ImageSizeItem* item = sizes; item->width != -2; ++item)
            combo.addItem(textOf(*item), encode(*item));
    int best = -1;
    long bestDistance = std::numeric_limits<long>::max();
    for (int i = 0; i < combo.count(); ++i) {
        const long d = distance(decode(combo.itemData(i).toInt()), selected);
        // Strictly less, so the first of equally near entries wins.
        if (d >= 0 && d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    // When no entry competes, the first is chosen.
    if (combo.count() > 0)
        combo.setCurrentIndex(best < 0 ? 0 : best);
}

void getSelectedImageSize(const QComboBox& combo, ImageOutputOptions& options)
{
    const int sel = combo.currentIndex();
    SL_ASSERT(sel != -1);
    const DecodedSize size = decode(combo.itemData(sel).toInt());
    if (size.isBox()) {
        options.useBox = 1;
        options.boxWidth = size.width;
        options.boxHeight = size.height;
        return;
    }
    // Only the fields of the chosen kind are written; the box sides keep their old values.
    options.useBox = 0;
    options.maxSize = size.width;
}

} // namespace Utils::UI
