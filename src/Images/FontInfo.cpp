/*
 * Turns a stored font description into Qt's font and character format, and looks up one installed
 * font family.
 */
#include "Images/FontInfo.h"

#include "Utils/Exceptions.h"

#include <QFontDatabase>

namespace Utils::UI {

FontInfo::FontInfo(const tstring& faceName, int32_t pointSize, int32_t weight, bool italic,
                   bool underline)
    : _pointSize(pointSize), _weight(weight), _italic(italic), _underline(underline)
{
    setFaceName(faceName);
}

void FontInfo::setFaceName(const tstring& faceName)
{
    // The constructor comes through here too, so both ways of setting a name meet the same limit.
    SL_ASSERT(faceName.length() < MAX_FACE_NAME);
    _faceName = faceName;
}

QFont FontInfo::toFont() const
{
    QFont font(QString::fromStdWString(_faceName));
    font.setPointSize(_pointSize);
    // Qt accepts weights from 1 to 1000 only; getWeight() still returns the value as given.
    font.setWeight(QFont::Weight(std::clamp(_weight, 1, 1000)));
    font.setItalic(_italic);
    font.setUnderline(_underline);
    return font;
}

QTextCharFormat FontInfo::toCharFormat() const
{
    QTextCharFormat format;
    format.setFontFamilies({QString::fromStdWString(_faceName)});
    format.setFontPointSize(_pointSize);
    format.setFontWeight(std::clamp(_weight, 1, 1000));
    format.setFontItalic(_italic);
    format.setFontUnderline(_underline);
    return format;
}

bool hasGeorgiaFont()
{
    // The first call's answer is kept, so a font installed later goes unnoticed until a restart.
    static const bool has = QFontDatabase::families().contains(QStringLiteral("Georgia"));
    return has;
}

} // namespace Utils::UI
