/*
 * Talks to the CUPS print server: lists queues, reads a queue's paper and state, uploads PDF files
 * as jobs and cancels jobs. Every exchange with the server starts in connectToServer(); requests
 * built by hand then go through newRequest() and exchange(), which turns a bad status into the
 * caller's error text. An upload that fails or is cancelled once its job exists hands that job to
 * LateCancels, whose worker thread sends the cancels in order while the caller carries on. The
 * library keeps its last error per thread, so lastError() must be read on the calling thread
 * before the next library call.
 */
#include "Platform/Printing/PrintServer.h"

#include <cups/cups.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace Platform::Printing {

namespace {

struct HttpCloser {
    void operator()(http_t* http) const { httpClose(http); }
};
using Connection = std::unique_ptr<http_t, HttpCloser>;

struct IppDeleter {
    void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};
using Message = std::unique_ptr<ipp_t, IppDeleter>;

// Every wait on the connection ends at the first time-out.
int giveUp(http_t*, void*) { return 0; }

// A connection to the server the environment names now. The library keeps
// the server's name per thread once read; forgetting it makes a changed
// CUPS_SERVER count (tests change it, and so may a user between prints).
Connection connectToServer(PrintingError& error)
{
    cupsSetServer(nullptr);
    const char* server = cupsServer();
    http_t* http = httpConnect2(server, ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                                SERVER_TIMEOUT_MS, nullptr);
    if (!http) {
        const int code = errno;
        error.text = std::string("Unable to connect to the print server \"") + server + "\": " +
                     (code ? std::strerror(code) : "no answer");
        return nullptr;
    }
    // httpSetTimeout takes seconds, hence the division. cancelOnServer() puts keepWaiting in the
    // place of giveUp when it has a flag to watch.
    httpSetTimeout(http, SERVER_TIMEOUT_MS / 1000.0, giveUp, nullptr);
    return Connection(http);
}

std::string lastError()
{
    const char* text = cupsLastErrorString();
    return text && *text ? text : ippErrorString(cupsLastError());
}

// IPP's success codes are the lowest ones, so everything up to this bound counts as success,
// including answers that ignored some attribute.
bool succeeded() { return cupsLastError() <= IPP_STATUS_OK_EVENTS_COMPLETE; }

std::string queueUri(const std::string& queue)
{
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(),
                     "/printers/%s", queue.c_str());
    return uri;
}

Message newRequest(ipp_op_t operation)
{
    Message request(ippNewRequest(operation));
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 cupsUser());
    return request;
}

// Sends the request (taken) and checks the answer's status.
Message exchange(http_t* http, Message request, PrintingError& error)
{
    // cupsDoRequest frees the request itself, so ownership is released to it; keeping it in the
    // Message would free it twice. An answer with an error status is dropped as well, so a Message
    // returned from here carries a success status.
    Message answer(cupsDoRequest(http, request.release(), "/"));
    if (!answer || !succeeded()) {
        error.text = lastError();
        return nullptr;
    }
    return answer;
}

// Get-Printer-Attributes of the queue, on a connection of its own.
Message queueAttributes(const std::string& queue, std::initializer_list<const char*> wanted, PrintingError& error)
{
    Connection http = connectToServer(error);
    if (!http)
        return nullptr;
    Message request = newRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                 queueUri(queue).c_str());
    ippAddStrings(request.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", int(wanted.size()),
                  nullptr, wanted.begin());
    return exchange(http.get(), std::move(request), error);
}

// A missing attribute gives 0, which readMediaCollection() takes as no usable size or, for a
// margin, as no margin.
int integerIn(ipp_t* collection, const char* name)
{
    ipp_attribute_t* attribute = ippFindAttribute(collection, name, IPP_TAG_INTEGER);
    return attribute ? ippGetInteger(attribute, 0) : 0;
}

// media-col-default: the size and the margins of the default paper.
bool readMediaCollection(ipp_t* answer, QueueMedia& out)
{
    // Sizes and margins are in hundredths of a millimetre, so A4 reads 21000 by 29700. On false,
    // out may be partly filled; readQueueMedia() clears it before trying the name.
    ipp_attribute_t* attribute = ippFindAttribute(answer, "media-col-default", IPP_TAG_BEGIN_COLLECTION);
    if (!attribute)
        return false;
    ipp_t* media = ippGetCollection(attribute, 0);
    ipp_attribute_t* sizeAttribute = ippFindAttribute(media, "media-size", IPP_TAG_BEGIN_COLLECTION);
    if (!sizeAttribute)
        return false;
    ipp_t* size = ippGetCollection(sizeAttribute, 0);
    out.width = integerIn(size, "x-dimension");
    out.height = integerIn(size, "y-dimension");
    out.leftMargin = integerIn(media, "media-left-margin");
    out.topMargin = integerIn(media, "media-top-margin");
    out.rightMargin = integerIn(media, "media-right-margin");
    out.bottomMargin = integerIn(media, "media-bottom-margin");
    if (ipp_attribute_t* key = ippFindAttribute(media, "media-key", IPP_TAG_ZERO))
        out.name = ippGetString(key, 0, nullptr);
    return out.width > 0 && out.height > 0;
}

// media-default: a media name whose size the library knows.
bool readMediaName(ipp_t* answer, QueueMedia& out)
{
    ipp_attribute_t* attribute = ippFindAttribute(answer, "media-default", IPP_TAG_ZERO);
    if (!attribute)
        return false;
    const char* name = ippGetString(attribute, 0, nullptr);
    // The name is tried as a standard self-describing one first, then as an older one such as
    // "na-letter"; out.name gets the standard form either way. A name says nothing about margins,
    // so those keep their defaults.
    pwg_media_t* media = name ? pwgMediaForPWG(name) : nullptr;
    if (!media)
        media = name ? pwgMediaForLegacy(name) : nullptr;
    if (!media)
        return false;
    out.name = media->pwg;
    out.width = media->width;
    out.height = media->length;
    return true;
}

// Cancel-Job on a connection of its own. With `abandon`, the wait for the
// answer looks at it every quarter of a second and gives up once it is set.
struct AnswerWait {
    std::chrono::steady_clock::time_point deadline;
    const std::atomic<bool>* abandon;
};

// The library calls this each time a quarter of a second passes without data; nonzero means wait
// on. abandon must not be null here, which holds because cancelOnServer() installs this function
// only when it was given a flag.
int keepWaiting(http_t*, void* data)
{
    const auto* wait = static_cast<const AnswerWait*>(data);
    return !wait->abandon->load() && std::chrono::steady_clock::now() < wait->deadline;
}

bool cancelOnServer(const std::string& queue, int jobId, PrintingError& error, const std::atomic<bool>* abandon)
{
    Connection http = connectToServer(error);
    if (!http)
        return false;
    AnswerWait wait{std::chrono::steady_clock::now() + std::chrono::milliseconds(SERVER_TIMEOUT_MS), abandon};
    if (abandon)
        httpSetTimeout(http.get(), 0.25, keepWaiting, &wait);
    if (cupsCancelJob2(http.get(), queue.c_str(), jobId, 0) > IPP_STATUS_OK_EVENTS_COMPLETE) {
        error.text = lastError();
        return false;
    }
    return true;
}

// The cancels handed to cancelJobLater, done in order on one thread that
// runs while there are any. The program's end waits for them, bounded
// (finishJobCancels; the static's destruction does it for a program that
// did not).
class LateCancels {
public:
    static LateCancels& instance()
    {
        static LateCancels cancels;
        return cancels;
    }

    // run() uses the members, so the thread must be gone before they are destroyed; destroying a
    // joinable std::thread would also terminate the program.
    ~LateCancels() { finish(std::chrono::seconds(2)); }

    void add(const std::string& queue, int jobId)
    {
        std::lock_guard lock(_mutex);
        _jobs.emplace_back(queue, jobId);
        if (_running)
            return;
        // A thread that ran earlier has left its loop (it cleared _running
        // under the lock): joining it is immediate.
        if (_thread.joinable())
            _thread.join();
        _running = true;
        _thread = std::thread([this] { run(); });
    }

    // Returns true when the worker went idle within the timeout. Otherwise _abandon makes
    // keepWaiting() give up at its next look and run() drop the jobs still queued; the second wait
    // has no limit of its own and relies on that. The flag is then cleared so that later cancels
    // are sent again.
    bool finish(std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(_mutex);
        const bool done = _idle.wait_for(lock, timeout, [this] { return !_running; });
        if (!done) {
            _abandon = true;
            _idle.wait(lock, [this] { return !_running; });
            _abandon = false;
        }
        // Taken out under the lock but joined without it, so that an add() on another thread can
        // start a new worker in _thread meanwhile.
        std::thread finished = std::move(_thread);
        lock.unlock();
        if (finished.joinable())
            finished.join();
        return done;
    }

private:
    LateCancels() = default;

    void run()
    {
        std::unique_lock lock(_mutex);
        while (!_jobs.empty() && !_abandon) {
            // Moved into locals before pop_front() destroys the entry. The lock is released during
            // the server call so that add() need not wait for the network.
            const auto [queue, jobId] = std::move(_jobs.front());
            _jobs.pop_front();
            lock.unlock();
            PrintingError ignored;
            cancelOnServer(queue, jobId, ignored, &_abandon);
            lock.lock();
        }
        _jobs.clear();
        _running = false;
        _idle.notify_all();
    }

    std::mutex _mutex;
    std::condition_variable _idle;
    std::deque<std::pair<std::string, int>> _jobs;
    bool _running = false;
    std::atomic<bool> _abandon{false};
    std::thread _thread;
};

} // namespace

bool listQueues(QueueList& out, PrintingError& error)
{
    out = {};
    Connection http = connectToServer(error);
    if (!http)
        return false;
    Message request = newRequest(IPP_OP_CUPS_GET_PRINTERS);
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
                 "printer-name");
    Message answer = exchange(http.get(), std::move(request), error);
    if (!answer) {
        // A server without queues answers "not found".
        if (cupsLastError() != IPP_STATUS_ERROR_NOT_FOUND)
            return false;
        // exchange() has filled in the error text by now; an empty list is a success, so it is
        // cleared again.
        error = {};
        return true;
    }
    for (ipp_attribute_t* a = ippFindAttribute(answer.get(), "printer-name", IPP_TAG_NAME); a;
         a = ippFindNextAttribute(answer.get(), "printer-name", IPP_TAG_NAME))
        out.names.emplace_back(ippGetString(a, 0, nullptr));
    // LPDEST goes before PRINTER, but a name counts only when the server listed it: with LPDEST
    // naming an unlisted queue and PRINTER a listed one, PRINTER wins. When neither matches, the
    // server is asked for its own default.
    for (const char* variable : {"LPDEST", "PRINTER"}) {
        const char* named = std::getenv(variable);
        if (!named || !*named)
            continue;
        for (const std::string& name : out.names)
            if (name == named) {
                out.defaultName = name;
                return true;
            }
    }
    PrintingError ignored;
    Message defaultAnswer = exchange(http.get(), newRequest(IPP_OP_CUPS_GET_DEFAULT), ignored);
    if (defaultAnswer)
        if (ipp_attribute_t* a = ippFindAttribute(defaultAnswer.get(), "printer-name", IPP_TAG_NAME))
            out.defaultName = ippGetString(a, 0, nullptr);
    return true;
}

bool readQueueMedia(const std::string& queue, QueueMedia& out, PrintingError& error)
{
    out = {};
    Message answer = queueAttributes(queue, {"media-col-default", "media-default"}, error);
    if (!answer)
        return false;
    QueueMedia media;
    if (!readMediaCollection(answer.get(), media)) {
        media = {};
        if (!readMediaName(answer.get(), media))
            media = {};
    }
    // An answer without a usable paper size still returns true, with known false; a false return
    // means that the server gave no good answer.
    media.known = media.width > 0 && media.height > 0;
    if (media.known && media.width > media.height) {
        // Paper is handed out upright. A sheet 29700 wide and 21000 high becomes 21000 by 29700,
        // and margins of left 100, top 200, right 300 and bottom 400 become top 100, right 200,
        // bottom 300 and left 400.
        std::swap(media.width, media.height);
        // Turned a quarter clockwise: the left edge becomes the top.
        const QueueMedia turned = media;
        media.topMargin = turned.leftMargin;
        media.rightMargin = turned.topMargin;
        media.bottomMargin = turned.rightMargin;
        media.leftMargin = turned.bottomMargin;
    }
    out = media;
    return true;
}

bool readQueueState(const std::string& queue, QueueState& out, PrintingError& error)
{
    out = {};
    Message answer =
        queueAttributes(queue, {"printer-is-accepting-jobs", "printer-state", "printer-state-message"}, error);
    if (!answer)
        return false;
    if (ipp_attribute_t* a = ippFindAttribute(answer.get(), "printer-is-accepting-jobs", IPP_TAG_BOOLEAN))
        out.acceptingJobs = ippGetBoolean(a, 0) != 0;
    if (ipp_attribute_t* a = ippFindAttribute(answer.get(), "printer-state", IPP_TAG_ENUM))
        out.stopped = ippGetInteger(a, 0) == IPP_PSTATE_STOPPED;
    if (ipp_attribute_t* a = ippFindAttribute(answer.get(), "printer-state-message", IPP_TAG_TEXT))
        if (const char* text = ippGetString(a, 0, nullptr))
            out.message = text;
    return true;
}

bool submitPdfFile(const std::string& queue, const std::string& path, const std::string& title,
                   const JobOptions& options, const std::function<bool()>& isCancelled, int& jobId,
                   PrintingError& error)
{
    jobId = 0;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        error.text = "Unable to open \"" + path + "\": " + std::strerror(errno);
        return false;
    }
    std::unique_ptr<FILE, int (*)(FILE*)> closer(file, std::fclose);
    Connection http = connectToServer(error);
    if (!http)
        return false;
    int count = 0;
    cups_option_t* cupsOptions = nullptr;
    for (const auto& [name, value] : options)
        count = cupsAddOption(name.c_str(), value.c_str(), count, &cupsOptions);
    const int id = cupsCreateJob(http.get(), queue.c_str(), title.c_str(), count, cupsOptions);
    cupsFreeOptions(count, cupsOptions);
    // No job exists yet, so there is nothing to cancel. From here on a failure must go through
    // dropJob, or an unfinished job would stay on the server.
    if (id <= 0) {
        error.text = lastError();
        return false;
    }
    // The upload ends here; the server's answer to the cancel is not
    // waited for.
    auto dropJob = [&](std::string text, bool cancelled) {
        // The callers pass lastError() as an argument, so its text was copied before this close
        // could change it.
        http.reset();
        cancelJobLater(queue, id);
        error.text = std::move(text);
        error.cancelled = cancelled;
        return false;
    };
    if (cupsStartDocument(http.get(), queue.c_str(), id, title.c_str(), CUPS_FORMAT_PDF, 1) !=
        HTTP_STATUS_CONTINUE)
        return dropJob(lastError(), false);
    std::vector<char> block(256 * 1024);
    for (;;) {
        // Asked before each read, so at most one more block goes out after a cancel. A file of
        // 600000 bytes is sent as 262144, 262144 and 75712.
        if (isCancelled && isCancelled())
            return dropJob("Cancelled", true);
        const size_t n = std::fread(block.data(), 1, block.size(), file);
        if (n == 0)
            break;
        if (cupsWriteRequestData(http.get(), block.data(), n) != HTTP_STATUS_CONTINUE)
            return dropJob(lastError(), false);
    }
    // fread gives 0 at the end of the file and on an error alike; without this check a read error
    // would print a cut document as if it were whole.
    if (std::ferror(file))
        return dropJob("Unable to read \"" + path + "\": " + std::strerror(errno), false);
    if (cupsFinishDocument(http.get(), queue.c_str()) > IPP_STATUS_OK_EVENTS_COMPLETE)
        return dropJob(lastError(), false);
    jobId = id;
    return true;
}

bool cancelJob(const std::string& queue, int jobId, PrintingError& error)
{
    // Without a flag the connection keeps giveUp, so the caller is blocked until the server
    // answers or the first time-out comes.
    return cancelOnServer(queue, jobId, error, nullptr);
}

void cancelJobLater(const std::string& queue, int jobId) { LateCancels::instance().add(queue, jobId); }

bool finishJobCancels(std::chrono::milliseconds timeout) { return LateCancels::instance().finish(timeout); }

} // namespace Platform::Printing
