#include "Platform/Ftp/FtpSession.h"

#include "Platform/Http/CurlSetup.h"

#include <curl/curl.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <sys/select.h>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform::Ftp {

namespace {

// A LIST answer larger than this is no listing of an album's folder.
constexpr size_t MAX_LISTING_BYTES = 64u << 20;
constexpr size_t MAX_REPLY_CHARS = 400;
// The longest wait on the library's sockets: it names its own time-outs
// (curl_multi_timeout), and cancel() wakes the wait; this only bounds a wait
// the library forgot to time.
constexpr long LONGEST_WAIT_MS = 1000;
// The longest wait while the library has no socket to watch (see perform()).
constexpr long LONGEST_SOCKETLESS_WAIT_MS = 16;

std::atomic<PassiveReplyObserver> passiveReplyObserver{nullptr};

bool isDigits(const std::string& text)
{
    if (text.empty())
        return false;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

bool isMonth(const std::string& token)
{
    static const char* const months[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                         "jul", "aug", "sep", "oct", "nov", "dec"};
    if (token.size() != 3)
        return false;
    std::string lower;
    for (char c : token)
        lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    for (const char* month : months) {
        if (lower == month)
            return true;
    }
    return false;
}

// "12:00" or "2024".
bool isTimeOrYear(const std::string& token)
{
    if (isDigits(token))
        return token.size() == 4;
    const auto colon = token.find(':');
    return colon != std::string::npos && isDigits(token.substr(0, colon)) && isDigits(token.substr(colon + 1));
}

struct Token {
    std::string text;
    size_t end = 0; // index just past the token in the line
};

std::vector<Token> tokenize(const std::string& line, size_t maxTokens)
{
    std::vector<Token> tokens;
    size_t pos = 0;
    while (tokens.size() < maxTokens) {
        while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t'))
            ++pos;
        if (pos >= line.size())
            break;
        const size_t start = pos;
        while (pos < line.size() && line[pos] != ' ' && line[pos] != '\t')
            ++pos;
        tokens.push_back({line.substr(start, pos - start), pos});
    }
    return tokens;
}

bool isOneComponent(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           !holdsLineBreakOrNul(name);
}

// "drwxr-xr-x 2 owner group 4096 Jan 01 12:00 name", with or without the
// group. The name follows the time after one blank.
bool parseUnixLine(const std::string& line, ListedEntry& entry)
{
    const char type = line[0];
    const auto tokens = tokenize(line, 9);
    for (size_t i = 3; i + 2 < tokens.size(); ++i) {
        if (!isMonth(tokens[i].text) || !isDigits(tokens[i + 1].text) || !isTimeOrYear(tokens[i + 2].text) ||
            !isDigits(tokens[i - 1].text))
            continue;
        const size_t nameStart = tokens[i + 2].end + 1;
        if (nameStart > line.size())
            return false;
        entry.name = line.substr(nameStart);
        entry.size = std::strtoull(tokens[i - 1].text.c_str(), nullptr, 10);
        switch (type) {
        case 'd':
            entry.kind = EntryKind::Directory;
            break;
        case '-':
            entry.kind = EntryKind::File;
            break;
        case 'l': {
            entry.kind = EntryKind::Link;
            const auto arrow = entry.name.find(" -> ");
            if (arrow != std::string::npos)
                entry.name.resize(arrow);
            break;
        }
        default:
            entry.kind = EntryKind::Unknown;
            break;
        }
        return true;
    }
    return false;
}

// "01-31-24  12:00PM       <DIR>          name" or "... 1234 name".
bool parseDosLine(const std::string& line, ListedEntry& entry)
{
    const auto tokens = tokenize(line, 3);
    if (tokens.size() < 3)
        return false;
    const std::string& date = tokens[0].text;
    const bool dateLike = date.size() >= 8 && isDigits(date.substr(0, 2)) && (date[2] == '-' || date[2] == '/');
    if (!dateLike || tokens[1].text.find(':') == std::string::npos)
        return false;
    size_t nameStart = tokens[2].end;
    while (nameStart < line.size() && line[nameStart] == ' ')
        ++nameStart;
    if (tokens[2].text == "<DIR>") {
        entry.kind = EntryKind::Directory;
        entry.size = 0;
    } else if (isDigits(tokens[2].text)) {
        entry.kind = EntryKind::File;
        entry.size = std::strtoull(tokens[2].text.c_str(), nullptr, 10);
    } else {
        return false;
    }
    entry.name = line.substr(nameStart);
    return true;
}

// "227 Entering Passive Mode (...)", "229 Entering Extended Passive Mode (...)".
bool isPassiveReply(const std::string& line)
{
    return line.size() >= 4 && (line.rfind("227", 0) == 0 || line.rfind("229", 0) == 0) && line[3] == ' ';
}

// A command that runs over the data connection, as the library sends it
// ("STOR a.jpg\r\n").
bool isTransferCommand(const char* data, size_t size)
{
    static const char* const verbs[] = {"STOR", "APPE", "RETR", "LIST", "NLST", "MLSD"};
    if (size < 5 || (data[4] != ' ' && data[4] != '\r'))
        return false;
    for (const char* verb : verbs) {
        if (std::memcmp(data, verb, 4) == 0)
            return true;
    }
    return false;
}

// Whether the library has a socket to watch. One numbered FD_SETSIZE or
// above is not reported, so the library then looks as if it had none: the
// waits stay short, and the poll still watches that socket itself.
bool libraryHasSockets(CURLM* multi)
{
    fd_set readable;
    fd_set writable;
    fd_set failed;
    FD_ZERO(&readable);
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    int highest = -1;
    return curl_multi_fdset(multi, &readable, &writable, &failed, &highest) == CURLM_OK && highest >= 0;
}

bool isUnixTypeLetter(char c)
{
    return std::strchr("-dlbcps", c) != nullptr;
}

size_t discardBody(char*, size_t size, size_t count, void*)
{
    return size * count;
}

size_t appendListing(char* data, size_t size, size_t count, void* userdata)
{
    auto* text = static_cast<std::string*>(userdata);
    const size_t n = size * count;
    if (text->size() + n > MAX_LISTING_BYTES)
        return 0; // the transfer fails with a write error
    text->append(data, n);
    return n;
}

struct UploadSource {
    int fd = -1;
    int readErrno = 0;
};

size_t readUpload(char* buffer, size_t size, size_t count, void* userdata)
{
    auto* source = static_cast<UploadSource*>(userdata);
    for (;;) {
        const ssize_t n = ::read(source->fd, buffer, size * count);
        if (n >= 0)
            return static_cast<size_t>(n);
        if (errno == EINTR)
            continue;
        source->readErrno = errno;
        return CURL_READFUNC_ABORT;
    }
}

struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

bool isValidHost(const std::string& host)
{
    if (host.empty())
        return false;
    for (unsigned char c : host) {
        if (c <= ' ' || c == 0x7f || std::strchr("/\\@?#%", c))
            return false;
    }
    return true;
}

// The calling thread's time so far running and ready to run but waiting
// for a processor (/proc/thread-self/schedstat's first two fields); zero
// when they cannot be read.
struct ThreadSchedule {
    std::chrono::nanoseconds running{};
    std::chrono::nanoseconds waiting{};
};

// How often the calling thread has given up its processor of its own accord
// (slept or blocked) so far.
long voluntarySwitches()
{
    struct rusage usage {};
    return ::getrusage(RUSAGE_THREAD, &usage) == 0 ? usage.ru_nvcsw : 0;
}

ThreadSchedule threadSchedule()
{
    const int file = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    char text[128];
    const ssize_t length = file < 0 ? -1 : ::read(file, text, sizeof text - 1);
    if (file >= 0)
        ::close(file);
    if (length <= 0)
        return {};
    text[length] = 0;
    unsigned long long running = 0, waiting = 0;
    if (std::sscanf(text, "%llu %llu", &running, &waiting) != 2)
        return {};
    return {std::chrono::nanoseconds(running), std::chrono::nanoseconds(waiting)};
}

// Every data connection resumes the TLS session of the login, as a server
// that takes no data connection without it (vsftpd's require_ssl_reuse)
// asks, and as spares the server signing a full handshake for each file.
// The library resumes the session it last stored; but OpenSSL, over TLS
// 1.3, makes a client session unfit for another resumption once a
// handshake resumed it (a ticket is meant to be used once), and the fresh
// ticket the server sends on the data connection reaches the library only
// when it came in before the connection closed: seldom, when the server
// waits for the processor the upload holds. So each handshake resumes a
// copy, and the stored session stays fit for the next. The copy keeps the
// server's certificate, which the library checks with the host name on a
// resumed connection as on a new one; a server that declines the session
// gets a full handshake. Only a connection's first handshake: a session is
// never changed under one that runs.
void resumeFromACopy(const SSL* ssl, int where, int)
{
    if ((where & SSL_CB_HANDSHAKE_START) == 0 || SSL_is_server(ssl) || !SSL_in_before(ssl))
        return;
    SSL_SESSION* stored = SSL_get_session(ssl);
    SSL_SESSION* copy = stored == nullptr ? nullptr : SSL_SESSION_dup(stored);
    if (copy == nullptr)
        return;
    SSL_set_session(const_cast<SSL*>(ssl), copy);
    SSL_SESSION_free(copy);
}

// Called by the library with each connection's new TLS context.
CURLcode prepareTlsContext(CURL*, void* context, void*)
{
    SSL_CTX_set_info_callback(static_cast<SSL_CTX*>(context), resumeFromACopy);
    return CURLE_OK;
}

} // namespace

void observePassiveReplies(PassiveReplyObserver observer)
{
    passiveReplyObserver.store(observer);
}

bool holdsLineBreakOrNul(const std::string& text)
{
    return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

Listing parseListing(const std::string& text)
{
    Listing listing;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line.rfind("total ", 0) == 0)
            continue;
        ListedEntry entry;
        const bool parsed = isUnixTypeLetter(line[0]) ? parseUnixLine(line, entry) : parseDosLine(line, entry);
        if (!parsed || !isOneComponent(entry.name)) {
            // "." and ".." are part of many listings and need no note.
            if (!(parsed && (entry.name == "." || entry.name == "..")))
                listing.skippedLines.push_back(line);
            continue;
        }
        listing.entries.push_back(std::move(entry));
    }
    return listing;
}

std::string encodeAbsolutePath(const std::string& path, bool asFolder)
{
    // "%2F" makes the path absolute rather than relative to the login folder.
    std::string url = "/%2F";
    bool first = true;
    size_t pos = 0;
    while (pos <= path.size()) {
        size_t end = path.find('/', pos);
        if (end == std::string::npos)
            end = path.size();
        if (end > pos) {
            char* escaped = curl_easy_escape(nullptr, path.data() + pos, static_cast<int>(end - pos));
            if (!first)
                url += '/';
            url += escaped ? escaped : "";
            curl_free(escaped);
            first = false;
        }
        pos = end + 1;
    }
    if (asFolder && !first)
        url += '/';
    return url;
}

struct FtpSession::Impl {
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    SessionOptions options;
    std::string baseUrl;
    bool connected = false;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    std::vector<std::string> replies; // the server's reply lines of the operation
    PassiveReplyObserver observer = nullptr;
    std::chrono::steady_clock::time_point passiveReplyAt{};
    ThreadSchedule scheduleAtPassiveReply{};
    std::chrono::steady_clock::duration serverWaitsSincePassiveReply{};
    std::chrono::steady_clock::duration waitsSincePassiveReply{}; // every wait of perform()'s
    long switchesAtPassiveReply = 0;
    long switchesInWaits = 0;
    bool passiveReplyPending = false;

    static size_t onReplyLine(char* data, size_t size, size_t count, void* userdata)
    {
        auto* impl = static_cast<Impl*>(userdata);
        const size_t n = size * count;
        std::string line(data, n);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        if (line.size() > MAX_REPLY_CHARS)
            line.resize(MAX_REPLY_CHARS);
        if (impl->replies.size() >= 64)
            impl->replies.erase(impl->replies.begin());
        if (impl->observer && isPassiveReply(line)) {
            impl->passiveReplyAt = std::chrono::steady_clock::now();
            impl->scheduleAtPassiveReply = threadSchedule();
            impl->serverWaitsSincePassiveReply = {};
            impl->waitsSincePassiveReply = {};
            impl->switchesAtPassiveReply = voluntarySwitches();
            impl->switchesInWaits = 0;
            impl->passiveReplyPending = true;
        }
        impl->replies.push_back(std::move(line));
        return n;
    }

    // What the library sends, while an observer measures: the transfer's
    // command after a passive reply.
    static int onDebug(CURL*, curl_infotype type, char* data, size_t size, void* userdata)
    {
        auto* impl = static_cast<Impl*>(userdata);
        if (type != CURLINFO_HEADER_OUT || !impl->passiveReplyPending || !isTransferCommand(data, size))
            return 0;
        impl->passiveReplyPending = false;
        const auto now = std::chrono::steady_clock::now();
        const ThreadSchedule schedule = threadSchedule();
        PassiveReplyTiming timing;
        timing.untilCommand = now - impl->passiveReplyAt;
        timing.waitingForProcessor = schedule.waiting - impl->scheduleAtPassiveReply.waiting;
        timing.waitingForServer = impl->serverWaitsSincePassiveReply;
        timing.running = schedule.running - impl->scheduleAtPassiveReply.running;
        // Slept only in its own waits: what is neither running, waiting for
        // a processor nor those waits was taken by the host.
        if (voluntarySwitches() - impl->switchesAtPassiveReply == impl->switchesInWaits && schedule.running.count() > 0)
            timing.takenByHost = std::max(std::chrono::steady_clock::duration{},
                                          timing.untilCommand - timing.running - timing.waitingForProcessor -
                                              impl->waitsSincePassiveReply);
        impl->observer(timing);
        return 0;
    }

    // A server's text never carries the password into a message or a log.
    std::string masked(std::string text) const
    {
        const std::string& password = options.password;
        if (password.empty())
            return text;
        for (size_t pos; (pos = text.find(password)) != std::string::npos;)
            text.replace(pos, password.size(), "****");
        return text;
    }

    std::string lastReply() const
    {
        for (auto it = replies.rbegin(); it != replies.rend(); ++it) {
            if (!it->empty())
                return masked(*it);
        }
        return {};
    }

    // The code of the last complete reply ("250 ..."), 0 when none.
    int lastReplyCode() const
    {
        for (auto it = replies.rbegin(); it != replies.rend(); ++it) {
            if (it->size() >= 4 && isDigits(it->substr(0, 3)) && (*it)[3] == ' ')
                return std::atoi(it->substr(0, 3).c_str());
        }
        return 0;
    }

    void prepare()
    {
        curl_easy_reset(easy);
        errorBuffer[0] = '\0';
        replies.clear();
        CURL* h = easy;
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "ftp");
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        if (!options.user.empty()) {
            curl_easy_setopt(h, CURLOPT_USERNAME, options.user.c_str());
            curl_easy_setopt(h, CURLOPT_PASSWORD, options.password.c_str());
        }
        curl_easy_setopt(h, CURLOPT_USE_SSL, options.useTls ? CURLUSESSL_ALL : CURLUSESSL_NONE);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
        if (options.useTls) {
            setAuthorities(h);
            curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, prepareTlsContext);
        }
        curl_easy_setopt(h, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_SINGLECWD));
        if (!options.passive)
            curl_easy_setopt(h, CURLOPT_FTPPORT, "-");
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, options.connectTimeoutMs);
        curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, options.replyTimeoutS);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, options.stalledTransferS);
        curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &Impl::onReplyLine);
        curl_easy_setopt(h, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, discardBody);
        observer = passiveReplyObserver.load();
        passiveReplyPending = false;
        if (observer) {
            curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, &Impl::onDebug);
            curl_easy_setopt(h, CURLOPT_DEBUGDATA, this);
            curl_easy_setopt(h, CURLOPT_VERBOSE, 1L);
        }
    }

    // The authorities come from one file: the one the options name, or
    // the library's bundle of the system's. Every transfer opens a data
    // connection with a TLS context of its own, and the library keeps the
    // parsed authorities for the next one (in the multi handle) only when
    // no folder of certificates is set beside the file; with its default
    // folder left in place it read and parsed the whole bundle again for
    // each file sent, which cost more than the file's own handshake. The
    // folder is kept only where the library's bundle is missing.
    void setAuthorities(CURL* h)
    {
        if (!options.caFile.empty()) {
            curl_easy_setopt(h, CURLOPT_CAINFO, options.caFile.c_str());
            curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
            return;
        }
        char* bundle = nullptr;
        if (curl_easy_getinfo(h, CURLINFO_CAINFO, &bundle) == CURLE_OK && bundle != nullptr &&
            ::access(bundle, R_OK) == 0)
            curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
    }

    void setPath(const std::string& encodedPath)
    {
        const std::string url = baseUrl + encodedPath;
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    }
};

FtpSession::FtpSession() : _impl(std::make_unique<Impl>())
{
    Platform::Http::ensureCurlInitialised();
    _impl->easy = curl_easy_init();
    _impl->multi = curl_multi_init();
}

FtpSession::~FtpSession()
{
    if (_impl->easy)
        curl_easy_cleanup(_impl->easy);
    if (_impl->multi)
        curl_multi_cleanup(_impl->multi);
}

void FtpSession::cancel()
{
    _cancelled.store(true);
    if (_impl->multi)
        curl_multi_wakeup(_impl->multi);
}

bool FtpSession::perform(FtpError& error)
{
    error = FtpError();
    CURLcode result = CURLE_OK;
    bool done = false;
    if (!_cancelled.load() && curl_multi_add_handle(_impl->multi, _impl->easy) == CURLM_OK) {
        int socketlessRounds = 0;
        while (!done && !_cancelled.load()) {
            int running = 0;
            if (curl_multi_perform(_impl->multi, &running) != CURLM_OK) {
                result = CURLE_FAILED_INIT;
                done = true;
                break;
            }
            int left = 0;
            while (CURLMsg* msg = curl_multi_info_read(_impl->multi, &left)) {
                if (msg->msg == CURLMSG_DONE) {
                    result = msg->data.result;
                    done = true;
                }
            }
            if (done)
                break;
            // The wait is on the library's own sockets and time-outs, and
            // cancel() wakes it at once. When the server's passive-mode
            // reply came in the same call as the request for it, the
            // library returns with the data connection still to be opened:
            // no socket to watch and no time-out asking to be called again,
            // yet it moves on only when called. So with no socket it is
            // called again at once, then in growing steps, for a state that
            // truly waits on nothing but its time (a name being resolved).
            long timeoutMs = -1;
            curl_multi_timeout(_impl->multi, &timeoutMs);
            long wait = LONGEST_WAIT_MS;
            if (libraryHasSockets(_impl->multi)) {
                socketlessRounds = 0;
            } else {
                wait = socketlessRounds == 0 ? 0
                                             : std::min(1L << std::min(socketlessRounds - 1, 8),
                                                        LONGEST_SOCKETLESS_WAIT_MS);
                ++socketlessRounds;
            }
            if (timeoutMs >= 0)
                wait = std::min(wait, timeoutMs);
            const bool timed = _impl->passiveReplyPending;
            const long switchesBefore = timed ? voluntarySwitches() : 0;
            const auto waitStart = std::chrono::steady_clock::now();
            int active = 0;
            curl_multi_poll(_impl->multi, nullptr, 0, static_cast<int>(wait), &active);
            if (timed) {
                const auto waited = std::chrono::steady_clock::now() - waitStart;
                _impl->waitsSincePassiveReply += waited;
                _impl->switchesInWaits += voluntarySwitches() - switchesBefore;
                if (active > 0)
                    _impl->serverWaitsSincePassiveReply += waited;
            }
        }
        curl_multi_remove_handle(_impl->multi, _impl->easy);
    } else if (!_cancelled.load()) {
        result = CURLE_FAILED_INIT;
        done = true;
    }
    if (!done || _cancelled.load()) {
        error.code = CURLE_ABORTED_BY_CALLBACK;
        error.cancelled = true;
        error.meaning = curl_easy_strerror(CURLE_ABORTED_BY_CALLBACK);
        return false;
    }
    if (result == CURLE_OK)
        return true;
    error.code = result;
    error.meaning = curl_easy_strerror(result);
    error.detail = _impl->masked(_impl->errorBuffer);
    if (result == CURLE_PEER_FAILED_VERIFICATION) {
        error.certificateRefused = true;
        error.reason = error.detail.empty() ? error.meaning : error.detail;
    }
    const std::string reply = _impl->lastReply();
    if (!reply.empty() && error.detail.find(reply) == std::string::npos)
        error.detail += (error.detail.empty() ? "" : "\n") + reply;
    return false;
}

namespace {

void refuse(FtpError& error, const char* what)
{
    error = FtpError();
    error.code = CURLE_BAD_FUNCTION_ARGUMENT;
    error.meaning = curl_easy_strerror(CURLE_BAD_FUNCTION_ARGUMENT);
    error.detail = what;
}

void refuseLineBreak(FtpError& error)
{
    refuse(error, "The name holds a line break or a NUL character; nothing was sent to the server.");
}

} // namespace

bool FtpSession::connect(const SessionOptions& options, std::string& loginFolder, FtpError& error)
{
    loginFolder.clear();
    if (!_impl->easy || !_impl->multi) {
        refuse(error, "The transfer library could not be set up.");
        return false;
    }
    if (!isValidHost(options.host)) {
        refuse(error, "The server name is not a host name or address.");
        return false;
    }
    if (holdsLineBreakOrNul(options.user) || holdsLineBreakOrNul(options.password)) {
        refuse(error, "The user name or the password holds a line break or a NUL character.");
        return false;
    }
    _impl->options = options;
    const bool ipv6 = options.host.find(':') != std::string::npos && options.host.front() != '[';
    _impl->baseUrl = "ftp://" + (ipv6 ? "[" + options.host + "]" : options.host) + ":" + std::to_string(options.port);
    _impl->prepare();
    _impl->setPath("/");
    curl_easy_setopt(_impl->easy, CURLOPT_NOBODY, 1L);
    if (!perform(error))
        return false;
    _impl->connected = true;
    const char* entry = nullptr;
    if (curl_easy_getinfo(_impl->easy, CURLINFO_FTP_ENTRY_PATH, &entry) == CURLE_OK && entry)
        loginFolder = entry;
    return true;
}

bool FtpSession::runCommand(const std::string& command, const std::string& path, FtpError& error)
{
    if (holdsLineBreakOrNul(path)) {
        refuseLineBreak(error);
        return false;
    }
    if (!_impl->connected) {
        refuse(error, "Not connected.");
        return false;
    }
    _impl->prepare();
    _impl->setPath("/");
    curl_easy_setopt(_impl->easy, CURLOPT_NOBODY, 1L);
    // Sent last, after anything the library itself sends on a reused
    // connection, so the last reply is this command's. "*": the library
    // goes on after a refusal, so a refused command does not cost the
    // control connection; the reply's code tells the outcome.
    std::unique_ptr<curl_slist, SlistDeleter> quote(curl_slist_append(nullptr, ("*" + command + " " + path).c_str()));
    curl_easy_setopt(_impl->easy, CURLOPT_POSTQUOTE, quote.get());
    const bool ok = perform(error);
    curl_easy_setopt(_impl->easy, CURLOPT_POSTQUOTE, nullptr);
    if (!ok)
        return false;
    const int code = _impl->lastReplyCode();
    if (code >= 200 && code < 300)
        return true;
    error = FtpError();
    error.code = CURLE_QUOTE_ERROR;
    error.meaning = curl_easy_strerror(CURLE_QUOTE_ERROR);
    error.detail = _impl->lastReply();
    return false;
}

bool FtpSession::changeFolder(const std::string& path, FtpError& error)
{
    return runCommand("CWD", path, error);
}

bool FtpSession::makeFolder(const std::string& path, FtpError& error)
{
    return runCommand("MKD", path, error);
}

bool FtpSession::deleteFile(const std::string& path, FtpError& error)
{
    return runCommand("DELE", path, error);
}

bool FtpSession::removeFolder(const std::string& path, FtpError& error)
{
    return runCommand("RMD", path, error);
}

bool FtpSession::list(const std::string& folder, Listing& listing, FtpError& error)
{
    listing = Listing();
    if (holdsLineBreakOrNul(folder)) {
        refuseLineBreak(error);
        return false;
    }
    if (!_impl->connected) {
        refuse(error, "Not connected.");
        return false;
    }
    std::string text;
    _impl->prepare();
    _impl->setPath(encodeAbsolutePath(folder, true));
    curl_easy_setopt(_impl->easy, CURLOPT_WRITEFUNCTION, appendListing);
    curl_easy_setopt(_impl->easy, CURLOPT_WRITEDATA, &text);
    if (!perform(error))
        return false;
    listing = parseListing(text);
    return true;
}

bool FtpSession::putFile(const std::string& localPath, const std::string& remotePath, FtpError& error)
{
    const auto slash = remotePath.rfind('/');
    if (holdsLineBreakOrNul(remotePath)) {
        refuseLineBreak(error);
        return false;
    }
    if (slash == std::string::npos || slash + 1 == remotePath.size()) {
        refuse(error, "The remote path names no file.");
        return false;
    }
    if (!_impl->connected) {
        refuse(error, "Not connected.");
        return false;
    }
    UploadSource source;
    source.fd = ::open(localPath.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (source.fd < 0 || ::fstat(source.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int code = source.fd < 0 ? errno : (S_ISREG(st.st_mode) ? errno : EISDIR);
        if (source.fd >= 0)
            ::close(source.fd);
        error = FtpError();
        error.code = CURLE_READ_ERROR;
        error.meaning = curl_easy_strerror(CURLE_READ_ERROR);
        error.detail = "open: " + std::string(std::strerror(code));
        return false;
    }
    _impl->prepare();
    _impl->setPath(encodeAbsolutePath(remotePath, false));
    curl_easy_setopt(_impl->easy, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(_impl->easy, CURLOPT_READFUNCTION, readUpload);
    curl_easy_setopt(_impl->easy, CURLOPT_READDATA, &source);
    curl_easy_setopt(_impl->easy, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(st.st_size));
    const bool ok = perform(error);
    ::close(source.fd);
    if (!ok && source.readErrno != 0)
        error.detail = "read: " + std::string(std::strerror(source.readErrno));
    return ok;
}

} // namespace Platform::Ftp
