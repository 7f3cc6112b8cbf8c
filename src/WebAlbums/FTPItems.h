// The two trees an upload matches: the local tree (what the album's folder
// holds) and the remote tree (what earlier uploads put on the server, as
// the upload records and the server's listings tell).
//
// A local item and a remote item may be linked; the link is always kept in
// both directions, and destroying a remote item unlinks its local item.
// Deleting a folder deletes its items. Sizes and times are 64-bit.
#pragma once

#include "Utils/Utils.h"

#include <cstdint>
#include <map>
#include <memory>

namespace FTP {

class LocalDir;
class RemoteItem;
class RemoteDir;

class LocalItem {
public:
    explicit LocalItem(const tstring& name) : _name(name) {}
    virtual ~LocalItem();
    LocalItem(const LocalItem&) = delete;
    LocalItem& operator=(const LocalItem&) = delete;

    virtual bool isDir() const = 0;
    virtual bool needsUpload() const = 0;

    const tstring& getName() const { return _name; }
    LocalDir* getParentDir() const { return _parentDir; }
    RemoteItem* getRemoteItem() const { return _remoteItem; }
    // Links both ways (null unlinks); an earlier partner is unlinked.
    void setRemoteItem(RemoteItem* item);

    // Root only: the local folder that holds the root (ends with "/").
    void setBaseLocalPath(const tstring& path);
    // Root only: the remote folder that holds the root; begins and ends
    // with "/".
    void setBaseRemotePath(const tstring& path);
    const tstring& getBaseRemotePath() const { return _baseRemotePath; }

    tstring getFullLocalPath() const;
    tstring getFullRemotePath() const;

private:
    friend class LocalDir;
    friend class RemoteItem;

    tstring _name;
    LocalDir* _parentDir = nullptr;
    RemoteItem* _remoteItem = nullptr;
    tstring _baseRemotePath;
    tstring _baseLocalPath;
};

class LocalFile : public LocalItem {
public:
    LocalFile(const tstring& name, uint64_t size, int64_t time) : LocalItem(name), _size(size), _time(time) {}

    bool isDir() const override { return false; }
    bool needsUpload() const override;

    uint64_t getSize() const { return _size; }
    int64_t getTime() const { return _time; }
    // The share of the upload's progress: a unit per 10,000 bytes, at least 1.
    int64_t getUploadWeight() const;

private:
    uint64_t _size;
    int64_t _time;
};

class LocalDir : public LocalItem {
public:
    using Items = std::map<tstring, std::unique_ptr<LocalItem>>;

    explicit LocalDir(const tstring& name) : LocalItem(name) {}

    bool isDir() const override { return true; }
    bool needsUpload() const override;

    // Adds the item under its name (which must be new) and becomes its
    // parent.
    LocalItem* addItem(std::unique_ptr<LocalItem> item);
    const Items& getItems() const { return _items; }

    // The weights of the files that need upload, here and below.
    int64_t computeUploadWeight();
    int64_t getUploadWeight() const { return _uploadWeight; }

private:
    Items _items;
    int64_t _uploadWeight = 0;
};

class RemoteItem {
public:
    explicit RemoteItem(const tstring& name) : _name(name) {}
    virtual ~RemoteItem();
    RemoteItem(const RemoteItem&) = delete;
    RemoteItem& operator=(const RemoteItem&) = delete;

    virtual bool isDir() const = 0;

    const tstring& getName() const { return _name; }
    RemoteDir* getParentDir() const { return _parentDir; }
    LocalItem* getMatchingLocalItem() const { return _matchingLocalItem; }

    // Root only: the base remote path the records name.
    void setBaseRemotePath(const tstring& path);
    const tstring& getBaseRemotePath() const { return _baseRemotePath; }
    tstring getFullPath() const;

private:
    friend class LocalItem;
    friend class RemoteDir;

    tstring _name;
    RemoteDir* _parentDir = nullptr;
    LocalItem* _matchingLocalItem = nullptr;
    tstring _baseRemotePath;
};

class RemoteFile : public RemoteItem {
public:
    RemoteFile(const tstring& name, uint64_t size, int64_t time)
        : RemoteItem(name), _recordedSize(size), _recordedTime(time), _listedSize(size)
    {
    }

    bool isDir() const override { return false; }

    uint64_t getRecordedSize() const { return _recordedSize; }
    int64_t getRecordedTime() const { return _recordedTime; }
    uint64_t getListedSize() const { return _listedSize; }
    void setListedSize(uint64_t size) { _listedSize = size; }
    // After the local file was sent: its size and time are what the server
    // holds now.
    void updateFromLocalFile(const LocalFile& file);

private:
    uint64_t _recordedSize;
    int64_t _recordedTime;
    uint64_t _listedSize;
};

class RemoteDir : public RemoteItem {
public:
    using Items = std::map<tstring, std::unique_ptr<RemoteItem>>;

    explicit RemoteDir(const tstring& name) : RemoteItem(name) {}
    ~RemoteDir() override;

    bool isDir() const override { return true; }

    // Adds the item under its name, replacing nothing: false (and the item
    // dropped) when the name is taken.
    bool addItem(std::unique_ptr<RemoteItem> item);
    const Items& getItems() const { return _items; }
    // Deletes the item (and everything recorded below it).
    void removeItem(const tstring& name);
    void deleteItems();
    // Some item has no matching local item (it is to be deleted).
    bool hasUnmatchedItems() const;

private:
    Items _items;
};

} // namespace FTP
