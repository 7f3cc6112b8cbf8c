/*
 * Checks how a help context number becomes a page, and how that page is shown, in an outside
 * browser or in the program's own window. Tests that call recordOpened replace the opener and look
 * at the addresses it was given; the others let the manager open its HelpWindow. The manager is a
 * singleton, so the fixture releases it after each test, taking its opener, folder and window
 * along. One test reads the built-in pages themselves and checks the links between them.
 */
#include "UI/Utils/HelpManager.h"

#include "ModalHelper.h"
#include "Support/FakeMessageBoxes.h"
#include "Support/Screenshot.h"
#include "Support/TempDir.h"
#include "UI/Utils/HelpWindow.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <QTextBrowser>
#include <QToolButton>
#include <QUrl>
#include <gtest/gtest.h>

#include <set>

namespace {

// builtIn("40.html") gives qrc:/help/40.html, the address form of the resource file
// :/help/40.html.
QUrl builtIn(const char* page)
{
    return QUrl(QStringLiteral("qrc:/help/") + QLatin1String(page));
}

class HelpManagerTest : public testing::Test {
protected:
    // The opener set by recordOpened holds a pointer to this fixture, so the manager must let go
    // of it before the fixture is destroyed.
    void TearDown() override { HelpManager::releaseInstance(); }

    void recordOpened()
    {
        // Records the address in place of opening it and reports success or failure as
        // browserWorks says at that moment, so a test may change the flag after this call.
        HelpManager::getInstance().setUrlOpener([this](const QUrl& url) {
            opened.push_back(url);
            return browserWorks;
        });
    }

    Testing::FakeMessageBoxes boxes;
    std::vector<QUrl> opened;
    bool browserWorks = true;
};

TEST_F(HelpManagerTest, AContextOpensItsOwnPageElseTheIndex)
{
    recordOpened();
    // Has pages for the index and context 40 only, so another context has to fall back to this
    // folder's index.
    Testing::TempDir own;
    own.writeFile("index.html", "<html>index</html>");
    own.writeFile("40.html", "<html>support</html>");
    // A page is named after its context in decimal: 128 + 0x20000 is 131200. An unknown context
    // leads to the index. A folder that does not exist is passed over for the built-in pages, so
    // 230 finds its own page there.
    const struct {
        std::filesystem::path folder;
        uint32_t context;
        QUrl page;
    } cases[] = {
        {{}, 40, builtIn("40.html")},
        {{}, 128 + 0x20000, builtIn("131200.html")},
        {{}, 0, builtIn("index.html")},
        {{}, 99999, builtIn("index.html")},
        // A folder of pages of its own comes first; its index stands in.
        {own.path(), 40, QUrl::fromLocalFile(QString::fromStdString((own / "40.html").string()))},
        {own.path(), 230, QUrl::fromLocalFile(QString::fromStdString((own / "index.html").string()))},
        {own / "missing", 230, builtIn("230.html")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.context);
        // Set for every case, since the manager is shared by all of them; an empty path returns to
        // the built-in pages.
        HelpManager::getInstance().setHelpFolder(c.folder);
        opened.clear();
        EXPECT_TRUE(HelpManager::getInstance().showHelp(c.context));
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0], c.page);
    }
    EXPECT_TRUE(boxes.dialogs.empty());
}

TEST_F(HelpManagerTest, APageThatCannotBeShownIsReported)
{
    recordOpened();
    // The opener still records the address but now reports failure, which must give one message
    // naming the page.
    browserWorks = false;
    EXPECT_FALSE(HelpManager::getInstance().showHelp(40));
    ASSERT_EQ(boxes.dialogs.size(), 1u);
    EXPECT_NE(boxes.dialogs[0].text.find(L"40.html"), tstring::npos);
}

// Every built-in page is reached from the index, and every link of every
// page leads to a page there.
TEST_F(HelpManagerTest, TheIndexReachesEveryPageAndNoLinkIsBroken)
{
    const QStringList pages = QDir(QStringLiteral(":/help")).entryList({QStringLiteral("*.html")});
    // Guards the loops below, which would pass without checking anything if the resources were not
    // linked in.
    ASSERT_GT(pages.size(), 30);
    ASSERT_TRUE(pages.contains(QStringLiteral("index.html")));
    std::set<QString> linkedFromIndex;
    // Captures the whole link target, which is then compared with the file names. A link with a
    // fragment or to another site would therefore count as broken.
    const QRegularExpression link(QStringLiteral("href=\"([^\"]+)\""));
    for (const QString& name : pages) {
        SCOPED_TRACE(name.toStdString());
        QFile file(QStringLiteral(":/help/") + name);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        EXPECT_TRUE(text.contains(QStringLiteral("<title>"))) << "a title for the window";
        for (auto i = link.globalMatch(text); i.hasNext();) {
            const QString target = i.next().captured(1);
            EXPECT_TRUE(pages.contains(target)) << target.toStdString();
            if (name == QStringLiteral("index.html"))
                linkedFromIndex.insert(target);
        }
    }
    for (const QString& name : pages) {
        if (name == QStringLiteral("index.html"))
            continue;
        // The links are kept in a set, so a page linked several times from the index still counts
        // once.
        EXPECT_EQ(linkedFromIndex.count(name), 1u) << name.toStdString();
    }
}

TEST_F(HelpManagerTest, TheWindowShowsThePageAndGoesBackForwardAndToTheContents)
{
    // No opener is set in this test, so the manager shows the page in its own window.
    ASSERT_TRUE(HelpManager::getInstance().showHelp(230));
    HelpWindow* window = HelpManager::getInstance().getWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->browser()->source(), builtIn("230.html"));
    EXPECT_TRUE(window->browser()->toPlainText().contains(QStringLiteral("Albums")));
    EXPECT_TRUE(window->windowTitle().startsWith(QStringLiteral("Albums")));
    // The first page has nothing before it; the steps below build the history 230, index, then go
    // back to 230 and forward again.
    EXPECT_FALSE(window->backButton()->isEnabled());

    window->contentsButton()->click();
    EXPECT_EQ(window->browser()->source(), builtIn("index.html"));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Orvanel Photo Album Help")); // said once
    ASSERT_TRUE(window->backButton()->isEnabled());
    window->backButton()->click();
    EXPECT_EQ(window->browser()->source(), builtIn("230.html"));
    ASSERT_TRUE(window->forwardButton()->isEnabled());
    window->forwardButton()->click();
    EXPECT_EQ(window->browser()->source(), builtIn("index.html"));
    // The index's links lead to pages the window shows.
    EXPECT_TRUE(window->browser()->toHtml().contains(QStringLiteral("90.html")));
    // Follows the link as a click would: 90.html is resolved against the index's address and
    // becomes qrc:/help/90.html.
    window->browser()->setSource(window->browser()->source().resolved(QUrl(QStringLiteral("90.html"))));
    EXPECT_EQ(window->browser()->source(), builtIn("90.html"));
    EXPECT_TRUE(window->windowTitle().startsWith(QStringLiteral("The album page")));

    // Another context reuses the window.
    ASSERT_TRUE(HelpManager::getInstance().showHelp(0));
    // The same pointer means no second window was made, although a different page is shown.
    EXPECT_EQ(HelpManager::getInstance().getWindow(), window);
    EXPECT_EQ(window->browser()->source(), builtIn("index.html"));
    window->resize(640, 600);
    EXPECT_FALSE(Testing::isBlank(Testing::saveScreenshot(*window, QStringLiteral("HelpWindow"))));
}

// Help asked from a modal dialog opens a window the dialog does not block.
TEST_F(HelpManagerTest, HelpFromAModalDialogIsOwnedByIt)
{
    QDialog dialog;
    HelpWindow* shown = nullptr;
    // Starts as true, so the test also fails if the callback never ran.
    bool blocked = true;
    Testing::answerModal<QDialog>([&](QDialog* modal) {
        HelpManager::getInstance().showHelp(255);
        shown = HelpManager::getInstance().getWindow();
        // Qt's modality leaves the windows of the modal dialog itself alone.
        blocked = shown == nullptr || !shown->isWindow() || shown->parentWidget() != modal;
        modal->reject();
    });
    dialog.exec();
    // The help window is a child of the dialog, which is still alive here after exec has returned.
    ASSERT_NE(shown, nullptr);
    EXPECT_FALSE(blocked);
}

} // namespace
