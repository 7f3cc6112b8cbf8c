/*
 * Checks, by exact strings, the names that validators, the unique-name manager and the virtual
 * folder tree come up with. The layers build on one another: a validator replaces characters and
 * cuts to length, the manager numbers the result against the names in use, and VirtualDirectory
 * does both whenever an entry is added. Names in use are compared without regard to case
 * throughout. Misuse, such as adding before a validator is set or freeing a name that is not held,
 * must end in an AssertException. The byte-limit test also creates each name in a temporary
 * folder, so the file system itself confirms the lengths.
 */
#include "Support/TempDir.h"
#include "Utils/DiskValidator.h"
#include "Utils/Exceptions.h"
#include "Utils/UniqueNamesManager.h"
#include "Utils/VirtualDirectory.h"
#include "Utils/VirtualFile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

using Utils::DiskValidator;
using Utils::VirtualDirectory;
using Utils::VirtualFile;
using Utils::Exceptions::AssertException;

namespace {

// A target with plain character limits, as the CD validators have: it keeps
// every character but "/" and counts characters.
class PlainValidator : public Utils::FilenameValidator {
public:
    PlainValidator(int fileMax, int dirMax) : _fileMax(fileMax), _dirMax(dirMax) {}
    int getMaxFileNameLength() override { return _fileMax; }
    int getMaxDirectoryNameLength() override { return _dirMax; }
    // The length never changes here. Whatever trims or shortens a name of this validator in the
    // tests below therefore happens in the base class.
    tstring translateCharacters(const tstring& name) override
    {
        tstring out;
        for (wchar_t c : name)
            out += c == L'/' ? L'_' : c;
        return out;
    }

private:
    int _fileMax, _dirMax;
};

// Gives the bytes a name takes on disk, the unit in which the 255 limit counts. tstring::size()
// counts characters, so a Cyrillic letter is 1 there and 2 here.
std::string utf8(const tstring& s)
{
    return Utils::toUtf8(s);
}

} // namespace

TEST(DiskValidator, FileNamesForEachRuleSet)
{
    struct Case {
        bool unicodeNames, allowSpaces;
        const wchar_t* requested;
        const wchar_t* expected;
    };
    // Separators and control characters turn into "_", while characters such as ":" and "?" are
    // dropped. Spaces and underscores at the ends of base and extension go too, and a base with
    // nothing left becomes "File". In the last case both separators are replaced, so the result
    // can no longer climb out of a folder.
    const Case cases[] = {
        {false, false, L"my photo?.jpg", L"my_photo.jpg"},
        {false, false, L"Été 2006.jpg", L"Ete_2006.jpg"},
        {false, true, L"Été 2006.jpg", L"Ete 2006.jpg"},
        {false, false, L"a/b\\c.jpg", L"a_b_c.jpg"},
        {true, true, L"Été 2006.jpg", L"Été 2006.jpg"},
        {true, true, L"Жук.jpg", L"Жук.jpg"},
        {true, true, L"a:b|c.jpg", L"abc.jpg"},
        {true, true, L"a/b.jpg", L"a_b.jpg"},
        {true, true, L"tab\there.jpg", L"tab_here.jpg"},
        {true, false, L"a b.jpg", L"a_b.jpg"},
        {true, true, L"\"<q>*\".jpg", L"q.jpg"},
        {true, true, L"CON.jpg", L"CON.jpg"},
        {true, true, L"", L"File"},
        {true, true, L" _ _ ", L"File"},
        {true, true, L"  .jpg", L"File.jpg"},
        {true, true, L"photo._jpg_", L"photo.jpg"},
        {true, true, L"Photo.JPG", L"Photo.JPG"},
        // "." and ".." never stand as names.
        {true, true, L".", L"File"},
        {true, true, L"..", L"File"},
        {false, false, L"..", L"File"},
        {true, true, L"...", L"File"},
        {true, true, L"../etc/passwd", L"File.etc_passwd"},
    };
    for (const auto& c : cases) {
        // Message prints a bool as a word, so a failure in the "a b.jpg" case is headed "truefalse
        // a b.jpg".
        SCOPED_TRACE(testing::Message() << c.unicodeNames << c.allowSpaces << " " << utf8(c.requested));
        DiskValidator v(c.unicodeNames, c.allowSpaces);
        EXPECT_EQ(utf8(v.getValidFileName(c.requested, 0)), utf8(c.expected));
    }
}

TEST(DiskValidator, DirectoryNames)
{
    DiskValidator v(true, true);
    EXPECT_EQ(v.getValidDirectoryName(L"", 0), L"Dir");
    EXPECT_EQ(v.getValidDirectoryName(L"..", 0), L"Dir");
    EXPECT_EQ(v.getValidDirectoryName(L".", 0), L"Dir");
    // A folder name has no extension: the part after the dot is ordinary text.
    EXPECT_EQ(v.getValidDirectoryName(L"2006.06", 0), L"2006.06");
    EXPECT_EQ(v.getValidDirectoryName(tstring(60, L'd'), 0), tstring(40, L'd'));
    // The limit for folders counts characters: 40 Cyrillic letters are 80 bytes, still far below
    // 255, so nothing more is cut.
    EXPECT_EQ(v.getValidDirectoryName(tstring(60, L'ж'), 0), tstring(40, L'ж'));
    PlainValidator cd(64, 40);
    EXPECT_EQ(cd.getValidDirectoryName(tstring(60, L'd'), 0), tstring(40, L'd'));
}

TEST(DiskValidator, LongNamesKeepTheirExtension)
{
    DiskValidator v(true, true);
    // The request has 305 characters. The extension's 5 are kept and the base gives way: 250 + 5 =
    // 255.
    const tstring requested = tstring(300, L'a') + L".jpeg";
    const tstring valid = v.getValidFileName(requested, 0);
    EXPECT_EQ(valid.size(), 255u);
    EXPECT_EQ(valid.substr(valid.size() - 5), L".jpeg");
    // The second argument sets room aside for a suffix to be added later: 255 - 3 = 252.
    EXPECT_EQ(v.getValidFileName(requested, 3).size(), 252u);

    // Names beyond ASCII are cut to the 255 bytes a Linux file system takes.
    const tstring cyrillic = v.getValidFileName(tstring(300, L'ж') + L".jpg", 0);
    // Only an upper bound can be asked for: ".jpg" leaves 251 bytes, which hold 125 two-byte
    // letters, so the longest possible name has 254 bytes.
    EXPECT_LE(utf8(cyrillic).size(), 255u);
    EXPECT_EQ(cyrillic.substr(cyrillic.size() - 4), L".jpg");

    // The extension is cut only when a one-character base still does not fit.
    PlainValidator small(8, 8);
    // With a limit of 8, ".jpeg" takes 5 and leaves 3 for the base. In the next case a base of one
    // character and the dot leave 6 for the extension, hence "verylo". The third shows that the
    // underscores around the base do not count towards the limit.
    EXPECT_EQ(small.getValidFileName(L"abcdef.jpeg", 0), L"abc.jpeg");
    EXPECT_EQ(small.getValidFileName(L"a.verylongext", 0), L"a.verylo");
    EXPECT_EQ(small.getValidFileName(L"_a_.verylongext", 0), L"a.verylo");
}

TEST(DiskValidator, RulesOfAVolumeByPath)
{
    // Here the rules come from the volume that holds the path. The expectation presumes that /tmp
    // lies on a file system that takes accents and spaces.
    DiskValidator onDisk(std::filesystem::path("/tmp/album"));
    EXPECT_EQ(onDisk.getValidFileName(L"Été 2006.jpg", 0), L"Été 2006.jpg");
}

TEST(DiskValidator, MakeValidPath)
{
    DiskValidator v(true, true);
    // The parts are cleaned one by one as folder names, so ".." becomes "Dir" instead of stepping
    // up. With false as second argument, a path that starts at the root is refused.
    EXPECT_EQ(v.makeValidPath(L"/a:b/c/", true), L"/ab/c/");
    EXPECT_EQ(v.makeValidPath(L"a:b/c/", false), L"ab/c");
    EXPECT_EQ(v.makeValidPath(L"a/../b", false), L"a/Dir/b");
    EXPECT_THROW(v.makeValidPath(L"/a/b", false), AssertException);
}

TEST(UniqueNamesManager, NumbersNamesUniqueWithoutRegardToCase)
{
    DiskValidator v(true, true);
    UniqueNamesManager names;
    names.addName(L"photo.jpg");
    EXPECT_TRUE(names.isInUse(L"PHOTO.jpg"));
    // The clash is found without regard to case, but the new name keeps the capitals of the
    // request. The number goes before the extension.
    EXPECT_EQ(names.makeUniqueName(L"Photo.JPG", v, false), L"Photo-1.JPG");
    names.addName(L"Photo-1.JPG");
    EXPECT_EQ(names.makeUniqueName(L"photo.jpg", v, false), L"photo-2.jpg");
    // With true the name is taken as a whole, as for a folder, so the number goes to the very end.
    EXPECT_EQ(names.makeUniqueName(L"photo.jpg", v, true), L"photo.jpg-1");
    names.addName(L"Été");
    EXPECT_EQ(names.makeUniqueName(L"ÉTÉ", v, true), L"ÉTÉ-1");
    EXPECT_THROW(names.addName(L"PHOTO.JPG"), AssertException);
    EXPECT_THROW(names.removeName(L"other.jpg"), AssertException);

    // A full-length name keeps its length: the suffix takes from the base.
    const tstring longName = tstring(251, L'b') + L".jpg";
    names.addName(longName);
    // The name is already 251 + 4 = 255 characters long. "-1" needs two, so the base shrinks to
    // 249.
    const tstring unique = names.makeUniqueName(longName, v, false);
    EXPECT_EQ(unique.size(), 255u);
    EXPECT_EQ(unique.substr(unique.size() - 6), L"-1.jpg");
}

TEST(UniqueNamesManager, NumberedNamesStayWithinTheFileSystemsByteLimit)
{
    Testing::TempDir dir;
    DiskValidator v(true, true);
    // The first name fits as it stands with 254 bytes, but not with "-1" added. The others are too
    // long from the start: 404, 304 and 284 bytes.
    const std::vector<tstring> requested = {
        tstring(250, L'a') + L".jpg",
        tstring(200, L'\x0436') + L".jpg",  // Cyrillic, two bytes each
        tstring(100, L'\x5199') + L".jpg",  // CJK, three bytes each
        tstring(70, L'\x1F600') + L".jpg", // emoji, four bytes each
    };
    for (const auto& name : requested) {
        SCOPED_TRACE(Utils::toUtf8(name.substr(0, 2)));
        UniqueNamesManager names;
        // Up to a two-digit number, each name is valid and can be created.
        for (int n = 0; n <= 12; ++n) {
            // Each name is added below, so pass 0 gives the plain name and pass n the number n.
            // From 10 on the suffix is a character longer and the base must shrink again.
            const tstring unique = names.makeUniqueName(name, v, false);
            EXPECT_LE(Utils::toUtf8(unique).size(), 255u) << n;
            EXPECT_EQ(unique.substr(unique.size() - 4), L".jpg");
            // O_EXCL makes the call fail for an existing file, so two numbers that were cut down
            // to the same name would show up here.
            const int fd = ::open((dir / Utils::toUtf8(unique)).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
            EXPECT_GE(fd, 0) << n << ": " << std::strerror(errno);
            if (fd >= 0)
                ::close(fd);
            names.addName(unique);
        }
    }
}

TEST(VirtualDirectory, PlansAFolderTree)
{
    auto validator = std::make_shared<DiskValidator>(false, false);
    VirtualDirectory root("/tmp/web album");
    root.setValidator(validator);
    // Entries are handed over to the directory: the test does not delete them itself. An entry has
    // a name only once it has been added.
    auto* a = new VirtualFile(&root);
    root.addFile(a, L"photo.jpg");
    auto* b = new VirtualFile(&root);
    root.addFile(b, L"Photo.JPG");
    auto* c = new VirtualFile(&root);
    root.addFile(c, L"PHOTO.jpg");
    EXPECT_EQ(a->getName(), L"photo.jpg");
    EXPECT_EQ(b->getName(), L"Photo-1.JPG");
    EXPECT_EQ(c->getName(), L"PHOTO-2.jpg");

    auto* sub = new VirtualDirectory(root.getFullPath());
    root.addSubdirectory(sub, L"photo.jpg"); // shares names with the files
    // Folders are numbered at the end of the whole name, files before the extension.
    EXPECT_EQ(sub->getName(), L"photo.jpg-1");
    EXPECT_EQ(sub->getFullPath(), std::filesystem::path("/tmp/web album/photo.jpg-1"));
    for (const wchar_t* n : {L"x.jpg", L"y.jpg", L"z.jpg"})
        sub->addFile(new VirtualFile(sub), n);
    EXPECT_EQ(sub->getFiles()[0]->getFullPath(), std::filesystem::path("/tmp/web album/photo.jpg-1/x.jpg"));
    EXPECT_EQ(root.findSubdirectory(L"PHOTO.JPG-1"), sub);
    EXPECT_EQ(root.findSubdirectory(L"other"), nullptr);
    // The count includes the root itself: root, its 3 files, the subfolder and its 3 files make 8.
    EXPECT_EQ(root.countItems(), 1 + 3 + 1 + 3);

    // A deleted entry's name is free again.
    root.deleteFile(b);
    auto* d = new VirtualFile(&root);
    root.addFile(d, L"Photo.JPG");
    EXPECT_EQ(d->getName(), L"Photo-1.JPG");

    // The subfolder's own files leave the count with it.
    root.deleteSubdirectory(sub);
    EXPECT_EQ(root.countItems(), 1 + 3);
}

TEST(VirtualDirectory, Misuse)
{
    VirtualDirectory root("/tmp/x");
    // Without a validator no name can be made, so the add is refused. The root itself was never
    // added to anything and has no name either.
    EXPECT_THROW(root.addFile(new VirtualFile(&root), L"a"), AssertException);
    EXPECT_THROW(root.getName(), AssertException);
    root.setValidator(std::make_shared<DiskValidator>(true, true));
    root.addFile(new VirtualFile(&root), L"a");
    // Names already made followed the first validator's rules, so it can no longer be exchanged.
    EXPECT_THROW(root.setValidator(std::make_shared<DiskValidator>(true, true)), AssertException);
    VirtualFile stray(&root);
    EXPECT_THROW(root.deleteFile(&stray), AssertException);
    EXPECT_THROW(stray.getName(), AssertException);
    // With false the call gives a name back, which is refused for one that was not registered.
    EXPECT_THROW(root.registerName(L"never", false), AssertException);
    EXPECT_THROW(new VirtualDirectory(""), AssertException);
}

TEST(VirtualDirectory, ReservedNamesHoldTheirNameWhileTheyLive)
{
    VirtualDirectory root("/tmp/x");
    root.setValidator(std::make_shared<DiskValidator>(true, true));
    {
        Utils::ReservedName held;
        held.reserve(&root, L"readme.txt");
        auto* f = new VirtualFile(&root);
        root.addFile(f, L"readme.txt");
        EXPECT_EQ(f->getName(), L"readme-1.txt");
        // One object holds one name at a time. The end of this block frees it, which is why g
        // below gets the plain name.
        EXPECT_THROW(held.reserve(&root, L"other.txt"), AssertException);
    }
    auto* g = new VirtualFile(&root);
    root.addFile(g, L"readme.txt");
    EXPECT_EQ(g->getName(), L"readme.txt");
    {
        // A name taken already is not held, so nothing is freed at the end.
        Utils::ReservedName notHeld;
        notHeld.reserve(&root, L"README.TXT");
    }
    // The name must still belong to g here.
    EXPECT_TRUE(root.registerName(L"readme.txt", true));
}
