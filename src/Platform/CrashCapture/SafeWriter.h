// Output that is safe inside a signal handler.
//
// SafeWriter formats text and numbers into a fixed buffer and writes it to a
// file descriptor with write(2): no allocation, no locks, no stdio. It is
// what every file of a crash is written with. SafeText does the same into a
// caller's character array (paths, names), always NUL-terminated and cut at
// its capacity.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Platform::CrashCapture {

class SafeWriter {
public:
    // With crlf true every line feed of text() goes out as CR LF.
    explicit SafeWriter(int fd, bool crlf = false);
    ~SafeWriter();
    SafeWriter(const SafeWriter&) = delete;
    SafeWriter& operator=(const SafeWriter&) = delete;

    SafeWriter& text(const char* s);
    SafeWriter& text(const char* s, size_t length);
    SafeWriter& dec(int64_t value);
    // Upper-case hexadecimal, zero-padded to at least minDigits.
    SafeWriter& hex(uint64_t value, int minDigits = 1);
    // Bytes as they are, never translated.
    SafeWriter& bytes(const void* data, size_t length);

    // Writes what is buffered; false once any write failed.
    bool flush();
    bool ok() const { return _ok; }

private:
    void put(char c);
    void writeOut(const char* data, size_t length);

    int _fd;
    bool _crlf;
    bool _ok = true;
    size_t _length = 0;
    char _buffer[4096];
};

class SafeText {
public:
    SafeText(char* buffer, size_t capacity);

    SafeText& text(const char* s);
    SafeText& text(const char* s, size_t length);
    SafeText& dec(int64_t value);
    SafeText& hex(uint64_t value, int minDigits = 1);

    const char* c_str() const { return _buffer; }
    size_t length() const { return _length; }
    // False when something did not fit and the text was cut.
    bool complete() const { return _complete; }

private:
    char* _buffer;
    size_t _capacity;
    size_t _length = 0;
    bool _complete = true;
};

// Number formatting shared by both: digits into `out` (at least 24 bytes),
// returns the count.
size_t formatDecimal(int64_t value, char* out);
size_t formatHex(uint64_t value, int minDigits, char* out);

size_t safeLength(const char* s);
bool safeEquals(const char* a, const char* b);

} // namespace Platform::CrashCapture
