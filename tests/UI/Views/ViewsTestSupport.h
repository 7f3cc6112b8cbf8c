// A real catalogue for the view tests: sections, tags and images in a
// fresh temp folder, the program's commands manager observing it, and a
// message-box service that records what the views report.
#pragma once

#include "Commands/Command.h"
#include "Commands/CommandsManager.h"
#include "Commands/ResultsView.h"
#include "DataTestSupport.h"
#include "Support/FakeMessageBoxes.h"

#include <QApplication>
#include <QMenu>
#include <QTimer>
#include <QTreeWidget>

#include <functional>
#include <string>

namespace Testing {

// Records what the commands ask the main controller to show.
class ShownResults : public Commands::ResultsView {
public:
    void showSection(int32_t sectionID, Data::SectionCategory categ) override
    {
        calls.push_back("section " + std::to_string(sectionID) + "/" + std::to_string(int(categ)));
    }
    void updateItems(Data::SectionCategory, const Data::IDSet&, const Data::IDSet&, const Data::IDSet&,
                     bool) override
    {
    }
    void selectItems(Data::SectionCategory categ, const std::vector<int32_t>& itemIDs) override
    {
        std::string line = "select " + std::to_string(int(categ));
        for (int32_t id : itemIDs)
            line += " " + std::to_string(id);
        calls.push_back(line);
    }
    void refreshTag(int32_t tagID) override { calls.push_back("tag " + std::to_string(tagID)); }

    std::vector<std::string> calls;
};

// The album of the view tests:
//   1 (top)
//   +- 2 "Alpha"
//   |  +- 4 "Gamma"
//   |  +- 5 "Delta"
//   +- 3 "Beta"
class ViewsCatalogueTest : public AlbumDatabaseTest {
protected:
    void SetUp() override
    {
        AlbumDatabaseTest::SetUp();
        createDatabase();
        editFile("INSERT INTO Sections (section_id,name) VALUES (2,'Alpha'),(3,'Beta'),(4,'Gamma'),(5,'Delta');"
                 "INSERT INTO Sections2Sections VALUES (1,2,3),(1,3,NULL),(2,4,5),(2,5,NULL);" +
                 extraSql());
        Data::theDataManager.init(1);
        Commands::theCommandsManager.startObserving();
        Commands::Command::setMainController(&shown);
    }
    void TearDown() override
    {
        Commands::theCommandsManager.clearCommands(true);
        Commands::theCommandsManager.stopObserving();
        Commands::Command::setMainController(nullptr);
        AlbumDatabaseTest::TearDown();
    }
    // More rows for a test's own fixture.
    virtual std::string extraSql() { return {}; }

    FakeMessageBoxes messages;
    ShownResults shown;
};

// The section tree in memory as "name(child,child)".
std::string sectionTreeText(int32_t sectionID = 0);
// A tree widget's items as the same text ("name(child,child)"), top
// items joined by ",".
std::string treeText(const QTreeWidget& tree);
// Runs `action` on the next popup menu that opens.
void whenMenuOpens(std::function<void(QMenu&)> action);

} // namespace Testing
