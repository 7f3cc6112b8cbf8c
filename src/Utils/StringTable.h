// The program's user-visible texts, by number.
//
// Texts are kept in the code, one row per id, grouped by subsystem in the
// files of src/Utils/Strings/. A program may install a table of its own (the
// crash-report program does); the main program's table is the default.
#pragma once

#include <cstdint>
#include <string>

namespace Utils::StringTable {

struct Row {
    uint32_t id;
    const wchar_t* text;
};

// The text of a string id; an unknown id gives an empty text (and is logged
// nowhere: callers with a fixed id are checked by the tests).
const wchar_t* get(uint32_t id);
std::wstring load(uint32_t id);
bool contains(uint32_t id);

// A count in the form of its number: the text of oneId ("1 file") for one,
// that of manyId with the count in it ("%d files") for any other.
std::wstring counted(int32_t count, uint32_t oneId, uint32_t manyId);

// "Error" and "Unknown Error", the words of system error texts.
const wchar_t* errorWord();
const wchar_t* unknownErrorWord();

// Replaces the table for the whole process (a program does it once, first
// thing in main). The rows must live as long as the program.
void install(const Row* rows, size_t count, uint32_t errorWordId, uint32_t unknownErrorWordId);

// The main program's rows, for tests that check them.
const Row* mainRows(size_t& count);

} // namespace Utils::StringTable
