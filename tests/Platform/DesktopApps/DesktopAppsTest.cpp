/*
 * Tests how the programs for a file type are found, listed, described and started, and how the
 * folder of a file is shown. Tests that use desktop entries set up a FakeDesktop in a fresh
 * process, add entries with a command line and types, and then ask by extension. The program key
 * links the steps: the entry's ID for a registered program, the normalised path for one added by
 * hand. Starts are checked with small scripts that write their arguments to a record file; the
 * test waits for that file, since a launch can return before the program has run.
 */
#include "Platform/DesktopApps/FileManager.h"
#include "Platform/DesktopApps/FileTypeHandlers.h"
#include "Platform/DesktopApps/MimeAssociations.h"

#include "Support/FakeDesktop.h"
#include "Support/TempDir.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <sys/stat.h>
#include <thread>
#include <tuple>

namespace {

// The text of a path as the layer makes it: its bytes read as UTF-8.
std::wstring textOf(const std::filesystem::path& path)
{
    // The fast conversion does not validate, so the path must be valid UTF-8. The length counts
    // characters, not bytes, and each fits one wchar_t, which has 32 bits on Linux. The caller
    // owns the array and frees it with g_free.
    glong length = 0;
    gunichar* chars = g_utf8_to_ucs4_fast(path.c_str(), -1, &length);
    std::wstring text(chars, chars + length);
    g_free(chars);
    return text;
}

using namespace FileTypeHandlers;

// Keeps the order of the list, so callers that do not care about order sort the result.
std::vector<std::wstring> keysOf(const ProgramList& list)
{
    std::vector<std::wstring> keys;
    for (const auto& command : list)
        keys.push_back(command.programKey);
    return keys;
}

TEST(MimeAssociations, ExtensionsGetTheirTypesFromTheSharedDatabase)
{
    // An extension without a type gives an empty string, not a general type for unknown data, and
    // so does an empty extension.
    const std::pair<const char*, const char*> cases[] = {
        {"jpg", "image/jpeg"}, {"jpe", "image/jpeg"}, {"png", "image/png"},
        {"dng", "image/x-adobe-dng"}, {"thm", ""}, {"", ""},
    };
    for (const auto& [extension, type] : cases)
        EXPECT_EQ(DesktopApps::contentTypeOfExtension(extension), type) << extension;
}

// Entries that take a file in any of the four forms are offered; one that
// takes none is not; each program once, whatever lists it.
TEST(FileTypeHandlers, OffersTheEntriesThatTakeAFileEachOnce)
{
    // Six entries, four results: no-file.desktop has no field code for a file, and
    // png-only.desktop is for another type. big-u.desktop serves two types but is listed once. The
    // command line "true --view %F" is split into the program "true" and the arguments "--view
    // %F", with the field code still in place for the launch. ".thm" has no type, so its list
    // stays empty.
    IN_FRESH_PROCESS({
        Testing::FakeDesktop desktop;
        Testing::FakeDesktop::addEntry("small-f.desktop", "Small F", "true %f", "image/jpeg;");
        Testing::FakeDesktop::addEntry("big-f.desktop", "Big F", "true --view %F", "image/jpeg;");
        Testing::FakeDesktop::addEntry("small-u.desktop", "Small U", "true %u", "image/jpeg;");
        Testing::FakeDesktop::addEntry("big-u.desktop", "Big U", "true %U", "image/jpeg;image/png;");
        Testing::FakeDesktop::addEntry("no-file.desktop", "No File", "true --new-window", "image/jpeg;");
        Testing::FakeDesktop::addEntry("png-only.desktop", "PNG", "true %f", "image/png;");

        ProgramList list;
        getOpenWithPrograms(list, L".jpg");
        auto keys = keysOf(list);
        std::sort(keys.begin(), keys.end());
        EXPECT_EQ(keys, (std::vector<std::wstring> {L"big-f.desktop", L"big-u.desktop", L"small-f.desktop",
                                                    L"small-u.desktop"}));
        ProgramCommand bigF;
        ASSERT_TRUE(findProgram(list, L"big-f.desktop", bigF));
        EXPECT_EQ(bigF.verb, L"open");
        EXPECT_EQ(bigF.program, L"true");
        EXPECT_EQ(bigF.arguments, L"--view %F");
        EXPECT_EQ(bigF.identity, L"big-f.desktop");

        ProgramList none;
        getOpenWithPrograms(none, L".thm");
        EXPECT_TRUE(none.empty());
    });
}

// The programs of the type itself come first, then those of the types it
// belongs to (C source is plain text), each once; a program just listed is
// described as its entry says, and so again later.
TEST(FileTypeHandlers, TheTypesOwnProgramsComeFirstAndAreDescribedAsListed)
{
    // both.desktop serves both types and must appear only among the nearer ones; a second record
    // would make four keys. The order within the C source type is not fixed, so only the first two
    // keys are sorted. a-text.desktop must then be third by itself, because it only serves plain
    // text.
    IN_FRESH_PROCESS({
        Testing::FakeDesktop desktop;
        Testing::FakeDesktop::addEntry("a-text.desktop", "A Text Viewer", "true %f", "text/plain;", "text-x-generic");
        Testing::FakeDesktop::addEntry("c-editor.desktop", "C Editor", "true %f", "text/x-csrc;", "text-x-csrc");
        Testing::FakeDesktop::addEntry("both.desktop", "Both", "true %U", "text/plain;text/x-csrc;");

        ProgramList list;
        getOpenWithPrograms(list, L".c");
        auto keys = keysOf(list);
        ASSERT_EQ(keys.size(), 3u);
        std::sort(keys.begin(), keys.begin() + 2);
        EXPECT_EQ(keys, (std::vector<std::wstring> {L"both.desktop", L"c-editor.desktop", L"a-text.desktop"}));

        const std::tuple<const wchar_t*, const wchar_t*, const char*> described[] = {
            {L"a-text.desktop", L"A Text Viewer", "text-x-generic"},
            {L"c-editor.desktop", L"C Editor", "text-x-csrc"},
            {L"both.desktop", L"Both", ""},
        };
        for (int round = 0; round < 2; ++round) {
            // The second round asks the same again, so an answer that was good for one use only
            // would fail there. both.desktop was added without an icon, so its icon is empty.
            for (const auto& [key, name, icon] : described) {
                const ProgramInfo info = describeProgram(key);
                EXPECT_TRUE(info.found) << key << " round " << round;
                EXPECT_EQ(info.description, name) << round;
                EXPECT_EQ(info.icon, icon) << round;
            }
        }
        EXPECT_FALSE(describeProgram(L"gone.desktop").found);
    });
}

// Two programs take the type, so the result shows that the user's choice decides and not merely
// the list. An extension for which no program is registered gives false.
TEST(FileTypeHandlers, TheOpenCommandIsTheUsersDefault)
{
    IN_FRESH_PROCESS({
        Testing::FakeDesktop desktop;
        Testing::FakeDesktop::addEntry("first.desktop", "First", "true %f", "image/png;");
        Testing::FakeDesktop::addEntry("second.desktop", "Second", "true %U", "image/png;");
        std::string error;
        ASSERT_TRUE(DesktopApps::setDefaultApplication("image/png", "second.desktop", error)) << error;
        ProgramCommand command;
        ASSERT_TRUE(getOpenCommand(L".png", command));
        EXPECT_EQ(command.programKey, L"second.desktop");
        EXPECT_FALSE(getOpenCommand(L".gif", command));
    });
}

// The whole path of a program added by hand is the program, blanks and all:
// nothing is split at a blank, and no shell runs.
TEST(FileTypeHandlers, AProgramAddedByHandStartsWithItsWholePath)
{
    // The program lies in "my programs", and a script named "my" lies beside that folder. A
    // command cut at the first blank would run it and leave "planted-ran" behind. The second
    // addProgram spells the same path with a "." in it, and the list still holds one record. The
    // script writes "$0" first, so the record shows both the path it was started by and the photo
    // as one argument. The wait is bounded at 200 times 25 ms, which is five seconds.
    IN_FRESH_PROCESS({
        Testing::FakeDesktop desktop;
        Testing::TempDir dir;
        const auto record = dir / "argv.txt";
        const auto program = dir.writeFile("my programs/record argv",
                                           "#!/bin/sh\nfor a in \"$0\" \"$@\"; do printf '%s\\n' \"$a\"; done > \"" +
                                               record.string() + ".part\"\nmv \"" + record.string() + ".part\" \"" +
                                               record.string() + "\"\n");
        ::chmod(program.c_str(), 0755);
        // A file planted where a cut at the first blank would point.
        dir.writeFile("my", "#!/bin/sh\ntouch \"" + (dir / "planted-ran").string() + "\"\n");
        ::chmod((dir / "my").c_str(), 0755);
        const auto photo = dir.writeFile("a photo.jpg", "x");

        ProgramList list;
        addProgram(list, program);
        addProgram(list, dir / "my programs" / "." / "record argv");
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list.front().programKey, textOf(program));
        std::string error;
        ASSERT_TRUE(launchProgram(list.front(), {photo}, error)) << error;
        for (int i = 0; i < 200 && !std::filesystem::exists(record); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        ASSERT_TRUE(std::filesystem::exists(record));
        EXPECT_EQ(Testing::readWholeFile(record), program.string() + "\n" + photo.string() + "\n");
        EXPECT_FALSE(std::filesystem::exists(dir / "planted-ran"));
    });
}

// A script that writes its arguments, one a line, to `record`.
std::filesystem::path writeRecorder(const Testing::TempDir& dir, const std::string& name,
                                    const std::filesystem::path& record)
{
    // The first line of the record is the path the script was started by, then come its arguments.
    // It is written under a ".part" name and renamed, so a record that exists is complete. The
    // record's path stands in double quotes in the script, so it must not hold a quote, a dollar
    // sign or a backquote.
    const auto program = dir.writeFile(name, "#!/bin/sh\nfor a in \"$0\" \"$@\"; do printf '%s\\n' \"$a\"; done > \"" +
                                                 record.string() + ".part\"\nmv \"" + record.string() + ".part\" \"" +
                                                 record.string() + "\"\n");
    ::chmod(program.c_str(), 0755);
    // Without the mode set above, the file could not be started as a program.
    return program;
}

// Gives up after 200 waits of 25 ms, about five seconds. It tests existence only, which is enough
// because the recorder renames its file into place when it is done.
bool waitForFile(const std::filesystem::path& file)
{
    for (int i = 0; i < 200 && !std::filesystem::exists(file); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    return std::filesystem::exists(file);
}

// A "%" in a program's path is part of its name, never a field code.
TEST(FileTypeHandlers, AProgramWithAPercentSignInItsPathRuns)
{
    // Each name would break in its own way if it were read as part of a command line: "a %f b.sh"
    // holds a real field code between blanks, "100%%.sh" would shrink to one percent sign, and
    // "%u%" starts with a field code and ends in a lone sign.
    IN_FRESH_PROCESS({
        Testing::FakeDesktop desktop;
        Testing::TempDir dir;
        const auto photo = dir.writeFile("a photo.jpg", "x");
        int n = 0;
        for (const char* name : {"50%off.sh", "a %f b.sh", "100%%.sh", "%u%"}) {
            // Each program gets its own record, so one left by an earlier round cannot pass for
            // the result of this one.
            const auto record = dir / ("argv" + std::to_string(++n) + ".txt");
            const auto program = writeRecorder(dir, name, record);
            ProgramList list;
            addProgram(list, program);
            ASSERT_EQ(list.size(), 1u) << name;
            std::string error;
            ASSERT_TRUE(launchProgram(list.front(), {photo}, error)) << name << ": " << error;
            ASSERT_TRUE(waitForFile(record)) << name << " never ran";
            // The first line must be the path with its percent signs as they were, the second the
            // photo, passed once and whole.
            EXPECT_EQ(Testing::readWholeFile(record), program.string() + "\n" + photo.string() + "\n") << name;
        }
    });
}

// Without a file manager on the session bus, the folder opens with the
// desktop's program for folders.
TEST(FileManager, WithoutTheBusServiceTheFolderOpensWithTheFolderProgram)
{
    // The bus address names a socket that does not exist, so the connection fails and the program
    // for inode/directory has to serve. The entry's command is quoted because an Exec line follows
    // shell-like quoting rules. The record must show the folder "My Photos" and not the photo in
    // it, and a plain path although the entry takes %U.
    IN_FRESH_PROCESS({
        Testing::FakeDesktop desktop;
        Testing::TempDir dir;
        setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (dir / "no-bus").string()).c_str(), 1);
        const auto photo = dir.writeFile("My Photos/a photo.jpg", "x");
        std::string error;
        const auto record = dir / "argv.txt";
        const auto program = writeRecorder(dir, "bin/files", record);
        char* quoted = g_shell_quote(program.c_str());
        Testing::FakeDesktop::addEntry("files.desktop", "Files", std::string(quoted) + " %U", "inode/directory;");
        g_free(quoted);
        ASSERT_TRUE(DesktopApps::showInFileManager(photo, error)) << error;
        ASSERT_TRUE(waitForFile(record));
        EXPECT_EQ(Testing::readWholeFile(record), program.string() + "\n" + (dir / "My Photos").string() + "\n");
    });
}

TEST(FileManager, WithNoFileManagerAtAllItSaysSo)
{
    // Both ways are closed: the bus socket does not exist, and no entry is added for
    // inode/directory. The call must then return false and explain why in the error text.
    IN_FRESH_PROCESS({
        Testing::FakeDesktop desktop;
        Testing::TempDir dir;
        setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (dir / "no-bus").string()).c_str(), 1);
        std::string error;
        EXPECT_FALSE(DesktopApps::showInFileManager(dir.writeFile("a.jpg", "x"), error));
        EXPECT_NE(error.find("no program for folders"), std::string::npos) << error;
    });
}

// Works on lists in memory and needs no desktop entries, so it runs without a fresh process.
TEST(FileTypeHandlers, ListsKeepOneRecordPerProgram)
{
    ProgramList list;
    // One key fills three fields, so records with the same key stand for the same program and
    // differ only in their verb.
    auto make = [](const wchar_t* verb, const wchar_t* key) {
        return ProgramCommand {verb, key, L"%f", key, key};
    };
    list = {make(L"open", L"b.desktop"), make(L"Edit", L"b.desktop"), make(L"print", L"c.desktop"),
            make(L"open", L"a.desktop")};
    struct Case {
        bool keepUnranked;
        std::vector<std::wstring> keys;
        std::vector<std::wstring> verbs;
    };
    // The verbs are ranked "edit" before "open", without regard to case. b.desktop has both, so
    // its "Edit" record stays and its "open" record goes. c.desktop only has "print", which has no
    // rank, so the flag decides whether it is dropped or kept. The results come in the order of
    // their keys: a.desktop was added last and is first.
    const Case cases[] = {
        {false, {L"a.desktop", L"b.desktop"}, {L"open", L"Edit"}},
        {true, {L"a.desktop", L"b.desktop", L"c.desktop"}, {L"open", L"Edit", L"print"}},
    };
    for (const auto& c : cases) {
        // The call changes the list it is given, so each case starts from a fresh copy.
        ProgramList copy = list;
        removeDuplicatePrograms(copy, {L"edit", L"open"}, c.keepUnranked);
        EXPECT_EQ(keysOf(copy), c.keys);
        std::vector<std::wstring> verbs;
        for (const auto& command : copy)
            verbs.push_back(command.verb);
        EXPECT_EQ(verbs, c.verbs);
    }
    // The result is the position in the ranking, counted from 0, or -1 for a verb that is not in
    // it.
    EXPECT_EQ(indexOfVerb(L"OPEN", {L"edit", L"open"}), 1);
    EXPECT_EQ(indexOfVerb(L"print", {L"edit", L"open"}), -1);

    // Paths are compared exactly: another case is another program.
    ProgramList programs;
    // The third path becomes "/opt/Viewer/bin/view" once the double slash and the ".." are
    // resolved, so it repeats the first and the list holds two programs. The test creates none of
    // these files.
    addProgram(programs, "/opt/Viewer/bin/view");
    addProgram(programs, "/opt/viewer/bin/view");
    addProgram(programs, "/opt/Viewer//bin/../bin/view");
    EXPECT_EQ(programs.size(), 2u);
    // The path to remove is normalised in the same way, so the "." does not keep it from matching.
    // The lower-case program must stay.
    removeProgram(programs, L"/opt/Viewer/bin/./view");
    ASSERT_EQ(programs.size(), 1u);
    EXPECT_EQ(programs.front().programKey, L"/opt/viewer/bin/view");
}

TEST(FileTypeHandlers, DescribesEntriesAndProgramFiles)
{
    // A registered entry is described by its Name and icon. A program file is described by its
    // file name without folder and extension, so "bin/fix-photo.sh" gives "fix-photo"; it is found
    // although nothing made it runnable. A path without a file and an ID without an entry both
    // come back as not found.
    IN_FRESH_PROCESS({
        Testing::FakeDesktop desktop;
        Testing::FakeDesktop::addEntry("viewer.desktop", "Picture Viewer", "true %f", "image/png;", "image-x-generic");
        Testing::TempDir dir;
        const auto program = dir.writeFile("bin/fix-photo.sh", "#!/bin/sh\n");

        auto info = describeProgram(L"viewer.desktop");
        EXPECT_TRUE(info.found);
        EXPECT_EQ(info.description, L"Picture Viewer");
        EXPECT_EQ(info.icon, "image-x-generic");
        info = describeProgram(textOf(program));
        EXPECT_TRUE(info.found);
        EXPECT_EQ(info.description, L"fix-photo");
        EXPECT_FALSE(describeProgram(textOf(dir / "bin/gone")).found);
        EXPECT_FALSE(describeProgram(L"gone.desktop").found);
    });
}

// A desktop entry file the user added by its path is described and
// started as GIO starts any entry: its own command line places the file.
// A program file that may not be run is refused before GIO is asked.
TEST(FileTypeHandlers, EntryFilesAddedByPathStartThroughTheirCommandLine)
{
    // The key is the normalised path of the entry file, while the arguments come from its Exec
    // line. The record must therefore show the recorder, "--edit" and the photo, whose quotes and
    // blanks arrive unchanged in one argument. The last program never gets its mode set, so the
    // launch must fail with EACCES in the optional code. The words looked for in the error are
    // also that file's name.
    IN_FRESH_PROCESS({
        Testing::FakeDesktop desktop;
        Testing::TempDir dir;
        const auto record = dir / "argv.txt";
        const auto recorder = writeRecorder(dir, "recorder", record);
        const auto entry = dir.writeFile("entries/My Editor.desktop",
                                         "[Desktop Entry]\nType=Application\nName=My Editor\nExec=" +
                                             recorder.string() + " --edit %f\n");
        const auto photo = dir.writeFile("a \"quoted\" photo.jpg", "x");

        ProgramList list;
        addProgram(list, dir / "entries" / "." / "My Editor.desktop");
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list.front().programKey, textOf(entry));
        EXPECT_EQ(list.front().arguments, L"--edit %f");
        const auto info = describeProgram(textOf(entry));
        EXPECT_TRUE(info.found);
        EXPECT_EQ(info.description, L"My Editor");
        std::string error;
        ASSERT_TRUE(launchProgram(list.front(), {photo}, error)) << error;
        ASSERT_TRUE(waitForFile(record));
        EXPECT_EQ(Testing::readWholeFile(record), recorder.string() + "\n--edit\n" + photo.string() + "\n");

        const auto notRunnable = dir.writeFile("bin/not runnable", "#!/bin/sh\n");
        int code = 0;
        EXPECT_FALSE(launchProgram(makeProgramCommand(notRunnable), {photo}, error, &code));
        EXPECT_EQ(code, EACCES);
        EXPECT_NE(error.find("not runnable"), std::string::npos) << error;
    });
}

} // namespace
