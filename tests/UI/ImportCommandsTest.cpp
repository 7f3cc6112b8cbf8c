// The main window's import commands with the real engine and a real
// catalogue: the import wizard from the File menu's command, and the
// first-time wizard.
#include "../HLFeatures/ImportEngineTestSupport.h"

#include "Commands/CommandsManager.h"
#include "Commands/ImportFilesCmd.h"
#include "Commands/ResultsView.h"
#include "HLFeatures/Wizards/CChooseFoldersPage.h"
#include "HLFeatures/Wizards/CFirstTimeWizard.h"
#include "HLFeatures/Wizards/CImportIntroPage.h"
#include "HLFeatures/Wizards/CImportWizard.h"
#include "Support/Screenshot.h"
#include "UI/CMainFrame.h"
#include "UI/ImportCommands.h"
#include "UI/Utils/CommandAction.h"
#include "UI/Utils/MainWindow.h"
#include "UI/Views/CShellFolderTree.h"
#include "Utils/WIA/Item.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include <functional>

namespace {

using namespace Testing;

// Runs `drive` on the wizard once it is shown modally.
template <typename Wizard>
void whenShown(std::function<void(Wizard&)> drive)
{
    QTimer::singleShot(0, [drive] {
        auto* wizard = qobject_cast<Wizard*>(QApplication::activeModalWidget());
        if (!wizard) {
            whenShown<Wizard>(drive);
            return;
        }
        drive(*wizard);
    });
}

class ImportCommandsTest : public ImportEngineTest {
protected:
    void SetUp() override
    {
        ImportEngineTest::SetUp();
        Commands::theCommandsManager.startObserving();
        ::ImportCommands::installImportServices();
        photo(src() / "a/one.jpg", 1);
        photo(src() / "b/two.jpg", 2);
        textFile(src() / "c/readme.txt");
        frame = std::make_unique<CMainFrame>();
        Utils::UI::MainWindow::set(frame.get());
    }
    void TearDown() override
    {
        Utils::UI::MainWindow::set(nullptr);
        frame.reset();
        Commands::ImportFilesCmd::setEngineFactory(nullptr);
        WIA::DeviceManager::setFactory(nullptr);
        Commands::theCommandsManager.stopObserving();
        ImportEngineTest::TearDown();
    }
    static size_t filesBelow(const fs::path& folder)
    {
        size_t count = 0;
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            count += entry.is_regular_file() ? 1 : 0;
        return count;
    }
    std::unique_ptr<CMainFrame> frame;
};

TEST_F(ImportCommandsTest, TheFirstTimeWizardCataloguesInPlaceAndIsOfferedOnce)
{
    ASSERT_TRUE(CMainFrame::isFirstTimeWizardDue());
    const size_t before = filesBelow(disk());
    whenShown<CFirstTimeWizard>([this](CFirstTimeWizard& wizard) {
        wizard.next();
        for (const char* folder : {"a", "b", "c"})
            wizard.foldersPage()->folderTree()->toggleFolder(src() / folder);
        wizard.button(QWizard::FinishButton)->click();
    });
    frame->onCommand(::ImportCommands::ID_FIRST_TIME_WIZARD);
    EXPECT_FALSE(CMainFrame::isFirstTimeWizardDue());
    const int32_t root = Data::theDataManager.getRootSectionID();
    EXPECT_NE(subsection(root, "a"), Data::INVALID_ID);
    EXPECT_NE(subsection(root, "b"), Data::INVALID_ID);
    EXPECT_EQ(subsection(root, "c"), Data::INVALID_ID);
    EXPECT_EQ(imageCount(), 2);
    EXPECT_EQ(filesBelow(disk()), before) << "the first-time import copied files";
}

TEST_F(ImportCommandsTest, CancellingTheFirstTimeWizardStillStopsIt)
{
    whenShown<CFirstTimeWizard>([](CFirstTimeWizard& wizard) { wizard.reject(); });
    frame->onCommand(::ImportCommands::ID_FIRST_TIME_WIZARD);
    EXPECT_FALSE(CMainFrame::isFirstTimeWizardDue());
    EXPECT_EQ(imageCount(), 0);
}

TEST_F(ImportCommandsTest, TheFileMenusImportRunsTheWizardAndImportsOnFinish)
{
    Utils::UI::CommandState state;
    ASSERT_TRUE(frame->onUpdateCommand(::ImportCommands::ID_FILE_IMPORT, state));
    EXPECT_TRUE(state.enabled);
    whenShown<Import::CImportWizard>([this](Import::CImportWizard& wizard) {
        Testing::saveScreenshot(wizard, "CImportWizard");
        wizard.introPage()->typeButton(Import::ImportOptions::CATALOG_FOLDERS)->click();
        wizard.foldersPage()->folderTree()->toggleFolder(src() / "a");
        wizard.button(QWizard::FinishButton)->click();
    });
    frame->onCommand(::ImportCommands::ID_FILE_IMPORT);
    EXPECT_EQ(imageCount(), 1);
    EXPECT_NE(subsection(Data::theDataManager.getRootSectionID(), "a"), Data::INVALID_ID);
    // The undo step is the import's.
    EXPECT_TRUE(Commands::theCommandsManager.getLastUndoCmd() != nullptr);
}

// Records what an executed command asks the window to show.
class ShownResults : public Commands::ResultsView {
public:
    void showSection(int32_t sectionID, Data::SectionCategory) override { sections.push_back(sectionID); }
    void updateItems(Data::SectionCategory, const Data::IDSet&, const Data::IDSet&, const Data::IDSet&,
                     bool) override
    {
    }
    void selectItems(Data::SectionCategory, const std::vector<int32_t>&) override {}
    void refreshTag(int32_t) override {}
    std::vector<int32_t> sections;
};

// An engine that finds nothing to import.
class EmptyEngine : public Import::ImportEngine {
public:
    int32_t importFiles(int32_t, Data::SectionCategory, int32_t, const Import::ImportOptions&,
                        Import::ImportedItems&) override
    {
        return Data::INVALID_ID;
    }
};

// The import's result is shown once when it changed something, and not at
// all when it did not.
TEST_F(ImportCommandsTest, AnImportThatChangedSomethingShowsItsResultOnce)
{
    ShownResults results;
    Commands::ResultsView* controller = Commands::Command::getMainController();
    Commands::Command::setMainController(&results);
    auto finishWithFolderA = [this] {
        whenShown<Import::CImportWizard>([this](Import::CImportWizard& wizard) {
            wizard.introPage()->typeButton(Import::ImportOptions::CATALOG_FOLDERS)->click();
            wizard.foldersPage()->folderTree()->toggleFolder(src() / "a");
            wizard.button(QWizard::FinishButton)->click();
        });
        frame->onCommand(::ImportCommands::ID_FILE_IMPORT);
    };
    finishWithFolderA();
    const int32_t imported = subsection(Data::theDataManager.getRootSectionID(), "a");
    EXPECT_EQ(results.sections, std::vector<int32_t> {imported});

    results.sections.clear();
    Commands::ImportFilesCmd::setEngineFactory([](bool) { return std::make_unique<EmptyEngine>(); });
    const auto newest = Commands::theCommandsManager.getLastUndoCmd();
    finishWithFolderA();
    EXPECT_TRUE(results.sections.empty()) << "an import that changed nothing showed a result";
    EXPECT_EQ(Commands::theCommandsManager.getLastUndoCmd(), newest) << "an empty import became an undo step";
    Commands::Command::setMainController(controller);
}

} // namespace
