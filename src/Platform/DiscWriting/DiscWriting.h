// Discs written and read through libburn (the drives), libisofs (the ISO
// 9660 image with Joliet and Rock Ridge names) and libisoburn (whether a
// disc holds an image, and reading a written image back).
//
// Drives are addressed as libburn addresses them: a device file
// ("/dev/sr0") or "stdio:<path>" for a drive that writes an image file. A
// drive is held only while one call examines, writes or reads it, so the
// desktop keeps its drives otherwise.
//
// The library is started once per process (start); it installs no signal
// handlers and prints nothing: its messages are queued and taken with
// takeMessages. Calls are not made on more than one thread at a time; the
// caller serialises them. Texts are UTF-8.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace Platform::DiscWriting {

// Starts the library; false with the library's reason when it cannot.
bool start(std::string& error);
// Tests make the next start fail.
void failStartForTests(bool fail);
// The library's messages since the last call ("SEVERITY: text").
std::vector<std::string> takeMessages();

struct Drive {
    std::string address;
    std::string vendor;
    std::string product;
};

// The drives that write CD-R or DVD-R.
std::vector<Drive> listWriters();

enum class MediumKind { None, CD, DVD };

struct Medium {
    MediumKind kind = MediumKind::None;
    int profile = 0;
    bool blank = false;     // can be written from its start
    bool holdsData = false; // holds an image or other data
    uint64_t capacity = 0;  // bytes that can be written (blank media)
    int maxWriteSpeed = 0;  // kB/s as libburn counts (1x CD 176.4, 1x DVD 1385); 0 unknown
};

// Looks at the disc in the drive; false with the reason when the drive
// cannot be opened.
bool examine(const std::string& address, Medium& medium, std::string& error);

// One entry of the tree to write: a folder, or a file read from `source`
// as it is written. Paths in the image use "/" and start below the root.
struct Entry {
    std::string path;
    std::string source;
    bool directory = false;
};

struct Image {
    std::string volumeId;      // the label as typed
    std::vector<Entry> entries; // parents before their children
    time_t creationTime = 0;   // with the centiseconds, the disc's UUID
    int centiseconds = 0;
};

// The exact size in bytes the image takes, computed without writing it.
bool imageSize(const Image& image, uint64_t& size, std::string& error);

// Writes an image as one closed session, on libburn's own thread; the
// caller polls it.
class Writer {
public:
    enum class Phase {
        Idle,
        Preparing,      // lead-in, before the first sector
        Writing,
        ClosingTrack,
        ClosingSession,
        Other,
    };
    struct Status {
        Phase phase = Phase::Idle;
        uint64_t sector = 0;
        uint64_t sectors = 0;
        bool finished = false;
    };

    Writer();
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // Grabs the drive and starts writing; speed in libburn's kB/s (0: the
    // drive's fastest). With fsyncAtEnd an image file is flushed once, at
    // the end.
    bool begin(const std::string& address, const Image& image, int speed, std::string& error);
    Status poll();
    // Asks the drive to stop; once, whatever the number of calls.
    void cancel();
    // After finished: whether everything was written, and if not, why.
    bool wroteWell() const { return _wroteWell; }
    const std::string& failure() const { return _failure; }
    // A source the image could not read (empty when none), and the errno.
    const std::string& unreadableSource() const { return _unreadableSource; }
    int unreadableErrno() const { return _unreadableErrno; }
    // The library's messages the writer took (as takeMessages gives them).
    const std::vector<std::string>& messages() const { return _messages; }

private:
    struct State;
    std::unique_ptr<State> _state;
    bool _wroteWell = false;
    std::string _failure;
    std::string _unreadableSource;
    int _unreadableErrno = 0;
    std::vector<std::string> _messages;
    bool _cancelled = false;
};

// A written image read back from a drive.
class Reader {
public:
    class File {
    public:
        virtual ~File() = default;
        // Up to `length` bytes; 0 at the end, -1 on a read error.
        virtual long read(void* buffer, size_t length) = 0;
    };

    Reader();
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // Grabs the drive and loads the image's tree.
    bool open(const std::string& address, std::string& error);
    // A file's size and modified time (Rock Ridge, seconds); false when it
    // is not in the image.
    bool stat(const std::string& path, uint64_t& size, int64_t& modifiedTime);
    // A file keeps the drive and the image until it goes, even when the
    // reader is closed first.
    std::unique_ptr<File> openFile(const std::string& path);
    void close();

private:
    struct State;
    std::shared_ptr<State> _state;
};

} // namespace Platform::DiscWriting
