#include "UI/Utils/DialogUnits.h"

#include <QFont>
#include <QFontMetrics>

namespace Utils::UI {

DialogUnits::DialogUnits(const QFont& font)
{
    const QFontMetrics metrics(font);
    // The average over the letters of the alphabet, as the dialog manager
    // measures it; a font's own average width is often too narrow.
    const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    _baseX = std::max(1, (metrics.horizontalAdvance(letters) / 26 + 1) / 2);
    _baseY = std::max(1, metrics.height());
}

int DialogUnits::x(int units) const
{
    return units * _baseX / 4;
}

int DialogUnits::y(int units) const
{
    return units * _baseY / 8;
}

QRect DialogUnits::rect(int left, int top, int width, int height) const
{
    return QRect(x(left), y(top), x(width), y(height));
}

} // namespace Utils::UI
