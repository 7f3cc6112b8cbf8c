/*
 * Reads, checks and rewrites the text file that describes a simulated drive, and finds the folder
 * disc a path belongs to. getInfo() takes the text apart field by field, formatInfo() builds the
 * same text, and update() joins the two: read, replace, write the whole file again. The wording
 * and line ends in formatInfo() therefore have to match the search patterns in getInfo(). The path
 * functions look only for the presence of the file, not at its contents, and compare a path as
 * written with its resolved form to notice links.
 */
#include "Data/SimulatedDrive.h"

#include "Utils/Buffer.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"
#include "Utils/Logging.h"
#include "Utils/VolumeTable.h"

#include <chrono>
#include <climits>
#include <ctime>
#include <regex>
#include <system_error>

namespace Data {

namespace {

// Both bounds are inclusive. The shortest text formatInfo() builds, for a CD with one-digit
// capacity and speed and a one-letter label, has 219 bytes, so shortening its fixed lines by more
// than four bytes would make getInfo() refuse such a file.
constexpr size_t MIN_INFO_SIZE = 215;
constexpr size_t MAX_INFO_SIZE = 1000;

// The order has to follow the Type enum: typeName() uses the type as index, and getInfo() turns
// the position of a name back into the type.
const wchar_t* const TYPE_NAMES[SimulatedDrive::NUM_TYPES] = {L"CD", L"DVD", L"CD-R", L"DVD-R",
                                                             L"Removable"};

std::filesystem::path infoFilePath(const tstring& folder)
{
    return Utils::pathFromText(folder) / Utils::pathFromText(SimulatedDrive::INFO_FILE_NAME);
}

// A folder of the user's on a disk: a fixed one, a RAM disk, an external
// disk (where a user without a disc writer keeps the discs burned into
// folders) or a network share, never a disc.
bool isOnWriteableDisk(const tstring& folder)
{
    Utils::Volume volume;
    return Utils::VolumeTable::findVolumeOf(Utils::pathFromText(folder), volume) &&
           volume.kind != Utils::VolumeKind::Optical;
}

// Gives the first capture group of the first match anywhere in the text, so each pattern needs a
// group. `value` keeps its old content when nothing matches.
bool search(const tstring& text, const wchar_t* pattern, tstring& value)
{
    const std::wregex expression(pattern);
    std::wsmatch match;
    if (!std::regex_search(text, match, expression))
        return false;
    value = match[1].str();
    return true;
}

// A positive decimal number that fits 32 bits; 0 for anything else.
int32_t parsePositive(const tstring& digits)
{
    // wcstoll sets errno on overflow but does not clear it on success, so an old ERANGE would
    // spoil a good number. 2147483647 is accepted, 2147483648 gives 0.
    errno = 0;
    wchar_t* end = nullptr;
    const long long value = std::wcstoll(digits.c_str(), &end, 10);
    if (errno == ERANGE || value <= 0 || value > INT32_MAX)
        return 0;
    return static_cast<int32_t>(value);
}

// Reads the whole description; false (logged) when it is not one.
bool readInfoText(const std::filesystem::path& path, tstring& text)
{
    static const auto category = Logging::getCategory("SimulatedDrive::getInfo");
    std::error_code ec;
    // A missing file ends here without a log line, as an ordinary folder has no description. The
    // size is checked before reading, so a large file of that name is not loaded.
    const auto size = std::filesystem::file_size(path, ec);
    if (ec)
        return false;
    if (size < MIN_INFO_SIZE || size > MAX_INFO_SIZE) {
        Logging::error(category, L"File invalid (length is %d bytes): %s", int(std::min<uintmax_t>(size, INT32_MAX)),
                       Utils::pathToText(path));
        return false;
    }
    Utils::Buffer contents;
    try {
        Utils::readFile(path, contents);
    } catch (const Utils::Exceptions::SystemException& e) {
        Logging::error(category, L"Failed to read file: %s", e.getFullDescription());
        return false;
    }
    const std::string bytes(reinterpret_cast<const char*>(contents.data()), contents.length());
    if (!Utils::fromUtf8Strict(bytes, text)) {
        Logging::error(category, L"Invalid file (setUTF8Str() failed): %s", Utils::pathToText(path));
        return false;
    }
    return true;
}

} // namespace

const wchar_t* SimulatedDrive::typeName(int32_t type)
{
    SL_ASSERT(type >= 0 && type < NUM_TYPES);
    return TYPE_NAMES[type];
}

// CR and LF are among the refused control characters: in the description they would end the
// label's line, and getInfo() would read back only the part before them.
bool SimulatedDrive::isValidVolumeLabel(const tstring& volumeLabel)
{
    if (volumeLabel.empty() || volumeLabel.size() > MAX_VOLUME_LABEL)
        return false;
    for (wchar_t c : volumeLabel) {
        if (c < 0x20 || tstring(L"/\\*:;?<>|\"").find(c) != tstring::npos)
            return false;
    }
    return true;
}

bool SimulatedDrive::getInfo(const tstring& folder, int32_t& type, uint64_t& capacity,
                             int32_t& maxSpeed, tstring& volumeLabel, uint32_t& serialNumber)
{
    if (!isOnWriteableDisk(folder))
        return false;
    tstring text;
    if (!readInfoText(infoFilePath(folder), text))
        return false;

    static const auto category = Logging::getCategory("SimulatedDrive::getInfo");
    tstring value;
    // The comment line of the file says "Drive Types:", which this pattern does not match because
    // of the "s", so the first match is the real field.
    if (!search(text, L"Drive Type: ([^ \r\n]+)", value)) {
        Logging::error(category, L"Invalid file format");
        return false;
    }
    // NUM_TYPES stands for "not found". The comparison is exact, so "cd-r" is refused.
    int32_t foundType = NUM_TYPES;
    for (int32_t i = 0; i < NUM_TYPES; ++i) {
        if (value == TYPE_NAMES[i])
            foundType = i;
    }
    if (foundType == NUM_TYPES) {
        Logging::error(category, L"Invalid drive type: %s", value);
        return false;
    }

    if (!search(text, L"Capacity: ([0-9]+)", value)) {
        Logging::error(category, L"Invalid file format");
        return false;
    }
    // A number too large for its field is refused rather than wrapped.
    const int32_t mebibytes = parsePositive(value);
    if (mebibytes <= 0) {
        Logging::error(category, L"Invalid capacity: %s", value);
        return false;
    }

    if (!search(text, L"Max Speed: ([0-9]+)", value)) {
        Logging::error(category, L"Invalid file format");
        return false;
    }
    const int32_t speed = parsePositive(value);
    if (speed <= 0) {
        Logging::error(category, L"Invalid maximum speed: %s", value);
        return false;
    }

    tstring label;
    // The label runs to the end of its line and may contain spaces. A line end has to follow it.
    if (!search(text, L"Volume Label: (.+?)[\r\n]", label)) {
        Logging::error(category, L"Invalid file format");
        return false;
    }
    if (!isValidVolumeLabel(label)) {
        Logging::error(category, L"Invalid volume label: %s", label);
        return false;
    }

    // The line end in the pattern refuses a longer number such as 1A2B-3C4D5 instead of cutting it
    // short.
    if (!search(text, L"Serial Number: ([0-9a-fA-F]{4}-[0-9a-fA-F]{4})[\r\n]", value)) {
        Logging::error(category, L"Invalid file format");
        return false;
    }
    // For "1A2B-3C4D" the halves are 0x1A2B and 0x3C4D, the second starting at index 5 behind the
    // hyphen; together they make 0x1A2B3C4D.
    const uint32_t high = static_cast<uint32_t>(std::wcstoul(value.substr(0, 4).c_str(), nullptr, 16));
    const uint32_t low = static_cast<uint32_t>(std::wcstoul(value.substr(5, 4).c_str(), nullptr, 16));

    // The output parameters are set only after every field has passed, so a caller's variables
    // stay untouched on failure. The capacity is widened before multiplying, as 4096 mebibytes
    // already exceed 32 bits.
    type = foundType;
    capacity = uint64_t(mebibytes) * MEBIBYTE;
    maxSpeed = speed;
    volumeLabel = label;
    serialNumber = (high << 16) + low;
    return true;
}

// Capacity is rounded down to whole mebibytes: 734003200 bytes become 700. The serial halves are
// padded to four digits, and the last line needs its line end too, because getInfo() insists on
// both.
tstring SimulatedDrive::formatInfo(int32_t type, uint64_t capacity, int32_t maxSpeed,
                                   const tstring& volumeLabel, uint32_t serialNumber)
{
    return Utils::formatted(
        L"# This file is used by the Simulated Drives system of Orvanel Photo Album.\r\n"
        L"# Possible Drive Types: CD; DVD; CD-R; DVD-R; Removable\r\n"
        L"Drive Type: %s\r\nCapacity: %d\r\nMax Speed: %d\r\nVolume Label: %s\r\n"
        L"Serial Number: %04X-%04X\r\n",
        typeName(type), int32_t(capacity / MEBIBYTE), maxSpeed, volumeLabel,
        unsigned(serialNumber >> 16), unsigned(serialNumber & 0xFFFF));
}

// Type, capacity and speed are carried over from the file, while any other text in it is replaced
// by the fixed lines. A label given here is not checked; setVolumeLabel() does that beforehand.
bool SimulatedDrive::update(const tstring& folder, const tstring* volumeLabel,
                            const uint32_t* serialNumber)
{
    int32_t type = 0;
    uint64_t capacity = 0;
    int32_t maxSpeed = 0;
    tstring label;
    uint32_t serial = 0;
    if (!getInfo(folder, type, capacity, maxSpeed, label, serial))
        return false;
    if (volumeLabel)
        label = *volumeLabel;
    if (serialNumber)
        serial = *serialNumber;
    const std::string bytes = Utils::toUtf8(formatInfo(type, capacity, maxSpeed, label, serial));
    Utils::Buffer contents(bytes.size());
    std::copy(bytes.begin(), bytes.end(), contents.data());
    try {
        Utils::writeFile(infoFilePath(folder), contents);
    } catch (const Utils::Exceptions::SystemException&) {
        return false;
    }
    return true;
}

bool SimulatedDrive::setVolumeLabel(const tstring& folder, const tstring& volumeLabel)
{
    if (!isValidVolumeLabel(volumeLabel))
        return false;
    return update(folder, &volumeLabel, nullptr);
}

bool SimulatedDrive::setSerialNumber(const tstring& folder, uint32_t serialNumber)
{
    return update(folder, nullptr, &serialNumber);
}

// The parts are added, not packed, so different times can give the same number. For 2024-03-15
// 10:30:45.678 the low half is 768 + 15 + 11520 + 67 = 12370 (0x3052) and the high half 2560 + 30
// + 2024 = 4614 (0x1206), written as 1206-3052.
uint32_t SimulatedDrive::serialNumberFromTime(int year, int month, int day, int hour, int minute,
                                              int second, int milliseconds)
{
    const uint32_t low = uint32_t(month * 256 + day + second * 256 + milliseconds / 10) & 0xFFFF;
    const uint32_t high = uint32_t(hour * 256 + minute + year) & 0xFFFF;
    return (high << 16) | low;
}

uint32_t SimulatedDrive::makeSerialNumber()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    // tm_year counts from 1900 and tm_mon from 0, hence the corrections.
    return serialNumberFromTime(utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour,
                                utc.tm_min, utc.tm_sec, int(milliseconds));
}

bool SimulatedDrive::isFolderDisc(const std::filesystem::path& folder)
{
    // An empty path joined with the file name would look in the current directory.
    if (folder.empty())
        return false;
    std::error_code error;
    return std::filesystem::is_regular_file(folder / Utils::pathFromText(INFO_FILE_NAME), error);
}

namespace {

// The folder disc among the folder and those above it, as written.
std::filesystem::path folderDiscAbove(std::filesystem::path folder)
{
    // Normalizing works on the text alone and follows no link. "/a/b/" keeps its trailing slash,
    // so the step below turns it into "/a/b"; otherwise the first parent_path() would only strip
    // the slash.
    folder = folder.lexically_normal();
    if (!folder.has_filename())
        folder = folder.parent_path();
    // The nearest disc wins. The walk stops before the root, which is not tested itself, and a
    // relative path is followed only up to its first part.
    while (folder.has_relative_path()) {
        if (SimulatedDrive::isFolderDisc(folder))
            return folder;
        folder = folder.parent_path();
    }
    return {};
}

} // namespace

std::filesystem::path SimulatedDrive::realPathOf(const std::filesystem::path& path)
{
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error)
        return {};
    const std::filesystem::path real = Utils::resolvePath(absolute, error);
    if (error)
        return {};
    // Normalized so that callers can compare it with the normalized absolute path; a difference
    // means a link was followed.
    return Utils::normalizePath(real);
}

std::filesystem::path SimulatedDrive::linkedRealPath(const std::filesystem::path& path)
{
    if (path.empty())
        return {};
    const std::filesystem::path real = realPathOf(path);
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (real.empty() || error || real == Utils::normalizePath(absolute))
        return {};
    return real;
}

// If /discs/A is a folder disc and its link "out" leads to /pics, then /discs/A/out/x.jpg resolves
// to /pics/x.jpg, where no disc is found. The two forms differ, so the path is walked again as
// written and /discs/A is answered.
std::filesystem::path SimulatedDrive::folderDiscOf(const std::filesystem::path& path)
{
    if (path.empty())
        return {};
    // Where the path really leads: a link to a disc, to a folder inside
    // one, a chain of links or a link anywhere above lands in the disc.
    const std::filesystem::path real = realPathOf(path);
    if (!real.empty()) {
        std::filesystem::path disc = folderDiscAbove(real);
        if (!disc.empty())
            return disc;
        // With no link on the way the path as written is the one just
        // looked at.
        std::error_code error;
        const std::filesystem::path absolute = std::filesystem::absolute(path, error);
        if (!error && real == Utils::normalizePath(absolute))
            return {};
    }
    // As written too: a link inside a disc that leads out of it is still
    // part of the disc, and a path that cannot be resolved is judged by
    // its text.
    return folderDiscAbove(path);
}

} // namespace Data
