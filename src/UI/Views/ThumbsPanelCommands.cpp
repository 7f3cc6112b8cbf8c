// The image commands of the thumbnails panes: each works on the panel's
// selection and hands the work to the service that does it (deletion,
// renaming, batch processing, the commands manager, the slideshow, the
// desktop, e-mail and printing).
#include "UI/Views/ThumbsPanel.h"

#include "Commands/CatalogueForBatches.h"
#include "Commands/UpdateImageCmd.h"
#include "Commands/WaitCursor.h"
#include "Data/ImageGopher.h"
#include "Data/ImageInstance.h"
#include "Data/ImagesDeletion.h"
#include "Images/BatchProcessor.h"
#include "Images/CNBitmap.h"
#include "Images/ImageEditCmd.h"
#include "Images/ImageFilesValidator.h"
#include "Images/ImageOutputOptions.h"
#include "Images/Renamer.h"
#include "Options/SlideshowOptions.h"
#include "Platform/Desktop/DesktopWallpaper.h"
#include "UI/Views/ImageDrawer.h"
#include "UI/Views/MessageTexts.h"
#include "UI/Views/NoteDrawer.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"
#include "Utils/Logging.h"
#include "Utils/MessageBoxService.h"
#include "Utils/StringTable.h"
#include "WebAlbums/PublishingServices.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QStandardPaths>

#include <system_error>

namespace fs = std::filesystem;

namespace {

// Holds the one commands host shared by every panel, null until one is set. It returns a reference
// to the static pointer, so setCommandsHost can assign through the same function that
// getCommandsHost reads. The host is not owned, so whoever installs it must set null before
// destroying it.
ThumbsCommandsHost*& installedHost()
{
    static ThumbsCommandsHost* host = nullptr;
    return host;
}

// Both onImageCommand and onUpdateImageCommand ask this before their own switch, so an id added
// here is run through runBatchCommand and enabled by the batch rule without a case in either
// switch.
bool isBatchCommand(uint32_t id)
{
    switch (id) {
    case ThumbsPanel::ID_ROTATE_LEFT:
    case ThumbsPanel::ID_ROTATE_RIGHT:
    case ThumbsPanel::ID_ROTATE_FLIP:
    case ThumbsPanel::ID_CHANGE_FORMAT:
    case ThumbsPanel::ID_RESIZE:
    case ThumbsPanel::ID_AUTO_LEVELS:
    case ThumbsPanel::ID_CROP:
        return true;
    default:
        return false;
    }
}

// Commands of image mode alone: never enabled in these panes.
bool isImageModeOnlyCommand(uint32_t id)
{
    return id == ThumbsPanel::ID_BRIGHTNESS || id == ThumbsPanel::ID_SATURATION || id == ThumbsPanel::ID_SHARPNESS
           || id == ThumbsPanel::ID_UNSHARP_MASK || id == ThumbsPanel::ID_RED_EYE;
}

void showExclamation(const tstring& text)
{
    Utils::UI::MessageBoxService::show(Utils::StringTable::load(UI::Views::IDS_PRODUCT_NAME), text,
                                       Utils::UI::MessageIcon::Exclamation);
}

// The text from the string table is a format that takes the file path first and the reason second;
// a changed or translated text must keep that order.
void reportWallpaperFailure(const fs::path& file, const tstring& reason)
{
    showExclamation(Utils::formatted(Utils::StringTable::get(ThumbsPanel::IDS_CANT_SET_WALLPAPER),
                                     Utils::pathToText(file).c_str(), reason.c_str()));
}

// The screen of the window in device pixels.
QSize screenPixels(const QWidget& widget)
{
    // Qt gives the screen size in logical units, so it is multiplied by the pixel ratio: 1280 x
    // 720 at a ratio of 1.5 gives 1920 x 1080. Without a screen for the window the primary one is
    // used, and without any screen a fixed size, so the result is not empty for want of a screen.
    const QScreen* screen = widget.window() ? widget.window()->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return QSize(1920, 1080);
    return screen->size() * screen->devicePixelRatio();
}

} // namespace

void ThumbsPanel::setCommandsHost(ThumbsCommandsHost* host)
{
    installedHost() = host;
}

ThumbsCommandsHost* ThumbsPanel::getCommandsHost()
{
    return installedHost();
}

bool ThumbsPanel::isActiveWithItemsSelected() const
{
    if (!isActive())
        return false;
    std::vector<int> indices;
    getSelectedContentIndices(indices);
    return !indices.empty();
}

bool ThumbsPanel::isActiveWithImagesSelected() const
{
    return isActive() && hasSelectedImages();
}

bool ThumbsPanel::hasSelectedImages() const
{
    // The cast limits the test to image drawers: a selection of notes or subsections alone gives
    // false, which keeps the image commands disabled.
    return std::any_of(items.begin(), items.end(), [](DrawableItem* item) {
        return item->getSelected() && dynamic_cast<ImageDrawer*>(item) != nullptr;
    });
}

// Gives one entry per selected drawer, in panel order and without removing duplicates, unlike
// getSelectedImageIDs. An image shown by two selected drawers therefore appears twice, each time
// with its own instance id.
void ThumbsPanel::getSelectedImageInstances(std::vector<std::pair<Data::Image, int32_t>>& out) const
{
    out.clear();
    for (DrawableItem* item : items) {
        auto* drawer = dynamic_cast<ImageDrawer*>(item);
        if (!drawer || !drawer->getSelected())
            continue;
        const ItemUserData* data = userDataOf(item);
        auto* instance = dynamic_cast<Data::ImageInstance*>(data ? data->getContentItem() : nullptr);
        // The catalogue's instance is preferred over the drawer's copy of the image. When the item
        // is gone or is no image instance, the drawer's image still goes in, with INVALID_ID to
        // say that no instance is known.
        if (instance)
            out.emplace_back(instance->getImage(), instance->imageInstanceID);
        else
            out.emplace_back(drawer->getImage(), Data::INVALID_ID);
    }
}

std::vector<int32_t> ThumbsPanel::getSelectedImageIDs() const
{
    std::vector<Data::Image> images;
    getSelectedImages(images);
    // An image shown in two places is one image.
    std::vector<int32_t> ids;
    // The set only answers whether an id was seen; the vector keeps the order of first appearance.
    // Selected images 7, 9, 7 give 7, 9. Callers rely on this for counts as well, such as the
    // number shown in a batch dialog.
    std::set<int32_t> seen;
    ids.reserve(images.size());
    for (const Data::Image& image : images) {
        if (seen.insert(image.imageID).second)
            ids.push_back(image.imageID);
    }
    return ids;
}

void ThumbsPanel::deleteSelectedImages()
{
    // The ids are copied out before anything is deleted, so the work no longer depends on the
    // drawers, which may change as the panel follows the catalogue.
    const std::vector<int32_t> ids = getSelectedImageIDs();
    if (ids.empty())
        return;
    beginUpdate();
    try {
        // An ActivityException ends the deletion without a message, while other SLExceptions are
        // shown to the user. Both handlers fall through to endUpdate, which must match the
        // beginUpdate above.
        Data::deleteImagesAndFiles(ids);
    } catch (const Utils::Exceptions::ActivityException&) {
    } catch (const Utils::Exceptions::SLException& e) {
        showCommandError(e);
    }
    endUpdate(true);
}

void ThumbsPanel::renameSelectedImages()
{
    const std::vector<int32_t> ids = getSelectedImageIDs();
    if (ids.empty() || !getCommandsHost())
        return;
    // The choice goes by distinct images, not by drawers: one image selected in two places is
    // renamed singly, while ids 7 and 9 go to the batch rename.
    if (ids.size() == 1) {
        renameImageFile(ids.front());
        return;
    }
    // The dialog runs before beginUpdate, so the panel is not held in an update while the user
    // answers, and declining leaves nothing to close.
    if (!getCommandsHost()->askBatchRename(window(), ids))
        return;
    beginUpdate();
    try {
        Images::Renamer(Commands::theBatchCatalogue()).renameImages(ids);
    } catch (const Utils::Exceptions::ActivityException&) {
    } catch (const Utils::Exceptions::SLException& e) {
        showCommandError(e);
    }
    endUpdate(true);
}

void ThumbsPanel::renameImageFile(int32_t imageID)
{
    Data::Image image;
    // This first read serves only to offer the present name in the dialog. The file's real path
    // comes later from fetchImage, which also fills the image again.
    if (!getCommandsHost() || !Data::theDataManager.getImage(imageID, image))
        return;
    const tstring oldName = image.getFileName();
    tstring newName;
    // An unchanged name counts as nothing to do, so the file is neither fetched nor checked for
    // replacement against itself.
    if (!getCommandsHost()->askNewFileName(window(), oldName, newName) || newName == oldName)
        return;
    try {
        Data::ImageGopher gopher;
        gopher.setRequireActiveFile(true);
        fs::path path;
        if (gopher.fetchImage(imageID, image, path) != Data::ImageGopher::IMAGE_READY)
            return;
        // Only the last part of the path changes: a file a.jpg in the folder Photos, renamed to
        // b.jpg, gets the target b.jpg in Photos.
        const fs::path target = path.parent_path() / Utils::pathFromText(newName);
        if (!Images::ImageFilesValidator::confirmReplaceFile(target))
            return;
        // The suspension lasts until the end of the try block and so covers the whole rename. It
        // starts after the replacement question, so background tasks are not held up while the
        // user decides.
        Data::DataManager::BackgroundTasksSuspender suspension(Data::theDataManager);
        Images::renameImageWithErrorHandling(Commands::theBatchCatalogue(), imageID, target, false, false);
    } catch (const Utils::Exceptions::ActivityException&) {
        // The user cancelled the fetch.
    }
}

void ThumbsPanel::findFocusedFile()
{
    // This command goes by the focused item, not by the selection, and does nothing when the focus
    // is on a note, a subsection or the title.
    if (!observer || focusedItem == NO_ITEM)
        return;
    auto* drawer = dynamic_cast<ImageDrawer*>(items[size_t(focusedItem)]);
    if (!drawer)
        return;
    try {
        Data::ImageGopher gopher;
        Data::Image image;
        fs::path path;
        if (gopher.fetchImage(drawer->getImage().imageID, image, path) == Data::ImageGopher::IMAGE_READY)
            observer->findFile(this, Utils::pathToText(path));
    } catch (const Utils::Exceptions::ActivityException&) {
    }
}

void ThumbsPanel::editFocusedText()
{
    if (focusedItem != NO_ITEM)
        moveToNextTextBox(focusedItem, nullptr, true);
}

void ThumbsPanel::fixDateOfSelected()
{
    std::vector<std::pair<Data::Image, int32_t>> instances;
    getSelectedImageInstances(instances);
    if (instances.empty() || !getCommandsHost())
        return;
    std::function<void(int64_t&)> adjust;
    // An accepted dialog may still leave the function empty, and calling an empty std::function
    // throws, so both are checked before the loop uses it.
    if (!getCommandsHost()->askDateTimeFix(window(), int(instances.size()), adjust) || !adjust)
        return;
    Commands::WaitCursor wait;
    auto cmd = std::make_shared<Commands::UpdateImageCmd>(Commands::UpdateImageCmd::TIME_CREATED,
                                                          Commands::UpdateImageCmd::IDS_FIX_DATE_TIME);
    Data::SectionCategory categ = Data::CATEG_USED;
    const int32_t shown = getShownSection(&categ);
    // Only a panel that shows a single section has a place to name as the one where the result is
    // seen; otherwise the command is left without it.
    if (shown != Data::INVALID_ID)
        cmd->setShowResultInfo(shown, categ);
    // Each entry holds its own copy of the image, so an image selected in two places is not
    // shifted twice over. With an adjustment that adds 60, a time of 1000 becomes 1060 in both
    // copies, not 1120 in the second.
    for (auto& [image, instanceID] : instances) {
        adjust(image.timeCreated);
        cmd->addImage(image, instanceID);
    }
    beginUpdate();
    // No try block is needed for a refusal here, because runCommand reports it itself and returns,
    // so endUpdate is still reached.
    runCommand(cmd);
    endUpdate(true);
}

void ThumbsPanel::runBatchCommand(uint32_t commandID)
{
    SL_ASSERT_MSG(isBatchCommand(commandID), L"false");
    const std::vector<int32_t> ids = getSelectedImageIDs();
    if (ids.empty() || !getCommandsHost())
        return;
    // The host builds the edit command from the user's answers; null means there is nothing to
    // run. The command is owned here and only lent to the batch processor, so it lives until the
    // whole batch is done.
    std::unique_ptr<Images::ImageEditCmd> cmd = getCommandsHost()->askBatchCommand(window(), commandID, int(ids.size()));
    if (!cmd)
        return;
    beginUpdate();
    try {
        Images::BatchProcessor(Commands::theBatchCatalogue()).apply(*cmd, ids);
    } catch (const Utils::Exceptions::ActivityException&) {
    } catch (const Utils::Exceptions::SLException& e) {
        showCommandError(e);
    }
    endUpdate(true);
}

void ThumbsPanel::collectSlides(std::vector<ThumbsCommandsHost::Slide>& slides, int& startingSlide) const
{
    slides.clear();
    slides.reserve(items.size());
    // NO_ITEM marks that the focus has not been met yet; it never leaves this method, as the end
    // turns it into 0.
    startingSlide = NO_ITEM;
    for (size_t i = 0; i < items.size(); ++i) {
        DrawableItem* item = items[i];
        if (auto* imageDrawer = dynamic_cast<ImageDrawer*>(item)) {
            ThumbsCommandsHost::Slide slide;
            slide.imageID = imageDrawer->getImage().imageID;
            slides.push_back(std::move(slide));
        } else if (auto* noteDrawer = dynamic_cast<NoteDrawer*>(item)) {
            ThumbsCommandsHost::Slide slide;
            slide.note = true;
            slide.noteText = noteDrawer->getNote().getText();
            slides.push_back(std::move(slide));
        }
        // Runs after the item's own slide is added, so the last index is the focused item's slide,
        // or the nearest one before it if it gives none. For title, image, note, subsection, the
        // focus on the note gives 1, on the subsection also 1, and on the title 0, as no slide
        // exists yet.
        if (int(i) == focusedItem)
            startingSlide = slides.empty() ? 0 : int(slides.size()) - 1;
    }
    if (startingSlide == NO_ITEM)
        startingSlide = 0;
}

void ThumbsPanel::startSlideshow()
{
    ThumbsCommandsHost* host = getCommandsHost();
    if (!host)
        return;
    std::vector<ThumbsCommandsHost::Slide> slides;
    int startingSlide = 0;
    collectSlides(slides, startingSlide);
    const bool anyImage = std::any_of(slides.begin(), slides.end(),
                                      [](const ThumbsCommandsHost::Slide& slide) { return !slide.isNote(); });
    // Matters only when there is no image: a non-empty list then holds notes alone, and they are
    // worth showing only if the option is on. With at least one image the notes stay in the list
    // whatever the option says.
    const bool showNotes = Options::theSlideshowOptions.showAlbumNotes && !slides.empty();
    if (!anyImage && !showNotes) {
        Utils::UI::ErrorDialogRequest request(Utils::StringTable::get(IDS_NOTHING_TO_SHOW), UI::Views::IDS_ERROR,
                                              Utils::UI::MessageIcon::Stop);
        request.addButton(UI::Views::IDS_OK);
        Utils::UI::MessageBoxService::run(request);
        return;
    }
    // Holds because an empty list has already returned above, and collectSlides gives 0 or the
    // index of a slide it has added.
    SL_ASSERT_MSG(startingSlide < int(slides.size()), L"startingSlide != NO_ITEM");
    host->startSlideshow(this, std::move(slides), startingSlide);
}

void ThumbsPanel::onSlideshowClosed(int32_t lastImageID)
{
    if (lastImageID != Data::INVALID_ID)
        selectImage(lastImageID);
}

// Works in three stages: the focused image is fetched and converted to a screen-sized bitmap in
// memory, the bytes are written to the pictures folder, and the desktop is told to use that file.
// Each stage reports its own failure and stops the rest, so the desktop is never pointed at a file
// whose writing failed.
void ThumbsPanel::setFocusedAsWallpaper()
{
    if (focusedItem == NO_ITEM)
        return;
    auto* drawer = dynamic_cast<ImageDrawer*>(items[size_t(focusedItem)]);
    if (!drawer)
        return;
    const Logging::Category category = Logging::getCategory("ThumbsPanel::OnThumbsSetWallpaper");
    Commands::WaitCursor wait;
    fs::path source;
    Utils::Buffer data;
    try {
        Data::ImageGopher gopher;
        Data::Image image;
        if (gopher.fetchImage(drawer->getImage().imageID, image, source) != Data::ImageGopher::IMAGE_READY)
            return;
        const QSize screen = screenPixels(*this);
        ImageOutputOptions options(screen.width(), screen.height());
        // Only the format is replaced by BMP, to match the extension of the wallpaper's file name;
        // the JPEG quality is carried over unchanged.
        options.formatSpec = FileFormatSpec(FMT_BMP, options.formatSpec.jpegQuality);
        CNBitmap bitmap;
        bitmap.convertFile(source, options, data);
    } catch (const Utils::Exceptions::ActivityException&) {
        return;
    } catch (const Utils::Exceptions::SLException& e) {
        Logging::logException(category, e, L"Error converting %s", Utils::pathToText(source));
        showExclamation(Utils::formatted(Utils::StringTable::get(IDS_BAD_FILE), Utils::pathToText(source).c_str()));
        return;
    }
    SL_ASSERT_MSG(data.length() > 0, L"fileData.length() > 0");

    const fs::path folder =
        Utils::pathFromText(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation).toStdWString());
    const fs::path file = folder / WALLPAPER_FILE_NAME;
    try {
        std::error_code error;
        // With an error_code the call does not throw, and a folder that already exists is no
        // error. A real failure is thrown as a SystemException, so that it takes the same logging
        // and message path as a failed write.
        fs::create_directories(folder, error);
        if (error)
            throw Utils::Exceptions::SystemException(Utils::pathToText(folder), uint32_t(error.value()));
        Utils::writeFile(file, data);
    } catch (const Utils::Exceptions::SLException& e) {
        Logging::logException(category, e, L"writeFile(\"%s\") failed", Utils::pathToText(file));
        // Some exceptions carry no message of their own; their description is used then, so the
        // user still sees a reason.
        reportWallpaperFailure(file, e.getMessage().empty() ? e.getDescription() : e.getMessage());
        return;
    }
    Platform::Desktop::DesktopWallpaper::current().setWallpaperFile(
        file, [file, category](Platform::Desktop::DesktopWallpaper::Outcome outcome, const QString& reason) {
            if (outcome != Platform::Desktop::DesktopWallpaper::FAILED)
                return;
            Logging::error(category, L"Setting the wallpaper to %s failed: %s", Utils::pathToText(file),
                           reason.toStdWString());
            reportWallpaperFailure(file, reason.toStdWString());
        });
}

void ThumbsPanel::emailImages()
{
    WebAlbums::EmailService* sender = WebAlbums::PublishingServices::emailService();
    if (!sender)
        return;
    std::vector<int32_t> ids = getSelectedImageIDs();
    // With no image selected the command means the whole panel, so every image drawer's image is
    // taken. This is why the command's enabling asks only that the pane be shown, not that
    // something be selected.
    if (ids.empty()) {
        for (DrawableItem* item : items) {
            if (auto* drawer = dynamic_cast<ImageDrawer*>(item))
                ids.push_back(drawer->getImage().imageID);
        }
    }
    sender->sendImages(ids, window());
}

void ThumbsPanel::printImages()
{
    WebAlbums::ImagePrinter* printer = WebAlbums::PublishingServices::imagePrinter();
    if (!printer)
        return;
    const std::vector<int32_t> ids = getSelectedImageIDs();
    const int32_t section = getShownSection(nullptr);
    // Either a section or a selection is enough: an album page can print with nothing selected,
    // while search results, which have no single section, need selected images.
    // onUpdateImageCommand tests the same condition, so the two must change together.
    if (section == Data::INVALID_ID && ids.empty())
        return;
    printer->showDialogAndPrint(ids, section, window());
}

// Returns true when the id belongs to this group, even if the handler found nothing to do, and
// false to leave the id to the caller.
bool ThumbsPanel::onImageCommand(uint32_t id)
{
    if (isBatchCommand(id)) {
        runBatchCommand(id);
        return true;
    }
    switch (id) {
    case ID_DELETE_IMAGE:
    case ID_DELETE_IMAGE_PAGE_TB:
    case ID_DELETE_IMAGE_RESULTS_TB:
        deleteSelectedImages();
        return true;
    case ID_RENAME:
        renameSelectedImages();
        return true;
    case ID_FIND_FILE:
        findFocusedFile();
        return true;
    case ID_EDIT_DESCRIPTION:
        editFocusedText();
        return true;
    case ID_SET_WALLPAPER:
        setFocusedAsWallpaper();
        return true;
    case ID_EMAIL:
        emailImages();
        return true;
    case ID_FIX_DATE:
        fixDateOfSelected();
        return true;
    case ID_SLIDESHOW:
        startSlideshow();
        return true;
    case ID_PRINT:
        printImages();
        return true;
    default:
        // The commands of image mode are claimed here without any action, so they go no further
        // even if one arrives although it is disabled.
        return isImageModeOnlyCommand(id);
    }
}

// Returns true when it has set the state for the id. The rules follow what each handler needs: a
// host for the commands that open its dialogs, a service for e-mail and printing, and focus in the
// panel for those that change the selected images.
bool ThumbsPanel::onUpdateImageCommand(uint32_t id, Utils::UI::CommandState& state)
{
    const bool host = getCommandsHost() != nullptr;
    if (isBatchCommand(id)) {
        state.enabled = host && isActiveWithImagesSelected();
        return true;
    }
    if (isImageModeOnlyCommand(id)) {
        state.enabled = false;
        return true;
    }
    switch (id) {
    case ID_DELETE_IMAGE:
    case ID_DELETE_IMAGE_PAGE_TB:
    case ID_DELETE_IMAGE_RESULTS_TB:
        state.enabled = isActiveWithImagesSelected();
        return true;
    case ID_RENAME:
    case ID_FIX_DATE:
        state.enabled = host && isActiveWithImagesSelected();
        return true;
    case ID_FIND_FILE:
    case ID_EDIT_DESCRIPTION:
    case ID_SET_WALLPAPER:
        // These stay enabled without looking at the focus; their handlers return early when no
        // suitable item has it.
        state.enabled = true;
        return true;
    case ID_SLIDESHOW:
        state.enabled = host;
        return true;
    case ID_EMAIL:
        state.enabled = WebAlbums::PublishingServices::emailService() != nullptr && isPaneShown();
        return true;
    case ID_PRINT:
        state.enabled = WebAlbums::PublishingServices::imagePrinter() != nullptr && isPaneShown()
                        && (getShownSection(nullptr) != Data::INVALID_ID || hasSelectedImages());
        return true;
    default:
        return false;
    }
}
