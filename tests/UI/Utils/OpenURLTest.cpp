/*
 * Checks which addresses openURL hands to the desktop and which it refuses. A UrlCatcher collects
 * the URLs that would be opened, so the tests can compare them. Besides web and mail addresses,
 * the full path of an existing page is accepted.
 */
#include "UI/Utils/OpenURL.h"

#include "LogReader.h"
#include "Support/TempDir.h"
#include "UrlCatcher.h"
#include "Utils/FileUtils.h"

#include <gtest/gtest.h>

TEST(OpenURL, OpensWebAndMailAddressesAndLocalPagesOnly)
{
    Testing::TempDir dir;
    const std::filesystem::path page = dir.writeFile("album/index.html", "<html></html>");
    const std::wstring pagePath = Utils::pathToText(page);
    struct Case {
        std::wstring url;
        bool opened;
        QString expected; // what the desktop is given
    };
    // The scheme is matched without regard to case, and QUrl gives it back in small letters. A
    // local page needs its full path and must exist: the relative path and the missing page are
    // refused, and so is a file: URL.
    const Case cases[] = {
        {L"http://example.org/albums", true, QStringLiteral("http://example.org/albums")},
        {L"HTTPS://example.org/", true, QStringLiteral("https://example.org/")},
        {L"mailto:someone@example.org", true, QStringLiteral("mailto:someone@example.org")},
        {pagePath, true, QUrl::fromLocalFile(QString::fromStdWString(pagePath)).toString()},
        {Utils::pathToText(dir / "album/missing.html"), false, {}},
        {L"album/index.html", false, {}},
        {L"file:///etc/passwd", false, {}},
        {L"javascript:alert(1)", false, {}},
        {L"ftp://example.org/file", false, {}},
        {L"xdg-open /etc/passwd", false, {}},
        {L"/usr/bin/env rm -rf /tmp/x", false, {}},
        {L"", false, {}},
    };
    for (const Case& c : cases) {
        // A new catcher for each case, so `opened` holds only this case's URLs.
        Testing::UrlCatcher catcher;
        EXPECT_EQ(Utils::UI::openURL(c.url), c.opened) << std::string(c.url.begin(), c.url.end());
        if (c.opened) {
            ASSERT_EQ(catcher.opened.size(), 1u);
            EXPECT_EQ(catcher.opened[0].toString(), c.expected);
        } else {
            EXPECT_TRUE(catcher.opened.empty());
        }
    }
}

TEST(OpenURL, RefusalIsLogged)
{
    Logging::Logger::destroyInstance();
    Testing::UrlCatcher catcher;
    EXPECT_FALSE(Utils::UI::openURL(L"javascript:alert(1)"));
    EXPECT_NE(Testing::readTestLog().find("Refused to open \"javascript:alert(1)\""),
              std::string::npos);
}
