/*
 * Links local items to remote ones and tells from the links what an upload has to send or delete.
 * A file is compared with its partner's recorded and listed values; a folder asks its items in
 * turn, then looks for remote items without a partner. Each folder owns its items, while links are
 * plain pointers, so the destructors on both sides clear them.
 */
#include "WebAlbums/FTPItems.h"

#include "Utils/Exceptions.h"

namespace FTP {

LocalItem::~LocalItem()
{
    setRemoteItem(nullptr);
}

void LocalItem::setRemoteItem(RemoteItem* item)
{
    if (_remoteItem == item)
        return;
    if (_remoteItem)
        _remoteItem->_matchingLocalItem = nullptr;
    // The old partner has let go by now. The new partner's earlier local item, unlinked below,
    // cannot be this one, as the equal case has returned.
    _remoteItem = item;
    if (!item)
        return;
    if (item->_matchingLocalItem)
        item->_matchingLocalItem->_remoteItem = nullptr;
    item->_matchingLocalItem = this;
}

void LocalItem::setBaseLocalPath(const tstring& path)
{
    SL_ASSERT(_parentDir == nullptr);
    SL_ASSERT(!path.empty() && path.back() == L'/');
    _baseLocalPath = path;
}

void LocalItem::setBaseRemotePath(const tstring& path)
{
    SL_ASSERT(_parentDir == nullptr);
    SL_ASSERT(!path.empty() && path.front() == L'/' && path.back() == L'/');
    _baseRemotePath = path;
}

tstring LocalItem::getFullLocalPath() const
{
    if (_parentDir)
        return _parentDir->getFullLocalPath() + L"/" + _name;
    SL_ASSERT(!_baseLocalPath.empty());
    // The base ends with a slash, so the root's name follows directly: "/srv/" and root "album"
    // give "/srv/album" for the root.
    return _baseLocalPath + _name;
}

tstring LocalItem::getFullRemotePath() const
{
    if (_parentDir)
        return _parentDir->getFullRemotePath() + L"/" + _name;
    SL_ASSERT(!_baseRemotePath.empty());
    return _baseRemotePath + _name;
}

bool LocalFile::needsUpload() const
{
    const auto* remote = dynamic_cast<const RemoteFile*>(getRemoteItem());
    if (!remote)
        return true;
    // A listed size of 300 against a local 500 means upload, even when the record matches.
    return remote->getRecordedSize() != _size || remote->getRecordedTime() != _time ||
           remote->getListedSize() != _size;
}

int64_t LocalFile::getUploadWeight() const
{
    // Whole division: 25,000 bytes weigh 2, while 9,999 bytes would give 0 and are raised to 1.
    return std::max<int64_t>(1, static_cast<int64_t>(_size / 10000));
}

bool LocalDir::needsUpload() const
{
    const auto* remote = dynamic_cast<const RemoteDir*>(getRemoteItem());
    if (!remote)
        return true;
    for (const auto& [name, item] : _items) {
        if (item->needsUpload())
            return true;
    }
    // Looks at this level only; the loop above reaches deeper leftovers through the subfolders.
    return remote->hasUnmatchedItems();
}

LocalItem* LocalDir::addItem(std::unique_ptr<LocalItem> item)
{
    SL_ASSERT(item != nullptr);
    const auto i = _items.find(item->getName());
    SL_ASSERT(i == _items.end());
    item->_parentDir = this;
    LocalItem* added = item.get();
    _items.emplace(added->getName(), std::move(item));
    return added;
}

int64_t LocalDir::computeUploadWeight()
{
    int64_t weight = 0;
    for (const auto& [name, item] : _items) {
        if (auto* dir = dynamic_cast<LocalDir*>(item.get()))
            weight += dir->computeUploadWeight();
        else if (item->needsUpload())
            weight += static_cast<LocalFile*>(item.get())->getUploadWeight();
    }
    // Kept for getUploadWeight, which does not follow later changes. A folder that needs upload
    // only for deletions can weigh 0.
    _uploadWeight = weight;
    return weight;
}

RemoteItem::~RemoteItem()
{
    if (_matchingLocalItem)
        _matchingLocalItem->_remoteItem = nullptr;
}

void RemoteItem::setBaseRemotePath(const tstring& path)
{
    SL_ASSERT(_parentDir == nullptr);
    _baseRemotePath = path;
}

tstring RemoteItem::getFullPath() const
{
    if (_parentDir)
        return _parentDir->getFullPath() + L"/" + _name;
    return _baseRemotePath + _name;
}

void RemoteFile::updateFromLocalFile(const LocalFile& file)
{
    // All three values that needsUpload compares are set, so the linked file no longer counts as
    // changed.
    _recordedSize = file.getSize();
    _recordedTime = file.getTime();
    _listedSize = file.getSize();
}

RemoteDir::~RemoteDir()
{
    deleteItems();
}

bool RemoteDir::addItem(std::unique_ptr<RemoteItem> item)
{
    SL_ASSERT(item != nullptr);
    if (_items.count(item->getName()))
        return false;
    item->_parentDir = this;
    const tstring name = item->getName();
    _items.emplace(name, std::move(item));
    return true;
}

void RemoteDir::removeItem(const tstring& name)
{
    _items.erase(name);
}

void RemoteDir::deleteItems()
{
    _items.clear();
}

bool RemoteDir::hasUnmatchedItems() const
{
    for (const auto& [name, item] : _items) {
        if (!item->getMatchingLocalItem())
            return true;
    }
    return false;
}

} // namespace FTP
