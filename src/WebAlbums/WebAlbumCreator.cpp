/*
 * Takes one album from the user's options to a finished, opened and uploaded web album.
 * createAlbum prepares the options, lets the sheet change them and hands over to create, which
 * plans and writes in passes, then opens the start page and uploads. create reports trouble by
 * throwing; createAlbum turns what it catches into log entries and, where nothing was shown yet, a
 * dialog. The members startPage, leftOutNames and failedCopies carry results from create back to
 * createAlbum, whose closing message is put together from them, so they must be filled before
 * create returns.
 */
#include "WebAlbums/WebAlbumCreator.h"

#include "Data/DataManager.h"
#include "Data/Image.h"
#include "Data/Section.h"
#include "Utils/ErrorHandler.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"
#include "Utils/Logging.h"
#include "Utils/MessageBoxService.h"
#include "Utils/ProgressThread.h"
#include "Utils/StringTable.h"
#include "WebAlbums/FTPItems.h"
#include "WebAlbums/OutputTree.h"
#include "WebAlbums/StdWebAlbumDirector.h"
#include "WebAlbums/WebAlbumBuilder.h"
#include "WebAlbums/WebAlbumNameValidator.h"
#include "WebAlbums/WebAlbumStrings.h"

#include <algorithm>
#include <exception>
#include <set>

namespace {

using Utils::Exceptions::ActivityException;
using Utils::Exceptions::SLException;
using Utils::Exceptions::SystemException;

constexpr uint32_t IDS_ERROR = 189;
constexpr uint32_t IDS_OK = 191;
// The fallback for a section whose name yields no usable folder name.
constexpr uint32_t IDS_DEFAULT_FOLDER_NAME = 7319;

// The category is fetched at the first call, not while globals are being initialised, so the
// logging need not be ready before then.
Logging::Category createCategory()
{
    static const auto category = Logging::getCategory("WebAlbumCreator::createAlbum");
    return category;
}

// "Unexpected error", the stop icon, "&OK".
void showUnexpectedError(const tstring& message, const tstring& description)
{
    Utils::UI::ErrorDialogRequest request(
        Utils::formatted(Utils::StringTable::get(WebAlbums::IDS_UNEXPECTED_ERROR), message, description), IDS_ERROR,
        Utils::UI::MessageIcon::Stop);
    request.addButton(IDS_OK);
    Utils::UI::MessageBoxService::run(request);
}

} // namespace

// Inside the parentheses each name means the parameter, not the member it initialises, so the
// callbacks are moved from the arguments.
WebAlbumCreator::WebAlbumCreator(OptionsSheet sheet, StartPageOpener opener, FTPUploader::PasswordPrompt prompt)
    : sheet(std::move(sheet)), opener(std::move(opener)), prompt(std::move(prompt))
{
}

// Names at most three photos but counts them all: for a, b, c, d and e the list is "a, b, c, ..."
// and the number is 5. With exactly three names no dots follow.
tstring WebAlbumCreator::leftOutText(const std::vector<tstring>& names)
{
    if (names.empty())
        return tstring();
    constexpr size_t NAMES_SHOWN = 3;
    tstring list;
    for (size_t i = 0; i < names.size() && i < NAMES_SHOWN; ++i)
        list += (i == 0 ? L"" : L", ") + names[i];
    if (names.size() > NAMES_SHOWN)
        list += L", ...";
    // The singular text takes just the name; the plural one takes the count first and then the
    // list, so the argument order must match the string.
    if (names.size() == 1)
        return Utils::formatted(Utils::StringTable::get(WebAlbums::IDS_PHOTO_LEFT_OUT), list);
    return Utils::formatted(Utils::StringTable::get(WebAlbums::IDS_PHOTOS_LEFT_OUT), int(names.size()), list);
}

void WebAlbumCreator::createAlbum(int32_t sectionID, QWidget* parent)
{
    // The results of an earlier run are cleared before the early returns below, so that after a
    // cancelled sheet or a missing section the getters do not report the previous album.
    successful = false;
    startPage.clear();
    leftOutNames.clear();
    options.load();
    Data::Section* section = Data::theDataManager.getSection(sectionID);
    if (!section)
        return;
    options.sectionID = sectionID;
    WebAlbums::WebAlbumNameValidator validator;
    tstring folderName = validator.getValidDirectoryName(section->getName(), 0);
    if (folderName.empty())
        folderName = Utils::StringTable::load(IDS_DEFAULT_FOLDER_NAME);
    // load() leaves this field alone, so it has to be set for each run, and before the sheet
    // receives the options.
    options.albumFolderName = Utils::pathFromText(folderName);

    // A creator made without a sheet behaves as if the user had pressed Cancel.
    if (!sheet || !sheet(options, parent))
        return;

    // Both this object and the progress scope work by lifetime: whichever way the function is left
    // they are destroyed in reverse order, the progress scope first.
    Data::DataManager::BackgroundTasksSuspender suspender(Data::theDataManager);
    ErrorHandler::resetIgnoreAll();
    Utils::UI::ProgressThread::Scope progress(Utils::UI::ProgressThread::begin());
    progress->setCaption(WebAlbums::IDS_CREATING_WEB_ALBUM);
    try {
        create(progress.get());
        successful = true;
    } catch (const ActivityException& e) {
        // The error that ended it was shown where it arose.
        if (e.getReason() != Utils::Exceptions::REASON_USER_CANCELLED)
            Logging::logException(createCategory(), e, L"Caught an ActivityException");
    } catch (const SystemException& e) {
        Logging::logException(createCategory(), e, L"Caught a SystemException");
        showUnexpectedError(e.getMessage(), e.getDescription());
    } catch (const SLException& e) {
        Logging::logException(createCategory(), e, L"Caught an exception");
        showUnexpectedError(e.getMessage(), e.getDescription());
    } catch (const std::exception& e) {
        // Errors of the standard library carry one UTF-8 text and no separate description, hence
        // the empty second argument.
        const tstring what = Utils::fromUtf8(e.what());
        Logging::error(createCategory(), L"Caught an exception: %s", what);
        showUnexpectedError(what, tstring());
    }
    if (successful) {
        // The upload named the window after itself.
        progress->setCaption(WebAlbums::IDS_CREATING_WEB_ALBUM);
        // Only an album with every photo in it was created successfully.
        const bool complete = leftOutNames.empty() && failedCopies.getLeftOut().empty();
        progress->setLine(0, complete ? WebAlbums::IDS_WEB_ALBUM_CREATED : WebAlbums::IDS_WEB_ALBUM_INCOMPLETE);
        // The photos left out, and those whose damaged copies on a disc
        // others made good; a photo left out for its damaged copies is
        // named once, with them.
        std::vector<tstring> otherwiseLeftOut = leftOutNames;
        // One entry is removed for each damaged photo, not every entry of that name, because two
        // photos may share a file name: a.jpg, a.jpg, b.jpg with one damaged a.jpg leaves a.jpg,
        // b.jpg.
        for (const Data::FailedCopies::Photo& damaged : failedCopies.getLeftOut()) {
            const auto named = std::find(otherwiseLeftOut.begin(), otherwiseLeftOut.end(), damaged.photo);
            if (named != otherwiseLeftOut.end())
                otherwiseLeftOut.erase(named);
        }
        tstring outcome = leftOutText(otherwiseLeftOut) +
                          failedCopies.describe(Data::FailedCopies::STR_NO_INTACT_COPY,
                                                Data::FailedCopies::STR_NO_INTACT_COPIES,
                                                Data::FailedCopies::MAX_PHOTOS_NAMED);
        // With no other photos left out, the text may start with the line break meant to separate
        // the two parts; it would show as a blank row.
        if (!outcome.empty() && outcome.front() == L'\n')
            outcome.erase(0, 1);
        progress->setLine(1, outcome);
        progress.endWhenClosed();
    } else {
        progress.end();
    }
}

void WebAlbumCreator::create(Utils::UI::ProgressThread* progress)
{
    // Declared outside the loop because the pass that completes creates it and the upload after
    // the loop takes it over.
    std::unique_ptr<FTP::LocalDir> localDir;
    // A photo that cannot be had is left out: the album is planned again
    // without it, and only the pages are written then (the photos placed
    // are reused). Each new plan leaves out more photos, so this ends.
    std::set<int32_t> leftOut;
    // Reset once per run, not per pass, so that the failures met in one pass are still known to
    // the builders of later ones and to the closing message.
    failedCopies = Data::FailedCopies::RunCopies();
    for (bool complete = false; !complete;) {
        // Suppose photo 7 fails in the first pass: createFiles returns false and leftOut becomes
        // {7}. The second pass gets a new builder that plans without 7, and the loop ends if
        // nothing else fails.
        WebAlbumBuilder builder(options, progress);
        builder.setLeftOutImages(leftOut);
        builder.setFailedCopies(&failedCopies);
        builder.examineOutputFolder();
        {
            WebAlbums::StdDirector::StdWebAlbumDirector director(builder, options.layout, progress);
            // The path is copied out while the builder still exists. A later pass overwrites it,
            // so the plan that was completed decides the start page.
            WebAlbums::ConstructedFile* start = director.buildAlbum();
            startPage = start->getFullPath();
        }
        complete = builder.createFiles();
        leftOut = builder.getLeftOutImages();
        if (complete)
            localDir = builder.createLocalDir();
    }
    leftOutNames.clear();
    for (int32_t imageID : leftOut) {
        Data::Image image;
        // A photo no longer in the catalogue has no name to give and is listed by its id, such as
        // "#42".
        leftOutNames.push_back(Data::theDataManager.getImage(imageID, image) ? image.getFileName()
                                                                              : Utils::formatted(L"#%d", imageID));
        Logging::warn(createCategory(), L"Left out of the album, it could not be had: %s", leftOutNames.back());
    }
    // Checked before the browser and the upload, so neither starts after a cancellation.
    if (progress->isCancelled())
        return;
    // A missing opener counts as a failed one. Failure is only logged: the album is already
    // written, and the upload still follows.
    if (options.openInBrowser && !(opener && opener(startPage)))
        Logging::warn(createCategory(), L"Can't open the start page \"%s\" in the browser",
                      Utils::pathToText(startPage));
    if (options.uploadToFTP) {
        FTPUploader uploader(std::move(localDir), progress, prompt);
        // Without a call to setConnectionTimeouts the uploader keeps its own waits.
        if (haveTimeouts)
            uploader.setConnectionTimeouts(timeouts);
        uploader.upload();
    }
}
