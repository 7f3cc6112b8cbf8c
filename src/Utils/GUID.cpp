/*
 * Makes random GUID text through Qt and checks the shape of given text position by position.
 */
#include "Utils/GUID.h"

#include <QUuid>
#include <cwctype>

namespace Utils::OLE {

tstring createGUIDString()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdWString();
}

bool isGUIDValid(const tstring& text)
{
    if (text.size() != 36)
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        // These dashes split the text into groups of 8-4-4-4-12.
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != L'-' : !std::iswxdigit(text[i]))
            return false;
    }
    return true;
}

} // namespace Utils::OLE
