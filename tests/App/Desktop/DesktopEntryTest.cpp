// The program's desktop entry and icon, as the desktop reads them.
#include "Support/Screenshot.h"
#include "Support/TempDir.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QSvgRenderer>

#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include "Support/TestPaths.h"

// Checks the desktop entry and its icon from the source tree, then the copy that an install
// produces. The first tests read the entry as text through entryValue and splitList, and compare
// it with what desktop-file-validate, GIO's type guesses and the SVG renderer report. The last
// test runs a strict chain: install into a temporary prefix, inspect the installed files, let the
// installed program register itself, then ask gio for the default viewer. Images are painted here,
// so the test application is a QGuiApplication.
std::unique_ptr<QCoreApplication> createTestApplication(int& argc, char** argv)
{
    return std::make_unique<QGuiApplication>(argc, argv);
}

namespace {

std::filesystem::path desktopEntry()
{
    return Testing::sourceDir() / "src/App/OrvanelPhotoAlbum.desktop";
}

// The value of a key of the entry's [Desktop Entry] group.
std::string entryValue(const std::string& key)
{
    // Lines are compared in file order and the first match wins. The "=" and the match at position
    // 0 keep similar keys apart: asking for "Exec" passes over a line starting "TryExec=".
    std::ifstream file(desktopEntry());
    std::string line;
    while (std::getline(file, line)) {
        if (line.rfind(key + "=", 0) == 0)
            return line.substr(key.size() + 1);
    }
    // An entry that cannot be opened and a key that is absent both give an empty string, so
    // callers see a failed comparison, not an error.
    return {};
}

std::set<std::string> splitList(const std::string& list)
{
    std::set<std::string> items;
    std::istringstream stream(list);
    std::string item;
    while (std::getline(stream, item, ';')) {
        // Two separators in a row, as in "a;;b", yield an empty item, which is dropped. The set
        // also removes duplicates and makes the order of the list irrelevant.
        if (!item.empty())
            items.insert(item);
    }
    return items;
}

TEST(DesktopEntry, TheValidatorAcceptsIt)
{
    QProcess validator;
    validator.setProcessChannelMode(QProcess::MergedChannels);
    validator.start(QStringLiteral("desktop-file-validate"), {QString::fromStdString(desktopEntry().string())});
    ASSERT_TRUE(validator.waitForStarted(10000)) << "desktop-file-validate is missing (desktop-file-utils)";
    ASSERT_TRUE(validator.waitForFinished(30000));
    const std::string output = validator.readAll().toStdString();
    EXPECT_EQ(validator.exitCode(), 0) << output;
    // With both channels merged, this fails on any message, even one printed together with exit
    // code 0.
    EXPECT_EQ(output, "");
    EXPECT_EQ(entryValue("Exec"), "OrvanelPhotoAlbum %F");
    EXPECT_EQ(entryValue("Icon"), "OrvanelPhotoAlbum");
}

// The types the entry opens are the ones the installed MIME database gives
// the files of the formats the program reads; "thm" is JPEG data.
TEST(DesktopEntry, ItsMimeTypesAreTheOnesTheDesktopGuessesForOurFormats)
{
    const char* extensions[] = {"jpg", "gif", "png", "bmp", "tif", "wmf", "emf", "pcx",
                                "tga", "ppm", "psd", "crw", "cr2", "nef", "srf", "orf",
                                "mrw", "raf", "pef", "dcr", "raw", "dng"};
    std::set<std::string> guessed;
    for (const char* extension : extensions) {
        const std::string name = std::string("photo.") + extension;
        gboolean uncertain = FALSE;
        // With no data and length 0, GIO can judge by the file name alone, so the files need not
        // exist.
        gchar* type = g_content_type_guess(name.c_str(), nullptr, 0, &uncertain);
        gchar* mime = g_content_type_get_mime_type(type);
        EXPECT_FALSE(uncertain) << name;
        // A null result becomes an empty string, because std::string cannot be built from null.
        // splitList never returns an empty item, so such a result fails the comparison below.
        guessed.insert(mime ? mime : "");
        // Both strings belong to the caller; g_free accepts null, so a missing MIME type needs no
        // check.
        g_free(mime);
        g_free(type);
    }
    // The set merges equal types: two extensions sharing one would leave 21 entries for the 22
    // extensions.
    EXPECT_EQ(guessed.size(), std::size(extensions)) << "two formats share a type";
    // Equality works both ways: a type missing from the entry fails, and so does an extra one.
    EXPECT_EQ(splitList(entryValue("MimeType")), guessed);
}

TEST(DesktopEntry, TheIconRendersAtTheDesktopsSizes)
{
    QSvgRenderer icon(QString::fromStdString((Testing::sourceDir() / "src/App/OrvanelPhotoAlbum.svg").string()));
    ASSERT_TRUE(icon.isValid());
    for (int size : {16, 48, 256}) {
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        // A new QImage has undefined pixels; without the fill, the alpha count below would include
        // leftovers.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        icon.render(&painter);
        // The painter must let go of the image before its pixels are read.
        painter.end();
        EXPECT_FALSE(Testing::isBlank(image)) << size;
        int opaque = 0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                opaque += qAlpha(image.pixel(x, y)) > 0;
        // Any pixel with alpha above 0 counts, half-transparent edges included. At size 16, more
        // than 64 of the 256 pixels must be touched.
        EXPECT_GT(opaque, size * size / 4) << "the icon covers little of its square at " << size;
    }
}

// Installed into a prefix whose "bin" is not on the session's PATH (as
// ~/.local often is not), the program still registers as the viewer of its
// types and the desktop starts it: the entry names it by its absolute path.
TEST(DesktopEntry, TheInstalledEntryStartsTheProgramWithoutItsFolderOnPath)
{
    Testing::TempDir dir;
    // The space in the folder's name makes the quoting in the Exec line matter.
    const std::filesystem::path prefix = dir / "a prefix";
    QProcess install;
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(QStringLiteral("cmake"), {QStringLiteral("--install"),
                                            QString::fromStdString(Testing::buildDir().string()),
                                            QStringLiteral("--prefix"), QString::fromStdString(prefix.string())});
    ASSERT_TRUE(install.waitForStarted(10000)) << "cmake is missing";
    ASSERT_TRUE(install.waitForFinished(60000));
    ASSERT_EQ(install.exitCode(), 0) << install.readAll().toStdString();

    const std::filesystem::path program = prefix / "bin" / "OrvanelPhotoAlbum";
    const std::filesystem::path entry = prefix / "share" / "applications" / "OrvanelPhotoAlbum.desktop";
    ASSERT_TRUE(std::filesystem::exists(program));
    const std::string text = Testing::readWholeFile(entry);
    // The newlines on both sides demand a whole line. TryExec holds the bare path, while Exec
    // holds it in quotes, followed by %F.
    EXPECT_NE(text.find("\nTryExec=" + program.string() + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nExec=\"" + program.string() + "\" %F\n"), std::string::npos) << text;
    // The data files lie where installed programs keep theirs.
    EXPECT_TRUE(std::filesystem::exists(prefix / "share" / "OrvanelPhotoAlbum" / "Tips.tip"));
    EXPECT_TRUE(std::filesystem::is_directory(prefix / "share" / "OrvanelPhotoAlbum" / "WebAlbums"));
    EXPECT_FALSE(std::filesystem::exists(prefix / "Data"));

    QProcess validator;
    validator.setProcessChannelMode(QProcess::MergedChannels);
    validator.start(QStringLiteral("desktop-file-validate"), {QString::fromStdString(entry.string())});
    ASSERT_TRUE(validator.waitForStarted(10000)) << "desktop-file-validate is missing (desktop-file-utils)";
    ASSERT_TRUE(validator.waitForFinished(30000));
    EXPECT_EQ(validator.readAll().toStdString(), "");

    // A session of its own: the prefix's share is the user's data folder,
    // the system gives only its MIME database, and PATH holds no prefix.
    const std::filesystem::path system = dir / "system";
    std::filesystem::create_directories(system / "share");
    std::filesystem::create_directories(system / "etc");
    std::filesystem::create_directory_symlink("/usr/share/mime", system / "share" / "mime");
    std::filesystem::create_directories(dir / "home" / ".config");
    // It starts empty and replaces the inherited environment, so child processes see just the
    // variables set below. No locale is among them, which keeps gio's messages in English for the
    // checks at the end.
    QProcessEnvironment environment;
    const auto set = [&](const char* name, const std::filesystem::path& value) {
        environment.insert(QString::fromLatin1(name), QString::fromStdString(value.string()));
    };
    set("PATH", "/usr/bin:/bin");
    set("HOME", dir / "home");
    set("XDG_DATA_HOME", prefix / "share");
    set("XDG_DATA_DIRS", system / "share");
    set("XDG_CONFIG_HOME", dir / "home" / ".config");
    set("XDG_CONFIG_DIRS", system / "etc");
    set("XDG_CACHE_HOME", dir / "home" / ".cache");
    set("QT_QPA_PLATFORM", "offscreen");
    const auto run = [&](const QString& command, const QStringList& arguments) {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(command, arguments);
        // This is false on a timeout and also when the command could not be started.
        EXPECT_TRUE(process.waitForFinished(60000)) << command.toStdString();
        return std::make_pair(process.exitCode(), process.readAll().toStdString());
    };
    // Registration has to come before the gio query, which looks in the same private folders for
    // the association.
    const auto [registered, said] = run(QString::fromStdString(program.string()),
                                        {QStringLiteral("/registerFileAssociations")});
    EXPECT_EQ(registered, 0) << said;
    const auto [listed, mime] = run(QStringLiteral("/usr/bin/gio"), {QStringLiteral("mime"), QStringLiteral("image/jpeg")});
    EXPECT_EQ(listed, 0) << mime;
    const std::string firstLine = mime.substr(0, mime.find('\n'));
    EXPECT_EQ(firstLine.rfind("Default application for", 0), 0u) << mime;
    // GIO ignores an entry whose TryExec program cannot be found. Being named here therefore also
    // shows that the absolute path resolves, although PATH holds only the system's folders.
    EXPECT_NE(firstLine.find(": OrvanelPhotoAlbum.desktop"), std::string::npos) << mime;
}

} // namespace
