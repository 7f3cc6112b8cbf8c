// Conversions between the program's wide text and byte encodings.
//
// Files written for people or for other programs (logs, crash texts, the
// hand-over file, web pages) are UTF-8, made by toUTF8 and read back by
// fromUTF8. toUSAnsi gives Windows-1252 text (the code page of names that
// other systems read), and toAscii folds that further to plain 7-bit text
// for targets that accept nothing else.
#pragma once

#include "Utils/Utils.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace Utils {
class Buffer;
}

namespace Lang {

// The UTF-8 bytes of the text, without terminator or byte-order mark; an
// empty text gives an empty buffer.
void toUTF8(const tstring& text, Utils::Buffer& out);
std::string toUTF8String(const tstring& text);
// The text of `size` UTF-8 bytes up to the first NUL; a size of 0 gives an
// empty text. Invalid sequences become U+FFFD.
void fromUTF8(tstring& out, const void* bytes, size_t size);

// Windows-1252 bytes of the text. Letters followed by combining accents are
// composed first; accents that compose with nothing are dropped; a character
// the code page lacks becomes its unaccented letter when that exists, else
// "?".
std::string toUSAnsi(const tstring& text);
// The text of Windows-1252 bytes (the five bytes the code page leaves
// undefined stand for the control characters of the same number).
tstring fromUSAnsi(const std::string& bytes);
// Plain ASCII: toUSAnsi, then every byte through the folding table (accented
// letters lose their accents, the euro sign becomes "e", control characters
// and signs without a likeness are dropped).
std::string toAscii(const tstring& text);

} // namespace Lang
