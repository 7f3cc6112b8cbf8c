#pragma once

#include "Utils/Utils.h"

#include <QFont>
#include <QTextCharFormat>
#include <cstdint>

namespace Utils::UI {

// A font description: face, point size, weight (CSS-like, 400 normal, 700
// bold), italic and underline. Views, dialogs and text measuring make their
// fonts from it.
class FontInfo {
public:
    // Face names are shorter than this many characters.
    static constexpr size_t MAX_FACE_NAME = 32;

    FontInfo() = default;
    FontInfo(const tstring& faceName, int32_t pointSize, int32_t weight = 400, bool italic = false,
             bool underline = false);

    void setFaceName(const tstring& faceName);
    const tstring& getFaceName() const { return _faceName; }
    int32_t getPointSize() const { return _pointSize; }
    int32_t getWeight() const { return _weight; }
    bool isItalic() const { return _italic; }
    bool isUnderline() const { return _underline; }

    bool operator==(const FontInfo& other) const = default;

    // The font itself.
    QFont toFont() const;
    // The character format of a rich text (face, size, weight, italic,
    // underline).
    QTextCharFormat toCharFormat() const;

private:
    tstring _faceName = L"Arial";
    int32_t _pointSize = 10;
    int32_t _weight = 400;
    bool _italic = false;
    bool _underline = false;
};

// Whether the "Georgia" font is installed (asked once per process).
bool hasGeorgiaFont();

} // namespace Utils::UI
