// The steps the wizard commands share, over a fake wizard and record: only
// Finish saves the record and runs the operation, and the window is
// repainted before the operation starts.
#include "UI/WizardCommand.h"

#include <QApplication>
#include <QCloseEvent>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

// A record whose stored copy is a static value.
struct FakeRecord {
    int albums = -1;
    static inline int stored = 3;
    static inline int saves = 0;
    void load() { albums = stored; }
    void save() const
    {
        stored = albums;
        ++saves;
    }
};

class FakeWizard : public QDialog {
public:
    explicit FakeWizard(QWidget* parent) : QDialog(parent) {}
    void setOptions(const FakeRecord& options) { record = options; }
    const FakeRecord& getOptions() const { return record; }
    FakeRecord record;
};

class PaintCounter : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override
    {
        paints += event->type() == QEvent::Paint ? 1 : 0;
        return false;
    }
    int paints = 0;
};

enum class End { FINISH, CANCEL, CLOSE };

// Ends the wizard once it is shown, after the user chose album 7 in it.
void whenShown(End end, FakeRecord* seen)
{
    QTimer::singleShot(0, [end, seen] {
        auto* wizard = dynamic_cast<FakeWizard*>(QApplication::activeModalWidget());
        ASSERT_NE(wizard, nullptr);
        *seen = wizard->record;
        wizard->record.albums = 7;
        switch (end) {
        case End::FINISH:
            wizard->accept();
            break;
        case End::CANCEL:
            wizard->reject();
            break;
        case End::CLOSE:
            wizard->close();
            break;
        }
    });
}

class WizardCommandTest : public testing::Test {
protected:
    void SetUp() override
    {
        FakeRecord::stored = 3;
        FakeRecord::saves = 0;
        window.resize(300, 200);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.installEventFilter(&counter);
    }
    QWidget window;
    PaintCounter counter;
};

TEST_F(WizardCommandTest, OnlyFinishSavesTheRecordAndRunsTheOperationAfterARepaint)
{
    const struct {
        End end;
        bool finished;
    } cases[] = {{End::FINISH, true}, {End::CANCEL, false}, {End::CLOSE, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.end));
        FakeRecord::stored = 3;
        FakeRecord::saves = 0;
        FakeRecord inWizard;
        int ran = 0;
        int paintsBefore = counter.paints;
        int paintsAtOperation = -1;
        int operationAlbums = -1;
        whenShown(c.end, &inWizard);
        const bool result = UI::WizardCommand::run<FakeWizard, FakeRecord>(&window, [&](const FakeRecord& options) {
            ++ran;
            paintsAtOperation = counter.paints;
            operationAlbums = options.albums;
        });
        EXPECT_EQ(inWizard.albums, 3) << "the wizard starts from the stored record";
        EXPECT_EQ(result, c.finished);
        EXPECT_EQ(ran, c.finished ? 1 : 0);
        EXPECT_EQ(FakeRecord::saves, c.finished ? 1 : 0);
        EXPECT_EQ(FakeRecord::stored, c.finished ? 7 : 3);
        if (c.finished) {
            EXPECT_EQ(operationAlbums, 7) << "the operation gets the wizard's record";
            EXPECT_GT(paintsAtOperation, paintsBefore) << "the window was not repainted before the operation";
        }
    }
}

// A command that changes the record before its wizard (the backup
// reminder's "all albums") keeps the change only when the wizard finishes.
TEST_F(WizardCommandTest, APreparedRecordIsStoredOnlyOnFinish)
{
    for (End end : {End::CANCEL, End::FINISH}) {
        FakeRecord::stored = 3;
        FakeRecord prepared;
        prepared.load();
        prepared.albums = 0;
        FakeRecord inWizard;
        whenShown(end, &inWizard);
        UI::WizardCommand::run<FakeWizard>(&window, prepared, [](const FakeRecord&) {});
        EXPECT_EQ(inWizard.albums, 0) << "the wizard shows the prepared choice";
        EXPECT_EQ(FakeRecord::stored, end == End::FINISH ? 7 : 3);
    }
}

} // namespace
