// The frame of the program's wizards: the welcome page's flag chooses the
// start page and comes back out, Help opens the page being shown, and
// Finish checks the page being shown before the options are taken.
#include "HLFeatures/Wizards/CWizardWelcomePage.h"
#include "HLFeatures/Wizards/WizardFrame.h"
#include "Support/TempDir.h"
#include "UI/Utils/HelpManager.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QTest>
#include <QUrl>
#include <QWizardPage>
#include <gtest/gtest.h>

#include <fstream>

namespace fs = std::filesystem;

namespace {

// A page that refuses to be left forward until told otherwise.
class CheckedPage : public QWizardPage {
public:
    // QWizard calls this when the page is left by Next or Finish, but not on Back or Cancel. The
    // counter lets a test tell a check that refused from one that never ran.
    bool validatePage() override
    {
        ++checks;
        return accept;
    }
    bool accept = false;
    int checks = 0;
};

// Welcome (help 520), a plain page (the wizard's help, 480), a checked
// last page (help 530).
class TestWizard : public WizardFrame {
public:
    // The wizard takes ownership of the pages handed to it, so nothing deletes them here. Page 1
    // gets no help context and therefore falls back to the wizard's own 480.
    TestWizard() : WizardFrame(7501, 480)
    {
        setWelcomePage(0, new CWizardWelcomePage(7501, 520, 7502, 0, true));
        setPage(1, plain);
        setPage(2, last);
        setHelpContext(last, 530);
    }
    // Both pages are created by their initialisers, which run before the constructor body that
    // passes them on.
    QWizardPage* plain = new QWizardPage;
    CheckedPage* last = new CheckedPage;
    int collected = 0;
    bool lastAcceptedWhenCollected = false;

protected:
    // Notes whether the last page was accepting at the moment the options were taken, not just
    // that they were taken.
    void collectOptions() override
    {
        ++collected;
        lastAcceptedWhenCollected = last->accept;
    }
};

TEST(WizardFrame, TheWelcomeFlagChoosesTheStartPageAndComesBack)
{
    for (bool show : {true, false}) {
        TestWizard wizard;
        wizard.setShowWelcomePage(show);
        wizard.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&wizard));
        EXPECT_EQ(wizard.currentId(), show ? 0 : 1) << show;
        EXPECT_EQ(wizard.welcomePage()->hideCheckBox()->isChecked(), !show);
        EXPECT_EQ(wizard.getShowWelcomePage(), show);
        // The user changes the flag on the way.
        wizard.welcomePage()->hideCheckBox()->setChecked(show);
        EXPECT_EQ(wizard.getShowWelcomePage(), !show);
    }
}

TEST(WizardFrame, HelpOpensThePageBeingShown)
{
    Testing::TempDir temp;
    fs::create_directories(temp / "help");
    for (int context : {480, 520, 530})
        std::ofstream(temp / "help" / (std::to_string(context) + ".html")) << context;
    HelpManager& help = HelpManager::getInstance();
    help.setHelpFolder(temp / "help");
    std::vector<std::string> opened;
    // Records the file name instead of opening a browser. It holds a reference to the local list,
    // so the manager is released before that list goes away.
    help.setUrlOpener([&](const QUrl& url) {
        opened.push_back(fs::path(url.toLocalFile().toStdString()).filename().string());
        return true;
    });

    TestWizard wizard;
    wizard.setShowWelcomePage(true);
    wizard.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&wizard));
    // Help is clicked before each step, so pages 0, 1 and 2 are all recorded. The last next()
    // comes after the third click and cannot change the result.
    for (int step = 0; step < 3; ++step) {
        wizard.button(QWizard::HelpButton)->click();
        wizard.next();
    }
    HelpManager::releaseInstance();
    EXPECT_EQ(opened, (std::vector<std::string> {"520.html", "480.html", "530.html"}));
}

TEST(WizardFrame, FinishChecksThePageBeforeTheOptionsAreTaken)
{
    TestWizard wizard;
    wizard.setShowWelcomePage(false);
    wizard.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&wizard));
    // The wizard started on page 1, so a single step reaches the checked page. Its counter is
    // still 0, because entering a page does not check it.
    wizard.next();
    ASSERT_EQ(wizard.currentId(), 2);

    wizard.button(QWizard::FinishButton)->click();
    EXPECT_EQ(wizard.last->checks, 1);
    EXPECT_TRUE(wizard.isVisible()) << "a page that refuses keeps the wizard open";
    EXPECT_EQ(wizard.collected, 0);

    wizard.last->accept = true;
    wizard.button(QWizard::FinishButton)->click();
    EXPECT_EQ(wizard.last->checks, 2) << "checked once per Finish";
    EXPECT_FALSE(wizard.isVisible());
    EXPECT_EQ(wizard.result(), QDialog::Accepted);
    EXPECT_EQ(wizard.collected, 1);
    EXPECT_TRUE(wizard.lastAcceptedWhenCollected);
}

TEST(WizardFrame, BackAndCancelRunNoCheck)
{
    TestWizard wizard;
    wizard.setShowWelcomePage(false);
    wizard.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&wizard));
    wizard.next();
    // Going back leaves the checked page without validating it, and the next step forward leaves
    // the plain page instead.
    wizard.back();
    EXPECT_EQ(wizard.currentId(), 1);
    wizard.next();
    wizard.reject();
    EXPECT_EQ(wizard.last->checks, 0);
    EXPECT_EQ(wizard.collected, 1) << "the options are taken on Cancel too";
    EXPECT_EQ(wizard.result(), QDialog::Rejected);
}

} // namespace
