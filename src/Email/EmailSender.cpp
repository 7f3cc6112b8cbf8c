/*
 * Turns a list of photos into attachment files and hands them, with a subject and a text, to the
 * mail program. sendImages drops repeats, asks for the options and then calls send, which runs
 * prepareImages, composeMessage and handOver in that order. These share `attachments`, which holds
 * only photos whose conversion succeeded, while `images` gives the order of the list. `written`
 * holds every path given to a conversion, so that removeAttachments can clear them all unless the
 * message was handed over.
 */
#include "Email/EmailSender.h"

#include "Data/DataManager.h"
#include "Data/ImageGopher.h"
#include "Data/MediasManager.h"
#include "Email/AttachmentConversions.h"
#include "Images/ImageUtils.h"
#include "Utils/DiskValidator.h"
#include "Utils/ErrorHandler.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"
#include "Utils/Folders.h"
#include "Utils/Logging.h"
#include "Utils/MessageBoxService.h"
#include "Utils/ProgressThread.h"
#include "Utils/ServiceAddresses.h"
#include "Utils/StringTable.h"
#include "Utils/UniqueNamesManager.h"
#include "WebAlbums/HtmlConverter.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Utils::Exceptions::ActivityException;
using Utils::Exceptions::SLException;
using Utils::Exceptions::SystemException;
using Conversions = Email::AttachmentConversions;

constexpr uint32_t STR_ERROR = 189;
constexpr uint32_t STR_OK = 191;
constexpr uint32_t STR_BAD_OR_MISSING_FILE = 10031;
constexpr uint32_t STR_NO_MAIL_PROGRAM = 10039;
constexpr uint32_t STR_SEND_FAILED = 10041;
constexpr uint32_t STR_CREATING_EMAIL = 10057;
constexpr uint32_t STR_CREATING_MESSAGE = 10058;
constexpr uint32_t STR_SENT_PHOTOS = 10059;
constexpr uint32_t STR_SENT_PHOTO = 10060;
constexpr uint32_t STR_SENT_USING = 10061;
constexpr uint32_t STR_SUBJECT = 10062;
constexpr uint32_t STR_WAITING = 10063;
constexpr uint32_t STR_UNEXPECTED_ERROR = 10064;
constexpr uint32_t STR_PREPARING = 10065;
constexpr uint32_t STR_CANT_CREATE_FILE = 10066;
constexpr uint32_t STR_NO_IMAGES = 10068;
constexpr uint32_t STR_EVALUATION_COPY = 11150;
constexpr uint32_t STR_MESSAGE_TOO_LONG = 13256;

// Progress units per image: one for its fetch, the rest for its conversion.
constexpr int64_t UNITS_PER_IMAGE = 10;
// Three photos give a maximum of 30: each adds 1 when fetched and 9 when its outcome is settled. A
// photo that fails or is left out adds its 9 as well, so the bar still reaches the end.
constexpr int64_t FETCH_UNITS = 1;
// The longest wait for a conversion before the progress window is pumped.
constexpr std::chrono::milliseconds RESULT_WAIT{50};

Logging::Category sendCategory()
{
    static const auto category = Logging::getCategory("EmailSender::sendImages");
    return category;
}

Logging::Category prepareCategory()
{
    static const auto category = Logging::getCategory("EmailSender::prepareImage");
    return category;
}

// An error that ends nothing but the command: "Error", the stop icon, "&OK".
void showError(const tstring& text)
{
    Utils::UI::ErrorDialogRequest request(text, STR_ERROR, Utils::UI::MessageIcon::Stop);
    request.addButton(STR_OK);
    Utils::UI::MessageBoxService::run(request);
}

// Each image once, at its first place in the list.
std::vector<Data::Image> uniqueImages(const std::vector<Data::Image>& list)
{
    // Ids 5, 3, 5 give 5, 3. Later steps rely on this: `attachments` is keyed by image id and
    // handOver looks up each listed image there, so a repeat would attach the same file twice.
    std::vector<Data::Image> unique;
    std::set<int32_t> seen;
    for (const Data::Image& image : list) {
        if (seen.insert(image.imageID).second)
            unique.push_back(image);
    }
    return unique;
}

// The temporary folder, emptied and private to the user: the attachments
// are the user's photos.
fs::path prepareTempFolder()
{
    Utils::clearTempFolder(true);
    const fs::path folder = Utils::getTempFolder();
    struct stat status {};
    // Changes the mode only when the group or others have some permission: 0755 becomes 0700,
    // while 0700 is left as it is.
    if (::stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && (status.st_mode & 077) != 0)
        ::chmod(folder.c_str(), status.st_mode & 0700);
    return folder;
}

} // namespace

EmailSender::EmailSender(OptionsDialog optionsDialog) : optionsDialog(std::move(optionsDialog)) {}

void EmailSender::sendImages(const std::vector<Data::Image>& list, QWidget* parent)
{
    images = uniqueImages(list);
    // The object can send again, so what the last sending left is dropped. Clearing `written` only
    // forgets the paths: files already handed over stay on the disk for the mail program until the
    // folder is emptied in send.
    attachments.clear();
    written.clear();
    handedOver = false;
    if (images.empty()) {
        showError(Utils::StringTable::load(STR_NO_IMAGES));
        return;
    }
    if (!showOptionsDialog(parent))
        return;
    try {
        // The objects of this block end in reverse order and before a handler below runs: first
        // the leftover files go, then the background tasks resume, then the progress scope closes.
        // An error dialog therefore comes after all three.
        Utils::UI::ProgressThread::Scope progress(Utils::UI::ProgressThread::begin());
        progress->setCaption(STR_CREATING_EMAIL);
        Data::DataManager::BackgroundTasksSuspender suspender(Data::theDataManager);
        // Nothing of a sending that was not handed over stays behind.
        struct RemoveUnlessHandedOver {
            EmailSender& sender;
            ~RemoveUnlessHandedOver()
            {
                if (!sender.handedOver)
                    sender.removeAttachments();
            }
        } removeUnlessHandedOver{*this};
        send(*progress.get());
    } catch (const ActivityException& e) {
        // A cancel by the user is an ordinary end and isn't logged; any other reason is logged,
        // without a dialog from here.
        if (e.getReason() != Utils::Exceptions::REASON_USER_CANCELLED)
            Logging::logException(sendCategory(), e, L"Caught an ActivityException");
    } catch (const SystemException& e) {
        Logging::logException(sendCategory(), e, L"Caught a SystemException");
        showError(Utils::formatted(Utils::StringTable::get(STR_UNEXPECTED_ERROR), e.getMessage(), e.getDescription()));
    } catch (const SLException& e) {
        Logging::logException(sendCategory(), e, L"Caught an exception");
        showError(Utils::formatted(Utils::StringTable::get(STR_UNEXPECTED_ERROR), e.getMessage(), e.getDescription()));
    } catch (const std::exception& e) {
        // Wrapped so that a standard exception passes through the same logging and message text as
        // the program's own.
        const SLException wrapped(Utils::fromUtf8(e.what()));
        Logging::logException(sendCategory(), wrapped, L"Caught an exception");
        showError(Utils::formatted(Utils::StringTable::get(STR_UNEXPECTED_ERROR), wrapped.getMessage(),
                                   wrapped.getDescription()));
    }
}

bool EmailSender::showOptionsDialog(QWidget* parent)
{
    Email::EmailOptions edited;
    edited.load();
    // Without a dialog function the sending ends as if the user had cancelled. The member
    // `options` takes the edited values only after a confirmation.
    if (!optionsDialog || !optionsDialog(edited, images, parent))
        return false;
    options = edited;
    return true;
}

void EmailSender::send(Utils::UI::ProgressThread& progress)
{
    prepareTempFolder();
    ErrorHandler::resetIgnoreAll();
    Data::theMediasManager.refreshMedias();
    progress.setProgressAndMax(0, UNITS_PER_IMAGE * int64_t(images.size()));
    progress.setLine(0, STR_PREPARING);
    failedCopies = Data::FailedCopies::RunCopies();
    prepareImages(progress);
    // Photos whose copies on a disc are damaged: those left out, and the
    // damaged copies others made good. Abort ends the sending.
    if (!failedCopies.empty())
        ErrorHandler::askAbortIgnoreText(
            true, true, failedCopies.describe(Data::FailedCopies::STR_NO_INTACT_COPY, Data::FailedCopies::STR_NO_INTACT_COPIES,
                                  Data::FailedCopies::MAX_PHOTOS_NAMED).substr(1));
    // Only a placed conversion fills `attachments`, so this also covers a list whose photos were
    // all left out or failed.
    if (attachments.empty())
        ErrorHandler::reportError(false, 0, nullptr, true, ErrorHandler::loadFormat(STR_NO_IMAGES));

    progress.setLine(0, STR_CREATING_MESSAGE);
    // A message given to the mail program can't be taken back, so cancelling ends here; handOver
    // still calls isCancelled, but ignores its answer.
    progress.enableCancel(false);
    tstring subject, body;
    composeMessage(subject, body);

    progress.setLine(0, STR_WAITING);
    handOver(progress, subject, body);
    int64_t position = 0, maximum = 0;
    // Fills the bar to whatever maximum it has now.
    progress.getProgress(position, maximum);
    progress.setProgress(maximum);
}

// Fetches on this thread while the workers convert. `fetched` counts the images the gopher has
// answered for and `settled` those whose outcome is dealt with, so settled <= fetched <=
// images.size(). If the third photo finishes first, its result is kept in pending[2], and settle
// stops at pending[0] until that result has come.
void EmailSender::prepareImages(Utils::UI::ProgressThread& progress)
{
    std::vector<int32_t> ids;
    for (const Data::Image& image : images)
        ids.push_back(image.imageID);
    Data::ImageGopher gopher;
    gopher.setProgressLine(1);
    // A copy read back from a disc is converted from the bytes checked.
    gopher.setKeepCheckedBytes(true);
    gopher.setImages(ids);

    // Per listed image: its record, source and attachment path once fetched,
    // and its conversion's result once it came.
    struct Pending {
        Data::Image image;
        fs::path source;
        fs::path target;
        bool submitted = false;
        std::optional<Conversions::Result> result;
    };
    // Indexed by the order of fetching, which may differ from the order of `images`. The same
    // index is the job's key, so collect can store a result straight into its place.
    std::vector<Pending> pending(images.size());
    size_t fetched = 0;
    size_t settled = 0;
    UniqueNamesManager names;
    // Local to this method on purpose of order: when an exception leaves it, the destructor stops
    // and joins the workers before sendImages removes the files, so no worker can place one
    // afterwards.
    Conversions conversions(options.options);

    auto collect = [&](std::chrono::milliseconds wait) {
        Conversions::Result result;
        // Only the first result is waited for; those already finished are then taken without
        // waiting, which keeps one call near the given time.
        while (conversions.takeResult(result, wait)) {
            pending[result.index].result = result;
            wait = std::chrono::milliseconds(0);
        }
    };
    // The outcomes in the order of fetching: the dialogs of failed
    // conversions come in that order, whatever order the workers finish in.
    auto settle = [&] {
        for (; settled < fetched; ++settled) {
            Pending& item = pending[settled];
            // Its conversion is still running, and later outcomes must wait behind it even when
            // they are known.
            if (item.submitted && !item.result)
                return;
            // An image that was never submitted has no result to wait for; it only adds its
            // progress and lets the next one through.
            if (item.submitted)
                settleResult(item.image, item.source, item.target, *item.result);
            progress.incProgress(UNITS_PER_IMAGE - FETCH_UNITS);
        }
    };

    for (; fetched < images.size();) {
        // submit asserts that the pool has room, so room is made first. Doing it before the fetch
        // also means that no fetched photo, with the bytes kept for it, sits waiting for a place.
        while (!conversions.canSubmit()) {
            collect(RESULT_WAIT);
            settle();
            ErrorHandler::throwIfCancelled(&progress);
        }
        Pending& item = pending[fetched];
        // The gopher answers in its own order (by medium, images without a
        // file last): the answer is for the image it names next. One that
        // left the catalogue comes back without its record.
        const int32_t imageID = gopher.getNextImageID();
        const auto status = gopher.fetchNextImage(item.image, item.source);
        if (item.image.imageID != Data::INVALID_ID)
            failedCopies.noteFetch(gopher, item.image.imageID, item.image.getFileName(),
                                   status == Data::ImageGopher::IMAGE_READY);
        if (item.image.imageID == Data::INVALID_ID) {
            const auto listed = std::find_if(images.begin(), images.end(),
                                             [imageID](const Data::Image& image) { return image.imageID == imageID; });
            SL_ASSERT(listed != images.end());
            // Its file records went with it: the name it was listed with.
            progress.setLine(1, listed->lastFilename, true);
        } else {
            progress.setLine(1, item.image.getFileName(), true);
        }
        if (status == Data::ImageGopher::IMAGE_READY) {
            item.target = attachmentPath(item.image, names);
            // Noted before the job starts, so the path is cleared up whether the conversion
            // succeeds, fails or is cancelled.
            written.push_back(item.target);
            std::shared_ptr<const Utils::Buffer> checked;
            // When the gopher kept no bytes, `checked` stays null and the conversion reads the
            // source file itself.
            if (Utils::Buffer bytes; gopher.takeCheckedBytes(bytes))
                checked = std::make_shared<const Utils::Buffer>(std::move(bytes));
            conversions.submit({fetched, item.source, item.target, std::move(checked)});
            item.submitted = true;
        }
        // Raised only after the index was used for the job, and before settle, which looks only at
        // entries below `fetched`.
        ++fetched;
        progress.incProgress(FETCH_UNITS);
        ErrorHandler::throwIfCancelled(&progress);
        collect(std::chrono::milliseconds(0));
        settle();
    }
    // Everything is fetched; the remaining results are awaited in slices of 50 ms, so that a
    // cancel is noticed between them.
    while (settled < images.size()) {
        collect(RESULT_WAIT);
        settle();
        ErrorHandler::throwIfCancelled(&progress);
    }
}

// Decides what becomes of one photo. Only Placed adds it to `attachments`; after any other outcome
// it appears neither in the text nor among the attached files. A photo that can't be read or
// encoded is reported as ignorable, whereas a failed write is reported with the system's error
// number, since it concerns the target and not the photo.
void EmailSender::settleResult(const Data::Image& image, const fs::path& source, const fs::path& target,
                             const Email::AttachmentConversions::Result& result)
{
    switch (result.outcome) {
    case Conversions::Outcome::Placed:
        // Keeps the record that came with the fetch, not the listed one, so composeMessage takes
        // the description from there.
        attachments.emplace(image.imageID, Attachment{image, target});
        return;
    case Conversions::Outcome::BadSource:
    case Conversions::Outcome::EncodeError: {
        const SLException failure(result.error);
        Logging::logException(prepareCategory(), failure, L"Error creating output file from %s",
                              Utils::pathToText(source));
        ErrorHandler::reportIgnorableException(failure, STR_BAD_OR_MISSING_FILE, Utils::pathToText(source));
        return;
    }
    case Conversions::Outcome::WriteError: {
        const SystemException failure(result.error, uint32_t(result.errorCode));
        Logging::logException(prepareCategory(), failure, L"Error writing %s", Utils::pathToText(target));
        ErrorHandler::reportException(failure, STR_CANT_CREATE_FILE, Utils::pathToText(target));
        return;
    }
    case Conversions::Outcome::Cancelled:
        return;
    }
}

fs::path EmailSender::attachmentPath(const Data::Image& image, UniqueNamesManager& names) const
{
    Utils::DiskValidator validator(true, true);
    fs::path path = Utils::getTempFolder() / Utils::pathFromText(validator.getValidFileName(image.getFileName(), 0));
    // The extension is settled before the name is made unique: with JPEG output, a.png and a.tif
    // would both become a.jpg, a clash that their original names don't show.
    ImageUtils::adjustPathExtension(path, options.options.formatSpec.fileFormat);
    // The folder was emptied for this sending: only its own names count,
    // and a file that appeared meanwhile keeps its name too.
    for (;;) {
        const tstring name = names.makeUniqueName(Utils::getFileName(path), validator, false);
        // Registering the name also moves the loop on: when a file of that name exists on the
        // disk, the next turn finds the name taken and gets another.
        names.addName(name);
        const fs::path candidate = path.parent_path() / Utils::pathFromText(name);
        if (!Utils::fileExists(candidate))
            return candidate;
    }
}

void EmailSender::composeMessage(tstring& subject, tstring& body) const
{
    const size_t count = attachments.size();
    body = count > 1 ? Utils::formatted(Utils::StringTable::get(STR_SENT_PHOTOS), int(count))
                     : Utils::StringTable::load(STR_SENT_PHOTO);
    WebAlbums::HtmlConverter converter(WebAlbums::HtmlConverter::OUTPUT_TEXT);
    int number = 0;
    // Walks the list, because `attachments` is sorted by image id. handOver walks it the same way,
    // so the numbers in the text follow the order of the attached files.
    for (const Data::Image& image : images) {
        const auto found = attachments.find(image.imageID);
        if (found == attachments.end())
            continue;
        // Counts attached photos only: if the second of three failed, the others are numbered 1
        // and 2, without a gap.
        ++number;
        const tstring name = Utils::getFileName(found->second.path);
        // Two photos give lines such as "1. beach.jpg - Sunset"; a single one gives "beach.jpg -
        // Sunset", without a number.
        tstring line = count > 1 ? Utils::formatted(L"%d. %s", number, name) : name;
        tstring description = found->second.image.description;
        if (options.includeDescriptions && !description.empty()) {
            converter.convert(description);
            // The conversion to plain text works in place and may leave nothing, in which case the
            // dash is left out too.
            if (!description.empty())
                line += L" - " + description;
        }
        body += line + L"\n";
    }
    body += Utils::StringTable::load(STR_SENT_USING);
    const tstring site = Utils::ServiceAddresses::get(Utils::ServiceAddresses::Service::WebSite);
    // Without an address for the site, the sentence that names it is left out.
    if (!site.empty())
        body += Utils::formatted(Utils::StringTable::get(STR_EVALUATION_COPY), site);
    subject = Utils::StringTable::load(STR_SUBJECT);
}

// Passes the files to the mail program and turns its outcome into a log line and, for a failure, a
// report to the user. Only HandedOver sets the flag that keeps the files; after the other outcomes
// sendImages removes them.
void EmailSender::handOver(Utils::UI::ProgressThread& progress, const tstring& subject, const tstring& body)
{
    std::vector<fs::path> paths;
    for (const Data::Image& image : images) {
        const auto found = attachments.find(image.imageID);
        if (found != attachments.end())
            paths.push_back(found->second.path);
    }
    // The progress window keeps answering while the mail program starts.
    const auto result = composer.compose(Utils::toUtf8(subject), Utils::toUtf8(body), paths,
                                         [&progress] { progress.isCancelled(); });
    // Logged for every outcome, since the tool may print warnings even when it succeeds.
    if (!result.errorOutput.empty())
        Logging::warn(sendCategory(), L"xdg-email: %s", Utils::fromUtf8(result.errorOutput));
    switch (result.outcome) {
    case Platform::Mail::MailComposer::Outcome::HandedOver:
        // The mail program was given paths, not contents, and may still have to read the files.
        handedOver = true;
        if (result.stillRunning)
            Logging::info(sendCategory(), L"xdg-email is still running; the message counts as handed over");
        return;
    case Platform::Mail::MailComposer::Outcome::NoMailProgram:
        // Two cases share this outcome: the tool itself could not be started, which leaves an
        // errno, or it ran and reported by its exit code that it found no mail program.
        if (result.startError != 0)
            Logging::warn(sendCategory(), L"xdg-email could not be started: errno %d", result.startError);
        else
            Logging::warn(sendCategory(), L"xdg-email found no mail program: exit code %d", result.exitCode);
        ErrorHandler::reportError(false, 0, nullptr, true, ErrorHandler::loadFormat(STR_NO_MAIL_PROGRAM));
        return;
    case Platform::Mail::MailComposer::Outcome::TooLong: {
        using Platform::Mail::MailComposer;
        // Rounds up: 1024 bytes give 1, 1025 give 2.
        const auto kilobytes = [](size_t bytes) { return int((bytes + 1023) / 1024); };
        Logging::warn(sendCategory(), L"The message's address takes %d bytes; xdg-email was not started",
                      int(result.addressBytes));
        // The limit is shown one lower than its own rounding, so a message just at the limit still
        // reads as larger than what is allowed.
        ErrorHandler::reportError(false, 0, nullptr, true, ErrorHandler::loadFormat(STR_MESSAGE_TOO_LONG),
                                  kilobytes(result.addressBytes), kilobytes(MailComposer::MAX_ARGUMENT_BYTES) - 1);
        return;
    }
    case Platform::Mail::MailComposer::Outcome::Failed:
        Logging::warn(sendCategory(), L"xdg-email failed: exit code %d", result.exitCode);
        ErrorHandler::reportError(false, uint32_t(result.exitCode), nullptr, true,
                                  ErrorHandler::loadFormat(STR_SEND_FAILED), result.exitCode);
        return;
    }
}

void EmailSender::removeAttachments()
{
    // Goes by `written`, not `attachments`, which lacks the failed and unsettled photos. A path
    // where no file was placed makes unlink fail without effect.
    for (const fs::path& path : written)
        ::unlink(path.c_str());
    written.clear();
    attachments.clear();
}
