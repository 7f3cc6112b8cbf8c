/*
 * Keeps the case-folded keys of the names in use and numbers a requested name until its key is
 * free. Names are compared through keyOf, so Photo.JPG and photo.jpg collide. makeUniqueName
 * records nothing: its result has to go to addName before the next name is requested.
 */
#include "Utils/UniqueNamesManager.h"

#include "Utils/Exceptions.h"
#include "Utils/FilenameValidator.h"

#include <QString>

tstring UniqueNamesManager::keyOf(const tstring& name)
{
    return QString::fromStdWString(name).toCaseFolded().toStdWString();
}

void UniqueNamesManager::addName(const tstring& name)
{
    const auto ret = namesInUse.insert(keyOf(name));
    SL_ASSERT(ret.second);
}

void UniqueNamesManager::removeName(const tstring& name)
{
    auto i = namesInUse.find(keyOf(name));
    SL_ASSERT(i != namesInUse.end());
    namesInUse.erase(i);
}

bool UniqueNamesManager::isInUse(const tstring& name) const
{
    return namesInUse.count(keyOf(name)) != 0;
}

tstring UniqueNamesManager::makeUniqueName(const tstring& requested, Utils::FilenameValidator& validator,
                                           bool isDirectory) const
{
    auto valid = [&](int reserved) {
        return isDirectory ? validator.getValidDirectoryName(requested, reserved)
                           : validator.getValidFileName(requested, reserved);
    };
    tstring candidate = valid(0);
    for (int n = 1; isInUse(candidate); ++n) {
        // Each round starts again from the requested name, so photo-1.jpg is followed by
        // photo-2.jpg, not photo-1-2.jpg.
        const tstring suffix = Utils::formatted(L"-%d", n);
        tstring name, ext;
        Utils::splitExtension(valid(static_cast<int>(suffix.size())), !isDirectory, name, ext);
        candidate = name + suffix + ext;
    }
    return candidate;
}
