// The program's desktop entry and icon, as the desktop reads them.
#include "Support/Screenshot.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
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
    std::ifstream file(desktopEntry());
    std::string line;
    while (std::getline(file, line)) {
        if (line.rfind(key + "=", 0) == 0)
            return line.substr(key.size() + 1);
    }
    return {};
}

std::set<std::string> splitList(const std::string& list)
{
    std::set<std::string> items;
    std::istringstream stream(list);
    std::string item;
    while (std::getline(stream, item, ';')) {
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
        gchar* type = g_content_type_guess(name.c_str(), nullptr, 0, &uncertain);
        gchar* mime = g_content_type_get_mime_type(type);
        EXPECT_FALSE(uncertain) << name;
        guessed.insert(mime ? mime : "");
        g_free(mime);
        g_free(type);
    }
    EXPECT_EQ(guessed.size(), std::size(extensions)) << "two formats share a type";
    EXPECT_EQ(splitList(entryValue("MimeType")), guessed);
}

TEST(DesktopEntry, TheIconRendersAtTheDesktopsSizes)
{
    QSvgRenderer icon(QString::fromStdString((Testing::sourceDir() / "src/App/OrvanelPhotoAlbum.svg").string()));
    ASSERT_TRUE(icon.isValid());
    for (int size : {16, 48, 256}) {
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        icon.render(&painter);
        painter.end();
        EXPECT_FALSE(Testing::isBlank(image)) << size;
        int opaque = 0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                opaque += qAlpha(image.pixel(x, y)) > 0;
        EXPECT_GT(opaque, size * size / 4) << "the icon covers little of its square at " << size;
    }
}

} // namespace
