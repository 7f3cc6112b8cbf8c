#include "UI/CommandLineSwitches.h"

#include "Data/DataManager.h"
#include "Images/ImageFileFormat.h"
#include "Platform/DesktopApps/MimeAssociations.h"
#include "Platform/InstanceChannel/InstanceChannel.h"
#include "Support/FakeDesktop.h"
#include "Support/Screenshot.h"
#include "UI/CUninstallerDeleteFilesDlg.h"
#include "UI/ShellAssocManager.h"

#include <QProcess>
#include <QRegularExpression>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <fstream>
#include "Support/TestPaths.h"

namespace {

const char OTHER[] = "other-viewer.desktop";

struct ProgramRun {
    int exitCode = -1;
    std::string output;
};

// Without a display unless `withDisplay`: a run that made a window would
// then fail with Qt's "could not connect to display".
ProgramRun runProgram(const QStringList& arguments, bool withDisplay = true)
{
    QProcess program;
    program.setProcessChannelMode(QProcess::MergedChannels);
    if (!withDisplay) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
            environment.remove(QString::fromLatin1(name));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        program.setProcessEnvironment(environment);
    }
    program.start(QString::fromStdString(Testing::builtFile("bin/OrvanelPhotoAlbum").string()), arguments);
    ProgramRun run;
    if (!program.waitForFinished(30000)) {
        program.kill();
        program.waitForFinished();
        run.output = "the program did not end";
        return run;
    }
    run.exitCode = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    run.output = program.readAll().toStdString();
    return run;
}

std::filesystem::path documents()
{
    return std::filesystem::path(std::getenv("HOME")) / "Documents";
}

std::filesystem::path trashed(const char* name)
{
    return Testing::FakeDesktop::dataHome() / "Trash" / "files" / name;
}

// A catalogue of the files an uninstall may remove.
std::vector<std::filesystem::path> makeCatalogueFiles()
{
    const auto database = Data::theDataManager.getDatabasePath();
    std::vector<std::filesystem::path> files {database, database.string() + "-wal",
                                              Data::theDataManager.getThumbnailsCachePath()};
    for (const auto& file : files)
        std::ofstream(file) << "catalogue";
    return files;
}

int runSwitch(const char* argument, const AppStartup::SwitchHooks& hooks = {})
{
    std::string program = "OrvanelPhotoAlbum", switchText = argument;
    char* argv[] = {program.data(), switchText.data(), nullptr};
    int argc = 2;
    return AppStartup::handleCommandLineSwitches(argc, argv, hooks).value_or(-1);
}

TEST(CommandLineSwitches, OnlyAWholeSwitchIsOne)
{
    const std::vector<std::vector<std::string>> notSwitches = {
        {}, {"/uninstall", "foo"}, {"/Uninstall"}, {"/uninstall "}, {"photo.jpg"}};
    for (auto arguments : notSwitches) {
        std::vector<char*> argv {const_cast<char*>("OrvanelPhotoAlbum")};
        for (auto& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        int argc = int(argv.size()) - 1;
        EXPECT_FALSE(AppStartup::handleCommandLineSwitches(argc, argv.data()).has_value())
            << (arguments.empty() ? "" : arguments[0]);
    }
    EXPECT_EQ(runSwitch("/askToDeleteFiles"), 0);
    EXPECT_EQ(runSwitch("/unregisterFileAssociations"), 0);
}

TEST(CommandLineSwitches, HelpAndVersionPrintAndEndWithoutWindowOrCatalogue)
{
    struct Case {
        const char* argument;
        const char* pattern; // the whole output
    } cases[] = {
        {"--help", "Usage: OrvanelPhotoAlbum \\[FILE\\]\n[\\s\\S]*"},
        {"-h", "Usage: OrvanelPhotoAlbum \\[FILE\\]\n[\\s\\S]*"},
        {"--version", "Orvanel Photo Album Version [0-9]+\\.[0-9]{2}\\.[0-9]{4}\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        const ProgramRun run = runProgram({QString::fromLatin1(c.argument)}, false);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_TRUE(QRegularExpression(QRegularExpression::anchoredPattern(QString::fromLatin1(c.pattern)))
                        .match(QString::fromStdString(run.output))
                        .hasMatch())
            << run.output;
        EXPECT_FALSE(std::filesystem::exists(documents() / "Orvanel Photo Album" / "Albums.vlb"));
    }
}

TEST(CommandLineSwitches, HelpNamesEverySwitchAndWhatAFileArgumentDoes)
{
    const ProgramRun run = runProgram({QStringLiteral("--help")}, false);
    for (const char* named : {"--help", "--version", "/registerFileAssociations", "/uninstall",
                              "/unregisterFileAssociations", "/askToDeleteFiles", "slideshow", "Files pane"})
        EXPECT_NE(run.output.find(named), std::string::npos) << named;
}

TEST(CommandLineSwitches, RegisterTakesEveryFormatWithoutWindowOrCatalogue)
{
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
    IN_FRESH_PROCESS({
        Testing::FakeDesktop desktop;
        Testing::FakeDesktop::addOurEntry();
        Testing::FakeDesktop::addEntry(OTHER, "Other Viewer", "true %f", "image/jpeg;image/png;");
        ASSERT_TRUE(ShellAssocManager().takeOver(FMT_JPEG));
        const auto files = makeCatalogueFiles();
        InstanceChannel::InstanceLock running(InstanceChannel::runtimeFolder() /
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
            QTimer::singleShot(0, &dialog, [&] {
                shown = true;
                EXPECT_TRUE(dialog.keepButton()->isChecked());
                EXPECT_FALSE(Testing::isBlank(Testing::saveScreenshot(dialog)));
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
    IN_FRESH_PROCESS({
        Testing::FakeDesktop desktop;
        const auto files = makeCatalogueFiles();
        AppStartup::SwitchHooks hooks;
        hooks.onUninstallDialog = [&](UI::CUninstallerDeleteFilesDlg& dialog) {
            QTimer::singleShot(0, &dialog, [&] {
                dialog.deleteButton()->click();
                dialog.okButton()->click();
            });
        };
        EXPECT_EQ(runSwitch("/uninstall", hooks), 0);
        for (const auto& file : files)
            EXPECT_FALSE(std::filesystem::exists(file)) << file;
        for (const char* name : {"Albums.vlb", "Albums.vlb-wal", "Albums-Thumbnails.vlbt"})
            EXPECT_TRUE(std::filesystem::exists(trashed(name))) << name;
    });
}

} // namespace
