// The catalogue's stored files (the Files table) in memory, with the
// indexes the program asks by: file id, revision, and path.
//
// Loaded once at start-up. The writers touch either the rows or memory,
// never both: a caller writes the row first, then asks for the change of
// memory, which waits for the outermost commit (DataManager::afterCommit)
// and is dropped when the transaction rolls back, so the two stay in step. Every operation holds the data lock (theDataManager),
// observers included. Records are handed out as copies.
#pragma once

#include "Data/IdTable.h"
#include "Data/RevisionFile.h"

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace Utils::DB {
class Connection;
}

namespace Data {

class FilesManager {
public:
    // Reads the Files table on `db`; the indexes must be empty. Takes no
    // lock: it runs at start-up, on a thread of its own, while the loading
    // thread holds the data lock for it.
    void load(Utils::DB::Connection& db);
    // Forgets every file (when the catalogue closes).
    void clear();

    // The record of the file; the record of no file for INVALID_ID. An
    // unknown id fails the assertion check.
    void getFile(int32_t fileID, RevisionFile& file);
    bool fileExists(int32_t fileID);
    // The file of the medium whose relative path is the given one once both
    // are normalised; INVALID_ID when there is none. Two such files are a
    // fault of the catalogue and fail the assertion check.
    int32_t findFile(int32_t mediaID, const tstring& path);
    // The same for the path `folder` + `name` in UTF-8, for a walk that
    // meets many files of one folder: `folder` is a normal relative path,
    // "" or ending in "/", and `name` one component. Neither is copied or
    // converted when both are ASCII.
    int32_t findFileInFolder(int32_t mediaID, const std::string& folder, const std::string& name);
    // The folder's part of such look-ups, checked and hashed once.
    struct FolderKey {
        std::string path;
        bool normalAscii = false; // ASCII in normal form: hashed and compared as it is
        uint32_t crc = 0;         // the running key of its UTF-16 form, when normalAscii
    };
    static FolderKey makeFolderKey(std::string folder);
    int32_t findFileInFolder(int32_t mediaID, const FolderKey& folder, const std::string& name);
    // What a walk compares of a known file, without a copy of its path:
    // its revision, medium and recorded time. An unknown id fails the
    // assertion check.
    void getFileStamp(int32_t fileID, int32_t& revisionID, int32_t& mediaID, int64_t& fixedTimestamp);
    // The files of the revision, in the order they were entered.
    void getRevisionFiles(int32_t revisionID, std::vector<RevisionFile>& files);
    // The same without a vector of copies, for a walk over every image:
    // `visit` sees each file (the record lives only during the call);
    // returns their number.
    size_t visitRevisionFiles(int32_t revisionID, const std::function<void(const RevisionFile&)>& visit);

    // Rows only: deletes the file's row, which must exist.
    void deleteFileRow(int32_t fileID);

    // Memory only, after the outermost commit: enters a file whose row the
    // caller wrote (RevisionFile::insertRow), or forgets one whose row it
    // deleted; each announced to the observers.
    void enterFile(const RevisionFile& file);
    void removeFile(const RevisionFile& file);
    void removeRevisionFiles(int32_t revisionID);

    // The key of a relative path in the path index: the CRC-32 of the UTF-16
    // bytes of its normalised form; 0 for an empty path.
    static uint32_t hashPath(const tstring& path);

private:
    // A file as memory keeps it: its relative path in UTF-8, as the row
    // holds it (a wide path takes four bytes a character, and a catalogue
    // holds a file or more an image).
    // The revision's files are chained in the order they were entered.
    struct StoredFile {
        int32_t revisionID;
        int32_t mediaID;
        int64_t timeModified;
        int64_t fixedTimestamp;
        std::string path;
        int32_t nextOfRevision = INVALID_ID;
    };
    static RevisionFile recordOf(int32_t fileID, const StoredFile& stored);
    // Into the file table and the path index; the caller chains it.
    StoredFile& store(const RevisionFile& file);
    void enter(const RevisionFile& file);
    void forget(const RevisionFile& file);

    IdTable<StoredFile> allFiles;
    // Each revision's first file.
    IdTable<int32_t> firstOfRevision;
    std::unordered_multimap<uint32_t, int32_t> hash2file; // order among equal hashes is not kept
};

extern FilesManager theFilesManager;

} // namespace Data
