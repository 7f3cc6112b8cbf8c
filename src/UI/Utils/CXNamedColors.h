// A colour given as text, as the HTML static's tags give it: "r,g,b" (each
// value modulo 256, a missing blue 0), "#RRGGBB" (exactly seven characters),
// or a colour name of CSS (without regard to case; of the names spelled with
// "grey" only "LightGrey" is known, and "LightGray" is not). Anything else is
// black.
#pragma once

#include "Utils/Utils.h"

#include <QColor>
#include <QString>

namespace UI::Utils {

class CXNamedColors {
public:
    explicit CXNamedColors(const QString& text);
    explicit CXNamedColors(const tstring& text);

    // The colour as 0xRRGGBB.
    QRgb getRGB() const { return _rgb; }
    QColor getColor() const { return QColor::fromRgb(_rgb); }

private:
    static QRgb parse(const QString& text);

    QRgb _rgb = 0;
};

} // namespace UI::Utils
