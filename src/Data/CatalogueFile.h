// The catalogue file's life: where it is, which log beside it is its own,
// how it opens, keeps its changes and closes, and what it tells the user.
//
// A write-ahead log (or a rollback journal) is applied by the engine to
// whichever file bears its name when that file opens. So that a log only
// ever joins the catalogue it was written for, each opening writes a token
// of its own into the file (checkpointed at once), and beside the log a
// small record names the catalogue (its GUID) and that token. Before the
// engine sees a log, the start reads the file at the name alone, without
// its log, and leaves the log in place only when the record names that
// file as it is; any other log is set aside under a name of its own, kept
// and named in the start-up notice. An open that fails leaves the file and
// its log as they were.
//
// While the program runs the user may move, rename, replace or delete the
// file: the close then writes the changes into the file where it is now
// (or into a saved copy when it has no name), and when that cannot be
// done keeps the log with the file it belongs to, never where it would be
// applied to another.
//
// Used under the data lock by Data::DataManager, which keeps the records.
#pragma once

#include "Utils/DBConnection.h"
#include "Utils/Utils.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace Data {

class CatalogueFile {
public:
    // What the record beside a log says: the catalogue's GUID and the token
    // of the opening that wrote the log. Empty when there is none.
    struct Identity {
        std::string guid;
        std::string token;
        bool operator==(const Identity&) const = default;
        bool empty() const { return guid.empty() && token.empty(); }
    };

    // The catalogue's path and its thumbnails file's; the name of the
    // record beside a catalogue's log.
    void setPaths(const std::filesystem::path& catalogue, const std::filesystem::path& thumbnails);
    const std::filesystem::path& path() const { return catalogue; }
    static std::filesystem::path recordPath(const std::filesystem::path& catalogue);
    // The file names of a catalogue's logs and record, beside it.
    static std::vector<std::filesystem::path> companionPaths(const std::filesystem::path& catalogue);

    // -- start-up, in this order ------------------------------------------

    // A log or journal at the catalogue's name that was not written for the
    // file there now is moved aside under a name of its own and named in
    // the start-up notice. Fails the start-up when it cannot be moved.
    void admitLogs();
    // True when a file is there to be opened, false when none exists yet;
    // anything else at the path fails the start-up.
    bool exists() const;
    // Before a new catalogue replaces a missing one: notes where the old one
    // went, or that its folder shows one was there.
    void noteMissing();
    // Opens the file at the catalogue's path; a close before
    // useWriteAheadLog leaves the file and its log as they are.
    Utils::DB::ConnectionPtr open();
    // After a failed start: what was kept where (the file and the log beside
    // it), or empty when no log waits there.
    tstring keptAfterFailedOpen() const;
    // A new catalogue, made under a name of its own by `create` and moved
    // into place only when complete.
    void createNew(const std::function<void(const std::filesystem::path&)>& create);
    // Once the file is known to be a catalogue of ours, before any change:
    // this opening's token written into the file (and checkpointed), and
    // the record beside the log that names the file as it is now.
    void stampOpening(Utils::DB::Connection& connection);
    // The file proved a whole catalogue: the write-ahead log; from now on a
    // close folds the log into the file.
    void useWriteAheadLog(Utils::DB::Connection& connection);

    // -- while open --------------------------------------------------------

    // Whether the file at the path is still the one the connection opened.
    bool isInPlace() const;
    // A copy of a file that left its place is refused (AppErrorException,
    // a message that says what to do), its log written into the moved file
    // first when it can be found.
    void refuseCopyIfGone(Utils::DB::Connection& connection);
    // A consistent copy of the open catalogue at `destination`, read through
    // the connection (never from whatever file bears the name now), with
    // the catalogue's permissions; refused as above when the file left its
    // place.
    void writeCopy(Utils::DB::Connection& connection, const std::filesystem::path& destination);

    // -- the end -----------------------------------------------------------

    // Closes the connection. A file that left its place keeps every change
    // (written into it where it is now, or saved beside the old place), and
    // what became of it is told (log, standard error, the shut-down notice).
    // Also on the way out after a critical error.
    void close(Utils::DB::ConnectionPtr& connection);
    // Whether the file at the path is still the one that close() closed
    // last: nothing works on a file by its name once it may have changed.
    bool isClosedFileInPlace() const;

    tstring takeStartupNotice();
    tstring takeShutdownNotice();

    // The identity the record at `record` holds (empty when unreadable), and
    // the catalogue's identity read from the file alone, without any log
    // (empty when it cannot be read so).
    static Identity readRecord(const std::filesystem::path& record);
    static Identity readFileAlone(const std::filesystem::path& catalogue);

private:
    void addStartupNotice(const tstring& text);
    // After a crash with the catalogue gone from its place: the log at its
    // name goes to the file it was written for when that file is found (in
    // the trash, or renamed in its folder) just as the log's opening left
    // it, and is written into it there. False when no such file is found.
    bool joinLogWithFileGone(const Identity& written);
    std::vector<std::filesystem::path> placesGoneTo() const;
    // Why the log at the catalogue's name was not written for the file
    // there (a string id), or 0 when it was.
    uint32_t whyNotItsOwnLog(bool noCatalogue, const Identity& written) const;
    // Moves the logs at the catalogue's name aside under a name of their
    // own and names them in the start-up notice with the reason.
    void setAsideLogs(uint32_t reason);
    void noteOwnLogFiles(Utils::DB::Connection& connection);
    void writeRecord(const std::filesystem::path& record) const;
    void keepChangesOfFileGone(Utils::DB::ConnectionPtr& connection);
    std::filesystem::path saveOpenCatalogue(Utils::DB::Connection& connection,
                                            const std::filesystem::path& descriptor);
    // Moves the log of a file whose changes could not all be written into
    // it: beside the file (`holder`, empty when it has no name) when it can,
    // else aside at the old place. Where it is now; empty when it could not
    // be moved.
    std::filesystem::path keepLogWithFile(const std::filesystem::path& holder, const std::filesystem::path& log,
                                          const std::filesystem::path& shared, tstring& failure);

    std::filesystem::path catalogue;
    std::filesystem::path thumbnails;
    // The file the connection opened, and its log and shared-memory files
    // (device and inode; 0: not known).
    uint64_t openFileDevice = 0, openFileInode = 0;
    uint64_t closedFileDevice = 0, closedFileInode = 0;
    uint64_t logFileDevice = 0, logFileInode = 0;
    uint64_t sharedFileDevice = 0, sharedFileInode = 0;
    // This opening's identity, as written into the file and the record.
    Identity identity;
    tstring startupNotice;
    tstring shutdownNotice;
};

} // namespace Data
