/*
 * Carries each FTP operation from the calling thread to the worker thread and brings its outcome
 * back. A public call packs its arguments into a Job; executeJob moves it into _job, posts a
 * message and waits, while run takes the message and doJob picks the matching do-method. Between
 * the post and the event that answers it, _job belongs to the worker; the two folder strings are
 * touched on the worker alone. connect has to come first, since it opens the session and sets the
 * folder that relative paths are resolved against.
 */
#include "WebAlbums/ActiveFTPConnection.h"

#include "Platform/Ftp/FtpSession.h"
#include "Utils/ErrorHandler.h"
#include "Utils/Exceptions.h"
#include "Utils/Logging.h"
#include "Utils/StringTable.h"

#include <algorithm>
#include <stdexcept>

namespace FTP {

namespace {

using Platform::Ftp::FtpError;
using Utils::Exceptions::ActivityException;
using Utils::Exceptions::InternetException;
using Utils::Exceptions::SLException;

constexpr uint32_t IDS_CONNECTION_ENDED = 11100;
constexpr uint32_t IDS_NO_TLS_OFFERED = 11105;
constexpr uint32_t IDS_UNTRUSTED_CERTIFICATE = 13250;

// The library's meaning followed by what it and the server said.
tstring errorTextOf(const FtpError& error)
{
    tstring text = Utils::fromUtf8(error.meaning);
    // Without a detail the text ends after the meaning, so no colon is left hanging.
    if (!error.detail.empty())
        text += L": " + Utils::fromUtf8(error.detail);
    return text;
}

// exceptionText is wording added for the user; doConnect fills it, while fail() leaves it empty.
InternetException makeException(const tstring& message, const FtpError& error, const tstring& exceptionText = {})
{
    return InternetException(message, static_cast<uint32_t>(error.code), errorTextOf(error), exceptionText);
}

// "message: <error text> (Error code <n>)", logged unless asked not to.
[[noreturn]] void fail(const char* operation, const tstring& what, const FtpError& error, bool log = true)
{
    const tstring message = Utils::formatted(L"%s failed: %s (Error code %d)", what, errorTextOf(error), error.code);
    const InternetException exception = makeException(message, error);
    // doSetCurrentDirectory passes its caller's choice here; the other callers take the default
    // and are logged.
    if (log)
        Logging::logException(Logging::getCategory(operation), exception, L"%s", message);
    throw exception;
}

// Appends the segments of the path to those already in the list, which lets resolve() lay a
// relative path over the current folder. With {photos, 2024} in the list, "../new//a/." drops 2024
// and adds new and a, giving {photos, new, a}.
void normalizeInto(const tstring& path, std::vector<tstring>& segments)
{
    size_t pos = 0;
    // pos equals the size for an empty path or after a trailing slash; the segment is then empty
    // and dropped, and the next step ends the loop.
    while (pos <= path.size()) {
        size_t end = path.find(L'/', pos);
        if (end == tstring::npos)
            end = path.size();
        const tstring segment = path.substr(pos, end - pos);
        if (segment == L"..") {
            // A ".." at the root stays at the root; pop_back on an empty vector would be
            // undefined.
            if (!segments.empty())
                segments.pop_back();
        } else if (!segment.empty() && segment != L".") {
            segments.push_back(segment);
        }
        pos = end + 1;
    }
}

// Turns {photos, album} into "/photos/album"; no segments at all means the root, "/".
tstring joinAbsolute(const std::vector<tstring>& segments)
{
    tstring out;
    for (const auto& segment : segments)
        out += L"/" + segment;
    return out.empty() ? L"/" : out;
}

// Gives a refusal decided here, before the server is asked, the same shape as an error from the
// library, so that fail() can word and throw both alike.
Platform::Ftp::FtpError refusal(const char* detail)
{
    FtpError error;
    error.code = 43; // the library's "bad function argument"
    error.meaning = "A bad argument was given";
    error.detail = detail;
    return error;
}

} // namespace

// Delegates first, so the members exist before resume() lets the worker run and use them.
ActiveFTPConnection::ActiveFTPConnection(Utils::UI::ProgressThread* progress, const ConnectionTimeouts& timeouts)
    : ActiveFTPConnection(progress, timeouts, DeferStart{})
{
    resume();
}

// Builds the members but does not call resume(). A subclass calls start() once its own constructor
// has done its work, because the thread calls virtual methods.
ActiveFTPConnection::ActiveFTPConnection(Utils::UI::ProgressThread* progress, const ConnectionTimeouts& timeouts,
                                         DeferStart)
    : _progress(progress), _timeouts(timeouts), _session(std::make_unique<Platform::Ftp::FtpSession>())
{
}

ActiveFTPConnection::~ActiveFTPConnection()
{
    // Normally the collector deletes the object after its thread ended; an
    // owner that deletes it itself waits for the thread here.
    if (isRunning()) {
        // The cancel must come before stop(): a worker deep in a transfer does not look for the
        // stop signal until the transfer returns.
        _session->cancel();
        stop();
    }
}

void ActiveFTPConnection::run()
{
    static const auto category = Logging::getCategory("ActiveFTPConnection::run");
    for (;;) {
        // Waiting without a limit is right here, since a stop wakes the wait as well as a message
        // does.
        const WaitResult result = waitForStopOrMessage(Utils::Synchronize::Event::INFINITE_WAIT);
        if (result == WAIT_STOP)
            return;
        if (result != WAIT_MESSAGE)
            continue;
        int32_t message = MSG_NOTHING;
        void* data = nullptr;
        if (!takeMessage(message, data))
            continue;
        // The message's data is the event the caller waits on. Without it there is nobody to
        // answer, so the message is logged and dropped.
        if (message != MSG_JOB_READY || data == nullptr) {
            Logging::error(category, L"Unexpected message %d", message);
            continue;
        }
        runJobCatching(_job);
        // The flag must fall before the event is set: the caller may hand over its next job as
        // soon as it wakes, and executeJob asserts that none is pending. After set() the worker
        // must not touch _job, because the caller moves it out.
        _jobPending.store(false);
        static_cast<Utils::Synchronize::Event*>(data)->set();
    }
}

void ActiveFTPConnection::runJobCatching(Job& job)
{
    // Whatever fails is the job's failure: the caller always hears of it.
    job.failure = nullptr;
    try {
        doJob(job);
    } catch (const SLException&) {
        // Keeps the exception itself, so the calling thread catches the very type that was thrown
        // here.
        job.failure = std::current_exception();
    } catch (const std::exception& e) {
        // An exception from outside the program's own family is wrapped, with its what() as the
        // error text and 0 as the code, so callers need to catch SLException types only.
        static const auto category = Logging::getCategory("ActiveFTPConnection::doJob");
        const InternetException wrapped(Utils::formatted(L"FTP job %d failed", job.type), 0,
                                        Utils::fromUtf8(e.what()));
        Logging::logException(category, wrapped, L"%s", wrapped.getMessage());
        job.failure = std::make_exception_ptr(wrapped);
    } catch (...) {
        const InternetException wrapped(Utils::formatted(L"FTP job %d failed", job.type), 0,
                                        L"Unknown exception");
        job.failure = std::make_exception_ptr(wrapped);
    }
}

// Runs on the worker inside runJobCatching, so the methods called here report failure simply by
// throwing. A new job type needs a case here as well as a public method that fills the Job.
void ActiveFTPConnection::doJob(Job& job)
{
    switch (job.type) {
    case JOB_CONNECT:
        return doConnect(job);
    case JOB_GET_CURRENT_DIRECTORY:
        return doGetCurrentDirectory(job);
    case JOB_SET_CURRENT_DIRECTORY:
        return doSetCurrentDirectory(job);
    case JOB_LIST_DIRECTORY:
        return doListDirectory(job);
    case JOB_PUT_FILE:
        return doPutFile(job);
    case JOB_CREATE_DIRECTORY:
        return doCreateDirectory(job);
    case JOB_REMOVE_FILE:
        return doRemoveFile(job);
    case JOB_REMOVE_DIRECTORY:
        return doRemoveDirectory(job);
    // JOB_NONE, the type of a Job nobody filled in, lands here too.
    default:
        SL_ASSERT(!"unknown job type");
    }
}

// Runs on the calling thread. The job is emptied while the worker has it and comes back with the
// results filled in; if the wait is cancelled it does not come back.
void ActiveFTPConnection::executeJob(Job& job)
{
    SL_ASSERT(!_abandoned);
    SL_ASSERT(!_jobPending.load());
    // The worker gets the member, not a pointer to the caller's Job: after a cancel the caller's
    // stack frame is gone while the worker may still be in the middle of the operation.
    _job = std::move(job);
    _job.failure = nullptr;
    // Set before the message is posted. Set afterwards, it could overwrite the worker's clearing
    // of it after a quick job and stay true for good.
    _jobPending.store(true);
    postMessage(MSG_JOB_READY, &_msgReceivedEvent);
    while (!_msgReceivedEvent.wait(WAIT_STEP_MS)) {
        try {
            ErrorHandler::throwIfCancelled(_progress);
        } catch (const ActivityException&) {
            // _job is left where it is, as the worker may still be reading or writing it.
            abandon();
            throw;
        }
        if (!isRunning() && !_msgReceivedEvent.wait(0)) {
            _abandoned = true;
            throw InternetException(Utils::StringTable::load(IDS_CONNECTION_ENDED), 0,
                                    Utils::StringTable::load(IDS_CONNECTION_ENDED));
        }
    }
    // The worker set the event after its last access to _job, so it can be taken back without a
    // lock.
    job = std::move(_job);
    _job = Job();
    if (job.failure) {
        // A local copy keeps the exception alive while the job's own reference is cleared, so the
        // caller's Job does not hold on to it.
        const std::exception_ptr failure = job.failure;
        job.failure = nullptr;
        std::rethrow_exception(failure);
    }
}

void ActiveFTPConnection::abandon()
{
    // The job may still run on the worker: only the session's cancel flag
    // is touched here, which stops it at once; the object then ends.
    _abandoned = true;
    _session->cancel();
    // The cancel gets the worker out of the operation, and this signal then ends the loop in
    // run(). Without it the worker would go back to waiting for messages.
    signalStop();
}

// Reads the folder the worker remembers, so it must be called on the worker. With "/photos/2024"
// as the current folder, "../new" becomes "/photos/new" and "/a//b/" becomes "/a/b".
tstring ActiveFTPConnection::resolve(const tstring& path) const
{
    std::vector<tstring> segments;
    // An empty path counts as relative and so means the current folder itself.
    if (path.empty() || path.front() != L'/') {
        if (_currentDirectory.empty() || _currentDirectory.front() != L'/')
            fail("ActiveFTPConnection::resolve", Utils::formatted(L"resolve(%s)", path),
                 refusal("A relative path needs a current folder, and the server named none."));
        normalizeInto(_currentDirectory, segments);
    }
    normalizeInto(path, segments);
    return joinAbsolute(segments);
}

// Port and passive flag travel in number1 and number2, the login in text1 to text3. doConnect
// reads them from the same places, so the two methods must change together.
void ActiveFTPConnection::connect(const tstring& server, const tstring& userName, const tstring& password,
                                  uint16_t port, bool passive, bool useTls, const tstring& caFile)
{
    Job job;
    job.type = JOB_CONNECT;
    job.text1 = server;
    job.text2 = userName;
    job.text3 = password;
    job.number1 = port;
    job.number2 = passive ? 1 : 0;
    job.useTls = useTls;
    job.caFile = caFile;
    executeJob(job);
}

tstring ActiveFTPConnection::getCurrentDirectory()
{
    Job job;
    job.type = JOB_GET_CURRENT_DIRECTORY;
    executeJob(job);
    return job.resultDirectory;
}

void ActiveFTPConnection::setCurrentDirectory(const tstring& path, bool logFailure)
{
    Job job;
    job.type = JOB_SET_CURRENT_DIRECTORY;
    job.text1 = path;
    job.number1 = logFailure ? 1 : 0;
    executeJob(job);
}

void ActiveFTPConnection::listDirectory(const tstring& path, DirectoryListing& listing)
{
    // An empty path would resolve to the current folder and list that one.
    SL_ASSERT(!path.empty());
    Job job;
    job.type = JOB_LIST_DIRECTORY;
    job.text1 = path;
    executeJob(job);
    // Reached on success only: a failed job throws from executeJob and leaves the caller's listing
    // as it was.
    listing = std::move(job.resultListing);
}

void ActiveFTPConnection::putFile(const tstring& localPath, const tstring& remotePath)
{
    Job job;
    job.type = JOB_PUT_FILE;
    job.text1 = localPath;
    job.text2 = remotePath;
    executeJob(job);
}

void ActiveFTPConnection::createDirectory(const tstring& path)
{
    Job job;
    job.type = JOB_CREATE_DIRECTORY;
    job.text1 = path;
    executeJob(job);
}

void ActiveFTPConnection::removeFile(const tstring& path, const tstring& fullPath)
{
    SL_ASSERT(!path.empty() && !fullPath.empty());
    Job job;
    job.type = JOB_REMOVE_FILE;
    job.text1 = path;
    job.text2 = fullPath;
    executeJob(job);
}

void ActiveFTPConnection::removeDirectory(const tstring& path, const tstring& fullPath)
{
    // An empty path would resolve to the current folder and aim the removal at it.
    SL_ASSERT(!path.empty() && !fullPath.empty());
    Job job;
    job.type = JOB_REMOVE_DIRECTORY;
    job.text1 = path;
    job.text2 = fullPath;
    executeJob(job);
}

// ---------------------------------------------------------------------------
// The worker's side.

void ActiveFTPConnection::doConnect(Job& job)
{
    static const auto category = Logging::getCategory("ActiveFTPConnection::doConnect");
    Platform::Ftp::SessionOptions options;
    options.host = Utils::toUtf8(job.text1);
    options.user = Utils::toUtf8(job.text2);
    options.password = Utils::toUtf8(job.text3);
    options.port = static_cast<uint16_t>(job.number1);
    options.passive = job.number2 != 0;
    options.useTls = job.useTls;
    options.caFile = Utils::toUtf8(job.caFile);
    options.connectTimeoutMs = _timeouts.connectMs;
    options.replyTimeoutS = _timeouts.replySeconds;
    options.stalledTransferS = _timeouts.stalledTransferSeconds;
    std::string loginFolder;
    FtpError error;
    const bool ok = _session->connect(options, loginFolder, error);
    // Both copies are overwritten before the result is looked at, so success and failure pass
    // through here alike. clear() alone would only set the length. job is _job itself, so the Job
    // that goes back to the caller has an empty text3.
    std::fill(options.password.begin(), options.password.end(), '\0');
    std::fill(job.text3.begin(), job.text3.end(), L'\0');
    job.text3.clear();
    if (!ok) {
        // The password is never shown: "****" stands in its place.
        const tstring message = Utils::formatted(L"connect(%s,%s,****,%d,%d) failed", job.text1, job.text2,
                                                 job.number1, job.number2);
        // CURLE_USE_SSL_FAILED: the server offers no TLS, and the login
        // was never sent.
        tstring extra;
        if (error.code == 64)
            extra = Utils::StringTable::load(IDS_NO_TLS_OFFERED);
        else if (error.certificateRefused)
            extra = Utils::formatted(Utils::StringTable::get(IDS_UNTRUSTED_CERTIFICATE), job.text1,
                                     Utils::fromUtf8(error.reason));
        const InternetException exception = makeException(message, error, extra);
        Logging::logException(category, exception, L"%s", message);
        throw exception;
    }
    // The server may name no folder, and this is then empty: absolute paths still work, while
    // resolve() refuses relative ones.
    _loginDirectory = Utils::fromUtf8(loginFolder);
    _currentDirectory = _loginDirectory;
}

// Answers from memory and sends nothing. It is still a job because _currentDirectory belongs to
// the worker. After a setCurrentDirectory the answer is that folder, no longer the login folder.
void ActiveFTPConnection::doGetCurrentDirectory(Job& job)
{
    if (_currentDirectory.empty() || _currentDirectory.front() != L'/')
        fail("ActiveFTPConnection::doGetCurrentDirectory", L"getCurrentDirectory()",
             refusal("The server did not name an absolute current folder."));
    job.resultDirectory = _currentDirectory;
}

void ActiveFTPConnection::doSetCurrentDirectory(Job& job)
{
    const tstring path = resolve(job.text1);
    FtpError error;
    if (!_session->changeFolder(Utils::toUtf8(path), error))
        fail("ActiveFTPConnection::doSetCurrentDirectory", Utils::formatted(L"setCurrentDirectory(%s)", job.text1),
             error, job.number1 != 0);
    // Remembered only once the server has accepted it, so after a failure relative paths keep
    // their old meaning. The normalized form is stored: ".." from "/photos/album" leaves
    // "/photos".
    _currentDirectory = path;
}

void ActiveFTPConnection::doListDirectory(Job& job)
{
    static const auto category = Logging::getCategory("ActiveFTPConnection::doListDirectory");
    tstring searched = job.text1;
    // resolve() would drop the slash anyway; cutting it here gives the error message the plain
    // name. "/" alone is kept, as it would become empty.
    if (searched.size() > 1 && searched.back() == L'/')
        searched.pop_back();
    const tstring path = resolve(searched);
    Platform::Ftp::Listing listing;
    FtpError error;
    if (!_session->list(Utils::toUtf8(path), listing, error))
        fail("ActiveFTPConnection::doListDirectory", Utils::formatted(L"listDirectory(%s)", searched), error);
    job.resultListing.clear();
    // Each line is cut to 300 bytes, so one overlong reply cannot swamp the log.
    for (const auto& line : listing.skippedLines)
        Logging::warn(category, L"Left out of the listing of %s: %hs", path, line.substr(0, 300).c_str());
    for (const auto& entry : listing.entries) {
        tstring name;
        // A name that does not convert exactly could not be sent back to the server as the same
        // bytes, so a later job would miss the file. Only this entry is dropped; the listing goes
        // on.
        if (!Utils::fromUtf8Strict(entry.name, name)) {
            Logging::warn(category, L"Left out of the listing of %s: a name that is not UTF-8", path);
            continue;
        }
        RemoteEntry remote;
        remote.name = name;
        remote.size = entry.size;
        switch (entry.kind) {
        case Platform::Ftp::EntryKind::File:
            remote.kind = RemoteKind::File;
            break;
        case Platform::Ftp::EntryKind::Directory:
            remote.kind = RemoteKind::Directory;
            break;
        case Platform::Ftp::EntryKind::Link:
            remote.kind = RemoteKind::Link;
            break;
        case Platform::Ftp::EntryKind::Unknown:
            remote.kind = RemoteKind::Unknown;
            break;
        }
        // emplace keeps the first of two entries with the same name.
        job.resultListing.emplace(name, remote);
    }
}

void ActiveFTPConnection::doPutFile(Job& job)
{
    // Only the remote path is resolved; the local one goes to the session as the caller gave it.
    const tstring remote = resolve(job.text2);
    FtpError error;
    if (!_session->putFile(Utils::toUtf8(job.text1), Utils::toUtf8(remote), error))
        fail("ActiveFTPConnection::doPutFile", Utils::formatted(L"putFile(%s,%s)", job.text1, job.text2), error);
}

void ActiveFTPConnection::doCreateDirectory(Job& job)
{
    FtpError error;
    // resolve() runs before the session is called, so a path it refuses throws with nothing sent.
    if (!_session->makeFolder(Utils::toUtf8(resolve(job.text1)), error))
        fail("ActiveFTPConnection::doCreateDirectory", Utils::formatted(L"createDirectory(%s)", job.text1), error);
}

// text1 may be a bare entry name that says little without the current folder, so the message shows
// text2.
void ActiveFTPConnection::doRemoveFile(Job& job)
{
    FtpError error;
    if (!_session->deleteFile(Utils::toUtf8(resolve(job.text1)), error))
        fail("ActiveFTPConnection::doRemoveFile", Utils::formatted(L"removeFile(%s)", job.text2), error);
}

void ActiveFTPConnection::doRemoveDirectory(Job& job)
{
    FtpError error;
    if (!_session->removeFolder(Utils::toUtf8(resolve(job.text1)), error))
        fail("ActiveFTPConnection::doRemoveDirectory", Utils::formatted(L"removeDirectory(%s)", job.text2), error);
}

} // namespace FTP
