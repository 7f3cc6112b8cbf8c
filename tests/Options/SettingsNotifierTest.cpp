/*
 * Checks that the notifier tells its observers whether the thumbnail size and the text scaling
 * differ from those at the last notice, and that it shows a wait cursor while a change of size is
 * handled. The tests set the fields of the global option records directly and then notify. The
 * observers write what they are told into one log, whose order is therefore the order of the
 * calls.
 */
#include "Options/OtherOptions.h"
#include "Options/SettingsNotifier.h"
#include "Options/ThumbOptions.h"
#include "Utils/Exceptions.h"

#include <QCursor>
#include <QGuiApplication>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// Makes a QGuiApplication, since the override cursors that these tests look at belong to it and
// not to QCoreApplication.
std::unique_ptr<QCoreApplication> createTestApplication(int& argc, char** argv)
{
    return std::make_unique<QGuiApplication>(argc, argv);
}

namespace {

using Options::SettingsNotifier;
using Options::theOtherOptions;
using Options::theThumbOptions;

// One call as the observer saw it, including the cursor at that moment.
struct Notice {
    std::string who;
    bool sizeChanged;
    bool fontChanged;
    bool waitCursorShown;
};

class RecordingObserver : public SettingsNotifier::Observer {
public:
    // Keeps a reference to the log, which must outlive the observer.
    RecordingObserver(std::string name, std::vector<Notice>& log) : _name(std::move(name)), _log(log) {}
    void onSettingsChanged(bool sizeChanged, bool fontChanged) override
    {
        // Has to be read during the call, as the cursor is gone once the notifier returns. The
        // pointer is null when no override cursor is set.
        const QCursor* cursor = QGuiApplication::overrideCursor();
        _log.push_back({_name, sizeChanged, fontChanged, cursor && cursor->shape() == Qt::WaitCursor});
        // Comes after the entry is made, so a call that throws is still in the log.
        if (throws)
            throw std::runtime_error("observer failed");
    }
    bool throws = false;

private:
    std::string _name;
    std::vector<Notice>& _log;
};

class SettingsNotifierTest : public testing::Test {
protected:
    // The option records and the stack of override cursors belong to the whole process, so what an
    // earlier test left is reset here.
    void SetUp() override
    {
        theThumbOptions.thumbnailSize = 1;
        theOtherOptions.textFontScaling = 100;
        while (QGuiApplication::overrideCursor())
            QGuiApplication::restoreOverrideCursor();
    }
    std::vector<Notice> log;
    RecordingObserver first {"first", log};
    RecordingObserver second {"second", log};
};

TEST_F(SettingsNotifierTest, TellsEveryObserverInOrderWhatChangedSinceTheLastNotice)
{
    SettingsNotifier notifier;
    notifier.addObserver(&first);
    notifier.addObserver(&second);

    // Each step is compared with the one before it, not with the start: "larger text" keeps size 2
    // and so reports only the font, and "both" goes from 2 and 150 to 0 and 175.
    struct Step {
        const char* what;
        int size;
        int scaling;
        bool sizeChanged;
        bool fontChanged;
    } steps[] = {
        {"nothing changed", 1, 100, false, false},
        {"larger thumbnails", 2, 100, true, false},
        {"larger text", 2, 150, false, true},
        {"both", 0, 175, true, true},
        {"both set back before the notice", 0, 175, false, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        log.clear();
        theThumbOptions.thumbnailSize = step.size;
        theOtherOptions.textFontScaling = step.scaling;
        notifier.notifySettingsChanged();
        ASSERT_EQ(log.size(), 2u);
        EXPECT_EQ(log[0].who, "first");
        EXPECT_EQ(log[1].who, "second");
        for (const Notice& notice : log) {
            EXPECT_EQ(notice.sizeChanged, step.sizeChanged);
            EXPECT_EQ(notice.fontChanged, step.fontChanged);
            // Only a change of size brings the wait cursor; the step that changes just the text
            // expects none.
            EXPECT_EQ(notice.waitCursorShown, step.sizeChanged);
        }
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    }
}

TEST_F(SettingsNotifierTest, ASizeSetBackBeforeAnyNoticeIsNoChange)
{
    SettingsNotifier notifier;
    notifier.addObserver(&first); // the values of now are the ones to compare with
    theThumbOptions.thumbnailSize = 2;
    theThumbOptions.thumbnailSize = 1;
    notifier.notifySettingsChanged();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_FALSE(log[0].sizeChanged);
}

TEST_F(SettingsNotifierTest, TheWaitCursorGoesAlsoWhenAnObserverThrows)
{
    SettingsNotifier notifier;
    notifier.addObserver(&first);
    first.throws = true;
    // Differs from the 1 set in SetUp, as without a change of size there would be no wait cursor
    // to take away.
    theThumbOptions.thumbnailSize = 0;
    EXPECT_THROW(notifier.notifySettingsChanged(), std::runtime_error);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(log[0].waitCursorShown);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(SettingsNotifierTest, AddingTwiceOrRemovingAnAbsentObserverFailsTheCheck)
{
    SettingsNotifier notifier;
    notifier.addObserver(&first);
    // The refused second call leaves the first registration as it was: a single removal is enough
    // for the log to stay empty below.
    EXPECT_THROW(notifier.addObserver(&first), Utils::Exceptions::AssertException);
    EXPECT_THROW(notifier.removeObserver(&second), Utils::Exceptions::AssertException);
    notifier.removeObserver(&first);
    notifier.notifySettingsChanged();
    EXPECT_TRUE(log.empty());
}

} // namespace
