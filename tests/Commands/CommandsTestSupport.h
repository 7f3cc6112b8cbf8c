// A small album in a real catalogue file, a recording stand-in for the main
// controller, a command with scripted answers, and a snapshot of everything
// the commands change (rows and the section tree in memory), so that a test
// can check that undo brings the catalogue back exactly.
#pragma once

#include "Commands/Command.h"
#include "Commands/CommandsManager.h"
#include "Commands/ResultsView.h"
#include "DataTestSupport.h"

#include <functional>
#include <string>
#include <vector>

namespace Testing {

// Writes what the commands ask to be shown, one line per call.
class RecordingView : public Commands::ResultsView {
public:
    void showSection(int32_t sectionID, Data::SectionCategory categ) override;
    void updateItems(Data::SectionCategory categ, const Data::IDSet& imageInstanceIDs,
                     const Data::IDSet& noteIDs, const Data::IDSet& subsectionIDs,
                     bool selectTitle) override;
    void selectItems(Data::SectionCategory categ, const std::vector<int32_t>& itemIDs) override;
    void refreshTag(int32_t tagID) override;

    std::vector<std::string> calls;
};

// A command that answers as the test scripts it and writes every call into
// a shared journal ("<name>.execute", "<name>.redo", "<name>.undo").
class ScriptedCmd : public Commands::Command {
public:
    explicit ScriptedCmd(std::string name, std::vector<std::string>* journal = nullptr,
                         uint64_t size = 100, bool imageMode = false)
        : label(std::move(name)), journal(journal), size(size), imageMode(imageMode)
    {
    }

    bool execute(bool firstTime) override;
    bool undo() override;
    tstring getName() const override { return Utils::fromUtf8(label); }
    uint64_t getSize() const override { return size; }
    bool isImageModeCmd() const override { return imageMode; }
    bool merge(const Commands::CommandPtr& other, bool append) override;
    void showResult(bool afterExecute) override;

    std::string label;
    std::vector<std::string>* journal;
    uint64_t size;
    bool imageMode;
    bool executeResult = true;
    bool undoResult = true;
    bool throwOnExecute = false;
    bool throwOnUndo = false;
    // 0: refuses; 1: accepts a newer command; 2: accepts an older one.
    int mergeMode = 0;
    std::vector<std::string> merged;
    // Run while executing (to send notifications as a real command would).
    std::function<void()> duringExecute;
    // Run while undoing, and while showing the result (where a real command
    // brings a page to view, which may leave image mode).
    std::function<void()> duringUndo;
    std::function<void(bool afterExecute)> whileShowingResult;
};

std::shared_ptr<ScriptedCmd> scripted(const std::string& name,
                                      std::vector<std::string>* journal = nullptr,
                                      uint64_t size = 100, bool imageMode = false);

// The labels of the commands of a stack, front (newest) first.
std::vector<std::string> labels(const Commands::CommandsManager::Stack& stack);

// One line per item: "i<image instance>", "n<note>" or "s<section>".
std::vector<std::string> contentsOf(int32_t sectionID, Data::SectionCategory categ);

// The album of the command tests, in a fresh catalogue:
//   root 1: page s2, s3
//   section 2 "Two": page i13 n21 i11 s4, shoebox i12 i14
//   section 3 "Three": page i15 i16
//   section 4 "Four": empty
// Image n has instance 10 + n.
class CommandsTest : public AlbumDatabaseTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The rows the commands change and every section's items in memory.
    std::string snapshot();
    // The content item id at the index of a category.
    int32_t itemAt(int32_t sectionID, Data::SectionCategory categ, size_t index);
    // Runs the command, then undo, redo and undo again, checking the
    // catalogue after each step against the state before and after the
    // first execution.
    void checkUndoRedo(const Commands::CommandPtr& cmd);

    Commands::CommandsManager manager;
    RecordingView view;
};

} // namespace Testing
