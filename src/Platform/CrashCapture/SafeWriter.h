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

// Number formatting shared by both: digits into `out` (at least 24 bytes),
// returns the count.
size_t formatDecimal(int64_t value, char* out);
size_t formatHex(uint64_t value, int minDigits, char* out);

size_t safeLength(const char* s);
bool safeEquals(const char* a, const char* b);

// What both have in common, over the text(data, length) of the derived class.
template <typename Derived>
class SafeFormatting {
public:
    Derived& text(const char* s) { return self().text(s, safeLength(s)); }
    Derived& dec(int64_t value)
    {
        char digits[24];
        return self().text(digits, formatDecimal(value, digits));
    }
    // Upper-case hexadecimal, zero-padded to at least minDigits.
    Derived& hex(uint64_t value, int minDigits = 1)
    {
        char digits[24];
        return self().text(digits, formatHex(value, minDigits, digits));
    }

private:
    Derived& self() { return static_cast<Derived&>(*this); }
};

class SafeWriter : public SafeFormatting<SafeWriter> {
public:
    // With crlf true every line feed of text() goes out as CR LF.
    explicit SafeWriter(int fd, bool crlf = false);
    ~SafeWriter();
    SafeWriter(const SafeWriter&) = delete;
    SafeWriter& operator=(const SafeWriter&) = delete;

    using SafeFormatting::text;
    SafeWriter& text(const char* s, size_t length);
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

class SafeText : public SafeFormatting<SafeText> {
public:
    SafeText(char* buffer, size_t capacity);

    using SafeFormatting::text;
    SafeText& text(const char* s, size_t length);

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

// Reads a whole small file (of /proc) into `buffer`, NUL-terminated; returns
// the byte count, or -1 when the file cannot be opened.
long readSmallFile(const char* path, char* buffer, size_t capacity);

} // namespace Platform::CrashCapture
