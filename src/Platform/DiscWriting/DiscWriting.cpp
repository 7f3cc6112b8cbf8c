/*
 * Lists disc writers, examines media, writes a planned file tree to a disc as an ISO image and
 * reads such an image back, using libisofs, libburn and libisoburn. start() has to succeed before
 * the rest, since it initialises all three libraries. A write runs in a library thread: begin()
 * builds the image and launches it, and poll() has to be called until it reports the end, because
 * that is where the result is judged and the drive given back. The libraries share one message
 * queue, which takeMessages() empties, so whoever reads it first gets the messages.
 */
#include "Platform/DiscWriting/DiscWriting.h"

// libisofs and libisoburn want 64-bit integer macros and off_t.
#include <inttypes.h>
#include <stdint.h>
#include <sys/types.h>

#include <libisofs/libisofs.h>
#include <libburn/libburn.h>
#include <libisoburn/libisoburn.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

namespace Platform::DiscWriting {

namespace {

// Guards the two flags below, so that concurrent callers of start() initialise the libraries once.
std::mutex startLock;
bool started = false;
bool failNextStart = false;

// Reads a fixed-width field that may lack a terminator, hence the bound of strnlen, and drops the
// padding at its end: "ABC     " gives "ABC".
std::string trimmed(const char* text, size_t length)
{
    std::string s(text, strnlen(text, length));
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

// Makes a writable, terminated copy for library calls that take a non-const char pointer; the
// vector has to outlive the call.
std::vector<char> cText(const std::string& text)
{
    std::vector<char> out(text.begin(), text.end());
    out.push_back('\0');
    return out;
}

// libisoburn names libburn's drive by its C name outside libburn's C++
// namespace: the same struct.
::burn_drive* isoDrive(burn::burn_drive* drive)
{
    return reinterpret_cast<::burn_drive*>(drive);
}

// The text of the library's last message of at least that severity, or a
// fallback.
std::string lastMessage(const char* fallback)
{
    std::string last;
    // Taking the messages empties the queue, so the ones passed over here are gone for later
    // callers.
    for (const std::string& message : takeMessages()) {
        if (message.rfind("DEBUG", 0) != 0 && message.rfind("UPDATE", 0) != 0 && message.rfind("NOTE", 0) != 0)
            last = message;
    }
    return last.empty() ? std::string(fallback) : last;
}

// The threads of the process.
std::set<long> threadIds()
{
    // Linux lists each thread of the process as a numbered folder here; names that start with a
    // dot are the folder's own links.
    std::set<long> ids;
    if (DIR* tasks = ::opendir("/proc/self/task")) {
        while (const dirent* entry = ::readdir(tasks)) {
            if (entry->d_name[0] != '.')
                ids.insert(std::atol(entry->d_name));
        }
        ::closedir(tasks);
    }
    return ids;
}

bool threadExists(long id)
{
    return ::access(("/proc/self/task/" + std::to_string(id)).c_str(), F_OK) == 0;
}

// A drive held for one call; released when it goes.
struct Held {
    burn::burn_drive_info* infos = nullptr;
    burn::burn_drive* drive = nullptr;
    // Remembers which library took the drive, because the same one has to release it.
    bool viaIsoburn = false;

    bool grab(const std::string& address, bool isoburn, std::string& error)
    {
        viaIsoburn = isoburn;
        std::vector<char> adr = cText(address);
        const int result = isoburn ? isoburn_drive_aquire(reinterpret_cast<::burn_drive_info**>(&infos), adr.data(), 0)
                                   : burn::burn_drive_scan_and_grab(&infos, adr.data(), 0);
        if (result <= 0 || infos == nullptr) {
            // A null pointer keeps release() from freeing information that a failed call left
            // behind.
            infos = nullptr;
            error = lastMessage("The drive cannot be opened");
            return false;
        }
        drive = infos[0].drive;
        // The drive pointer comes out of the information array, so both are kept until release().
        return true;
    }
    // Keeps the drive from ever being reused, without releasing it.
    void abandon()
    {
        drive = nullptr;
        infos = nullptr;
    }
    // Can be called repeatedly: the pointers are cleared, so the destructor does nothing after an
    // explicit release or after abandon(). The drive goes first, then the array that described it.
    void release()
    {
        if (drive != nullptr) {
            if (viaIsoburn)
                isoburn_drive_release(isoDrive(drive), 0);
            else
                burn::burn_drive_release(drive, 0);
        }
        if (infos != nullptr)
            burn::burn_drive_info_free(infos);
        drive = nullptr;
        infos = nullptr;
    }
    ~Held() { release(); }
};

// The libisofs image of a planned tree and the source that produces it.
struct Built {
    IsoImage* image = nullptr;
    IsoWriteOpts* opts = nullptr;
    struct ::burn_source* source = nullptr;

    // The source draws on the image and is dropped before it. The null checks let a build that
    // stopped halfway be cleaned up the same way.
    ~Built()
    {
        if (source != nullptr)
            burn::burn_source_free(reinterpret_cast<burn::burn_source*>(source));
        if (opts != nullptr)
            iso_write_opts_free(opts);
        if (image != nullptr)
            iso_image_unref(image);
    }

    // Turns the planned entries into a libisofs tree and opens a burn source on it. What was
    // created before a failure stays in the members for the destructor. Meant to be called once
    // per object, as it overwrites the pointers without freeing them.
    bool build(const Image& planned, bool sizeOnly, std::string& error)
    {
        std::vector<char> id = cText(planned.volumeId);
        if (iso_image_new(id.data(), &image) < 0) {
            error = "iso_image_new failed";
            return false;
        }
        iso_image_set_volume_id(image, id.data());
        // Symbolic links are added as the files they point to.
        iso_tree_set_follow_symlinks(image, 1);
        std::map<std::string, IsoDir*> dirs;
        // The empty path stands for the root, which is what entries without a slash get as their
        // parent.
        dirs[""] = iso_image_get_root(image);
        for (const Entry& entry : planned.entries) {
            // Splits "a/b/c.jpg" into the parent "a/b" and the name "c.jpg". The parent has to be
            // in the map already, so a folder's entry must come before everything inside it;
            // otherwise the build fails here.
            const size_t slash = entry.path.rfind('/');
            const std::string parentPath = slash == std::string::npos ? std::string() : entry.path.substr(0, slash);
            const std::string name = slash == std::string::npos ? entry.path : entry.path.substr(slash + 1);
            const auto parent = dirs.find(parentPath);
            if (parent == dirs.end()) {
                error = "No folder for " + entry.path;
                return false;
            }
            if (entry.directory) {
                IsoDir* dir = nullptr;
                if (iso_tree_add_new_dir(parent->second, name.c_str(), &dir) < 0) {
                    error = lastMessage(("Cannot add the folder " + entry.path).c_str());
                    return false;
                }
                dirs[entry.path] = dir;
                continue;
            }
            IsoNode* node = nullptr;
            const int result = iso_tree_add_new_node(image, parent->second, name.c_str(), entry.source.c_str(), &node);
            if (result < 0) {
                error = "Cannot read file '" + entry.source + "'";
                // The error text is already complete, so the library's messages about this file
                // are discarded rather than left to turn up in a later call.
                takeMessages();
                return false;
            }
        }
        if (iso_write_opts_new(&opts, 1) < 0) {
            error = "iso_write_opts_new failed";
            return false;
        }
        iso_write_opts_set_joliet(opts, 1);
        iso_write_opts_set_iso_level(opts, 3);
        // Tells libisofs that this source will be dropped unread, since only its size is wanted.
        if (sizeOnly)
            iso_write_opts_set_will_cancel(opts, 1);
        struct tm utc {};
        const time_t created = planned.creationTime;
        gmtime_r(&created, &utc);
        char uuid[64];
        // Sixteen digits of UTC time: 5 March 2024, 06:07:08 with 9 centiseconds gives
        // "2024030506070809" (tm_year 124 plus 1900, tm_mon 2 plus 1). The clamp holds the last
        // part to two digits, so a value of 120 becomes 99.
        std::snprintf(uuid, sizeof(uuid), "%04d%02d%02d%02d%02d%02d%02d", utc.tm_year + 1900, utc.tm_mon + 1,
                      utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, std::clamp(planned.centiseconds, 0, 99));
        iso_write_opts_set_pvd_times(opts, created, created, 0, 0, uuid);
        if (iso_image_create_burn_source(image, opts, &source) < 0) {
            source = nullptr;
            error = lastMessage("The image cannot be made");
            return false;
        }
        return true;
    }
};

} // namespace

bool start(std::string& error)
{
    std::lock_guard<std::mutex> lock(startLock);
    // Tested before the started flag, so a requested failure also shows when the libraries already
    // run. The flag is cleared on use: one call fails and the next proceeds normally.
    if (failNextStart) {
        failNextStart = false;
        error = "the disc-writing library was not started";
        return false;
    }
    if (started)
        return true;
    char message[1024] = {};
    if (isoburn_initialize(message, 0) != 1) {
        error = message[0] != '\0' ? message : "isoburn_initialize failed";
        return false;
    }
    // Nothing is printed: messages are queued and logged by the caller.
    burn::burn_msgs_set_severities(const_cast<char*>("ALL"), const_cast<char*>("NEVER"), const_cast<char*>(""));
    // Names passed to and read from libisofs are taken as UTF-8, whatever the process locale says.
    iso_set_local_charset(const_cast<char*>("UTF-8"), 0);
    started = true;
    return true;
}

void failStartForTests(bool fail)
{
    std::lock_guard<std::mutex> lock(startLock);
    failNextStart = fail;
}

// Drains the shared queue into lines such as "FAILURE: text (errno 13)"; the errno part is left
// out when it is 0. Writer::poll() and lastMessage() depend on this shape, as they test how a line
// begins and poll() reads the number back.
std::vector<std::string> takeMessages()
{
    std::vector<std::string> messages;
    int code = 0, osErrno = 0;
    std::vector<char> text(BURN_MSGS_MESSAGE_LEN);
    char severity[80];
    while (burn::burn_msgs_obtain(const_cast<char*>("ALL"), &code, text.data(), &osErrno, severity) == 1) {
        std::string line = std::string(severity) + ": " + text.data();
        if (osErrno != 0)
            line += " (errno " + std::to_string(osErrno) + ")";
        messages.push_back(line);
    }
    return messages;
}

std::vector<Drive> listWriters()
{
    burn::burn_drive_info* infos = nullptr;
    unsigned int count = 0;
    // The scan runs in the background and returns 0 until it has finished, hence the loop with a
    // short sleep.
    while (burn::burn_drive_scan(&infos, &count) == 0)
        ::usleep(2000);
    std::vector<Drive> drives;
    for (unsigned int i = 0; infos != nullptr && i < count; ++i) {
        if (!infos[i].write_cdr && !infos[i].write_dvdr)
            continue;
        char address[BURN_DRIVE_ADR_LEN] = {};
        if (burn::burn_drive_d_get_adr(infos[i].drive, address) <= 0)
            continue;
        // Address and names are copied into the result here, because the array they come from is
        // freed below.
        drives.push_back({address, trimmed(infos[i].vendor, sizeof(infos[i].vendor)),
                          trimmed(infos[i].product, sizeof(infos[i].product))});
    }
    // The drives are given back at once: a listed drive may stay locked.
    for (unsigned int i = 0; infos != nullptr && i < count; ++i)
        burn::burn_drive_info_forget(&infos[i], 0);
    if (infos != nullptr)
        burn::burn_drive_info_free(infos);
    return drives;
}

bool examine(const std::string& address, Medium& medium, std::string& error)
{
    // Starts from defaults, so a failed call leaves no values of an earlier medium behind.
    medium = Medium();
    Held held;
    // The drive is taken through libisoburn because the status is asked from that library below;
    // it is released on every return by the destructor of Held.
    if (!held.grab(address, true, error))
        return false;
    char name[80] = {};
    burn::burn_disc_get_profile(held.drive, &medium.profile, name);
    switch (medium.profile) {
    case 0x09:
    case 0x0a:
        medium.kind = MediumKind::CD;
        break;
    case 0x11: case 0x12: case 0x13: case 0x14: case 0x15: case 0x1a: case 0x1b: case 0x2b: case 0xffff:
        medium.kind = MediumKind::DVD;
        break;
    default:
        medium.kind = MediumKind::None;
        // An unlisted profile still counts as a successful examination: the kind is None, and
        // blank, capacity and speed keep their defaults.
        return true;
    }
    const burn::burn_disc_status status = isoburn_disc_get_status(isoDrive(held.drive));
    medium.blank = status == burn::BURN_DISC_BLANK;
    medium.holdsData = status == burn::BURN_DISC_APPENDABLE || status == burn::BURN_DISC_FULL;
    // The capacity is filled in for a blank medium alone; a negative answer becomes 0 before the
    // conversion to unsigned.
    if (medium.blank)
        medium.capacity = uint64_t(std::max<off_t>(0, burn::burn_disc_available_space(held.drive, nullptr)));
    medium.maxWriteSpeed = std::max(0, burn::burn_drive_get_write_speed(held.drive));
    return true;
}

bool imageSize(const Image& image, uint64_t& size, std::string& error)
{
    // The whole tree is built just to learn its size, so every source file has to be reachable
    // already. No drive is involved, and the source is dropped unread on return.
    Built built;
    if (!built.build(image, true, error))
        return false;
    auto* source = reinterpret_cast<burn::burn_source*>(built.source);
    const off_t bytes = source->get_size(source);
    if (bytes < 0) {
        error = "The image's size is not known";
        return false;
    }
    size = uint64_t(bytes);
    return true;
}

// --- Writer ------------------------------------------------------------------

struct Writer::State {
    // Declared first so that it is destroyed last: the burn objects go in the destructor's body,
    // then the image, then the drive.
    Held held;
    Built built;
    burn::burn_disc* disc = nullptr;
    burn::burn_session* session = nullptr;
    burn::burn_track* track = nullptr;
    burn::burn_write_opts* opts = nullptr;
    // Paths of the files being written, kept so that poll() can find them in the failure messages.
    std::vector<std::string> sources;
    bool writing = false;
    // The library's write thread. The drive reads idle a moment before that
    // thread has let go of it (it re-reads the medium's state first): a
    // drive released meanwhile is handed to the next caller while the old
    // thread still frees its buffer and unlists itself.
    std::set<long> writeThreads;
    // The zero time point means that the drive has not been seen idle yet.
    std::chrono::steady_clock::time_point idleSince{};

    ~State()
    {
        if (opts != nullptr)
            burn::burn_write_opts_free(opts);
        if (track != nullptr)
            burn::burn_track_free(track);
        if (session != nullptr)
            burn::burn_session_free(session);
        if (disc != nullptr)
            burn::burn_disc_free(disc);
    }
};

Writer::Writer() = default;

Writer::~Writer()
{
    // The write thread works on objects that the state owns, so they must not go before it has
    // ended. The loop goes on until poll() reports the end, even if cancel() was called earlier.
    if (_state && _state->writing) {
        cancel();
        while (!poll().finished)
            ::usleep(10000);
    }
}

bool Writer::begin(const std::string& address, const Image& image, int speed, std::string& error)
{
    // Replaces any earlier state, which frees its objects and releases its drive, so this must not
    // be called while a write is running. After a failure below, writing stays false and poll()
    // reports finished at once.
    _state = std::make_unique<State>();
    State& s = *_state;
    for (const Entry& entry : image.entries)
        if (!entry.directory)
            s.sources.push_back(entry.source);
    if (!s.held.grab(address, false, error))
        return false;
    if (!s.built.build(image, false, error))
        return false;
    s.disc = burn::burn_disc_create();
    s.session = burn::burn_session_create();
    s.track = burn::burn_track_create();
    burn::burn_track_define_data(s.track, 0, 0, 0, BURN_MODE1);
    // libisofs and libburn declare the same C struct in two scopes.
    if (burn::burn_track_set_source(s.track, reinterpret_cast<burn::burn_source*>(s.built.source)) != burn::BURN_SOURCE_OK) {
        error = "The image cannot be handed to the drive";
        return false;
    }
    burn::burn_session_add_track(s.session, s.track, BURN_POS_END);
    burn::burn_disc_add_session(s.disc, s.session, BURN_POS_END);
    s.opts = burn::burn_write_opts_new(s.held.drive);
    burn::burn_write_opts_set_perform_opc(s.opts, 0);
    burn::burn_write_opts_set_multi(s.opts, 0);
    burn::burn_write_opts_set_underrun_proof(s.opts, 1);
    // An image file is flushed once, at the end.
    burn::burn_write_opts_set_stdio_fsync(s.opts, 1);
    char reasons[BURN_REASONS_LEN] = {};
    // Lets libburn pick a write type that suits both the medium and the planned disc; when none
    // does, it fills in the reasons.
    if (burn::burn_write_opts_auto_write_type(s.opts, s.disc, reasons, 0) == burn::BURN_WRITE_NONE) {
        error = std::string("The disc cannot be written: ") + reasons;
        return false;
    }
    // The 0 is the read speed and asks for the fastest; the last argument is the write speed.
    burn::burn_drive_set_speed(s.held.drive, 0, speed);
    // What was queued before the write is not the write's.
    _messages = takeMessages();
    // burn_disc_write returns while its thread works on, so that thread is found by comparing the
    // ids before and after: {100, 101} and then {100, 101, 107} leaves 107. A thread started
    // elsewhere in the same moment is picked up as well, which the time limit in poll() allows
    // for.
    const std::set<long> before = threadIds();
    burn::burn_disc_write(s.opts, s.disc);
    for (long id : threadIds())
        if (before.count(id) == 0)
            s.writeThreads.insert(id);
    s.writing = true;
    return true;
}

// Reports progress until the drive is idle and the write thread gone, then settles the result once
// and returns the drive. Later calls return finished straight away, because writing is false by
// then.
Writer::Status Writer::poll()
{
    Status status;
    if (!_state || !_state->writing) {
        status.finished = true;
        return status;
    }
    State& s = *_state;
    burn::burn_progress progress {};
    const burn::burn_drive_status drive = burn::burn_drive_get_status(s.held.drive, &progress);
    // Negative counts become 0 before the conversion to unsigned.
    status.sector = uint64_t(std::max(0, progress.sector));
    status.sectors = uint64_t(std::max(0, progress.sectors));
    switch (drive) {
    case burn::BURN_DRIVE_IDLE:
        status.finished = true;
        break;
    case burn::BURN_DRIVE_SPAWNING:
    case burn::BURN_DRIVE_GRABBING:
    case burn::BURN_DRIVE_WRITING_LEADIN:
    case burn::BURN_DRIVE_WRITING_PREGAP:
        status.phase = Phase::Preparing;
        break;
    case burn::BURN_DRIVE_WRITING:
        status.phase = Phase::Writing;
        break;
    case burn::BURN_DRIVE_CLOSING_TRACK:
        status.phase = Phase::ClosingTrack;
        break;
    case burn::BURN_DRIVE_CLOSING_SESSION:
    case burn::BURN_DRIVE_WRITING_LEADOUT:
        status.phase = Phase::ClosingSession;
        break;
    default:
        status.phase = Phase::Other;
        break;
    }
    if (!status.finished)
        return status;
    // The drive is given back only after the library's write thread ended;
    // one that outlives half a minute (not the library's, then, or stuck)
    // keeps the drive for ever rather than risk it.
    bool abandon = false;
    // Forgets the threads that have ended; erase returns the next position, so the loop stays
    // valid.
    for (auto id = s.writeThreads.begin(); id != s.writeThreads.end();)
        id = threadExists(*id) ? std::next(id) : s.writeThreads.erase(id);
    if (!s.writeThreads.empty()) {
        const auto now = std::chrono::steady_clock::now();
        if (s.idleSince == std::chrono::steady_clock::time_point{})
            s.idleSince = now;
        // The clock starts at the first idle reading. Until thirty seconds have passed the write
        // is reported as still closing its session, and the caller has to keep polling.
        if (now - s.idleSince < std::chrono::seconds(30)) {
            status.finished = false;
            status.phase = Phase::ClosingSession;
            return status;
        }
        abandon = true;
    }
    s.writing = false;
    // The library may refuse to start the write with no more than a
    // message (a drive still busy, say) while the drive reads as written
    // well: a refusal or a failure among the write's messages fails it.
    const std::vector<std::string> messages = takeMessages();
    _messages.insert(_messages.end(), messages.begin(), messages.end());
    bool refused = false;
    for (const std::string& message : messages) {
        if (message.rfind("SORRY", 0) == 0 || message.rfind("FAILURE", 0) == 0 || message.rfind("FATAL", 0) == 0)
            refused = true;
    }
    // All three have to hold: the drive reports success, nobody cancelled, and no message spoke of
    // a refusal.
    _wroteWell = burn::burn_drive_wrote_well(s.held.drive) == 1 && !_cancelled && !refused;
    if (!_wroteWell) {
        // A source that could not be read is named by the image's messages.
        for (const std::string& message : messages) {
            for (const std::string& source : s.sources) {
                if (message.find(source) == std::string::npos)
                    continue;
                _unreadableSource = source;
                const size_t at = message.rfind("(errno ");
                // The marker "(errno " is 7 characters long, so atoi starts at the digits and
                // stops at the bracket: "(errno 13)" gives 13. When several messages name a
                // source, the last one counts.
                _unreadableErrno = at == std::string::npos ? 0 : std::atoi(message.c_str() + at + 7);
            }
            if (message.rfind("DEBUG", 0) != 0 && message.rfind("NOTE", 0) != 0 && message.rfind("UPDATE", 0) != 0)
                _failure = message;
        }
        if (_failure.empty())
            _failure = "The drive reported a failure";
    }
    if (abandon)
        s.held.abandon();
    else
        s.held.release();
    return status;
}

// Merely asks the drive to stop; poll() still has to be called until it reports the end. The flag
// makes the write count as failed even if the drive finished well, and turns repeated calls into
// no-ops.
void Writer::cancel()
{
    if (!_state || !_state->writing || _cancelled)
        return;
    _cancelled = true;
    burn::burn_drive_cancel(_state->held.drive);
}

// --- Reader ------------------------------------------------------------------

struct Reader::State {
    Held held;
    isoburn_read_opts* opts = nullptr;
    IsoImage* image = nullptr;
    // Image and options go here, before the drive, which is released afterwards as a member.
    ~State()
    {
        if (image != nullptr)
            iso_image_unref(image);
        if (opts != nullptr)
            isoburn_ropt_destroy(&opts, 0);
    }
};

namespace {

// A file of the image; `image` keeps the drive it is read from.
class StreamFile : public Reader::File {
public:
    // Takes its own reference to the stream. The shared pointer holds the reader's state, so a
    // file stays readable after Reader::close() and the drive is released when the last holder
    // goes.
    StreamFile(IsoStream* stream, std::shared_ptr<void> image) : stream(stream), image(std::move(image))
    {
        iso_stream_ref(stream);
    }
    ~StreamFile() override
    {
        if (opened)
            iso_stream_close(stream);
        iso_stream_unref(stream);
    }
    bool open() { return (opened = iso_stream_open(stream) >= 0); }
    // Fills the buffer as far as it can, since one library call may return less than asked. A
    // result below the length means the end of the file, 0 that nothing was left; an error gives
    // -1 even if some bytes had arrived.
    long read(void* buffer, size_t length) override
    {
        size_t done = 0;
        while (done < length) {
            const int n = iso_stream_read(stream, static_cast<char*>(buffer) + done, length - done);
            if (n < 0)
                return -1;
            if (n == 0)
                break;
            done += size_t(n);
        }
        return long(done);
    }

private:
    IsoStream* stream;
    std::shared_ptr<void> image;
    bool opened = false;
};

} // namespace

Reader::Reader() = default;
Reader::~Reader() = default;

bool Reader::open(const std::string& address, std::string& error)
{
    // A new state rather than a cleared one: files still open from an earlier disc keep theirs.
    _state = std::make_shared<State>();
    if (!_state->held.grab(address, true, error))
        return false;
    isoburn_ropt_new(&_state->opts, 0);
    // Rock Ridge names and times; no ACLs or extended attributes.
    isoburn_ropt_set_extensions(_state->opts, isoburn_ropt_noaaip | isoburn_ropt_noacl | isoburn_ropt_noea);
    if (isoburn_read_image(isoDrive(_state->held.drive), _state->opts, &_state->image) <= 0) {
        // With no image, stat() and openFile() refuse to work; the drive stays held until close(),
        // another open() or the reader's end.
        _state->image = nullptr;
        error = lastMessage("The disc's image cannot be read");
        return false;
    }
    return true;
}

// Takes a path without a leading slash: "a/b.jpg" is looked up as "/a/b.jpg". Folders and other
// nodes that are not regular files give false, and then the output values are untouched.
bool Reader::stat(const std::string& path, uint64_t& size, int64_t& modifiedTime)
{
    if (!_state || _state->image == nullptr)
        return false;
    IsoNode* node = nullptr;
    const std::string full = "/" + path;
    if (iso_tree_path_to_node(_state->image, full.c_str(), &node) != 1 || iso_node_get_type(node) != LIBISO_FILE)
        return false;
    size = uint64_t(iso_stream_get_size(iso_file_get_stream(reinterpret_cast<IsoFile*>(node))));
    modifiedTime = int64_t(iso_node_get_mtime(node));
    return true;
}

std::unique_ptr<Reader::File> Reader::openFile(const std::string& path)
{
    if (!_state || _state->image == nullptr)
        return nullptr;
    IsoNode* node = nullptr;
    const std::string full = "/" + path;
    if (iso_tree_path_to_node(_state->image, full.c_str(), &node) != 1 || iso_node_get_type(node) != LIBISO_FILE)
        return nullptr;
    auto file = std::make_unique<StreamFile>(iso_file_get_stream(reinterpret_cast<IsoFile*>(node)), _state);
    // If opening fails, the file object drops its reference without closing the stream.
    if (!file->open())
        return nullptr;
    return file;
}

void Reader::close()
{
    // Drops the reader's own share; the drive is released now if no file is open, else with the
    // last of them.
    _state.reset();
}

} // namespace Platform::DiscWriting
