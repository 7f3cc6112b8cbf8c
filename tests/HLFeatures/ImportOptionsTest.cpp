/*
 * Checks how the ignored folder names and the import options get their defaults, go into the
 * preferences and come back. Most tests fill or load one options object, then compare it with a
 * second object or with the raw stored text. Preferences, environment variables and Qt's default
 * locale are shared by the whole process, and the stored values are not cleared here between
 * tests. Variables changed for a test are put back by a scope object, the locale by hand.
 */
#include "HLFeatures/ChooseFoldersOptions.h"
#include "Utils/FolderLists.h"
#include "HLFeatures/Import/ImportOptions.h"
#include "HLFeatures/PathFolder.h"
#include "Support/TempDir.h"
#include "Utils/FileUtils.h"
#include "Utils/Folders.h"
#include "Utils/Preferences.h"

#include <QDate>
#include <QLocale>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Reads the raw text past the options class; the fallback tells a key never written from one
// stored as empty text.
tstring storedIgnoredFolders()
{
    return Preferences(L"/Choose Folders").get(L"Ignored Folders", L"<missing>");
}

// Sets a variable for the current scope, or unsets it when the value is null, and puts the former
// state back at the end.
class EnvironmentVariable {
public:
    EnvironmentVariable(const char* name, const char* value) : name(name)
    {
        // The text is copied before the change, as setenv or unsetenv may invalidate the pointer
        // getenv returned.
        if (const char* old = std::getenv(name))
            saved = old, hadValue = true;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvironmentVariable()
    {
        if (hadValue)
            setenv(name, saved.c_str(), 1);
        else
            unsetenv(name);
    }

private:
    // Not copied, so the name must outlive the object; a string literal does.
    const char* name;
    std::string saved;
    // Keeps a variable that was set but empty apart from one that was unset, which an empty saved
    // text alone could not.
    bool hadValue = false;
};

TEST(ChooseFoldersOptions, FirstStartStoresTheMarkAndGivesTheLinuxDefaults)
{
    // These variables must be set before the test runs: a std::string cannot be made from a null
    // pointer.
    const std::string home = std::getenv("HOME");
    const std::string cache = std::getenv("XDG_CACHE_HOME");
    const std::string config = std::getenv("XDG_CONFIG_HOME");
    const std::string data = std::getenv("XDG_DATA_HOME");
    EnvironmentVariable tmp("TMPDIR", nullptr);
    ChooseFoldersOptions options;
    options.loadIgnoredFolders();
    // A lone separator marks the defaults as given; a list the user emptied is stored as empty
    // text instead.
    EXPECT_EQ(storedIgnoredFolders(), L"|");
    // Compared in order. The cache folder counts by its last name only, config and data by their
    // full paths.
    const std::vector<tstring> expected = {
        L"/proc", L"/sys", L"/dev", L"/run", L"/boot", L"/etc", L"/usr", L"/var", L"/opt",
        Utils::pathToText(fs::path(cache).filename()),
        Utils::pathToText(config),
        Utils::pathToText(data),
        L"tmp",
        Utils::pathToText(Utils::getTempFolder()),
        Utils::pathToText(Utils::getDocumentsFolder() / "Web Albums"),
        L".Trash",
        Utils::formatted(L".Trash-%u", unsigned(::getuid())),
        L"Orvanel Staging Area",
    };
    EXPECT_EQ(options.ignoredFolders, expected);
}

TEST(ChooseFoldersOptions, TemporaryFolderNameIsListedOnce)
{
    Testing::TempDir temp;
    struct Row {
        std::string tmpdir; // relative to the temp folder; empty: unset
        int expectedCount;
        tstring name;
    };
    const std::string cacheName = fs::path(std::getenv("XDG_CACHE_HOME")).filename().string();
    fs::create_directories(temp / "scratch");
    fs::create_directories(temp / "x" / cacheName);
    // In the last row the temporary folder has the cache folder's name, so two defaults coincide
    // and must be listed once.
    const Row rows[] = {
        {"", 1, L"tmp"},
        {"scratch", 1, L"scratch"},
        {"x/" + cacheName, 1, Utils::fromUtf8(cacheName)},
    };
    for (const Row& row : rows) {
        EnvironmentVariable tmp("TMPDIR", row.tmpdir.empty() ? nullptr : (temp / row.tmpdir).c_str());
        std::vector<tstring> defaults;
        ChooseFoldersOptions::getDefaultIgnoredFolders(defaults);
        EXPECT_EQ(std::count(defaults.begin(), defaults.end(), row.name), row.expectedCount)
            << row.tmpdir;
    }
}

TEST(ChooseFoldersOptions, StoredListsRoundTrip)
{
    // Names holding the separator, the escape character, both together, or a backslash at the very
    // end.
    const std::vector<std::vector<tstring>> lists = {
        {},
        {L"/a|b", L"c\\d", L"\\|", L"plain", L"end\\"},
        {L"Thumbs"},
    };
    for (const auto& list : lists) {
        ChooseFoldersOptions saved;
        saved.ignoredFolders = list;
        saved.saveIgnoredFolders();
        ChooseFoldersOptions loaded;
        loaded.loadIgnoredFolders();
        EXPECT_EQ(loaded.ignoredFolders, list);
    }
    ChooseFoldersOptions none;
    none.saveIgnoredFolders();
    EXPECT_EQ(storedIgnoredFolders(), L"");
    EXPECT_EQ(FolderLists::join({L"a|b", L"c"}), L"a\\|b|c");
    // Empty pieces are dropped, so two names come out of four pieces.
    EXPECT_EQ(FolderLists::split(L"a||b|"), (std::vector<tstring>{L"a", L"b"}));
}

TEST(ChooseFoldersOptions, SetFromPathsTicksFoldersAndKeepsFilesLoose)
{
    Testing::TempDir temp;
    temp.writeFile("photos/a.jpg", "x");
    const fs::path file = temp.writeFile("single.jpg", "x");
    ChooseFoldersOptions options;
    options.looseFiles = {"/old"};
    // Replaces the earlier loose files; the relative and the missing path are left out, so one
    // folder and one file remain.
    options.setFromPaths({temp / "photos", file, "relative/path", temp / "missing"});
    EXPECT_EQ(options.looseFiles, std::vector<fs::path>{file});
    ASSERT_EQ(options.folders.getEntries().size(), 1u);
    EXPECT_TRUE(options.folders.isExplicitlySelected(PathFolder(temp / "photos")));
}

TEST(ImportOptions, FreshLoadWritesAndCreatesTheBaseFolder)
{
    Import::ImportOptions options;
    options.load();
    // Appending an empty part gives the path its trailing slash.
    const fs::path expected = Utils::getDocumentsFolder() / "Imported Files" / "";
    EXPECT_EQ(options.copyDestBaseFolder, Utils::pathToText(expected));
    EXPECT_EQ(Preferences(L"/Import").get(L"Copy Destination Base Folder", L""),
              options.copyDestBaseFolder);
    EXPECT_TRUE(fs::is_directory(expected));
    EXPECT_TRUE(options.copyToSubfolder);
    EXPECT_FALSE(options.copyNonImageFiles);
    EXPECT_FALSE(options.deleteSourceFilesAfterCopying);

    options.copyDestBaseFolder = L"/elsewhere/";
    options.copyNonImageFiles = true;
    // The bar in the name shows that the nested list is escaped on this way too.
    options.chooseFolders.ignoredFolders = {L"x|y"};
    options.save();
    Import::ImportOptions again;
    again.load();
    EXPECT_EQ(again.copyDestBaseFolder, L"/elsewhere/");
    EXPECT_TRUE(again.copyNonImageFiles);
    EXPECT_EQ(again.chooseFolders.ignoredFolders, std::vector<tstring>{L"x|y"});
    EXPECT_NE(again.dump().find(L"copyNonImageFiles: true"), tstring::npos);
}

TEST(ImportOptions, DateSubfolderNameFollowsTheLocalesDateOrder)
{
    const QLocale saved;
    const QDate today = QDate::currentDate();
    // For 5 March 2024 the rows give 03-05-2024, 05-03-2024 and 2024-03-05: the order follows the
    // locale, the separator stays a dash.
    const struct {
        const char* locale;
        QString picture;
    } rows[] = {
        {"en_US", QStringLiteral("MM-dd-yyyy")},
        {"de_DE", QStringLiteral("dd-MM-yyyy")},
        {"sv_SE", QStringLiteral("yyyy-MM-dd")},
    };
    for (const auto& row : rows) {
        QLocale::setDefault(QLocale(QString::fromLatin1(row.locale)));
        EXPECT_EQ(Import::ImportOptions::getDateSubfolderName(), today.toString(row.picture).toStdWString())
            << row.locale;
    }
    QLocale::setDefault(saved);
}

} // namespace
