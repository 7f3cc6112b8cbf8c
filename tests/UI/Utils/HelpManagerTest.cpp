#include "UI/Utils/HelpManager.h"

#include "Support/FakeMessageBoxes.h"
#include "Support/TempDir.h"

#include <QUrl>
#include <gtest/gtest.h>

namespace {

class HelpManagerTest : public testing::Test {
protected:
    void SetUp() override
    {
        _help.writeFile("index.html", "<html>index</html>");
        _help.writeFile("40.html", "<html>support</html>");
        auto& help = HelpManager::getInstance();
        help.setHelpFolder(_help.path());
        help.setUrlOpener([this](const QUrl& url) {
            opened.push_back(url);
            return browserWorks;
        });
    }
    void TearDown() override { HelpManager::releaseInstance(); }

    Testing::TempDir _help;
    Testing::FakeMessageBoxes boxes;
    std::vector<QUrl> opened;
    bool browserWorks = true;
};

TEST_F(HelpManagerTest, AContextOpensItsOwnPageElseTheIndex)
{
    const struct {
        uint32_t context;
        const char* page;
    } cases[] = {{40, "40.html"}, {128 + 0x20000, "index.html"}, {0, "index.html"}};
    for (const auto& c : cases) {
        opened.clear();
        EXPECT_TRUE(HelpManager::getInstance().showHelp(c.context));
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0], QUrl::fromLocalFile(QString::fromStdString((_help / c.page).string())));
    }
    EXPECT_TRUE(boxes.dialogs.empty());
}

TEST_F(HelpManagerTest, WithoutInstalledHelpTheUserIsToldAndNothingOpens)
{
    for (const auto& folder : {std::filesystem::path(), _help / "missing"}) {
        HelpManager::getInstance().setHelpFolder(folder);
        boxes.dialogs.clear();
        EXPECT_FALSE(HelpManager::getInstance().showHelp(40));
        EXPECT_TRUE(opened.empty());
        ASSERT_EQ(boxes.dialogs.size(), 1u);
        EXPECT_NE(boxes.dialogs[0].text.find(L"not installed"), tstring::npos);
    }
}

TEST_F(HelpManagerTest, ABrowserThatFailsIsReported)
{
    browserWorks = false;
    EXPECT_FALSE(HelpManager::getInstance().showHelp(40));
    ASSERT_EQ(boxes.dialogs.size(), 1u);
    EXPECT_NE(boxes.dialogs[0].text.find(L"40.html"), tstring::npos);
}

} // namespace
