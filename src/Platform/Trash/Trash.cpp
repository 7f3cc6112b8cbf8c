#include "Platform/Trash/Trash.h"

#include <gio/gio.h>

#include <mutex>

namespace Platform::Trash {

namespace {

std::mutex& functionMutex()
{
    static std::mutex mutex;
    return mutex;
}

TrashFunction& replacement()
{
    static TrashFunction function;
    return function;
}

TrashResult trashWithGio(const std::filesystem::path& path, std::string& errorText)
{
    GFile* file = g_file_new_for_path(path.c_str());
    GError* error = nullptr;
    const gboolean ok = g_file_trash(file, nullptr, &error);
    g_object_unref(file);
    if (ok) {
        errorText.clear();
        return TrashResult::Trashed;
    }
    TrashResult result = TrashResult::Failed;
    if (error) {
        errorText = error->message;
        if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED))
            result = TrashResult::NotSupported;
        g_error_free(error);
    } else {
        errorText = "g_file_trash failed";
    }
    return result;
}

} // namespace

TrashResult moveToTrash(const std::filesystem::path& path, std::string& errorText)
{
    TrashFunction function;
    {
        std::lock_guard<std::mutex> lock(functionMutex());
        function = replacement();
    }
    if (function)
        return function(path, errorText);
    return trashWithGio(path, errorText);
}

void setTrashFunction(TrashFunction function)
{
    std::lock_guard<std::mutex> lock(functionMutex());
    replacement() = std::move(function);
}

} // namespace Platform::Trash
