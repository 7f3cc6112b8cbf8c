// What an import says at its end: why it added nothing to the albums, and
// which files it could not read as pictures.
#pragma once

#include "Images/PictureProblem.h"
#include "Utils/Utils.h"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace Import::ImportEndMessage {

// The progress window's two lines.
struct Lines {
    tstring first;
    tstring second;
};

// `imageFiles`: the image files the run's walk found. None: the run's own
// "nothing found" text (nothingFoundId). Otherwise the files are looked up
// in the catalogue: those it holds with a readable picture are already in
// the albums; the others (not catalogued, or catalogued without a picture
// because their bytes could not be decoded) could not be read, and the
// second line counts them.
Lines nothingImported(const std::vector<std::filesystem::path>& imageFiles, uint32_t nothingFoundId);
// The same from counts: `found` image files, `unreadable` of them could not
// be read.
Lines nothingImported(size_t found, size_t unreadable, uint32_t nothingFoundId);

// A folder disc a run left out: its real path, and the path the walk met
// it as when that leads there through a link (else empty).
struct LeftOutDisc {
    std::filesystem::path disc;
    std::filesystem::path reachedAs;
};

// The folder discs a run left out (a disc saved as a folder is a backup,
// never imported), each named once in the order met, with the path it was
// reached as through a link: one in a line of its own; several counted in
// the first line and named one a line in the second (at most
// MAX_NAMED_DISCS, then how many more). Nothing when none.
constexpr size_t MAX_NAMED_DISCS = 10;
Lines leftOutDiscs(const std::vector<LeftOutDisc>& discs);

// `lines` followed by `note` (both lines of the note said after them).
Lines followedBy(const Lines& lines, const Lines& note);
// The two lines as one text.
tstring joined(const Lines& lines);

// A file a run could not read as a picture: its path (a camera's item: its
// name) and why.
struct UnreadFile {
    tstring name;
    Images::PictureProblem problem;
};

// At most this many files are named; the rest are counted (the log names
// them all).
constexpr size_t MAX_NAMED_FILES = 20;

// "Files that could not be read: <n>", then one line per file in the order
// found, "<name>: <why>".
tstring unreadFilesReport(const std::vector<UnreadFile>& files);

// Shows the closing report of a run that found unreadable files (a warning
// with OK); `lead`, when not empty, is said first (why nothing was added).
void showUnreadFilesReport(const std::vector<UnreadFile>& files, const tstring& lead);

} // namespace Import::ImportEndMessage
