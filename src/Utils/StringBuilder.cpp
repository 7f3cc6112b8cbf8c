/*
 * Joins lines into one text, putting the LF in front of a line when text is already there.
 */
#include "Utils/StringBuilder.h"

#include "Utils/Exceptions.h"

void StringBuilder::appendText(const tstring& line)
{
    if (!_text.empty())
        _text += Utils::LF;
    tstring indentation;
    if (_indentLevel > 0) {
        const int indentLevel = _indentLevel;
        SL_ASSERT(indentLevel*INDENT_SIZE < 1000);
        indentation.assign(size_t(indentLevel * INDENT_SIZE), L' ');
    }
    _text += indentation;
    tstring text = line;
    // At level 2 each LF inside the line is followed by 6 blanks.
    if (!indentation.empty())
        Utils::replaceAll(text, L"\n", L"\n" + indentation);
    _text += text;
}

void StringBuilder::unindent()
{
    if (_indentLevel > 0)
        --_indentLevel;
}
