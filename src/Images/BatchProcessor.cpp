/*
 * Runs one edit command over a list of images, either replacing their files or writing copies to a
 * folder. BatchProcessor::apply loads the options, settles the list of ids, quiets the catalogue's
 * background work and starts a BatchRun. That fetches the images one by one and takes each through
 * reading, applying, encoding and writing, with a lossless shortcut for JPEG. A failing image is
 * passed over or ends the batch, as the validator or the catalogue answers. However the run ends,
 * the background work is resumed before apply returns or throws.
 */
#include "Images/BatchProcessor.h"

#include "Images/BatchCatalogue.h"
#include "Images/CNBitmap.h"
#include "Images/ImageCmds/CmdImageFormat.h"
#include "Images/ImageEditCmd.h"
#include "Images/ImageFilesValidator.h"
#include "Utils/ErrorHandler.h"
#include "Utils/Exceptions.h"
#include "Utils/Logging.h"
#include "Utils/Preferences.h"
#include "Utils/ProgressObserver.h"
#include "Utils/ProgressThread.h"
#include "Utils/ProgressUpdater.h"
#include "Utils/StringTable.h"
#include "Utils/FileUtils.h"

#include <cwctype>
#include <set>

namespace Images {

namespace {

enum : uint32_t {
    STR_BATCH_PROCESSING = 851,
    STR_BAD_FILE = 10031,
    STR_DEFAULT_PREFIX = 10158,
};

// The progress steps of one image. Each path in processImage that goes on to the next image must
// account for all four, counting one for each ProgressUpdater, or the bar drifts.
enum Step { STEP_READ, STEP_APPLY, STEP_ENCODE, STEP_WRITE, NUM_STEPS };

Preferences batchNode()
{
    return Preferences::root().node(L"Batch");
}

class BatchRun {
public:
    // Catalogue, command and options are held by reference and must outlive the run. The single
    // command is wrapped in a list because the catalogue's calls take lists.
    BatchRun(BatchCatalogue& catalogue, ImageEditCmd& command, const BatchOptions& options,
             Utils::UI::ProgressThread* progress, bool singleImage)
        : _catalogue(catalogue), _command(command), _options(options), _progress(progress),
          _validator(singleImage, options.replaceFiles), _commands{&command}
    {
    }

    void run(const std::vector<int32_t>& ids);
    const std::set<tstring>& newFiles() const { return _newFiles; }

private:
    // Returns false to end the batch.
    bool processImage();
    void advance(int steps) { _progress->incProgress(steps); }
    void throwIfCancelled() { ErrorHandler::throwIfCancelled(_progress); }

    BatchCatalogue& _catalogue;
    ImageEditCmd& _command;
    const BatchOptions& _options;
    Utils::UI::ProgressThread* _progress;
    ImageFilesValidator _validator;
    std::vector<const ImageEditCmd*> _commands;
    // Names of the copies written; stays empty when files are replaced.
    std::set<tstring> _newFiles;
};

void BatchRun::run(const std::vector<int32_t>& ids)
{
    // Only replacing insists on an active file.
    _catalogue.startFetching(ids, _options.replaceFiles, 1);
    // The index just counts: the catalogue hands out the images in the order of ids, one for each
    // fetchNextImage.
    for (size_t i = 0; i < ids.size(); ++i)
        if (!processImage())
            return;
}

bool BatchRun::processImage()
{
    BatchImage image;
    std::filesystem::path path;
    // Any answer but IMAGE_READY passes the image over, with its four steps counted at once.
    if (_catalogue.fetchNextImage(image, path) != BatchCatalogue::IMAGE_READY) {
        _progress->setLine(1, image.fileName);
        advance(NUM_STEPS);
        return true;
    }
    _progress->setLine(1, Utils::pathToText(path), true);

    std::filesystem::path target = path;
    if (!_options.replaceFiles) {
        // With the prefix "New " and the image "a.jpg", the copy is named "New a.jpg" in the
        // destination folder.
        tstring name = _options.useFilenamePrefix ? _options.filenamePrefix : tstring();
        name += image.fileName;
        target = Utils::pathFromText(_options.destFolder) / Utils::pathFromText(name);
    }
    FileFormatSpec spec;
    // May change the target's name, so it comes before checkTarget, which has to judge the final
    // path.
    _catalogue.chooseFileFormat(_commands, spec, target);

    switch (_validator.checkTarget(path, target)) {
    case ImageFilesValidator::FC_SKIP:
        advance(NUM_STEPS);
        return true;
    case ImageFilesValidator::FC_STOP:
        return false;
    default:
        break;
    }

    Utils::Buffer contents;
    bool contentsValid = false;
    // The shortcut is tried only when the output is JPEG. ROTATE_JPEG_NOT_POSSIBLE leaves
    // contentsValid false and falls through to the full decoding below.
    if (spec.fileFormat == FMT_JPEG) {
        const auto stat = _catalogue.tryLosslessJpegRotation(path, _commands, contents, nullptr);
        contentsValid = stat == BatchCatalogue::ROTATE_JPEG_SUCCESS;
        throwIfCancelled();
        if (stat == BatchCatalogue::ROTATE_JPEG_CANCELLED)
            return false;
        // Stands for reading, applying and encoding; the write adds the fourth step.
        if (contentsValid)
            advance(3);
    }
    if (!contentsValid) {
        std::unique_ptr<CNBitmap> srcBmp = BatchProcessor::readBitmap(path);
        advance(1);
        throwIfCancelled();
        // readBitmap has already reported the failure, so the image is just passed over.
        if (!srcBmp) {
            advance(3);
            return true;
        }
        std::unique_ptr<CNBitmap> dstBmp;
        bool applied = false;
        {
            // The inner block ends the updater's life before the cancel check and the later steps.
            Utils::UI::ProgressUpdater updater(_progress, 1);
            applied = _command.apply(*srcBmp, dstBmp, &updater);
        }
        throwIfCancelled();
        // Encoding needs only dstBmp, so the source picture's memory is released first.
        srcBmp.reset();
        if (!applied) {
            if (_validator.askBitmapFailure(path) == ImageFilesValidator::FC_STOP)
                return false;
            // Reading and applying are counted already; encoding and writing remain.
            advance(2);
            return true;
        }
        SL_ASSERT(dstBmp.get() != NULL);
        try {
            Utils::UI::ProgressUpdater updater(_progress, 1);
            // The metadata is read from the source file and handed over separately from the
            // picture. Only an AppErrorException counts as a failure of this image; other
            // exceptions leave the run.
            dstBmp->encode(spec, contents, &updater, _catalogue.metadataBlocksFor(image.imageId, path));
        } catch (const Utils::Exceptions::AppErrorException& e) {
            Logging::logException(Logging::getCategory("BatchProcessor::apply"), e,
                                  L"CNBitmap::encode(\"%s\") failed", Utils::pathToText(path));
            if (_validator.askBitmapFailure(path) == ImageFilesValidator::FC_STOP)
                return false;
            advance(1);
            return true;
        }
    }

    BatchCatalogue::UpdateResult result;
    if (_options.replaceFiles) {
        result = _catalogue.updateImageWithErrorHandling(image, target, contents, _commands, true, true);
    } else {
        result = _catalogue.createImageWithErrorHandling(target, contents, image, _options.copyUserData,
                                                         _commands, true, true);
        // An ignored failure also continues the batch, but its name must not be among the files
        // shown afterwards.
        if (result == BatchCatalogue::UPDATE_IMAGE_SUCCESS)
            _newFiles.insert(Utils::pathToText(target.filename()));
    }
    // Ends the batch; images written before this one stay written.
    if (result == BatchCatalogue::UPDATE_IMAGE_ABORT)
        return false;
    advance(1);
    throwIfCancelled();
    return true;
}

} // namespace

void BatchOptions::load()
{
    const Preferences node = batchNode();
    replaceFiles = node.getBoolean(L"Replace Files", true);
    destFolder = node.get(L"Dest Folder", L"");
    useFilenamePrefix = node.getBoolean(L"Use Filename Prefix", false);
    // The default prefix comes from the string table; an absent key thus gives a usable prefix.
    filenamePrefix = node.get(L"Filename Prefix", Utils::StringTable::load(STR_DEFAULT_PREFIX));
    copyUserData = node.getBoolean(L"Copy User Data", true);
    showFiles = node.getBoolean(L"Show Files", true);
}

void BatchOptions::save() const
{
    // Keys must match those in load, or a saved choice falls back to its default.
    const Preferences node = batchNode();
    node.putBoolean(L"Replace Files", replaceFiles);
    node.put(L"Dest Folder", destFolder);
    node.putBoolean(L"Use Filename Prefix", useFilenamePrefix);
    node.put(L"Filename Prefix", filenamePrefix);
    node.putBoolean(L"Copy User Data", copyUserData);
    node.putBoolean(L"Show Files", showFiles);
}

std::unique_ptr<CNBitmap> BatchProcessor::readBitmap(const std::filesystem::path& path)
{
    try {
        auto bitmap = std::make_unique<CNBitmap>();
        bitmap->decodeFile(path);
        return bitmap;
    } catch (const Utils::Exceptions::ActivityException&) {
        // Passed on ahead of the general handler, so that it ends the batch in apply instead of
        // being reported as a bad file.
        throw;
    } catch (const Utils::Exceptions::SLException& e) {
        Logging::logException(Logging::getCategory("BatchProcessor::readBitmap"), e,
                              L"Error reading image file \"%s\"", Utils::pathToText(path));
        ErrorHandler::reportIgnorableException(e, STR_BAD_FILE, Utils::pathToText(path));
        // Null tells the caller that the error was logged and reported and that there is no
        // picture.
        return nullptr;
    }
}

void BatchProcessor::apply(ImageEditCmd& command, const std::vector<int32_t>& requestedImages)
{
    BatchOptions options;
    options.load();
    SL_ASSERT(!requestedImages.empty());

    std::vector<int32_t> ids = requestedImages;
    // A CmdImageFormat takes the requested ids as they are. Other commands drop ids the catalogue
    // does not know and must pass the check for editable formats, which can call the batch off
    // before anything is changed.
    if (dynamic_cast<CmdImageFormat*>(&command) == nullptr) {
        std::vector<BatchImage> images;
        for (int32_t id : requestedImages) {
            BatchImage image;
            if (_catalogue.getImage(id, image))
                images.push_back(image);
        }
        if (!ImageFilesValidator::checkEditableFormats(images))
            return;
        ids.clear();
        for (const BatchImage& image : images)
            ids.push_back(image.imageId);
    }
    SL_ASSERT(!ids.empty());

    _catalogue.clearCommands();

    Utils::UI::ProgressThread::Scope progress(Utils::UI::ProgressThread::begin());
    progress->setCaption(STR_BATCH_PROCESSING);
    // Three images give a maximum of 12. The factors are widened first so that the product is
    // formed in 64 bits.
    progress->setProgressAndMax(0, int64_t(NUM_STEPS) * int64_t(ids.size()));
    progress->setLine(0, command.getName());

    ErrorHandler::resetIgnoreAll();
    // The single-image flag goes by the request: two requested images with one left after
    // filtering still count as a batch.
    BatchRun run(_catalogue, command, options, progress.get(), requestedImages.size() == 1);

    // The first argument is "resume", so false suspends here and true resumes below. Media are
    // refreshed once before further refreshing is suppressed for the run.
    _catalogue.suspendBackgroundTasks(false, true);
    _catalogue.refreshMedias();
    _catalogue.suppressMediaRefreshing(true);
    try {
        // An ActivityException is swallowed and joins the normal ending below, so copies finished
        // before it can still be shown.
        run.run(ids);
    } catch (const Utils::Exceptions::ActivityException&) {
    } catch (...) {
        // Any failure gives the data layer and the window back too.
        _catalogue.suppressMediaRefreshing(false);
        _catalogue.suspendBackgroundTasks(true, true);
        throw;
    }
    // The same two calls, in the same order, as in the catch-all handler; a change to one place
    // belongs in both.
    _catalogue.suppressMediaRefreshing(false);
    _catalogue.suspendBackgroundTasks(true, true);
    // The progress display is ended before the main window is sent to the folder.
    progress.end();

    if (options.showFiles && !run.newFiles().empty()) {
        // Holds because processImage records names only when it writes copies.
        SL_ASSERT(!options.replaceFiles);
        _catalogue.showFolder(Utils::pathFromText(options.destFolder), run.newFiles());
    }
}

} // namespace Images
