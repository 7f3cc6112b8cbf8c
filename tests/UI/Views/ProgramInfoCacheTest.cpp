/*
 * Checks that the program cache, asked by desktop entry ID or by path, keeps a program's
 * description and 16 x 16 icon until clear() is called. Both tests build their desktop entries and
 * files in a fresh process, ask once, and then change the files behind the cache. An answer that
 * still matches the old files was kept; one that matches the new files was computed again.
 */
#include "UI/Views/ProgramInfoCache.h"

#include "Support/FakeDesktop.h"
#include "Support/TempDir.h"

#include <QImage>
#include <gtest/gtest.h>

namespace {

// A plain program file is described by its name without the extension and has no icon. Once the
// script is deleted, only a kept entry can answer, so the hit through "bin/./Fix Photo.sh" shows
// that the path is normalised before the lookup. The lower-case spelling misses because case
// counts.
TEST(ProgramInfoCache, ComputesEachProgramOnceUntilCleared)
{
    // The cache is shared by the whole process, so a process of its own keeps out entries that
    // another test left behind.
    IN_FRESH_PROCESS({
        Testing::FakeDesktop desktop;
        Testing::TempDir dir;
        QImage picture(48, 48, QImage::Format_ARGB32);
        picture.fill(Qt::red);
        const auto iconFile = dir / "viewer.png";
        ASSERT_TRUE(picture.save(QString::fromStdString(iconFile.string())));
        Testing::FakeDesktop::addEntry("viewer.desktop", "Picture Viewer", "true %f", "image/png;", iconFile.string());
        const auto program = dir.writeFile("bin/Fix Photo.sh", "#!/bin/sh\n");

        tstring description;
        std::shared_ptr<QImage> icon;
        ASSERT_TRUE(ProgramInfoCache::getProgramInfo(L"viewer.desktop", description, icon));
        EXPECT_EQ(description, L"Picture Viewer");
        ASSERT_TRUE(icon);
        EXPECT_EQ(icon->size(), QSize(16, 16));

        ASSERT_TRUE(ProgramInfoCache::getProgramInfo(program.wstring(), description, icon));
        EXPECT_EQ(description, L"Fix Photo");
        EXPECT_FALSE(icon);

        // Kept for the run: a program removed meanwhile is still found...
        std::filesystem::remove(program);
        EXPECT_TRUE(ProgramInfoCache::getProgramInfo((dir / "bin" / "." / "Fix Photo.sh").wstring(), description, icon));
        // ...another spelling is another program...
        EXPECT_FALSE(ProgramInfoCache::getProgramInfo((dir / "bin" / "fix photo.sh").wstring(), description, icon));
        // ...until the chooser empties the cache.
        ProgramInfoCache::clear();
        EXPECT_FALSE(ProgramInfoCache::getProgramInfo(program.wstring(), description, icon));
        EXPECT_TRUE(description.empty());
    });
}

// Programs that share an icon share its picture; a cleared cache makes it
// again from the file as it is then.
TEST(ProgramInfoCache, ProgramsShareAnIconUntilCleared)
{
    IN_FRESH_PROCESS({
        Testing::FakeDesktop desktop;
        Testing::TempDir dir;
        const auto iconFile = dir / "shared.png";
        const auto paint = [&](Qt::GlobalColor color) {
            // Writes over the same path, so both desktop entries point to the new picture without
            // being changed.
            QImage picture(48, 48, QImage::Format_ARGB32);
            picture.fill(color);
            // ASSERT_TRUE returns without a value, so this lambda has to return void. A failure
            // leaves the lambda, not the test around it.
            ASSERT_TRUE(picture.save(QString::fromStdString(iconFile.string())));
        };
        paint(Qt::red);
        for (const char* id : {"one.desktop", "two.desktop"})
            Testing::FakeDesktop::addEntry(id, id, "true %f", "image/png;", iconFile.string());

        tstring description;
        std::shared_ptr<QImage> first, second;
        ASSERT_TRUE(ProgramInfoCache::getProgramInfo(L"one.desktop", description, first));
        ASSERT_TRUE(ProgramInfoCache::getProgramInfo(L"two.desktop", description, second));
        ASSERT_TRUE(first && second);
        EXPECT_EQ(first->pixelColor(8, 8), QColor(Qt::red));
        EXPECT_EQ(second->pixelColor(8, 8), QColor(Qt::red));

        paint(Qt::blue);
        ProgramInfoCache::clear();
        ASSERT_TRUE(ProgramInfoCache::getProgramInfo(L"two.desktop", description, second));
        ASSERT_TRUE(second);
        EXPECT_EQ(second->size(), QSize(16, 16));
        EXPECT_EQ(second->pixelColor(8, 8), QColor(Qt::blue));
    });
}

} // namespace
