// The programs the desktop has for a file type, and the lists of programs
// that the external editors keep.
//
// A program is a desktop entry (known by its id, "gimp.desktop"), or a
// program file the user added by hand (known by its path; a path that ends
// in ".desktop" names a desktop entry file, started as GIO starts any
// entry). Both are offered
// to open a file: the desktop entries that take a file on their command line
// (the field codes %f, %F, %u or %U), the recommended ones first. Programs
// are always started with an argument list, never through a shell.
//
// Desktop entries have a single action, so every record's verb is "open".
// User-interface thread (GIO's cache of desktop entries follows the files
// through the GLib main context). Texts are the program's wide text.
#pragma once

#include <filesystem>
#include <list>
#include <string>
#include <vector>

namespace FileTypeHandlers {

// One way to open a file.
struct ProgramCommand {
    std::wstring verb;       // "open"
    std::wstring program;    // the executable
    std::wstring arguments;  // the rest of the command line, with its file field code
    std::wstring programKey; // the desktop id, or the path of a program added by hand
    std::wstring identity;   // the desktop id, or "<file name> <size> <mtime>" of the program file
};

using ProgramList = std::list<ProgramCommand>;

// Appends the programs that can open files of the extension (with its dot,
// ".jpg"): the type's recommended programs first, then the others; each
// program once.
void getOpenWithPrograms(ProgramList& list, const std::wstring& extension);

// The program that opens files of the extension now; false when there is
// none (or it takes no file).
bool getOpenCommand(const std::wstring& extension, ProgramCommand& command);

// The first record of that verb (compared without case).
bool findVerb(const ProgramList& list, const std::wstring& verb, ProgramCommand& command);
// The verb's position in the names (compared without case), -1 when absent.
int indexOfVerb(const std::wstring& verb, const std::vector<std::wstring>& names);

// The first record of that program: a desktop id compared exactly, a path
// compared after lexical normalisation (never without case).
bool findProgram(const ProgramList& list, const std::wstring& programKey, ProgramCommand& command);
// A program file added by hand: appended unless the list has it.
void addProgram(ProgramList& list, const std::filesystem::path& path);
// Removes every record of the program.
void removeProgram(ProgramList& list, const std::wstring& programKey);
// Removes every record that would start that program file: the file added
// by its path (or a link to it), or a desktop entry whose executable is it.
void removeProgramsOfFile(ProgramList& list, const std::filesystem::path& file);
// Keeps one record per identity, the one whose verb comes first in the
// preferred verbs (records of other verbs dropped unless keepUnranked);
// the list ends up in order of identity.
void removeDuplicatePrograms(ProgramList& list, const std::vector<std::wstring>& preferredVerbs,
                             bool keepUnranked);

// The record of a program file added by hand.
ProgramCommand makeProgramCommand(const std::filesystem::path& path);

// What the program chooser shows of a program.
struct ProgramInfo {
    bool found = false;       // the desktop entry or the file exists
    std::wstring description; // the entry's name, or the file name without extension
    std::string icon;         // a freedesktop icon name or an icon file; empty for none
};
ProgramInfo describeProgram(const std::wstring& programKey);

// Starts the program with the files (as paths or URIs, as its command line
// asks): each file is one argument, whatever characters its path holds.
// False with the reason (and GIO's error code, or -1 when the program is
// not even known) when it cannot be started.
bool launchProgram(const ProgramCommand& command, const std::vector<std::filesystem::path>& files,
                   std::string& error, int* errorCode = nullptr);

} // namespace FileTypeHandlers
