/*
 * Turns text and numbers into characters using stack arrays, a member buffer or the caller's
 * memory, and moves them with plain system calls. Formatted text passes through text() and put()
 * into a 4096-byte buffer that flush() hands to writeOut(), while bytes() empties that buffer
 * first and then writes directly. The first failed write clears _ok, after which writeOut() sends
 * nothing more.
 */
#include "Platform/CrashCapture/SafeWriter.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace Platform::CrashCapture {

size_t safeLength(const char* s)
{
    if (!s)
        return 0;
    size_t n = 0;
    while (s[n])
        ++n;
    return n;
}

bool safeEquals(const char* a, const char* b)
{
    if (!a || !b)
        return a == b;
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

// Digits come out lowest first and are then copied backwards: -120 collects 0, 2, 1 and yields
// "-120" with length 4. No NUL is added, so callers must use the returned length.
size_t formatDecimal(int64_t value, char* out)
{
    char digits[24];
    size_t n = 0;
    // Work with the magnitude as unsigned so that INT64_MIN survives.
    uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    do {
        digits[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    size_t length = 0;
    if (value < 0)
        out[length++] = '-';
    while (n)
        out[length++] = digits[--n];
    return length;
}

size_t formatHex(uint64_t value, int minDigits, char* out)
{
    static const char hexDigits[] = "0123456789ABCDEF";
    char digits[20];
    int n = 0;
    do {
        digits[n++] = hexDigits[value & 0xF];
        value >>= 4;
    } while (value);
    // The cap keeps the padding inside digits[20]; 16 digits already hold any 64-bit value.
    if (minDigits > 16)
        minDigits = 16;
    while (n < minDigits)
        digits[n++] = '0';
    size_t length = 0;
    while (n)
        out[length++] = digits[--n];
    return length;
}

long readSmallFile(const char* path, char* buffer, size_t capacity)
{
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    size_t length = 0;
    // One byte stays free for the NUL; with capacity 0 the loop never runs, so capacity - 1 cannot
    // wrap.
    while (length + 1 < capacity) {
        ssize_t n = ::read(fd, buffer + length, capacity - 1 - length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        length += static_cast<size_t>(n);
    }
    ::close(fd);
    if (capacity)
        buffer[length] = '\0';
    return static_cast<long>(length);
}

SafeWriter::SafeWriter(int fd, bool crlf) : _fd(fd), _crlf(crlf) {}

SafeWriter::~SafeWriter()
{
    flush();
}

void SafeWriter::writeOut(const char* data, size_t length)
{
    while (length && _ok) {
        ssize_t written = ::write(_fd, data, length);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            _ok = false;
            return;
        }
        data += written;
        length -= static_cast<size_t>(written);
    }
}

bool SafeWriter::flush()
{
    if (_length)
        writeOut(_buffer, _length);
    // Emptied even after a failed write, so that put() has room again.
    _length = 0;
    return _ok;
}

void SafeWriter::put(char c)
{
    if (_length == sizeof(_buffer))
        flush();
    _buffer[_length++] = c;
}

SafeWriter& SafeWriter::text(const char* s, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        if (_crlf && s[i] == '\n')
            put('\r');
        put(s[i]);
    }
    return *this;
}

SafeWriter& SafeWriter::bytes(const void* data, size_t length)
{
    // Text still buffered must go out first to keep the output in order.
    flush();
    writeOut(static_cast<const char*>(data), length);
    return *this;
}

SafeText::SafeText(char* buffer, size_t capacity) : _buffer(buffer), _capacity(capacity)
{
    if (_capacity)
        _buffer[0] = '\0';
    else
        _complete = false;
}

SafeText& SafeText::text(const char* s, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        // Capacity 4 given "abcd" stores "abc" and the NUL, and marks the text incomplete.
        if (_length + 1 >= _capacity) {
            _complete = false;
            break;
        }
        _buffer[_length++] = s[i];
    }
    if (_capacity)
        _buffer[_length] = '\0';
    return *this;
}

} // namespace Platform::CrashCapture
