// Dialog units: the layout unit of the program's dialog templates.
//
// A horizontal unit is a quarter of the font's average character width and a
// vertical unit an eighth of its height, so a dialog laid out in these units
// keeps its proportions whatever font the desktop gives it.
#pragma once

#include <QRect>

class QFont;

namespace Utils::UI {

class DialogUnits {
public:
    explicit DialogUnits(const QFont& font);

    int x(int units) const;
    int y(int units) const;
    QRect rect(int left, int top, int width, int height) const;

private:
    int _baseX;
    int _baseY;
};

} // namespace Utils::UI
