/*
 * Checks where the program's folders lie and how it ends when it can't go on. The folder tests
 * read HOME and the XDG variables, which must be set before they run. They leave files behind
 * there, so each needs fresh folders: a left-over user-dirs.dirs would move the documents folder
 * that the first test expects. Fatal errors run in a child process and are judged by its exit code
 * and standard error.
 */
#include "Utils/Folders.h"

#include "Utils/Exceptions.h"
#include "Utils/FatalError.h"
#include "Utils/FileUtils.h"
#include "Utils/CriticalErrorNotifier.h"
#include "Utils/MessageBoxService.h"

#include "Support/TempDir.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace fs = std::filesystem;

TEST(Folders, ProgramFoldersLieUnderTheXdgFoldersAndAreMade)
{
    const fs::path data = std::getenv("XDG_DATA_HOME");
    const fs::path home = std::getenv("HOME");
    const auto appData = Utils::getAppDataFolder();
    EXPECT_EQ(appData, data / "Orvanel" / "Orvanel Photo Album");
    EXPECT_TRUE(fs::is_directory(appData));

    const auto documents = Utils::getDocumentsFolder();
    EXPECT_EQ(documents, home / "Documents" / "Orvanel Photo Album");
    EXPECT_TRUE(fs::is_directory(documents));
    EXPECT_EQ(Utils::getTempFolder(), documents / "Temp");

    EXPECT_EQ(Utils::getPicturesFolder(), home / "Pictures");
    EXPECT_TRUE(fs::is_directory(home / "Pictures"));
}

TEST(Folders, DocumentsFollowTheUserDirsFile)
{
    const fs::path config = std::getenv("XDG_CONFIG_HOME");
    // The file holds $HOME literally, and the lookup has to expand it. The temporary stream closes
    // at the end of the statement, so the text is written out before the first lookup.
    std::ofstream(config / "user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n"
                                              << "XDG_PICTURES_DIR=\"$HOME/Fotos\"\n";
    const fs::path home = std::getenv("HOME");
    EXPECT_EQ(Utils::getDocumentsFolder(), home / "Papers" / "Orvanel Photo Album");
    EXPECT_EQ(Utils::getPicturesFolder(), home / "Fotos");
}

TEST(Folders, SubdirThatIsAFileIsRefused)
{
    const fs::path data = std::getenv("XDG_DATA_HOME");
    std::ofstream(data / "taken") << "x";
    fs::path out;
    EXPECT_FALSE(Utils::getSpecialFolderSubdir(Utils::SpecialFolder::AppData, "taken", out));
    // A refusal leaves the caller's path empty.
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(Utils::getSpecialFolderSubdir(Utils::SpecialFolder::AppData, "a/b", out));
    EXPECT_EQ(out, data / "a" / "b");
}

TEST(Folders, TheProgramsDataLieBesideItOrUnderItsInstallPrefix)
{
    struct Case {
        const char* name;
        std::vector<const char*> folders; // made under the prefix
        const char* expected;             // relative to the prefix; "" for none
    };
    // The first two rows make two candidate folders each, which fixes the order: bin/Data wins
    // over share, and share over the prefix's own Data. No row makes Tips.tip itself, so the
    // folder alone decides.
    const Case cases[] = {
        {"a build", {"bin/Data", "share/OrvanelPhotoAlbum"}, "bin/Data/Tips.tip"},
        {"installed", {"share/OrvanelPhotoAlbum", "Data"}, "share/OrvanelPhotoAlbum/Tips.tip"},
        {"an older install", {"Data"}, "Data/Tips.tip"},
        {"a file where a folder is due", {}, ""},
        {"none", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Testing::TempDir prefix;
        fs::create_directories(prefix / "bin");
        for (const char* folder : c.folders)
            fs::create_directories(prefix / folder);
        // The row is picked by its name, so the two must change together; otherwise it would
        // quietly repeat the "none" case.
        if (std::string(c.name) == "a file where a folder is due")
            prefix.writeFile("share/OrvanelPhotoAlbum", "x");
        const fs::path found = Utils::findProgramDataPathFor(prefix / "bin", "Tips.tip");
        // Joining an empty name would give the prefix with a slash at its end, not the empty path
        // that means nothing was found.
        EXPECT_EQ(found, *c.expected ? prefix / c.expected : fs::path());
    }
}

TEST(FoldersDeathTest, UnmakeableAppDataFolderIsFatal)
{
    // The threadsafe style starts the test program anew and runs this test up to EXPECT_EXIT, so
    // the blocking file is written in the child too.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const fs::path data = std::getenv("XDG_DATA_HOME");
    // A regular file in the parent's place stops even root from making the folder, which missing
    // permissions would not.
    std::ofstream(data / "Orvanel") << "a file where the folder should be";
    EXPECT_EXIT(Utils::getAppDataFolder(), testing::ExitedWithCode(1),
                "Can't create the program's data folder: .*Orvanel Photo Album");
}

namespace {

// Writes to standard error because EXPECT_EXIT matches its pattern against that stream of the
// child.
class LoudObserver : public Utils::CriticalErrorNotifier::CriticalErrorObserver {
public:
    void onCriticalError() override { std::fprintf(stderr, "observer told\n"); }
};

class LoudMessageBoxes : public Utils::UI::MessageBoxService {
public:
    uint32_t runErrorDialog(Utils::UI::ErrorDialogRequest&) override { return 0; }
    void showMessageBox(const tstring& caption, const tstring& text, Utils::UI::MessageIcon icon) override
    {
        std::fprintf(stderr, "box %d [%s] %s\n", int(icon), Utils::toUtf8(caption).c_str(),
                     Utils::toUtf8(text).c_str());
    }
};

void dieAfterTellingEveryone()
{
    LoudObserver observer;
    LoudMessageBoxes boxes;
    Utils::CriticalErrorNotifier::addObserver(&observer);
    Utils::UI::MessageBoxService::install(&boxes);
    Utils::fatalError(L"Can't open the log file %s (%d)", L"x.txt", 5);
}

} // namespace

TEST(FatalErrorDeathTest, TellsObserversShowsMessageAndExitsWithOne)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The pattern also fixes the order: observers are told before the box is shown.
    EXPECT_EXIT(dieAfterTellingEveryone(), testing::ExitedWithCode(1),
                "observer told.*box 4 \\[test_utils\\] Can't open the log file x.txt \\(5\\)");
}

TEST(CreateDirectoryPath, MakesEveryMissingParentAndRefusesFiles)
{
    Testing::TempDir dir;
    Utils::createDirectoryPath(dir / "a/b/c/");
    EXPECT_TRUE(fs::is_directory(dir / "a/b/c"));
    Utils::createDirectoryPath(dir / "a/b/c");

    dir.writeFile("f", "x");
    try {
        // The first part that is a file ends the walk, so the message names f and not f/g/h.
        Utils::createDirectoryPath(dir / "f/g/h");
        FAIL() << "no exception";
    } catch (const Utils::Exceptions::SystemException& e) {
        EXPECT_EQ(e.getMessage(), Utils::formatted(L"createDirectoryPath: file \"%s\" already exists",
                                                   Utils::pathToText(dir / "f")));
    }
}
