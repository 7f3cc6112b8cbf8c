// Reading a stored copy back: its size and SHA-1 signature compared with
// those the catalogue keeps for the copy's version. A copy on a disc or in
// a disc saved as a folder can go bad while its size and modified time
// stay; only its bytes tell. Whatever relies on a copy (a deletion of the
// files it stands for) or brings one back to be the user's (a restore, a
// rebuild) reads it back first.
//
// The bytes are read on a thread aside while the calling thread keeps the
// progress window answered; a cancel stops the read at its next piece and
// leaves as ActivityException.
//
// A copy that is to be written elsewhere is read once: readCopy keeps the
// bytes it checked, and those bytes are what the caller writes. Reading the
// file again to copy it would copy whatever it holds by then.
#pragma once

#include "Data/FileSig.h"
#include "Utils/Buffer.h"

#include <cstdint>
#include <filesystem>
#include <functional>

namespace Utils::UI {
class ProgressThread;
}

namespace Data {

class Revision;

namespace CopyReadBack {

enum Outcome {
    INTACT,
    UNREADABLE,
    SIZE_DIFFERS,
    BYTES_DIFFER,
};

// Reads the copy at `path` and compares it with `revision`, the version it
// is a copy of. With a progress window, the window answers meanwhile and
// its cancel ends the read (ActivityException).
Outcome readBack(const std::filesystem::path& path, const Revision& revision, Utils::UI::ProgressThread* progress);
// The same, keeping the bytes read in `bytes` (emptied unless INTACT).
Outcome readCopy(const std::filesystem::path& path, const Revision& revision, Utils::UI::ProgressThread* progress,
                 Utils::Buffer& bytes);
// The same, writing the bytes read into the file open at `destination`
// from its start, as they are read (nothing beyond a piece is held); unless
// INTACT the file is emptied again. A failed write leaves its errno in
// `writeError` (0 when none) and the file emptied.
Outcome copyInto(const std::filesystem::path& path, const Revision& revision, Utils::UI::ProgressThread* progress,
                 int destination, int& writeError);

// Why a copy failed, for the log: "unreadable", "its size differs from the
// catalogue's", "its bytes differ from the catalogue's".
const wchar_t* describeFailure(Outcome outcome);

// Handed each piece of a copy as it is read and hashed.
using PieceSink = std::function<void(const uint8_t* data, size_t length)>;
// Reads a copy's signature: the real reader (readFromDisk) reads the file
// at the path piece by piece, asking `keepGoing` before each piece and
// handing each to `sink` when there is one (nothing beyond a piece is
// held); it throws SystemException when the copy cannot be read. Tests put
// another in its place (an empty function puts the real one back).
using CopyReader = std::function<FileSig(const std::filesystem::path&, uint64_t& size,
                                         const std::function<bool()>& keepGoing, const PieceSink& sink)>;
FileSig readFromDisk(const std::filesystem::path& path, uint64_t& size, const std::function<bool()>& keepGoing,
                     const PieceSink& sink);
void setCopyReaderForTests(CopyReader reader);

} // namespace CopyReadBack
} // namespace Data
