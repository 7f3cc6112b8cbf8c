// A copy that went bad where it lies, as on a failing disc or disk: its
// bytes change while its size and modified time stay.
#pragma once

#include "Data/CopyReadBack.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

namespace Testing {

// Changes the file's bytes with `damage` (which keeps their number) and
// gives the file back its modified time.
inline void damageKeepingSizeAndTime(const std::filesystem::path& path,
                                     const std::function<void(std::string&)>& damage)
{
    const auto time = std::filesystem::last_write_time(path);
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    const size_t size = bytes.size();
    damage(bytes);
    ASSERT_EQ(bytes.size(), size);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    std::filesystem::last_write_time(path, time);
}

// The damage of a few bad sectors: 16 bytes in the middle turned over.
inline void flipSixteenBytesInTheMiddle(std::string& bytes)
{
    for (size_t i = 0; i < 16; ++i)
        bytes[bytes.size() / 2 + i] = char(~bytes[bytes.size() / 2 + i]);
}

// While it lives, the copy at `path` goes bad (16 bytes turned over) right
// after the first read that checks it: what a taker makes of it must come
// from the bytes checked, not from a second read.
class BadRightAfterItsCheck {
public:
    explicit BadRightAfterItsCheck(const std::filesystem::path& path)
    {
        Data::CopyReadBack::setCopyReaderForTests([this, path](const std::filesystem::path& copy, uint64_t& size,
                                                               const std::function<bool()>& keepGoing,
                                                               const Data::CopyReadBack::PieceSink& sink) {
            const Data::FileSig sig = Data::CopyReadBack::readFromDisk(copy, size, keepGoing, sink);
            if (copy == path && !changed) {
                damageKeepingSizeAndTime(copy, flipSixteenBytesInTheMiddle);
                changed = true;
            }
            return sig;
        });
    }
    ~BadRightAfterItsCheck() { Data::CopyReadBack::setCopyReaderForTests(nullptr); }
    BadRightAfterItsCheck(const BadRightAfterItsCheck&) = delete;
    BadRightAfterItsCheck& operator=(const BadRightAfterItsCheck&) = delete;

    bool changed = false;
};

} // namespace Testing
