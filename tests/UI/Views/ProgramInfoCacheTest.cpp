#include "UI/Views/ProgramInfoCache.h"

#include "Support/FakeDesktop.h"
#include "Support/TempDir.h"

#include <QImage>
#include <gtest/gtest.h>

namespace {

TEST(ProgramInfoCache, ComputesEachProgramOnceUntilCleared)
{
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

} // namespace
