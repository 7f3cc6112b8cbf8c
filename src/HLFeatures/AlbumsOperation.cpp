/*
 * Wraps a callback that works on the images of the chosen albums in the set-up and tear-down such
 * operations share, turning cancels and failures into a false result, so the caller sees neither
 * as an exception.
 */
#include "HLFeatures/AlbumsOperation.h"

#include "Data/DataManager.h"
#include "Data/MediasManager.h"
#include "HLFeatures/ChooseAlbumsOptions.h"
#include "HLFeatures/OperationErrors.h"
#include "Utils/ErrorHandler.h"
#include "Utils/Exceptions.h"
#include "Utils/Logging.h"
#include "Utils/ProgressThread.h"

namespace AlbumsOperation {

bool run(const ChooseAlbumsOptions& albums, uint32_t caption, const char* category, Utils::UI::ProgressThread*& prog,
         const std::function<bool(const std::vector<int32_t>& imageIDs)>& work)
{
    const std::vector<int32_t> imageIDs = albums.collectImageIDs();
    if (imageIDs.empty()) {
        OperationErrors::reportNoImages();
        return false;
    }

    Utils::UI::ProgressThread::BoundScope progress(prog);
    bool completed = false;
    try {
        prog->setCaption(caption);
        // Declared inside the try, so unwinding destroys it before a handler runs, and the error
        // report below does not appear with the tasks still suspended.
        Data::DataManager::BackgroundTasksSuspender suspension(Data::theDataManager);
        Data::theMediasManager.refreshMedias();
        ErrorHandler::resetIgnoreAll();
        completed = work(imageIDs);
    } catch (const Utils::Exceptions::ActivityException&) {
        Logging::info(Logging::getCategory(category), L"Cancelled");
        return false;
    } catch (const Utils::Exceptions::SLException& e) {
        progress.end();
        OperationErrors::reportUnexpectedError(category, e);
        return false;
    }
    // Also reached when the work returned false without throwing, so its ending lines stay
    // readable until the user closes the window.
    progress.endWhenClosed();
    return completed;
}

} // namespace AlbumsOperation
