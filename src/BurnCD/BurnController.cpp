/*
 * Burns the client's files over a series of discs. run repeats two steps, prepareFiles to build an
 * image and burnDisk to write it, and both go through waitForWriteableDisc before touching the
 * drive. The capacity found while preparing is kept in curDiskCapacity, and burnDisk then demands
 * a blank disc of that same capacity. Refusals, cancels and failures travel as exceptions from any
 * depth up to run, which turns them into a message, a retry or the result. The progress animation
 * is paused around each dialog.
 */
#include "BurnCD/BurnController.h"

#include "BurnCD/BurnCDException.h"
#include "BurnCD/BurnClient.h"
#include "BurnCD/BurnDialogs.h"
#include "BurnCD/CDBurner.h"
#include "BurnCD/CDBurnerInfo.h"
#include "BurnCD/CDLabelsChooser.h"
#include "BurnCD/CNumediaWrapper.h"
#include "BurnCD/MessageTexts.h"
#include "BurnCD/SimulatedBurner.h"
#include "BurnCD/VolumeLabels.h"
#include "Data/FileContents.h"
#include "Data/Media.h"
#include "Data/MediasManager.h"
#include "Utils/ErrorHandler.h"
#include "Utils/FileUtils.h"
#include "Utils/Logging.h"
#include "Utils/MessageBoxService.h"
#include "Utils/ProgressThread.h"
#include "Utils/StringTable.h"
#include "Utils/VirtualDirectory.h"

namespace BurnCD {

using Utils::Exceptions::ActivityException;
using Utils::UI::ErrorDialogRequest;
using Utils::UI::MessageBoxService;
using Utils::UI::MessageIcon;

namespace {

constexpr uint32_t IDS_ERROR = 189;
constexpr uint32_t IDS_WARNING = 190;
constexpr uint32_t IDS_OK = 191;
constexpr uint32_t IDS_CANCEL = 192;
constexpr uint32_t IDS_CHECKING_DISC = 7331;
constexpr uint32_t IDS_INSERT_DISC = 7332;
constexpr uint32_t IDS_ANOTHER_DISC = 7333;
constexpr uint32_t IDS_NOT_THE_SAME_DISC = 7334;
constexpr uint32_t IDS_PREPARING_FILES = 7336;
constexpr uint32_t IDS_BURNING_DISC = 7337;
constexpr uint32_t IDS_VERIFYING_FILES = 7338;
constexpr uint32_t IDS_BURN_FAILED = 7344;
constexpr uint32_t IDS_BURN_CANCELLED = 7345;
constexpr uint32_t IDS_TRY_AGAIN_QUESTION = 7346;
constexpr uint32_t IDS_TRY_AGAIN = 7347;
constexpr uint32_t IDS_DISC_FOLDER_GONE = 13450;
constexpr uint32_t IDS_CHOOSE_ANOTHER_DISC_FOLDER = 13451;
constexpr uint32_t IDS_ANOTHER_DISC_FOLDER = 13452;
// Hidden and system, as the identification file is kept; Linux sets neither.
constexpr uint32_t UMI_FILE_ATTRIBUTES = 6;

const wchar_t* load(uint32_t id)
{
    return Utils::StringTable::get(id);
}

// Shows a dialog while the progress window waits.
uint32_t ask(Utils::UI::ProgressThread* progress, ErrorDialogRequest& request)
{
    if (progress != nullptr)
        progress->pauseAnimation();
    // The answer is the id of the button pressed, so callers compare it with the same string ids
    // they gave to addButton.
    const uint32_t answer = MessageBoxService::run(request);
    if (progress != nullptr)
        progress->resumeAnimation();
    return answer;
}

// The user would rather stop than give the discs still to write another
// folder: the run ends with the discs written so far.
struct DiscFolderRefused {};

} // namespace

// The progress session is asked for once, here, so the client must have it running before the
// controller is made. The options are copied, but burnerInfo still points to the record the caller
// holds.
BurnController::BurnController(const BurnOptions& options, BurnClient& client)
    : options(options), client(client), progress(client.getProgress())
{
    SL_ASSERT(options.burnerInfo.get() != NULL);
    burner = options.burnerInfo->createBurner();
}

BurnController::~BurnController()
{
    // Members are destroyed only after this body, so without the reset the controller would still
    // hold its burner while the wrapper instance is released.
    burner.reset();
    CNumediaWrapper::releaseInstance();
}

bool BurnController::run()
{
    static const auto category = Logging::getCategory("BurnController::run");
    diskNumber = 1;
    curLabel = options.mediaLabel;
    // Decided once from the label chosen for the run, because curLabel changes with each disc;
    // nextLabel relies on it.
    labelIsDefault = curLabel == CDLabelsChooser::getDefaultLabel();

    burner->beginRun();
    // Stays false from a finished prepareFiles until the disc is burned, so a retry goes straight
    // to burnDisk and the client is not asked for the same files twice.
    bool needsPreparing = true;
    bool allDone = false;
    for (;;) {
        try {
            if (needsPreparing) {
                allDone = prepareFiles();
                needsPreparing = false;
            }
            burnDisk();
        } catch (const DiscFolderRefused&) {
            // No message here: the user has just chosen to stop in askForAnotherDiscFolder.
            Logging::warn(category, L"No folder for disc #%d", diskNumber);
            return false;
        } catch (const ActivityException&) {
            Logging::warn(category, L"Burning cancelled");
            ErrorDialogRequest request(Utils::formatted(load(IDS_BURN_FAILED), load(IDS_BURN_CANCELLED)), IDS_ERROR,
                                       MessageIcon::Stop);
            request.addButton(IDS_OK);
            ask(progress, request);
            throw;
        } catch (const BurnCDException& e) {
            // BurnCDFullException does not derive from BurnCDException and is not caught here, so
            // a client has to catch it itself and answer false from addFilesToDisc.
            Logging::logException(category, e, L"Burning failed");
            tstring text = Utils::formatted(load(IDS_BURN_FAILED), e.getMessage());
            // A disc already prepared can be burned again as it is, unless
            // the program is ending.
            const bool canRetry = !needsPreparing && !CNumediaWrapper::isTerminationRequested();
            if (canRetry)
                text += tstring(L"\n\n") + load(IDS_TRY_AGAIN_QUESTION);
            ErrorDialogRequest request(text, IDS_ERROR, MessageIcon::Stop);
            if (canRetry) {
                request.addButton(IDS_TRY_AGAIN);
                request.addButton(IDS_CANCEL);
            } else {
                request.addButton(IDS_OK);
            }
            // Trying again keeps diskNumber, curLabel and allDone as they are. A failure while
            // preparing leaves needsPreparing true, offers OK alone and ends the run.
            if (ask(progress, request) == IDS_TRY_AGAIN && canRetry)
                continue;
            return false;
        }
        // Reached only when burnDisk returned normally. If the client had files left after disc 1,
        // diskNumber becomes 2 and the next prepareFiles announces another disc.
        ++diskNumber;
        if (allDone)
            return true;
        curLabel = nextLabel();
        needsPreparing = true;
    }
}

void BurnController::askForAnotherDiscFolder()
{
    const std::filesystem::path folder = Utils::normalizePath(Utils::pathFromText(options.burnerInfo->drive));
    std::error_code error;
    // The overload taking an error code does not throw, so a folder that cannot be examined counts
    // as gone, as does an empty drive.
    const bool there = !options.burnerInfo->drive.empty() && std::filesystem::is_directory(folder, error);
    const tstring refusal = SimulatedBurnerProvider::refusalOfDiscFolder(options.burnerInfo->drive);
    // The words a disk that fills part-way through a disc gets.
    tstring text = !refusal.empty() ? refusal
                   : there          ? ErrorHandler::writeFailureText(ENOSPC, folder, IDS_CANT_WRITE_FILE, tstring())
                                    : Utils::formatted(load(IDS_DISC_FOLDER_GONE), Utils::pathToText(folder));
    text += tstring(L"\n\n") + load(IDS_CHOOSE_ANOTHER_DISC_FOLDER);
    ErrorDialogRequest request(text, IDS_PRODUCT_NAME, MessageIcon::Exclamation);
    // A folder that is gone may come back, for example when its volume is mounted again, so only
    // then is a plain new attempt offered.
    if (!there)
        request.addButton(IDS_TRY_AGAIN);
    request.addButton(IDS_ANOTHER_DISC_FOLDER);
    request.addButton(IDS_CANCEL);
    const uint32_t answer = ask(progress, request);
    // Returning makes waitForWriteableDisc examine the destination again; nothing else has
    // changed.
    if (answer == IDS_TRY_AGAIN)
        return;
    // Any other answer stops the run, including a dialog closed without a choice.
    if (answer != IDS_ANOTHER_DISC_FOLDER)
        throw DiscFolderRefused();
    if (progress != nullptr)
        progress->pauseAnimation();
    const std::optional<std::filesystem::path> chosen = BurnDialogs::discFolder(folder);
    if (progress != nullptr)
        progress->resumeAnimation();
    // Cancelling the folder choice does not stop the run: the caller's loop examines the old
    // folder again and repeats the question if it still cannot be used.
    if (!chosen)
        return;
    // Never into a disc saved as a folder: the question comes again.
    const tstring chosenRefusal = SimulatedBurnerProvider::refusalOfDiscFolder(Utils::pathToText(*chosen));
    if (!chosenRefusal.empty()) {
        ErrorDialogRequest refused(chosenRefusal, IDS_PRODUCT_NAME, MessageIcon::Exclamation);
        refused.addButton(IDS_OK);
        ask(progress, refused);
        return;
    }
    // The discs still to write go there, of the size chosen for the run;
    // the next backup starts there too.
    tstring drive = Utils::pathToText(*chosen);
    SimulatedBurnerProvider::setDiscFolder(drive);
    Utils::ensureTrailingSlash(drive);
    // The record is cloned because the caller's options share it; changing the drive in place
    // would change theirs too.
    std::shared_ptr<CDBurnerInfo> moved = options.burnerInfo->clone();
    moved->drive = drive;
    options.burnerInfo = moved;
    options.burnerDriveLetter = drive;
    burner = moved->createBurner();
    // A new burner has a new destination, so it needs its own beginRun before the loop examines
    // it.
    burner->beginRun();
}

tstring BurnController::nextLabel()
{
    if (labelIsDefault)
        return CDLabelsChooser::getDefaultLabel();
    tstring label;
    // Built from the label chosen for the run, not from the previous disc's curLabel.
    makeUniqueVolumeLabel(options.mediaLabel, 1, label);
    return label;
}

// The order matters: the blank disc gives the capacity, startDisc needs it to begin the image, and
// the identification file goes in before the client's files so that they cannot take its room.
bool BurnController::prepareFiles()
{
    static const auto category = Logging::getCategory("BurnController::prepareFiles");
    progress->setLine(0, IDS_CHECKING_DISC);
    progress->setProgressAndMax(0, 1);
    // Any blank disc will do at this point; its capacity becomes the limit of the image.
    curDiskCapacity = waitForWriteableDisc(ANY_CAPACITY, diskNumber > 1);

    progress->setLine(0, IDS_PREPARING_FILES);
    progress->setProgressAndMax(0, 1);
    Logging::info(category, L"Starting to prepare files for disk #%d. Capacity = %I64d", diskNumber,
                  int64_t(curDiskCapacity));
    burner->startDisc(curLabel, curDiskCapacity);

    tstring umi;
    Data::FileContents contents;
    Data::MediasManager::makeUMIFile(umi, contents.fileContents);
    // With an empty path addFile takes the bytes from contents, and it asserts that they are
    // marked valid.
    contents.fileContentsIsValid = true;
    Utils::VirtualDirectory* root = burner->getRootDirectory();
    burner->addFile(root, Data::MediasManager::UMI_FILE_NAME, true, {}, contents, UMI_FILE_ATTRIBUTES);

    const bool allDone = client.addFilesToDisc(*burner);
    Logging::info(category, L"Finished preparing files. All files done = %d", int(allDone));
    // A client that places nothing on an empty disc and still has files
    // would have the user insert discs for ever.
    const bool placedNothing = root->getFiles().size() == 1 && root->getSubdirectories().empty();
    // The single file counted is the identification file added above. One file and no folders is
    // accepted when allDone is true, as with a client that has nothing to burn.
    SL_ASSERT_MSG(allDone || !placedNothing,
                  L"The client placed nothing on an empty disc and has files left to burn");
    return allDone;
}

// Each step throws on failure and so skips the rest: the client records a disc only after it was
// burned, verified if asked, and finished.
void BurnController::burnDisk()
{
    static const auto category = Logging::getCategory("BurnController::burnDisk");
    progress->setLine(0, IDS_CHECKING_DISC);
    progress->setProgressAndMax(0, 1);
    waitForWriteableDisc(curDiskCapacity, false);

    progress->setLine(0, IDS_BURNING_DISC);
    progress->setProgressAndMax(0, 1);
    Logging::info(category, L"Starting to burn");
    burner->burn(progress);
    Logging::info(category, L"Finished burning");

    // Verification must come before finish, which removes the staging folder holding the copies
    // that some burned files are compared with.
    if (options.verifyFiles) {
        progress->setLine(0, IDS_VERIFYING_FILES);
        progress->setProgressAndMax(0, 1);
        Logging::info(category, L"Starting to verify");
        burner->verify(progress);
        Logging::info(category, L"Finished verifying");
    }

    burner->finish(progress);
    int32_t mediaID = Data::INVALID_ID;
    client.diskBurned(*burner, mediaID);
    Logging::info(category, L"Burning completed successfully");

    // A disc written into a folder needs no label on it.
    if (options.burnerInfo->isDiscFolders())
        return;
    // The label and description shown come from the media library's record, found by the id the
    // client has just given.
    Data::Media media;
    Data::theMediasManager.getMedia(mediaID, media);
    if (progress != nullptr)
        progress->pauseAnimation();
    BurnDialogs::succeeded(media.volumeLabel, media.description);
    if (progress != nullptr)
        progress->resumeAnimation();
}

// Loops until a suitable blank disc is found and returns its capacity; the other ways out are
// exceptions, from a cancel or a refused folder.
uint64_t BurnController::waitForWriteableDisc(uint64_t expectedCapacity, bool announceAnotherDisc)
{
    for (;;) {
        int32_t status = CDBurnerInfo::DISC_NONE;
        uint64_t capacity = 0;
        std::vector<int32_t> speeds;
        burner->waitForDrive(progress);
        burner->examineDiskInDrive(status, capacity, speeds);
        // A folder of discs holds a blank disc unless its disk is full or
        // gone: nothing to insert.
        if (!CDBurnerInfo::isBlank(status) && options.burnerInfo->isDiscFolders()) {
            askForAnotherDiscFolder();
            continue;
        }
        if (CDBurnerInfo::isBlank(status)) {
            // The match is exact: for an image prepared at 700,000,000 bytes, a blank disc of
            // 650,000,000 or of 800,000,000 is refused alike. The user gets the warning and then
            // the prompt to insert a disc.
            if (expectedCapacity == ANY_CAPACITY || capacity == expectedCapacity)
                return capacity;
            ErrorDialogRequest request(load(IDS_NOT_THE_SAME_DISC), IDS_WARNING, MessageIcon::Exclamation);
            request.addButton(IDS_OK);
            ask(progress, request);
        }
        tstring text = Utils::formatted(load(IDS_INSERT_DISC), burner->getBurnerInfo()->drive);
        if (announceAnotherDisc)
            text = tstring(load(IDS_ANOTHER_DISC)) + L"\n\n" + text;
        ErrorDialogRequest request(text, IDS_PRODUCT_NAME, MessageIcon::Information);
        request.addButton(IDS_OK);
        request.addButton(IDS_CANCEL);
        // Anything but OK counts as a cancel, which run reports and throws on.
        if (ask(progress, request) != IDS_OK)
            throw ActivityException(L"user cancelled", Utils::Exceptions::REASON_USER_CANCELLED);
    }
}

} // namespace BurnCD
