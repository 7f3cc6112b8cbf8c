/*
 * Runs image mode: it holds the current image in two records and keeps the filmstrip, the big
 * image and the other participants in step. originalImage is the record as the catalogue gave it,
 * curImage the same image with the details typed since; checkUnsavedChanges saves when the two
 * differ or bitmap edits are pending. A new focus in the filmstrip sets originalImage first and
 * then goes through updateImage, which tells the participants. Outside changes are merged in
 * handleImageChanged, while nowSaving, nowDeletingThisImageFiles and suppressSaveQuestion hold
 * back notices or questions during the controller's own work.
 */
#include "UI/BigImage/ImageModeController.h"

#include "Commands/AssignTagCmd.h"
#include "Commands/CommandsManager.h"
#include "Commands/WaitCursor.h"
#include "Data/CatalogueForViews.h"
#include "Data/FileContents.h"
#include "Data/FilesDeleter.h"
#include "Data/ImageGopher.h"
#include "Data/VersionBlocks.h"
#include "Data/ImageRestorer.h"
#include "Data/ImageUpdater.h"
#include "Data/Revision.h"
#include "Data/RevisionFile.h"
#include "HLFeatures/OperationErrors.h"
#include "Images/BitmapsReader.h"
#include "Images/ImageEditCmd.h"
#include "Images/ImageCmds/CmdImageFormat.h"
#include "Images/ImageFilesWatcher.h"
#include "Options/FileOptions.h"
#include "UI/BigImage/ImageModeHost.h"
#include "UI/BigImage/ImageModeParticipant.h"
#include "UI/Utils/TerminationWatch.h"
#include "UI/Views/TagsCtrl.h"
#include "UI/Views/TagsView.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"
#include "Utils/Folders.h"
#include "Utils/Logging.h"
#include "Utils/MessageBoxService.h"
#include "Utils/ProgressThread.h"
#include "Utils/ProgressUpdater.h"
#include "Utils/StringTable.h"

#include <QFileDialog>

namespace fs = std::filesystem;
using Commands::theCommandsManager;
using Data::ImageUpdater;

ImageModeController* theImageModeController = nullptr;

namespace {

constexpr uint32_t IDS_IMAGE_MODE_CONTROLLER_PRODUCT_NAME = 128;
constexpr uint32_t IDS_WARNING = 190;
constexpr uint32_t IDS_IMAGE_MODE_CONTROLLER_OK = 191;
constexpr uint32_t IDS_IMAGE_MODE_CONTROLLER_CANCEL = 192;
constexpr uint32_t IDS_SAVE_CHANGES = 840;
constexpr uint32_t IDS_SAVE = 841;
constexpr uint32_t IDS_DONT_SAVE = 842;
constexpr uint32_t IDS_SAVING = 843;
constexpr uint32_t IDS_DONT_ASK_AGAIN = 844;
constexpr uint32_t IDS_CANT_READ_FILE = 10078;
constexpr uint32_t IDS_BITMAP_FAILED = 10164;
constexpr uint32_t IDS_MODIFIED_OUTSIDE = 10175;

// Two paths name the same file: the same inode when both exist (a path
// through a link counts), else the same text.
bool isSameFile(const fs::path& a, const fs::path& b)
{
    // The overloads with an error code do not throw. When the comparison itself fails, the paths
    // are compared as text, so /a/./b.jpg and /a/b.jpg still match.
    std::error_code error;
    if (fs::exists(a, error) && fs::exists(b, error)) {
        const bool same = fs::equivalent(a, b, error);
        if (!error)
            return same;
    }
    return a.lexically_normal() == b.lexically_normal();
}

} // namespace

// Sets a flag for the span of one operation, on every path.
class ImageModeController::Flag {
public:
    // The earlier value is kept and put back, so an inner Flag on a bool that is already true does
    // not clear it for the outer one.
    explicit Flag(bool& flag) : flag(flag), before(flag) { flag = true; }
    ~Flag() { flag = before; }
    Flag(const Flag&) = delete;
    Flag& operator=(const Flag&) = delete;

private:
    bool& flag;
    bool before;
};

ImageModeController::ImageModeController(ImageModeHost* host, FilmstripView* filmstripView,
                                         BigImageView* bigImageView)
    : host(host), filmstripView(filmstripView), bigImageView(bigImageView)
{
    SL_ASSERT_MSG(host != NULL, L"mainFrame != NULL");
    SL_ASSERT_MSG(filmstripView != NULL, L"filmstripView != NULL");
    SL_ASSERT_MSG(bigImageView != NULL, L"bigImageView != NULL");
    filmstrip = filmstripView->getPanel();
    bigImagePanel = bigImageView->getPanel();
    filmstrip->setObserver(this);
    bigImageView->setViewObserver(this);
    bigImagePanel->setObserver(this);
    // The big image is last and addParticipant keeps it there, so the other participants hear of a
    // change before it does.
    participants = {filmstrip, bigImagePanel};
    // A replaceable function. Without a catalogue connection there is nothing to watch or unwatch,
    // which also covers the call from the destructor.
    watchImageFile = [](int32_t imageID, bool watch) {
        if (!Data::DataManager::getConnection())
            return;
        if (watch)
            Data::theImageFilesWatcher().watch(imageID);
        else
            Data::theImageFilesWatcher().unwatch(imageID);
    };
    Data::theDataManager.addObserver(this);
    Data::theMediasManager.addObserver(this);
    Data::theTagsManager.addObserver(this);
    SL_ASSERT_MSG(theImageModeController == NULL, L"theImageModeController == NULL");
    theImageModeController = this;
}

ImageModeController::~ImageModeController()
{
    watchFile(originalImage, false);
    Data::theDataManager.removeObserver(this);
    Data::theMediasManager.removeObserver(this);
    Data::theTagsManager.removeObserver(this);
    filmstrip->setObserver(nullptr);
    bigImageView->setViewObserver(nullptr);
    bigImagePanel->setObserver(nullptr);
    setHistoryPanel(nullptr);
    setDetailsView(nullptr);
    if (theImageModeController == this)
        theImageModeController = nullptr;
}

void ImageModeController::addParticipant(ImageModeParticipant* participant)
{
    SL_ASSERT(participant != nullptr);
    // Before the last entry, the big image: adding A and then B gives filmstrip, A, B, big image.
    // The list must not be empty, as end() - 1 would then be out of range.
    participants.insert(participants.end() - 1, participant);
}

void ImageModeController::removeParticipant(ImageModeParticipant* participant)
{
    std::erase(participants, participant);
}

// ---- entering and leaving ----

void ImageModeController::showImages(const std::vector<Data::Image>& images, int startingIndex, intptr_t cookie)
{
    if (images.empty())
        return;
    // Image mode is already open on other images, so the current one is saved first; a cancel
    // keeps the old set.
    if (active && !checkUnsavedChanges(false))
        return;
    if (!active) {
        // Done on entering alone, to match the one restoreStacks in exitImageMode; showing new
        // images in an open image mode leaves the stacks as they are.
        theCommandsManager.saveStacks();
        active = true;
    }
    if (!host->isImageModeShown())
        host->showImageMode();
    {
        // The question has been dealt with above, so canLeaveImage must let the filmstrip drop its
        // old images without asking again.
        Flag suppress(suppressSaveQuestion);
        // The index is limited to the list: with 4 images, 9 becomes 3 and -1 becomes 0. The size
        // is at least 1 here, which clamp needs.
        filmstrip->setImages(images, std::clamp(startingIndex, 0, int(images.size()) - 1), cookie);
    }
    filmstrip->ensureFocusedVisible();
    bigImagePanel->setFocus();
}

bool ImageModeController::exitImageMode()
{
    if (!active)
        return true;
    if (!checkUnsavedChanges(false)) {
        // The program is ending (a signal, the session's logout): image mode
        // closes whatever became of the save.
        if (!Utils::UI::TerminationWatch::requested())
            return false;
        static const auto category = Logging::getCategory("ImageModeController::exitImageMode");
        Logging::warn(category, L"The program is ending: the unsaved changes of \"%s\" are dropped",
                      curImage.getFileName());
    }
    {
        // At program end the save may have failed, and a question here would hold up the exit.
        Flag suppress(suppressSaveQuestion);
        filmstrip->clear();
    }
    host->setWindowTitle(tstring());
    bigImagePanel->getReader().reset();
    theCommandsManager.clearCommands(true);
    theCommandsManager.restoreStacks();
    active = false;
    return true;
}

// ---- the current image ----

QSize ImageModeController::getCurBitmapSize() const
{
    // The bitmap in memory carries the pending edits: a 4000 x 3000 picture turned by 90 degrees
    // measures 3000 x 4000 here, while its revision still says 4000 x 3000. The revision serves
    // when no full bitmap is loaded.
    if (bigImagePanel->hasFullBitmap())
        return bigImagePanel->getFullBitmap()->getSize();
    if (curImage.imageID == Data::INVALID_ID)
        return QSize(0, 0);
    const Data::Revision revision = curImage.getCurrentRevision();
    return QSize(revision.width, revision.height);
}

bool ImageModeController::wasBitmapChanged() const
{
    return bigImagePanel->wasBitmapChanged();
}

void ImageModeController::updateImage(const Data::Image& updatedImage)
{
    // Callers that switch to another image must set originalImage first.
    SL_ASSERT_MSG(originalImage.imageID == updatedImage.imageID, L"originalImage.imageID == updatedImage.imageID");
    // A copy, because curImage is overwritten before the participants get to compare the two.
    const Data::Image previous = curImage;
    curImage = updatedImage;
    for (ImageModeParticipant* participant : participants)
        participant->onCurImageChanged(previous, curImage);
    // The tags pane shows the ticks of the image now current.
    if (TagsCtrl* ctrl = imageModeTagsControl())
        ctrl->requestMembershipRefresh();
}

void ImageModeController::watchFile(const Data::Image& image, bool watch)
{
    if (image.imageID == Data::INVALID_ID || !watchImageFile)
        return;
    watchImageFile(image.imageID, watch);
}

void ImageModeController::onFocusedImageChanged(FilmstripPanel* panel, const Data::Image& image)
{
    SL_ASSERT_MSG(panel == filmstrip, L"obj == filmstripView->getPanel()");
    Commands::WaitCursor waitCursor;
    // The old image's watch ends before originalImage is replaced, as the ID is taken from it; the
    // new watch starts when the participants know the image.
    watchFile(originalImage, false);
    originalImage = Data::Image();
    // The catalogue's record is preferred, as the filmstrip's may be older; the filmstrip's is the
    // fallback when the catalogue has none. An invalid ID leaves an empty record, which clears the
    // title.
    if (image.imageID != Data::INVALID_ID && !Data::theDataManager.getImage(image.imageID, originalImage))
        originalImage = image;
    host->setWindowTitle(originalImage.imageID == Data::INVALID_ID ? tstring() : originalImage.getFileName());
    updateImage(originalImage);
    watchFile(originalImage, true);
}

bool ImageModeController::canLeaveImage(FilmstripPanel* panel)
{
    SL_ASSERT_MSG(panel == filmstrip, L"obj == filmstripView->getPanel()");
    // suppressSaveQuestion comes first, so that checkUnsavedChanges, which may save or ask, is not
    // run at all.
    return suppressSaveQuestion || checkUnsavedChanges(false);
}

void ImageModeController::returnToItem(FilmstripPanel* panel, int32_t imageID, intptr_t cookie)
{
    SL_ASSERT_MSG(panel == filmstrip, L"obj == filmstripView->getPanel()");
    host->showItemInPanel(imageID, cookie);
}

// The record as the catalogue has it now, announced to the participants.
void ImageModeController::reloadOriginal()
{
    const bool ok = Data::theDataManager.getImage(curImage.imageID, originalImage);
    SL_ASSERT_MSG(ok, L"ok");
    host->setWindowTitle(originalImage.getFileName());
    updateImage(originalImage);
}

// Returns true when the caller may go on, false when the user must stay on the image. Changed
// details alone are written without a question; with a changed bitmap saveImage decides, and
// "Don't Save" counts as true although nothing is written.
bool ImageModeController::checkUnsavedChanges(bool explicitSave)
{
    if (curImage.imageID == Data::INVALID_ID)
        return true;
    Data::Image stored;
    // An image deleted from the catalogue has no record to save to, so it does not keep the user.
    if (!Data::theDataManager.getImage(curImage.imageID, stored))
        return true;
    const bool bitmapChanged = wasBitmapChanged();
    const bool detailsChanged = !(curImage == originalImage);
    if (!bitmapChanged && !detailsChanged)
        return true;
    bool result = true;
    if (bitmapChanged)
        result = saveImage(curImage, explicitSave, fs::path(), nullptr);
    else
        Data::theDataManager.updateImageDetails(curImage);
    // Cancel, or a save that did not happen: everything stays as typed and
    // edited, and the user stays on the image.
    if (!result)
        return false;
    // After a save this picks up the written record. After "Don't Save" it puts the typed details
    // back to the stored ones.
    reloadOriginal();
    // The participants let go of the state belonging to the edits; the assertion below expects the
    // big image to have none left.
    for (ImageModeParticipant* participant : participants)
        participant->onCurImageUpdated();
    SL_ASSERT_MSG(!wasBitmapChanged(), L"!wasBitmapChanged()");
    return true;
}

// The question before an implicit save; false when the user cancelled.
bool ImageModeController::askSaveQuestion(bool& save)
{
    Utils::UI::ErrorDialogRequest request(Utils::StringTable::get(IDS_SAVE_CHANGES), IDS_IMAGE_MODE_CONTROLLER_PRODUCT_NAME,
                                          Utils::UI::MessageIcon::Exclamation);
    request.addButton(IDS_SAVE);
    request.addButton(IDS_DONT_SAVE);
    request.addButton(IDS_IMAGE_MODE_CONTROLLER_CANCEL);
    request.setCheckBox(Utils::StringTable::get(IDS_DONT_ASK_AGAIN), false);
    const uint32_t answer = Utils::UI::MessageBoxService::run(request);
    // An answer of 0, which no button has, leaves the option untouched and ends as a cancel, being
    // neither 841 nor 842.
    if (answer != 0) {
        Options::theFileOptions.confirmSaveChanges = !request.isChecked();
        Options::theFileOptions.save();
    }
    save = answer == IDS_SAVE;
    return answer == IDS_SAVE || answer == IDS_DONT_SAVE;
}

// Writes the pending edits either over the image's file or, when saveAsPath is not empty, into a
// new image whose ID goes to newImageID. True lets the caller go on, which includes "Don't Save"
// and an ignored write error; false means cancelled or failed, and the edits stay.
bool ImageModeController::saveImage(const Data::Image& image, bool explicitSave, const fs::path& saveAsPath,
                                    int32_t* newImageID)
{
    static const auto category = Logging::getCategory("ImageModeController::saveImage");
    const bool saveAs = !saveAsPath.empty();
    if (saveAs) {
        SL_ASSERT_MSG(newImageID != NULL, L"newImageID != NULL");
        SL_ASSERT_MSG(explicitSave, L"explicitSave");
    }
    // Nobody answers a question while the program is ending: the edit is
    // saved as it would be after "Save".
    const bool ending = Utils::UI::TerminationWatch::requested();
    if (ending && !explicitSave)
        Logging::info(category, L"The program is ending: the changes of \"%s\" are saved without asking",
                      image.getFileName());
    if (!explicitSave && !saveAs && Options::theFileOptions.confirmSaveChanges && !ending) {
        bool save = false;
        if (!askSaveQuestion(save))
            return false;
        if (!save)
            return true;
    }
    // editCommands and formatFirst below hold bare pointers to the commands these shared ones own,
    // so this vector must live until the save is over.
    std::vector<std::shared_ptr<Images::ImageEditCmd>> commands;
    bigImagePanel->getEditCommands(commands);
    // From here to the return, onImageChanged ignores the notices about this image that the save
    // itself causes.
    Flag saving(nowSaving);

    Data::Image fetched;
    fs::path sourcePath;
    try {
        Data::ImageGopher gopher;
        // A save in place requires the active file, a copy does not.
        gopher.setRequireActiveFile(!saveAs);
        if (gopher.fetchImage(image.imageID, fetched, sourcePath) != Data::ImageGopher::IMAGE_READY)
            return false;
    } catch (const Utils::Exceptions::ActivityException&) {
        return false;
    }
    // The record to write takes its details from the caller and its file from the gopher, which
    // may have settled on another file than the one in image.
    Data::Image copy = image;
    copy.activeFileID = fetched.activeFileID;
    copy.lastFilename = fetched.lastFilename;

    ImageUpdater::EditCommands editCommands;
    for (const auto& command : commands)
        editCommands.push_back(command.get());
    // The format follows the pending format command, else the target's name.
    ImageUpdater::EditCommands formatFirst;
    for (const auto& command : commands) {
        // Inserting at the front turns the order round, so the last format command in the list
        // comes first.
        if (dynamic_cast<const Images::CmdImageFormat*>(command.get()))
            formatFirst.insert(formatFirst.begin(), command.get());
    }
    fs::path target = saveAs ? saveAsPath : sourcePath;
    FileFormatSpec format(FMT_JPEG, 80);
    ImageUpdater::chooseFileFormat(formatFirst, format, target);

    const QSize size = getCurBitmapSize();
    // The cast comes before the product: 60000 x 60000 is 3,600,000,000, more than a 32-bit int
    // holds. The lower limit of 1 covers an image of unknown size, 0 x 0.
    const int64_t work = std::max<int64_t>(1, int64_t(size.width()) * size.height());
    Utils::UI::ProgressThread::Scope progress(Utils::UI::ProgressThread::begin());
    progress->setCaption(IDS_SAVING);
    progress->setLine(0, Utils::pathToText(target), true);
    // Two halves: one for making the contents, one for writing them. A 4000 x 3000 picture gives
    // 12,000,000 per half and a maximum of 24,000,000.
    progress->setProgressAndMax(0, 2 * work);
    Data::DataManager::BackgroundTasksSuspender suspension(Data::theDataManager, true);

    Data::FileContents contents;
    try {
        Utils::UI::ProgressUpdater updater(progress.get(), work);
        // A JPEG that was merely turned need not be encoded again and so loses no quality. Without
        // edits there is nothing to turn, and the file is copied as it is further down.
        if (format.fileFormat == FMT_JPEG && !editCommands.empty()) {
            const auto stat = ImageUpdater::tryLosslessJpegRotation(sourcePath, editCommands, contents, &updater);
            SL_ASSERT_MSG(contents.fileContentsIsValid == (stat == ImageUpdater::ROTATE_JPEG_SUCCESS),
                          L"fileContents.fileContentsIsValid == (stat == ImageUpdater::ROTATE_JPEG_SUCCESS)");
            if (stat == ImageUpdater::ROTATE_JPEG_CANCELLED)
                return false;
            // A turn that gave up part way (a file the lossless way cannot
            // take): the encoding goes on from where its bar stopped.
            if (stat != ImageUpdater::ROTATE_JPEG_SUCCESS)
                updater.startNextPart();
        }
        // Pending edits are encoded from the bitmap in memory; without edits, as in Save As of an
        // unchanged picture, the source file's bytes are taken over.
        if (!contents.fileContentsIsValid) {
            if (!editCommands.empty()) {
                SharedBitmap bitmap = bigImagePanel->getFullBitmap();
                if (!bitmap)
                    return false;
                try {
                    // The photo's EXIF block goes with it (date taken, camera,
                    // place), made to describe the edited picture; a version
                    // whose file holds none gives the one of an older version.
                    bitmap->encode(format, contents.fileContents, &updater,
                                   Data::VersionBlocks::carriedBy(image.imageID, sourcePath));
                    contents.fileContentsIsValid = true;
                } catch (const Utils::Exceptions::AppErrorException& e) {
                    Logging::logException(category, e, L"CNBitmap::encode(\"%s\") failed", Utils::pathToText(target));
                    // The progress display ends before the message comes up, here and in the
                    // handler further down.
                    progress.end();
                    Utils::UI::MessageBoxService::show(
                        Utils::StringTable::get(IDS_IMAGE_MODE_CONTROLLER_PRODUCT_NAME),
                        Utils::formatted(Utils::StringTable::get(IDS_BITMAP_FAILED), Utils::pathToText(target)),
                        Utils::UI::MessageIcon::Exclamation);
                    return false;
                }
            } else {
                contents.progressObserver = &updater;
                contents.ensureFileContentsValid(sourcePath);
                // contents outlives updater, which ends with this try block, so the pointer must
                // not remain in it.
                contents.progressObserver = nullptr;
            }
        }
    } catch (const Utils::Exceptions::SystemException& e) {
        Logging::logException(category, e, L"ensureFileContentsValid(\"%s\") failed", Utils::pathToText(sourcePath));
        progress.end();
        Utils::UI::MessageBoxService::show(
            Utils::StringTable::get(IDS_IMAGE_MODE_CONTROLLER_PRODUCT_NAME),
            Utils::formatted(Utils::StringTable::get(IDS_CANT_READ_FILE), Utils::pathToText(sourcePath)),
            Utils::UI::MessageIcon::Exclamation);
        return false;
    } catch (const Utils::Exceptions::ActivityException&) {
        return false;
    }
    ImageUpdater::resetOrientationIfRotated(copy, editCommands);

    ImageUpdater::UpdateResult stat = ImageUpdater::UPDATE_IMAGE_SUCCESS;
    if (!saveAs) {
        // Ignore is offered only when the user is leaving the image; it then
        // means leaving without saving.
        stat = ImageUpdater::updateImageWithErrorHandling(copy, target, contents, editCommands, true, !explicitSave,
                                                          true);
    } else {
        Data::Image newImage;
        stat = ImageUpdater::createImageWithErrorHandling(target, contents, copy, copy.imageID,
                                                          copy.getCurrentRevision().revisionID, editCommands, true,
                                                          newImage, true, false, true);
        SL_ASSERT_MSG(stat != ImageUpdater::UPDATE_IMAGE_IGNORE, L"stat != ImageUpdater::UPDATE_IMAGE_IGNORE");
        // newImageID is set on success alone; callers must test the result before they use it.
        if (stat == ImageUpdater::UPDATE_IMAGE_SUCCESS)
            *newImageID = newImage.imageID;
    }
    switch (stat) {
    case ImageUpdater::UPDATE_IMAGE_SUCCESS:
        progress->incProgress(work);
        return true;
    case ImageUpdater::UPDATE_IMAGE_IGNORE:
        // Returning true makes checkUnsavedChanges carry on as after "Don't Save", so the stored
        // record replaces the edited one.
        Logging::warn(category, L"\"%s\" left without saving its edits after a failed write",
                      Utils::pathToText(target));
        return true;
    default:
        return false;
    }
}

// ---- save as ----

fs::path ImageModeController::proposeSaveAsPath(const Data::Image& image)
{
    // The proposal starts from the active file's path when its medium is connected, then from the
    // restorer's choice, and at last from the pictures folder with the image's name.
    const Data::RevisionFile active = image.getActiveFile();
    fs::path path;
    if (active.fileID != Data::INVALID_ID && active.isConnected()) {
        path = active.getFullPath();
    } else {
        path = Data::ImageRestorer::chooseTargetPath(image.imageID, image.getFileName(), Utils::getPicturesFolder());
        if (path.empty())
            path = Utils::getPicturesFolder() / Utils::pathFromText(image.getFileName());
    }
    std::vector<std::shared_ptr<Images::ImageEditCmd>> commands;
    bigImagePanel->getEditCommands(commands);
    ImageUpdater::EditCommands formatFirst;
    for (const auto& command : commands) {
        if (dynamic_cast<const Images::CmdImageFormat*>(command.get()))
            formatFirst.push_back(command.get());
    }
    // Without edits the file is copied byte for byte, so its name needs no other format.
    if (!commands.empty()) {
        FileFormatSpec format;
        ImageUpdater::chooseFileFormat(formatFirst, format, path);
    }
    try {
        // The call finds a free name by creating the file. That file is removed at once, as the
        // name alone is wanted and the user may still cancel. If no file can be made in that
        // folder, the plain path is proposed.
        const fs::path unique = Utils::createFileWithUniqueName(path, false, false);
        std::error_code error;
        fs::remove(unique, error);
        return unique;
    } catch (const Utils::Exceptions::SLException&) {
        return path;
    }
}

void ImageModeController::onSaveAsRequested(BigImagePanel* panel)
{
    SL_ASSERT_MSG(panel == bigImagePanel, L"obj == bigImageView->getPanel()");
    Data::Image image;
    if (curImage.imageID == Data::INVALID_ID || !Data::theDataManager.getImage(curImage.imageID, image))
        return;
    const fs::path proposed = proposeSaveAsPath(image);
    fs::path chosen;
    // A set chooseSaveAsPath replaces the file dialog; an empty path from either means the user
    // cancelled.
    if (chooseSaveAsPath) {
        chosen = chooseSaveAsPath(proposed);
    } else {
        const QString file = QFileDialog::getSaveFileName(
            host->getMainWindow(), QString(), QString::fromStdWString(Utils::pathToText(proposed)),
            QStringLiteral("All Files (*)"));
        chosen = file.isEmpty() ? fs::path() : Utils::pathFromText(file.toStdWString());
    }
    if (chosen.empty())
        return;
    // A disc saved as a folder is a backup: no copy is written into it.
    if (OperationErrors::refusesDiscAsDestination(chosen.parent_path()))
        return;
    const Data::RevisionFile active = image.getActiveFile();
    if (active.fileID != Data::INVALID_ID && active.isConnected() && isSameFile(chosen, active.getFullPath())) {
        // Choosing the image's own file is a plain save; otherwise a second image would be created
        // on the same file.
        checkUnsavedChanges(true);
        return;
    }
    int32_t newID = Data::INVALID_ID;
    if (!saveImage(curImage, true, chosen, &newID))
        return;
    // Copied now, because adding the new image moves the filmstrip on and curImage changes with
    // it.
    Data::Image source = curImage;
    insertNewImage(newID);
    if (Options::theFileOptions.addToAlbumAfterSaveAs) {
        Data::Image copy;
        if (Data::theDataManager.getImage(newID, copy))
            placeCopyInSection(source, copy);
    }
}

void ImageModeController::insertNewImage(int32_t newImageID)
{
    Data::Image newImage;
    const bool ok = Data::theDataManager.getImage(newImageID, newImage);
    SL_ASSERT_MSG(ok, L"ok");
    // The edits went into the copy, so the source image is left without the save question.
    Flag suppress(suppressSaveQuestion);
    filmstrip->addImageAfterFocused(newImage);
}

// After the source's instance on the album page, or at the page's end when
// the source has none there (it came from the search results, the files,
// another album); nothing without an album page.
void ImageModeController::placeCopyInSection(const Data::Image& source, const Data::Image& copy)
{
    const int32_t section = host->getCurSection();
    if (section == Data::INVALID_ID || !Data::theDataManager.sectionExists(section))
        return;
    const auto instance = Data::theDataManager.chooseImageInstance(source.imageID, section, false);
    // chooseImageInstance may return an instance elsewhere, so both the section and the category
    // are checked before the source's place is used.
    const bool onPage = instance.sectionID == section && instance.categ == Data::CATEG_USED;
    // The item that follows the source's instance, or the page's end.
    const int32_t successor =
        onPage ? Data::theDataManager.getImageInstanceItem(section, Data::CATEG_USED, source.imageID)
               : Data::theDataManager.getInsertionPointBeforeSubsections(section, Data::CATEG_USED);
    Data::theDataManager.addImageToSection(section, Data::CATEG_USED, copy, successor);
}

// ---- outside changes ----

void ImageModeController::onImageChanged(const Data::Image& image,
                                         const std::vector<Data::DataManager::ImgInstInfo>&, ThumbnailState,
                                         const QImage*, const std::vector<int32_t>*)
{
    // Held back are notices about other images, those caused by saveImage, and those that arrive
    // while this image's files are being deleted; onImageFilesOperation makes up for the last.
    if (image.imageID == Data::INVALID_ID || image.imageID != originalImage.imageID || nowSaving ||
        image.imageID == nowDeletingThisImageFiles)
        return;
    handleImageChanged(image);
}

// A record written by anyone (a command, the files watcher, a revert).
void ImageModeController::onImageUpdated(const Data::Image& image)
{
    onImageChanged(image, {}, THUMBNAIL_PENDING, nullptr, nullptr);
}

void ImageModeController::handleImageChanged(const Data::Image& image)
{
    if (image == originalImage)
        return;
    const bool fileChanged = image.activeFileID != originalImage.activeFileID;
    originalImage = image;
    // Detail edits not saved yet survive: only the file and tags come over.
    Data::Image updated = curImage;
    // If the user has typed a description and a tag is added elsewhere, curImage gets the tag and
    // keeps the description, which still differs from originalImage and so counts as unsaved.
    updated.activeFileID = image.activeFileID;
    updated.lastFilename = image.lastFilename;
    updated.tags = image.tags;
    updateImage(updated);
    if (!fileChanged)
        return;
    // The program's own deletion of the image's files (the slideshow's,
    // the album page's) changed nothing outside it.
    if (wasBitmapChanged() && !Data::FilesDeleter::isDeletingFiles()) {
        Utils::UI::ErrorDialogRequest request(Utils::StringTable::get(IDS_MODIFIED_OUTSIDE), IDS_WARNING,
                                              Utils::UI::MessageIcon::Exclamation);
        request.addButton(IDS_IMAGE_MODE_CONTROLLER_OK);
        Utils::UI::MessageBoxService::run(request);
    }
    // Comes after the test above, because the big image gives up its edits here and
    // wasBitmapChanged would then be false.
    bigImagePanel->onCurImageUpdated();
    host->setWindowTitle(curImage.getFileName());
}

void ImageModeController::onImageDeleted(int32_t imageID)
{
    if (imageID == Data::INVALID_ID || imageID != curImage.imageID)
        return;
    {
        // The image is gone from the catalogue, so there is nothing left to save or ask about.
        Flag suppress(suppressSaveQuestion);
        filmstrip->removeFocusedImage();
    }
    // The filmstrip must have reported its new focus by now, through onFocusedImageChanged, which
    // sets both records.
    SL_ASSERT_MSG(curImage.imageID != imageID, L"curImage.imageID != imageID");
    SL_ASSERT_MSG(originalImage.imageID == curImage.imageID, L"originalImage.imageID == curImage.imageID");
}

void ImageModeController::onMediaChanged(int32_t)
{
    // A medium that went away while edits are pending: the edits are in
    // memory and the file did not change. Saving fetches the file through
    // the gopher, which asks for the medium; so the edits stay.
}

void ImageModeController::onTagChanged(int32_t)
{
    if (curImage.imageID == Data::INVALID_ID)
        return;
    Data::Image stored;
    if (!Data::theDataManager.getImage(curImage.imageID, stored))
        return;
    // Just the tags are replaced; details typed but not saved stay.
    Data::Image updated = curImage;
    updated.tags = stored.tags;
    updateImage(updated);
}

void ImageModeController::onTagChecked(int32_t tagID, bool assign)
{
    if (curImage.imageID == Data::INVALID_ID)
        return;
    Data::IDSet ids;
    ids.insert(curImage.imageID);
    // curImage is not changed here: the command writes the assignment, and the data manager's
    // notice brings it back.
    theCommandsManager.execute(std::make_shared<Commands::AssignTagCmd>(tagID, assign, ids));
}

TagsCtrl* ImageModeController::imageModeTagsControl() const
{
    TagsView* view = host->getImageModeTagsView();
    return view ? view->getCtrl() : nullptr;
}

bool ImageModeController::isImageModeTagsControl(const TagsCtrl* ctrl) const
{
    return ctrl && ctrl == imageModeTagsControl();
}

void ImageModeController::onTagChecked(TagsCtrl* ctrl, int32_t tagID, bool assign)
{
    SL_ASSERT_MSG(isImageModeTagsControl(ctrl), L"ctrl == bigImageTagsView->getTagsCtrl()");
    onTagChecked(tagID, assign);
}

void ImageModeController::fillTagsControl(TagsCtrl* ctrl)
{
    SL_ASSERT_MSG(isImageModeTagsControl(ctrl), L"ctrl == bigImageTagsView->getTagsCtrl()");
    std::map<int32_t, bool> membership;
    if (hasCurImage()) {
        // Tags 3 and 8 give {3: true, 8: true}; a tag that is not in the map is not assigned.
        for (int32_t tagID : curImage.tags)
            membership[tagID] = true;
    }
    ctrl->setTagsMembership(hasCurImage(), membership);
}

void ImageModeController::selectTag(int32_t tagID)
{
    TagsCtrl* ctrl = imageModeTagsControl();
    // A tag the control does not list is passed over, and nothing happens when there is no tags
    // pane.
    if (tagID != Data::INVALID_ID && ctrl && ctrl->findTagItem(tagID))
        ctrl->selectTag(tagID);
}

void ImageModeController::onTagMoved(int32_t tagID, int32_t, int32_t, int32_t)
{
    onTagChanged(tagID);
}

// ---- the big image's requests ----

void ImageModeController::onEditCommandsChanged(BigImagePanel* panel)
{
    SL_ASSERT_MSG(panel == bigImagePanel, L"obj == bigImageView->getPanel()");
    if (historyPanel) {
        ImageHistoryPanel::EditCommands list;
        bigImagePanel->getEditCommands(list);
        historyPanel->setEditCommands(list);
    }
}

void ImageModeController::onSaveRequested(BigImagePanel* panel)
{
    SL_ASSERT_MSG(panel == bigImagePanel, L"obj == bigImageView->getPanel()");
    checkUnsavedChanges(true);
}

void ImageModeController::onImageFilesOperation(bool starting)
{
    if (starting) {
        // Files are deleted with no bitmap edits pending, so the caller must have had them saved
        // or dropped first.
        SL_ASSERT_MSG(curImage.imageID != Data::INVALID_ID, L"curImage.imageID != INVALID_ID");
        SL_ASSERT_MSG(!wasBitmapChanged(), L"!wasBitmapChanged()");
        nowDeletingThisImageFiles = curImage.imageID;
        return;
    }
    const int32_t imageID = nowDeletingThisImageFiles;
    // The ID is cleared before the stored record is read, so notices count again from here on.
    nowDeletingThisImageFiles = Data::INVALID_ID;
    Data::Image stored;
    if (imageID == curImage.imageID && Data::theDataManager.getImage(imageID, stored)) {
        // One catch-up with the stored record replaces the notices held back meanwhile.
        handleImageChanged(stored);
        host->setWindowTitle(curImage.getFileName());
        return;
    }
    // Deleted meanwhile: the notice was held back while the files went.
    if (imageID == curImage.imageID)
        onImageDeleted(imageID);
}

void ImageModeController::getNeighbourImages(int32_t& prev, int32_t& cur, int32_t& next)
{
    filmstrip->getNeighbours(prev, cur, next);
}

int ImageModeController::getImagesCount()
{
    return filmstrip->getImagesCount();
}

void ImageModeController::onCropModeChanged(bool on)
{
    if (!on) {
        onSidePanelClosed();
        return;
    }
    // Cropping shows a panel in the big image view, so image mode's own pane is hidden for the
    // time; switching off goes through onSidePanelClosed, which undoes both. Red eye mode works
    // the same way.
    if (host->isImageModeShown())
        host->showImageModePane(false);
    bigImageView->showPanel(BigImageView::CROP_PANEL);
}

void ImageModeController::onRedEyeModeChanged(bool on)
{
    if (!on) {
        onSidePanelClosed();
        return;
    }
    if (host->isImageModeShown())
        host->showImageModePane(false);
    bigImageView->showPanel(BigImageView::RED_EYE_PANEL);
}

void ImageModeController::onSidePanelClosed()
{
    // The panel may be closed already; then just the pane is brought back.
    if (bigImageView->getShownPanel() != BigImageView::NO_PANEL)
        bigImageView->showPanel(BigImageView::NO_PANEL);
    if (host->isImageModeShown())
        host->showImageModePane(true);
}

QWidget* ImageModeController::getDialogOwner()
{
    return host->getMainWindow();
}

bool ImageModeController::isEditableImageShown()
{
    return active && curImage.imageID != Data::INVALID_ID;
}

int32_t ImageModeController::getCurSection()
{
    return host->getCurSection();
}
