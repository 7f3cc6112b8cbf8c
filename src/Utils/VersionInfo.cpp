/*
 * Looks up one named version value of a program file by walking its ELF tables with positioned
 * reads. getVersionInfoString gets the raw block of texts from readVersionSection and searches it;
 * without a block, "FileVersion" alone can still come from the library's file name. An empty
 * optional means that the contents yielded no block, while a file that cannot be opened or is not
 * regular, and a value that is not found, end in a SystemException.
 */
#include "Utils/VersionInfo.h"

#include "Utils/Exceptions.h"
#include "Utils/FileDescriptor.h"
#include "Utils/FileUtils.h"
#include "Utils/Logging.h"

#include <cerrno>
#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Utils {

namespace {

constexpr char SECTION_NAME[] = ".orvanel.version";
// Far more than any real block; a larger size means a broken file.
constexpr uint64_t MAX_SECTION_SIZE = 64 * 1024;
constexpr uint64_t MAX_SECTION_COUNT = 65536;
constexpr uint64_t MAX_NAME_TABLE_SIZE = 16 * 1024 * 1024;

// Succeeds only when all `length` bytes were read: short reads continue where they stopped, an
// interrupted call is repeated, and end of file counts as failure. A length of 0 succeeds without
// reading.
bool readAt(int fd, uint64_t offset, void* data, size_t length)
{
    auto* bytes = static_cast<char*>(data);
    while (length) {
        ssize_t n = ::pread(fd, bytes, length, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        offset += static_cast<uint64_t>(n);
        length -= static_cast<size_t>(n);
    }
    return true;
}

// The bytes of our version section, or nothing when the file is not a
// 64-bit ELF file or has no such section.
std::optional<std::string> readVersionSection(const std::filesystem::path& path)
{
    // Without blocking: a pipe or a device named here must not hold the
    // caller up, and only a regular file is read.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.get() < 0)
        throw Exceptions::SystemException(formatted(L"getVersionInfoString(%s)", Utils::pathToText(path)),
                                          static_cast<uint32_t>(errno));
    struct stat st {};
    // A pipe or device leaves no error code behind, so both cases report EINVAL.
    if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        static const auto category = Logging::getCategory("getVersionInfoString");
        Logging::warn(category, L"Not a regular file, no version read: \"%s\"", Utils::pathToText(path));
        throw Exceptions::SystemException(formatted(L"getVersionInfoString(%s)", Utils::pathToText(path)),
                                          EINVAL);
    }
    Elf64_Ehdr header;
    // The order matters: no field is looked at until the whole header has been read. The entry
    // size must match because the table is read straight into Elf64_Shdr, and e_shstrndx below
    // e_shnum keeps the index into `sections` in range.
    if (!readAt(file.get(), 0, &header, sizeof(header)) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_shentsize != sizeof(Elf64_Shdr) ||
        header.e_shnum == 0 || header.e_shnum > MAX_SECTION_COUNT || header.e_shstrndx >= header.e_shnum)
        return std::nullopt;

    std::vector<Elf64_Shdr> sections(header.e_shnum);
    if (!readAt(file.get(), header.e_shoff, sections.data(), sections.size() * sizeof(Elf64_Shdr)))
        return std::nullopt;
    const Elf64_Shdr& names = sections[header.e_shstrndx];
    // Sizes come from the file, so they are checked before memory is allocated for them.
    if (names.sh_size > MAX_NAME_TABLE_SIZE)
        return std::nullopt;
    std::string nameTable(names.sh_size, '\0');
    if (!readAt(file.get(), names.sh_offset, nameTable.data(), nameTable.size()))
        return std::nullopt;

    for (const auto& section : sections) {
        // The offset check keeps the pointer inside the table, and the string's own terminating
        // NUL stops strcmp even if the table lacks one.
        if (section.sh_name >= nameTable.size() || std::strcmp(nameTable.c_str() + section.sh_name, SECTION_NAME) != 0)
            continue;
        if (section.sh_size > MAX_SECTION_SIZE)
            return std::nullopt;
        std::string bytes(section.sh_size, '\0');
        if (!readAt(file.get(), section.sh_offset, bytes.data(), bytes.size()))
            return std::nullopt;
        return bytes;
    }
    return std::nullopt;
}

// "6.4.2" of ".../libQt6Core.so.6.4.2"; empty when the name has none.
std::string versionInLibraryName(const std::filesystem::path& path)
{
    // In "libQt6Core.so.6.4.2" the last ".so." is at 10, so the version starts at 14.
    const std::string name = path.filename().string();
    const auto at = name.rfind(".so.");
    return at == std::string::npos ? std::string() : name.substr(at + 4);
}

[[noreturn]] void throwNoValue(const std::filesystem::path& path, const tstring& valueName)
{
    throw Exceptions::SystemException(
        formatted(L"No version value \"%s\" in \"%s\"", valueName, Utils::pathToText(path)), ENODATA);
}

} // namespace

tstring getVersionInfoString(const std::filesystem::path& path, const tstring& valueName)
{
    const std::optional<std::string> section = readVersionSection(path);
    // Only a missing section leads to the file name; a section without the value does not.
    if (!section) {
        const std::string version = versionInLibraryName(path);
        if (valueName != L"FileVersion" || version.empty())
            throwNoValue(path, valueName);
        return fromUtf8(version);
    }
    const std::string key = toUtf8(valueName) + "=";
    size_t start = 0;
    while (start < section->size()) {
        size_t end = section->find('\0', start);
        if (end == std::string::npos)
            end = section->size();
        if (section->compare(start, key.size(), key) == 0 && end > start + key.size())
            return fromUtf8(section->substr(start + key.size(), end - start - key.size()));
        start = end + 1;
    }
    throwNoValue(path, valueName);
}

} // namespace Utils
