// A text built line by line, for reports (the system report, crash texts,
// descriptions of settings). Lines are separated by LF; each indentation
// level indents a line by INDENT_SIZE blanks, and the continuation lines of
// a multi-line value line up under its first line.
#pragma once

#include "Utils/Utils.h"

#include <cstdint>

class StringBuilder {
public:
    static constexpr int INDENT_SIZE = 3;

    StringBuilder() = default;

    // Appends one formatted line (the program's printf codes).
    template <typename... Args>
    void appendLine(const wchar_t* format, const Args&... args)
    {
        appendText(Utils::formatted(format, args...));
    }
    // Appends a line that is already formatted.
    void appendText(const tstring& line);

    void indent() { ++_indentLevel; }
    // Never below 0.
    void unindent();
    tstring getText() const { return _text; }

private:
    tstring _text;
    int32_t _indentLevel = 0;
};

namespace Utils {
using ::StringBuilder;
}
