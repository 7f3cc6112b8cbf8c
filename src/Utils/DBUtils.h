// Routines of the album database's file and binary columns.
//
// Binary values travel in Utils::Buffer objects: a Recordset reads them, a
// Command binds them as its next parameter. The compaction rewrites the
// database file without its free pages and puts the copy in place so that a
// complete database is on disk at every moment.
#pragma once

#include "Utils/Utils.h"

#include <cstdint>
#include <filesystem>
#include <functional>

namespace Utils {
class Buffer;
}

namespace Utils::DB {

class Command;
class Connection;
class Recordset;
class FieldRef;

// A text column's value, empty for NULL as for an empty text.
tstring readOptionalText(const Recordset& recordset, const FieldRef& field);

// The whole value of a binary column; an empty or NULL value fails
// "totalSize > 0".
void readBinaryField(const Recordset& recordset, const FieldRef& field, Buffer& out);
// Binds the bytes as the command's next parameter; fails "data.length() > 0"
// for an empty buffer.
void writeBinaryField(Command& command, const Buffer& data);
// A value of known length (a 20-byte signature): fails "length > 0" and,
// when the stored value has another length, "actualLength == length".
void readBinaryValue(const Recordset& recordset, const FieldRef& field, void* dest, int32_t length);
void writeBinaryValue(Command& command, const void* src, int32_t length);

// The size of the database file and the bytes a compaction would free (the
// file's free pages), from the open connection.
void getCompactReclaimedSpace(const std::filesystem::path& databasePath, Connection& connection,
                              int64_t& fileSize, int64_t& reclaimable);

// Rewrites the database file without its free pages. No other connection to
// the file may be open. The copy is written beside the file as
// "<path>.compacted", flushed to the disk and checked, and only then renamed
// over the file in one step, so a complete database is on disk at every
// moment and a crash at any point leaves one that opens. Returns true when
// the file was replaced, false (with the reason logged) when the old file
// was left as it was. Stale ".compacted" and ".original" files of an
// interrupted run are deleted first.
bool compactDatabase(const std::filesystem::path& databasePath);

// Writes a consistent, compacted copy of the database at `destination`
// (which must not exist) through a connection of its own, while other
// connections may stay open; the copy is checked before this returns. The
// copy never has wider permissions than the database, not even while it
// is written. Compaction makes its copy through this same routine.
// Errors are COMExceptions; a failed copy may leave a partial file.
void writeDatabaseCopy(const std::filesystem::path& source, const std::filesystem::path& destination);
// The same from a connection that is open already, whatever became of the
// name of its file: the copy holds what the connection reads, its log
// included, and gets the permissions given (narrowed by the umask).
void writeDatabaseCopy(Connection& open, const std::filesystem::path& destination, unsigned permissions);

// For tests: called before each step that changes files ("swap": the
// rename into place; "synced": after it). A non-zero errno value makes the
// step fail as if the system had refused it; an exception passes out as if
// the program had died there.
enum class CompactionStep { SWAP, SYNCED };
using CompactionFaultHook = std::function<int(CompactionStep)>;
void setCompactionFaultHook(CompactionFaultHook hook);

} // namespace Utils::DB
