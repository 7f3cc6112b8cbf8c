/*
 * Renames the files of catalogued images, one or a batch, and keeps the catalogue in step with the
 * disk. A batch first works out all its names from the saved options, then takes the images one by
 * one from the catalogue's fetch queue, checks each target and renames the file. Each rename
 * passes through the error dialog wrapper, which calls the disk step and records the new path once
 * that succeeds. The disk step asserts that background tasks are idle, so the batch suspends them
 * first and resumes them on the way out, also after an exception.
 */
#include "Images/Renamer.h"

#include "Images/BatchCatalogue.h"
#include "Images/ImageFilesValidator.h"
#include "Utils/DiskValidator.h"
#include "Utils/ErrorHandler.h"
#include "Utils/FileUtils.h"
#include "Utils/Exceptions.h"
#include "Utils/Logging.h"
#include "Utils/MessageBoxService.h"
#include "Utils/Preferences.h"
#include "Utils/ProgressThread.h"
#include "Utils/StringTable.h"
#include "Utils/UniqueNamesManager.h"

#include <cerrno>
#include <ctime>
#include <cwctype>

namespace Images {

namespace {

// The button ids also serve as the answers that MessageBoxService::run is compared with below.
enum : uint32_t {
    STR_DEFAULT_BASE_NAME = 1179,
    STR_RENAMING = 10188,
    STR_CANT_RENAME = 10189,
    CAPTION_ERROR = 189,
    BTN_CANCEL = 192,
    BTN_ABORT = 193,
    BTN_IGNORE = 194,
    BTN_RETRY = 196,
};

Preferences renameNode()
{
    return Preferences::root().node(L"Dialogs/Rename");
}

// Converts one wchar_t at a time with towlower, so the result follows the current C locale and the
// length never changes.
tstring lowerCase(tstring text)
{
    for (wchar_t& c : text)
        c = wchar_t(std::towlower(wint_t(c)));
    return text;
}

// A free name beside `path` to park an existing file while another takes
// its place.
std::filesystem::path asideName(const std::filesystem::path& path)
{
    // For "a.jpg" this tries "a.jpg.replaced", then "a.jpg.replaced-1" up to "a.jpg.replaced-999".
    // symlink_status looks at a link itself, so a dangling link also counts as a taken name.
    for (int n = 0; n < 1000; ++n) {
        std::filesystem::path candidate = path;
        candidate += n == 0 ? L".replaced" : Utils::formatted(L".replaced-%d", n);
        std::error_code ec;
        if (!std::filesystem::exists(std::filesystem::symlink_status(candidate, ec)))
            return candidate;
    }
    throw Utils::Exceptions::SystemException(
        Utils::formatted(L"renameImageFile: no free name beside \"%s\"", Utils::pathToText(path)), EEXIST);
}

void moveFile(const std::filesystem::path& from, const std::filesystem::path& to)
{
    std::error_code ec;
    std::filesystem::rename(from, to, ec);
    if (ec)
        throw Utils::Exceptions::SystemException(
            Utils::formatted(L"rename(\"%s\", \"%s\") failed", Utils::pathToText(from), Utils::pathToText(to)),
            uint32_t(ec.value()));
}

} // namespace

void RenameOptions::load()
{
    const Preferences node = renameNode();
    baseName = node.get(L"Base Name", Utils::StringTable::load(STR_DEFAULT_BASE_NAME));
    suffix = node.getIntInRange(L"Suffix", SUFFIX_COUNTER, SUFFIX_COUNTER, SUFFIX_DATE_TIME);
}

void RenameOptions::save() const
{
    const Preferences node = renameNode();
    node.put(L"Base Name", baseName);
    node.putInt(L"Suffix", suffix);
}

Renamer::Renamer(BatchCatalogue& catalogue)
    : _catalogue(catalogue), _usedNames(std::make_unique<UniqueNamesManager>())
{
}

Renamer::~Renamer() = default;

// Advances _counter when the counter suffix is chosen, so the order of calls decides the numbers.
// The extension comes from the image's present file name in lower case: base name "Trip", counter
// 7 and "IMG.JPG" give "Trip0007.jpg".
void Renamer::makeNewName(const BatchImage& image, tstring& name, const RenameOptions& options)
{
    tstring suffix;
    if (options.suffix == RenameOptions::SUFFIX_COUNTER) {
        // Four digits is a minimum width: 1 becomes 0001, while 10000 keeps its five digits.
        suffix = Utils::formatted(L"%04d", _counter++);
    } else {
        // The recorded time is a wall-clock reading: shown as it is.
        const std::time_t t = std::time_t(image.timeCreated);
        // gmtime_r applies no time zone, which leaves the recorded reading unshifted. If the
        // conversion fails, the suffix stays empty and the name is just base name and extension.
        std::tm tm{};
        if (gmtime_r(&t, &tm) != nullptr) {
            wchar_t date[200], time[200];
            if (std::wcsftime(date, 200, L"%Y%m%d", &tm) > 0 && std::wcsftime(time, 200, L"%H%M%S", &tm) > 0)
                suffix = Utils::formatted(L"%s-%s", date, time);
        }
    }
    const tstring extension = lowerCase(Utils::pathToText(Utils::pathFromText(image.fileName).extension()));
    name = options.baseName + suffix + extension;
}

void Renamer::computeNewNames(const std::vector<int32_t>& imageIds, const RenameOptions& options,
                              std::map<int32_t, tstring>& newNames)
{
    SL_ASSERT(!imageIds.empty());
    _counter = 1;
    // A fresh manager forgets the names of an earlier batch, which would otherwise count as taken.
    _usedNames = std::make_unique<UniqueNamesManager>();
    Utils::DiskValidator validator(true, true);
    for (int32_t id : imageIds) {
        BatchImage image;
        const bool ok = _catalogue.getImage(id, image);
        SL_ASSERT(ok);
        tstring name;
        makeNewName(image, name, options);
        // Two pictures taken in the same second get the same date suffix, so each name is made
        // unique against those already handed out and then registered before the next image's
        // turn.
        name = _usedNames->makeUniqueName(name, validator, false);
        _usedNames->addName(name);
        newNames[id] = name;
    }
}

void Renamer::renameImages(const std::vector<int32_t>& imageIds)
{
    SL_ASSERT(!imageIds.empty());
    RenameOptions options;
    options.load();

    Utils::UI::ProgressThread::Scope progress(Utils::UI::ProgressThread::begin());
    progress->setCaption(STR_RENAMING);
    progress->setProgressAndMax(0, int64_t(imageIds.size()));

    ErrorHandler::resetIgnoreAll();
    ImageFilesValidator validator(imageIds.size() == 1, true);

    // Must come before the first rename, because renameImageFile asserts that the background tasks
    // are idle.
    _catalogue.suspendBackgroundTasks(false, true);
    _catalogue.refreshMedias();
    _catalogue.suppressMediaRefreshing(true);
    try {
        // All names are fixed before any file moves. An image skipped later therefore leaves a
        // gap: if the second of three is not ready, the others still get 0001 and 0003.
        std::map<int32_t, tstring> newNames;
        computeNewNames(imageIds, options, newNames);
        _catalogue.startFetching(imageIds, true, 1);
        // The index only limits the number of fetches; the image itself comes from fetchNextImage,
        // which is why its name is looked up by image id and not by position.
        for (size_t i = 0; i < imageIds.size(); ++i) {
            if (progress->isCancelled())
                break;
            BatchImage image;
            std::filesystem::path path;
            if (_catalogue.fetchNextImage(image, path) != BatchCatalogue::IMAGE_READY) {
                progress->setLine(1, image.fileName);
                progress->incProgress(1);
                continue;
            }
            progress->setLine(1, Utils::pathToText(path), true);
            SL_ASSERT(path.has_parent_path());
            const std::filesystem::path target = path.parent_path() / Utils::pathFromText(newNames[image.imageId]);
            // An image that already bears its new name needs neither the check nor the rename, but
            // still counts as progress.
            if (target != path) {
                // FC_STOP ends the batch and FC_REPLACE goes on to the rename; with another answer
                // the image keeps its name and the loop moves on.
                const ImageFilesValidator::Answer answer = validator.checkTarget(path, target);
                if (answer == ImageFilesValidator::FC_STOP)
                    break;
                if (answer == ImageFilesValidator::FC_REPLACE &&
                    renameImageWithErrorHandling(_catalogue, image.imageId, target, true, true) == RENAME_STOP)
                    break;
            }
            progress->incProgress(1);
        }
    } catch (const Utils::Exceptions::ActivityException&) {
    } catch (...) {
        // The catalogue must not stay suspended when an error leaves this method, so the same two
        // calls as on the normal path run before the exception is passed on.
        _catalogue.suppressMediaRefreshing(false);
        _catalogue.suspendBackgroundTasks(true, true);
        throw;
    }
    // Also reached after a cancel or an ActivityException, both of which end the batch quietly.
    _catalogue.suppressMediaRefreshing(false);
    _catalogue.suspendBackgroundTasks(true, true);
}

// Loops until the rename succeeds or the user picks something other than Retry. Only
// SystemException leads to the dialog; other exceptions pass through to the caller.
RenameResult renameImageWithErrorHandling(BatchCatalogue& catalogue, int32_t imageId,
                                          const std::filesystem::path& targetPath, bool allowAbort,
                                          bool allowIgnore)
{
    SL_ASSERT(imageId != 0);
    while (true) {
        try {
            renameImageFile(catalogue, imageId, targetPath);
            break;
        } catch (const Utils::Exceptions::SystemException& e) {
            Logging::logException(Logging::getCategory("renameImageWithErrorHandling"), e,
                                  L"renameImageFile(->\"%s\") failed", Utils::pathToText(targetPath));
            // Read again here because the message shows the path the file has now.
            BatchImage image;
            catalogue.getImage(imageId, image);
            Utils::UI::ErrorDialogRequest request(
                Utils::formatted(Utils::StringTable::get(STR_CANT_RENAME), Utils::pathToText(image.activeFilePath),
                                 Utils::pathToText(targetPath)),
                CAPTION_ERROR, Utils::UI::MessageIcon::Stop);
            if (allowAbort)
                request.addButton(BTN_ABORT);
            request.addButton(BTN_RETRY);
            if (allowIgnore)
                request.addButton(BTN_IGNORE);
            if (!allowAbort)
                request.addButton(BTN_CANCEL);
            // With both buttons allowed, Ignore is the default; without Abort it is Cancel. Abort
            // without Ignore sets no default here.
            if (allowAbort && allowIgnore)
                request.setDefaultButton(BTN_IGNORE);
            else if (!allowAbort)
                request.setDefaultButton(BTN_CANCEL);
            const uint32_t answer = Utils::UI::MessageBoxService::run(request);
            if (answer == BTN_RETRY)
                continue;
            // Abort, Cancel and whatever else is not Ignore count as a stop, which makes
            // renameImages leave its loop.
            return answer == BTN_IGNORE ? RENAME_IGNORED : RENAME_STOP;
        }
    }
    // renameImageFile changes only the disk, so the new path is recorded here, after it has
    // returned without throwing.
    BatchImage image;
    catalogue.getImage(imageId, image);
    catalogue.updateRenamedFile(image.activeFileId, targetPath);
    return RENAME_DONE;
}

void renameImageFile(BatchCatalogue& catalogue, int32_t imageId, const std::filesystem::path& targetPath)
{
    SL_ASSERT(imageId != 0);
    SL_ASSERT(!targetPath.empty());
    SL_ASSERT(catalogue.backgroundTasksAreIdle());
    BatchImage image;
    const bool ok = catalogue.getImage(imageId, image);
    SL_ASSERT(ok);
    SL_ASSERT(image.activeFileConnected);
    const std::filesystem::path source = image.activeFilePath;
    if (source == targetPath)
        return;

    std::error_code ec;
    // The link itself is examined, so a dangling link at the target also counts as a file in the
    // way.
    const bool targetExists = std::filesystem::exists(std::filesystem::symlink_status(targetPath, ec));
    if (!targetExists) {
        moveFile(source, targetPath);
        return;
    }
    // Checked before anything is moved, so a refusal leaves both files where they were.
    if (catalogue.isOnlyFileOfAnotherImage(targetPath, imageId))
        throw Utils::Exceptions::SystemException(
            Utils::formatted(L"renameImageFile: \"%s\" is the only file of another image",
                             Utils::pathToText(targetPath)),
            EEXIST);
    // The file in the way is parked beside its place and removed only once
    // the image's file has taken that place.
    const std::filesystem::path aside = asideName(targetPath);
    moveFile(targetPath, aside);
    try {
        moveFile(source, targetPath);
    } catch (...) {
        // Puts the parked file back. The overload with an error code does not throw, so the caller
        // gets the exception of the failed move.
        std::filesystem::rename(aside, targetPath, ec);
        throw;
    }
    try {
        // A failure here is ignored, as the removal below reports its own result.
        Utils::ensureFileWriteable(aside);
    } catch (const Utils::Exceptions::SLException&) {
    }
    // The image's file is already in place by now, so a leftover parked file is worth a warning
    // but does not fail the rename.
    if (!std::filesystem::remove(aside, ec) || ec)
        Logging::warn(Logging::getCategory("renameImageFile"),
                      L"The replaced file \"%s\" could not be deleted", Utils::pathToText(aside));
    // Drops the record of the replaced file before renameImageWithErrorHandling enters the same
    // path for the renamed one.
    catalogue.forgetDeletedFile(targetPath);
}

} // namespace Images
