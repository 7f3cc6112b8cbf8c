// LIKE with case folding for every script.
//
// Replaces the engine's like(X,Y) and like(X,Y,Z) on one connection: "%"
// matches any run of characters, "_" one character, the optional escape
// character makes the next pattern character literal, and letters compare
// by their Unicode case folding ("É" matches "é", "Ж" matches "ж").
#pragma once

#include <string>
#include <string_view>

struct sqlite3;

namespace Platform::Database {

// Returns the engine's result code.
int registerUnicodeLike(sqlite3* db);

// The matching itself, for UTF-8 texts; escape is 0 for none.
bool unicodeLike(std::string_view pattern, std::string_view text, char32_t escape);

// The case folding of a UTF-8 text as the matching applies it to the texts
// it is given (always the same as QString::toCaseFolded).
void foldCase(std::string_view utf8, std::u32string& out);

// The same folding written as UTF-8 (out is replaced). A needle folded so is
// found in a text folded so, byte for byte, exactly where the matching finds
// its folded characters; neither ever holds the byte 0xFF.
void foldCaseToUtf8(std::string_view utf8, std::string& out);

// What the pattern "%text%" (the text's own "%", "_" and escape characters
// escaped) looks for anywhere in a text, folded as the matching folds a
// pattern, in UTF-8.
std::string foldedContainedText(std::string_view utf8);

} // namespace Platform::Database
