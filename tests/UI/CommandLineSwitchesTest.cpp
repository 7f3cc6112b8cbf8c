/*
 * Checks what the programs make of their command line. Most tests run a built program through
 * runBuilt and compare exit code, output and standard error; others call the AppStartup functions
 * in process, where hooks can work a dialog or the parsed line can be read. Taking the display
 * away makes a run that wants a window give itself away. What a run stored, moved or left alone is
 * then looked up from the test's side, in the preferences, the desktop's defaults and the files of
 * the test's home.
 */
#include "UI/CommandLineSwitches.h"

#include "Data/DataManager.h"
#include "Images/ImageFileFormat.h"
#include "Platform/DesktopApps/MimeAssociations.h"
#include "Platform/InstanceChannel/InstanceChannel.h"
#include "Support/FakeDesktop.h"
#include "Support/Screenshot.h"
#include "UI/CUninstallerDeleteFilesDlg.h"
#include "UI/CommandLine.h"
#include "UI/ShellAssocManager.h"
#include "Utils/Preferences.h"

#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <fstream>
#include "Support/TestPaths.h"

namespace {

// The rival viewer's desktop entry. Having it as the default again shows that a type was given
// back.
const char OTHER[] = "other-viewer.desktop";

// What is left of a finished run. If the time limit passes, exitCode stays at -1 and the output
// holds a note instead of the program's text.
struct ProgramRun {
    int exitCode = -1; // -1: it did not end normally (a signal)
    std::string output;
    std::string errors; // empty when merged into the output
};

// A run of one of the built programs in an environment changed by `set` (a
// name with an empty value is removed), its standard error merged into its
// output or kept apart.
ProgramRun runBuilt(const std::string& program, const QStringList& arguments,
                    const std::vector<std::pair<const char*, const char*>>& set, bool merged = false)
{
    QProcess process;
    if (merged)
        process.setProcessChannelMode(QProcess::MergedChannels);
    // Starts from the test's own environment, so HOME and the other folders reach the program and
    // both sides look at the same files.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : set) {
        if (*value)
            environment.insert(QString::fromLatin1(name), QString::fromUtf8(value));
        else
            environment.remove(QString::fromLatin1(name));
    }
    process.setProcessEnvironment(environment);
    // Takes the program from the build tree, not from the search path, so an installed copy is not
    // run by mistake.
    process.start(QString::fromStdString(Testing::builtFile("bin/" + program).string()), arguments);
    ProgramRun run;
    // Also false when the program could not be started at all, so that case too ends with the code
    // -1 after at most 30 seconds.
    if (!process.waitForFinished(30000)) {
        process.kill();
        // Waits for the killed process to be gone, so that the QProcess is not destroyed while it
        // still runs.
        process.waitForFinished();
        run.output = "the program did not end";
        return run;
    }
    // After a signal exitCode() has no meaning, so it is replaced by -1, which no test expects.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.output = process.readAllStandardOutput().toStdString();
    run.errors = process.readAllStandardError().toStdString();
    return run;
}

// Without a display unless `withDisplay`: a run that made a window would
// then fail with Qt's "could not connect to display".
ProgramRun runProgram(const QStringList& arguments, bool withDisplay = true)
{
    std::vector<std::pair<const char*, const char*>> set;
    // The platform is set to xcb as well as the displays removed: otherwise Qt could pick a
    // platform that needs no display, and a window would go unnoticed.
    if (!withDisplay)
        set = {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", "xcb"}};
    // Both streams land in `output`, so `errors` stays empty here. Tests that care which stream
    // was used call runBuilt themselves.
    return runBuilt("OrvanelPhotoAlbum", arguments, set, true);
}

std::filesystem::path documents()
{
    // HOME must be set, as a path cannot be made from the null pointer getenv would return.
    return std::filesystem::path(std::getenv("HOME")) / "Documents";
}

std::filesystem::path trashed(const char* name)
{
    // Files moved to the trash keep their name in its "files" folder, as the desktop's trash
    // convention has it.
    return Testing::FakeDesktop::dataHome() / "Trash" / "files" / name;
}

// A catalogue of the files an uninstall may remove.
std::vector<std::filesystem::path> makeCatalogueFiles()
{
    const auto database = Data::theDataManager.getDatabasePath();
    // The database, the "-wal" file that SQLite keeps beside it, and the thumbnail cache. The
    // tests check all three, as one left behind or lost would matter.
    std::vector<std::filesystem::path> files {database, database.string() + "-wal",
                                              Data::theDataManager.getThumbnailsCachePath()};
    // The folder has to exist already, since an output stream creates files but no folders. The
    // text is not a database; the tests look just at where the files are.
    for (const auto& file : files)
        std::ofstream(file) << "catalogue";
    return files;
}

// Handles the switch within the test's process, which lets the hooks reach the dialog that a
// separate program would keep to itself.
int runSwitch(const char* argument, const AppStartup::SwitchHooks& hooks = {})
{
    // Local strings, because argv points to characters that may be written to, which a literal's
    // may not.
    std::string program = "OrvanelPhotoAlbum", switchText = argument;
    char* argv[] = {program.data(), switchText.data(), nullptr};
    int argc = 2;
    // The function gives no value for a line that is no switch. The -1 keeps that apart from 0, so
    // a test expecting success fails.
    return AppStartup::handleCommandLineSwitches(argc, argv, hooks).value_or(-1);
}

TEST(CommandLineSwitches, OnlyAWholeSwitchIsOne)
{
    // No argument, a switch with something after it, other letter case, a trailing blank and a
    // file name: each is left to the normal start.
    const std::vector<std::vector<std::string>> notSwitches = {
        {}, {"/uninstall", "foo"}, {"/Uninstall"}, {"/uninstall "}, {"photo.jpg"}};
    // Taken by copy, as argv needs writable text and the table is const.
    for (auto arguments : notSwitches) {
        std::vector<char*> argv {const_cast<char*>("OrvanelPhotoAlbum")};
        for (auto& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        // The closing null is not counted: for "/uninstall" and "foo" the vector holds four
        // entries and argc is 3.
        int argc = int(argv.size()) - 1;
        EXPECT_FALSE(AppStartup::handleCommandLineSwitches(argc, argv.data()).has_value())
            << (arguments.empty() ? "" : arguments[0]);
    }
    // The same function does answer to these two, so the refusals above come from the arguments
    // and not from a function that declines everything.
    EXPECT_EQ(runSwitch("/askToDeleteFiles"), 0);
    EXPECT_EQ(runSwitch("/unregisterFileAssociations"), 0);
}

TEST(CommandLineSwitches, HelpAndVersionPrintAndEndWithoutWindowOrCatalogue)
{
    struct Case {
        const char* argument;
        // Matched against the output from start to end, so a stray warning before the usage line
        // fails the test. [\s\S] is used for the rest because a dot does not match line breaks.
        const char* pattern; // the whole output
    } cases[] = {
        {"--help", "Usage: OrvanelPhotoAlbum \\[FILE\\]\n[\\s\\S]*"},
        {"-h", "Usage: OrvanelPhotoAlbum \\[FILE\\]\n[\\s\\S]*"},
        {"--version", "Orvanel Photo Album Version [0-9]+\\.[0-9]{2}\\.[0-9]{4}\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        // Run without a display: if the program tried to open a window first, the exit code and
        // the text would be those of a failed start.
        const ProgramRun run = runProgram({QString::fromLatin1(c.argument)}, false);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_TRUE(QRegularExpression(QRegularExpression::anchoredPattern(QString::fromLatin1(c.pattern)))
                        .match(QString::fromStdString(run.output))
                        .hasMatch())
            << run.output;
        // Asking for help must not leave a new catalogue in the user's documents.
        EXPECT_FALSE(std::filesystem::exists(documents() / "Orvanel Photo Album" / "Albums.vlb"));
    }
}

TEST(CommandLineSwitches, HelpNamesEverySwitchAndWhatAFileArgumentDoes)
{
    const ProgramRun run = runProgram({QStringLiteral("--help")}, false);
    // Searched for anywhere in the text, so the wording and order of the help may change as long
    // as these names stay in it.
    for (const char* named : {"--help", "--version", "/registerFileAssociations", "/uninstall",
                              "/unregisterFileAssociations", "/askToDeleteFiles", "slideshow", "Files pane"})
        EXPECT_NE(run.output.find(named), std::string::npos) << named;
}

TEST(CommandLineSwitches, RegisterTakesEveryFormatWithoutWindowOrCatalogue)
{
    // The other viewer claims JPEG and PNG first, so the program has to win types from a rival as
    // well as take free ones. The manager is made after the run and therefore reads what the
    // program wrote. The loop goes through the formats from FMT_JPEG on.
    IN_FRESH_PROCESS({
        Testing::FakeDesktop desktop;
        Testing::FakeDesktop::addOurEntry();
        Testing::FakeDesktop::addEntry(OTHER, "Other Viewer", "true %f", "image/jpeg;image/png;");
        const ProgramRun run = runProgram({"/registerFileAssociations"});
        EXPECT_EQ(run.exitCode, 0) << run.output;
        ShellAssocManager manager;
        for (int format = FMT_JPEG; format < NUM_IMAGE_FILE_FORMATS; ++format)
            EXPECT_TRUE(manager.isAssociated(format)) << format;
        EXPECT_FALSE(std::filesystem::exists(documents() / "Orvanel Photo Album" / "Albums.vlb"));
    });
}

TEST(CommandLineSwitches, RegisterWithoutOurDesktopEntryFails)
{
    // With no entry of its own the program has nothing to register. It must end with 1, name the
    // missing file and leave mimeapps untouched, not even handing a type to the other viewer.
    IN_FRESH_PROCESS({
        Testing::FakeDesktop desktop;
        Testing::FakeDesktop::addEntry(OTHER, "Other Viewer", "true %f", "image/jpeg;image/png;");
        const ProgramRun run = runProgram({"/registerFileAssociations"});
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_NE(run.output.find("OrvanelPhotoAlbum.desktop"), std::string::npos) << run.output;
        EXPECT_EQ(Testing::FakeDesktop::readMimeapps(), "");
    });
}

TEST(CommandLineSwitches, UninstallWhileAnInstanceRunsLeavesTheCatalogue)
{
    // The test holds the instance lock itself, which looks to the program like a running instance.
    // The run then ends with 1 and leaves all three catalogue files, yet the JPEG type taken over
    // before is back with the other viewer: giving the types back does not depend on the lock.
    IN_FRESH_PROCESS({
        Testing::FakeDesktop desktop;
        Testing::FakeDesktop::addOurEntry();
        Testing::FakeDesktop::addEntry(OTHER, "Other Viewer", "true %f", "image/jpeg;image/png;");
        ASSERT_TRUE(ShellAssocManager().takeOver(FMT_JPEG));
        const auto files = makeCatalogueFiles();
        InstanceChannel::InstanceLock running(InstanceChannel::runtimeFolder(std::string("Orvanel Photo Album SingleInstance Shared File").size()) /
                                              "Orvanel Photo Album SingleInstance Mutex");
        ASSERT_TRUE(running.tryAcquire());
        const ProgramRun run = runProgram({"/uninstall"});
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_NE(run.output.find("Orvanel Photo Album is running"), std::string::npos) << run.output;
        for (const auto& file : files)
            EXPECT_TRUE(std::filesystem::exists(file)) << file;
        EXPECT_EQ(DesktopApps::getDefaultApplication("image/jpeg"), OTHER);
    });
}

TEST(CommandLineSwitches, UninstallKeepingTheDatabaseGivesTheTypesBack)
{
    // JPEG and PNG are taken over first, so there is something to give back. The dialog is
    // confirmed as it opens, and the files must still be there while both types return to the
    // other viewer.
    IN_FRESH_PROCESS({
        Testing::FakeDesktop desktop;
        Testing::FakeDesktop::addOurEntry();
        Testing::FakeDesktop::addEntry(OTHER, "Other Viewer", "true %f", "image/jpeg;image/png;");
        ShellAssocManager manager;
        ASSERT_TRUE(manager.takeOver(FMT_JPEG) && manager.takeOver(FMT_PNG));
        const auto files = makeCatalogueFiles();
        AppStartup::SwitchHooks hooks;
        bool shown = false;
        hooks.onUninstallDialog = [&](UI::CUninstallerDeleteFilesDlg& dialog) {
            // The zero timer puts the clicks off until the dialog's own loop runs. `shown` is
            // checked afterwards, because without it a run that opened no dialog would pass as
            // well.
            QTimer::singleShot(0, &dialog, [&] {
                shown = true;
                // Keeping the database has to be the choice the dialog opens with, so that a hasty
                // OK deletes nothing.
                EXPECT_TRUE(dialog.keepButton()->isChecked());
                EXPECT_FALSE(Testing::isBlank(Testing::saveScreenshot(dialog)));
                // Ends the dialog's loop; without a click runSwitch would not return.
                dialog.okButton()->click();
            });
        };
        EXPECT_EQ(runSwitch("/uninstall", hooks), 0);
        EXPECT_TRUE(shown);
        EXPECT_EQ(DesktopApps::getDefaultApplication("image/jpeg"), OTHER);
        EXPECT_EQ(DesktopApps::getDefaultApplication("image/png"), OTHER);
        for (const auto& file : files)
            EXPECT_TRUE(std::filesystem::exists(file)) << file;
    });
}

TEST(CommandLineSwitches, UninstallDeletingTheDatabaseMovesItToTheTrash)
{
    // Covers the other choice in the dialog. The files must be gone from their place and found in
    // the trash under their own names, so that a plain deletion would fail the test too.
    IN_FRESH_PROCESS({
        Testing::FakeDesktop desktop;
        const auto files = makeCatalogueFiles();
        AppStartup::SwitchHooks hooks;
        QString said;
        hooks.onUninstallDialog = [&](UI::CUninstallerDeleteFilesDlg& dialog) {
            // All text is gathered before the clicks, while the dialog is still open and its
            // labels exist.
            QTimer::singleShot(0, &dialog, [&] {
                for (const QLabel* label : dialog.findChildren<QLabel*>())
                    said += label->text() + QLatin1Char('\n');
                said += dialog.deleteButton()->text();
                // Has to be chosen explicitly, since the dialog opens with the other button
                // checked.
                dialog.deleteButton()->click();
                dialog.okButton()->click();
            });
        };
        EXPECT_EQ(runSwitch("/uninstall", hooks), 0);
        // What the dialog says is what it does.
        EXPECT_TRUE(said.contains(QStringLiteral("trash"))) << said.toStdString();
        EXPECT_FALSE(said.contains(QStringLiteral("permanently"))) << said.toStdString();
        for (const auto& file : files)
            EXPECT_FALSE(std::filesystem::exists(file)) << file;
        for (const char* name : {"Albums.vlb", "Albums.vlb-wal", "Albums-Thumbnails.vlbt"})
            EXPECT_TRUE(std::filesystem::exists(trashed(name))) << name;
    });
}

// No display at all: the program would have to open a window to start.
const std::vector<std::pair<const char*, const char*>> NO_DISPLAY = {
    {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}};

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The usual conventions: --help and --version win wherever they stand; an
// unknown option is refused on standard error with exit code 2 before any
// window (a run that opened one would fail on the missing display instead).
TEST(CommandLine, OptionsFollowTheUsualConventions)
{
    // Just a name: no such file is made here, so the answers below cannot depend on one being
    // there.
    const std::string photo = (std::filesystem::path(std::getenv("HOME")) / "photo.jpg").string();
    const struct Case {
        QStringList arguments;
        int exitCode;
        const char* output; // its start; "" for none
        std::vector<std::string> errors; // parts of standard error, in order
    } cases[] = {
        {{"--help", QString::fromStdString(photo)}, 0, "Usage: OrvanelPhotoAlbum [FILE]\n", {}},
        {{QString::fromStdString(photo), "--help"}, 0, "Usage: OrvanelPhotoAlbum [FILE]\n", {}},
        {{"--bogus", "-h"}, 0, "Usage: OrvanelPhotoAlbum [FILE]\n", {}},
        {{QString::fromStdString(photo), "--version"}, 0, "Orvanel Photo Album Version ", {}},
        {{"--bogus"}, 2, "", {"OrvanelPhotoAlbum: unknown option '--bogus'\n", "Usage: OrvanelPhotoAlbum [FILE]"}},
        {{QString::fromStdString(photo), "-x"}, 2, "", {"unknown option '-x'", "Usage:"}},
        {{"-platform"}, 2, "", {"the option '-platform' needs a value", "Usage:"}},
        {{"--set-preference", "nonsense"}, 2, "", {"'nonsense' is not SECTION/NAME=VALUE", "Usage:"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        // The streams are kept apart, as the help asked for belongs on standard output and a
        // refusal on standard error.
        const ProgramRun run = runBuilt("OrvanelPhotoAlbum", c.arguments, NO_DISPLAY);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.errors;
        // Searching backwards from position 0 can match only at the very start, so this is a test
        // for a prefix.
        EXPECT_EQ(run.output.rfind(c.output, 0), 0u) << run.output;
        // A prefix test tells nothing in the rows that expect no output, so those are compared as
        // a whole.
        if (!*c.output) {
            EXPECT_EQ(run.output, "");
        }
        size_t at = 0;
        for (const std::string& part : c.errors) {
            // The search starts where the last part was found, which makes the order count: a
            // usage text printed before the reason would fail. Once a part is missing, the ones
            // after it fail too.
            at = run.errors.find(part, at);
            EXPECT_NE(at, std::string::npos) << part << " in:\n" << run.errors;
        }
        // Rows that succeed must also be silent on standard error, with no warning left over from
        // the toolkit.
        if (c.errors.empty()) {
            EXPECT_EQ(run.errors, "");
        }
        EXPECT_FALSE(std::filesystem::exists(documents() / "Orvanel Photo Album" / "Albums.vlb"));
    }
}

// What a line names as FILE, and what it refuses, read in process.
TEST(CommandLine, TheToolkitsOptionsAndTheEndOfOptionsLeaveTheFile)
{
    // A toolkit option with a separate value takes the next word along, so "offscreen" is no file;
    // "-style=Fusion" brings its value itself. After "--" even "--help" is a file name, and a lone
    // "-" is one too. "/uninstall" followed by a word is two operands and no switch.
    const struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> operands;
        bool error;
    } cases[] = {
        {{"-platform", "offscreen", "a.jpg"}, {"a.jpg"}, false},
        {{"--platform", "xcb", "-style=Fusion", "-reverse", "a.jpg"}, {"a.jpg"}, false},
        {{"-name", "photos", "-title", "My photos", "-sync", "a.jpg"}, {"a.jpg"}, false},
        {{"--", "-odd.jpg", "--help"}, {"-odd.jpg", "--help"}, false},
        {{"-", "b.jpg"}, {"-", "b.jpg"}, false},
        {{"/uninstall", "now"}, {"/uninstall", "now"}, false},
        {{"a.jpg", "--bogus"}, {"a.jpg"}, true},
        {{"a.jpg", "-style"}, {"a.jpg"}, true},
    };
    for (const Case& c : cases) {
        const AppStartup::CommandLine line = AppStartup::readCommandLine(c.arguments);
        EXPECT_EQ(line.operands, c.operands) << c.arguments.front();
        // An error does not empty the operands: for "a.jpg" and "--bogus" the line is refused, yet
        // the file is still listed.
        EXPECT_EQ(!line.error.empty(), c.error) << c.arguments.front() << ": " << line.error;
        EXPECT_FALSE(line.help) << c.arguments.front();
        EXPECT_TRUE(line.installerSwitch.empty()) << c.arguments.front();
    }
    // Standing alone, the same word is the switch that the row with "now" after it is not.
    EXPECT_EQ(AppStartup::readCommandLine({"/uninstall"}).installerSwitch, "/uninstall");
}

// The preferences no window offers are set from the terminal, and read back
// where the programs read them.
TEST(CommandLine, SetPreferenceStoresTheTextAndEnds)
{
    // Uses both ways of writing the option, the value as the next word and after an equals sign.
    // The second value holds blanks, which must come through whole.
    const ProgramRun run =
        runBuilt("OrvanelPhotoAlbum",
                 {"--set-preference", "Services/Update Address=https://updates.example.com",
                  "--set-preference=Trouvant/Report CA File=/home/me/my ca.pem"},
                 NO_DISPLAY);
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.output, "Services/Update Address=https://updates.example.com\n"
                          "Trouvant/Report CA File=/home/me/my ca.pem\n");
    // Read in the test's process although another one stored it, which shows that the value
    // reached the store and not just the output.
    EXPECT_EQ(Preferences(L"/Services").get(L"Update Address", L""), L"https://updates.example.com");
    EXPECT_EQ(Preferences(L"/Trouvant").get(L"Report CA File", L""), L"/home/me/my ca.pem");
    EXPECT_FALSE(std::filesystem::exists(documents() / "Orvanel Photo Album" / "Albums.vlb"));

    // An empty value sets it back to none.
    EXPECT_EQ(runBuilt("OrvanelPhotoAlbum", {"--set-preference", "Services/Update Address="}, NO_DISPLAY).exitCode, 0);
    // The default "none" tells the two cases apart: an entry stored as empty gives an empty text,
    // a missing one would give "none".
    EXPECT_EQ(Preferences(L"/Services").get(L"Update Address", L"none"), L"");
}

// Only the preferences no window offers are set from the terminal, and an
// address of the maker's services only when the programs would use it:
// anything else ends with exit code 2, why, and the names it sets, and
// nothing of the line is stored.
TEST(CommandLine, SetPreferenceRefusesWhatCannotWork)
{
    // Three addresses that are not https or have no host, a name that does not exist, and last a
    // good setting followed by a misspelt one.
    const struct Case {
        QStringList arguments;
        std::vector<std::string> errors; // parts of standard error, in order
    } cases[] = {
        {{"--set-preference", "Services/Update Address=http://updates.example.com"},
         {"OrvanelPhotoAlbum: 'http://updates.example.com' is not an https address (https:// and a host name), and "
          "Services/Update Address is used only with one",
          "nothing was stored", "Usage:"}},
        {{"--set-preference=Trouvant/Report Address=ftp://reports.example.com"},
         {"'ftp://reports.example.com' is not an https address (https:// and a host name), and Trouvant/Report Address"}},
        {{"--set-preference", "Services/Web Site Address=https://"}, {"'https://' is not an https address"}},
        {{"--set-preference", "Servces/Updat Address=https://updates.example.com"},
         {"OrvanelPhotoAlbum: 'Servces/Updat Address' is no preference that --set-preference sets; it sets these "
          "(SECTION/NAME=VALUE):\n  Services/Update Address\n  Trouvant/Report Address\n  Services/Web Site Address\n"
          "  Services/Connectivity Check Address\n  Trouvant/Report CA File\n",
          "Usage:"}},
        {{"--set-preference", "Services/Update Address=https://updates.example.com", "--set-preference",
          "Services/Update Adress=https://updates.example.com"},
         {"'Services/Update Adress' is no preference"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const ProgramRun run = runBuilt("OrvanelPhotoAlbum", c.arguments, NO_DISPLAY);
        // The code is 2, as for an unknown option; 1 is what a start without a display gives.
        EXPECT_EQ(run.exitCode, 2) << run.errors;
        EXPECT_EQ(run.output, "");
        size_t at = 0;
        for (const std::string& part : c.errors) {
            at = run.errors.find(part, at);
            EXPECT_NE(at, std::string::npos) << part << " in:\n" << run.errors;
        }
        // All the names that the rows try are looked up after each run. The last row matters most:
        // its first setting is valid by itself, and must still be missing because the second one
        // is refused.
        for (const auto& [node, name] : {std::pair{L"/Services", L"Update Address"}, {L"/Servces", L"Updat Address"},
                                         {L"/Services", L"Update Adress"}, {L"/Trouvant", L"Report Address"},
                                         {L"/Services", L"Web Site Address"}})
            EXPECT_EQ(Preferences(node).get(name, L"unset"), L"unset") << Utils::toUtf8(name);
    }
}

// What may be stored is stored under the store's names, whatever their
// letter case; a photo named beside is said not to be shown.
TEST(CommandLine, SetPreferenceTakesTheStoresNamesAndNotesAPhotoBeside)
{
    const std::string photo = (std::filesystem::path(std::getenv("HOME")) / "photo.jpg").string();
    const ProgramRun run = runBuilt("OrvanelPhotoAlbum",
                                    {QString::fromStdString(photo), "--set-preference",
                                     "services/update address=https://updates.example.com", "--set-preference",
                                     "Trouvant/Report Address=http://127.0.0.1:8080"},
                                    NO_DISPLAY);
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.output, "Services/Update Address=https://updates.example.com\n"
                          "Trouvant/Report Address=http://127.0.0.1:8080\n");
    // Compared as a whole: the ignored photo is worth a note, and the run still ends with 0.
    EXPECT_EQ(run.errors, "OrvanelPhotoAlbum: a start that stores preferences shows no FILE; '" + photo + "' is ignored\n");
    // Looked up under the store's own spelling, so an entry filed under the typed name would not
    // count.
    EXPECT_EQ(Preferences(L"/Services").get(L"Update Address", L""), L"https://updates.example.com");
    EXPECT_EQ(Preferences(L"/Trouvant").get(L"Report Address", L""), L"http://127.0.0.1:8080");
    EXPECT_FALSE(std::filesystem::exists(documents() / "Orvanel Photo Album" / "Albums.vlb"));
}

// Files named like crash reports anywhere in the test's own folders.
std::vector<std::filesystem::path> crashFiles()
{
    std::vector<std::filesystem::path> found;
    const std::filesystem::path home = std::getenv("HOME");
    // The folders may lie within each other, and a file can then be listed twice. That does no
    // harm, as the caller just asks whether the list is empty.
    for (const char* variable : {"HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME"}) {
        const char* value = std::getenv(variable);
        std::error_code error;
        // A variable that is not set, or a folder that does not exist, is passed over. The error
        // code keeps the check from throwing.
        if (!value || !std::filesystem::is_directory(value, error))
            continue;
        // Steps with increment(error) instead of ++, which would throw when a folder cannot be
        // read; here an error just ends the walk through that folder.
        for (auto it = std::filesystem::recursive_directory_iterator(value, error);
             !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
            const std::string name = it->path().filename().string();
            // "core" has to be the whole name, while the other two may stand anywhere in it:
            // "core.txt" is no hit, "a_dump.txt" is one.
            if (contains(name, "_crash") || contains(name, "_dump") || name == "core")
                found.push_back(it->path());
        }
    }
    return found;
}

// A start where no display can be opened (ssh without X forwarding, cron)
// says so on the terminal, ends with 1 and is no crash: no report, no
// Trouvant. Trouvant started that way does the same.
TEST(CommandLine, AStartWithoutADisplaySaysSoAndIsNoCrash)
{
    const std::string photo = (std::filesystem::path(std::getenv("HOME")) / "photo.jpg").string();
    const std::string handOver = (std::filesystem::path(std::getenv("HOME")) / "handover.txt").string();
    // Two ways to be without a display: the variable is missing, or it names a display that does
    // not answer. The row with :97 needs a machine where nothing serves that number.
    const struct Case {
        std::string program;
        QStringList arguments;
        std::vector<std::pair<const char*, const char*>> environment;
        std::string reason;
    } cases[] = {
        {"OrvanelPhotoAlbum", {}, NO_DISPLAY, "DISPLAY is not set"},
        {"OrvanelPhotoAlbum", {QString::fromStdString(photo)}, NO_DISPLAY, "DISPLAY is not set"},
        {"OrvanelPhotoAlbum",
         {},
         {{"DISPLAY", ":97"}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}},
         "the X display DISPLAY=:97 cannot be reached"},
        {"Trouvant", {QString::fromStdString(handOver)}, NO_DISPLAY, "DISPLAY is not set"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program + " " + c.arguments.join(' ').toStdString() + " (" + c.reason + ")");
        const ProgramRun run = runBuilt(c.program, c.arguments, c.environment);
        EXPECT_EQ(run.exitCode, 1) << run.errors;
        // The message starts with the name of the program that was run, so Trouvant must not speak
        // in the album's name.
        EXPECT_TRUE(contains(run.errors, c.program + ": no display could be opened (" + c.reason + ")"))
            << run.errors;
        // The advice has to be a line that can be typed as it stands, such as "DISPLAY=:0
        // Trouvant".
        EXPECT_TRUE(contains(run.errors, "DISPLAY=:0 " + c.program)) << run.errors;
        EXPECT_FALSE(contains(run.errors, "qt.qpa")) << "the toolkit's own words: " << run.errors;
        // Looked at after each run, so a report left behind is blamed on the start that wrote it
        // or on one before it.
        EXPECT_EQ(crashFiles(), std::vector<std::filesystem::path> {});
    }
}

} // namespace
