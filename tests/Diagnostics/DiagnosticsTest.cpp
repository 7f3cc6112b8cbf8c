/*
 * Checks how Diagnostics picks its mode when the program starts, and how later changes reach the
 * preferences, the log and the observers. The stored state is 0 for on during this run only, 1 for
 * on permanently and 2 for off. A program start is imitated by start(), which drops the
 * singletons, sets up the inputs and builds Diagnostics again. The tests then compare the stored
 * preference, the live mode, the recorded message boxes and the log text added since a noted
 * offset.
 */
#include "Diagnostics/Diagnostics.h"

#include "Options/OtherOptions.h"
#include "Support/FakeMessageBoxes.h"
#include "Support/TempDir.h"
#include "Utils/Exceptions.h"
#include "Utils/Logging.h"
#include "Utils/Preferences.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace {

constexpr uint32_t YES = 210;
constexpr uint32_t NO = 211;

// A fallback that differs from every state the tests expect, so an absent preference can't pass
// for a stored one.
const tstring MISSING = L"<missing>";

// Reads the preference itself rather than asking Diagnostics, so it shows what the next start will
// find.
tstring storedState() { return Preferences(L"/Other Options").get(L"Diagnostic Mode State", MISSING); }

// What the log holds from `offset` on; the logger closes, so that the next
// start of the program opens it again.
std::string readLog(size_t offset = 0)
{
    std::filesystem::path log;
    // The path has to be fetched first, since the logger instance is destroyed on the next line.
    Logging::Logger::getInstance().getReportLogPath(0, log);
    Logging::Logger::destroyInstance();
    std::string text = std::filesystem::exists(log) ? Testing::readWholeFile(log) : std::string();
    return text.size() > offset ? text.substr(offset) : std::string();
}

// Closes the logger as well, because it goes through readLog. Take it just before the action whose
// log lines are to be counted.
size_t logSize() { return readLog().size(); }

size_t count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    // Moves on by one character after a match, so overlapping matches count too: "aa" is found
    // twice in "aaa".
    for (size_t i = text.find(what); i != std::string::npos; i = text.find(what, i + 1))
        ++n;
    return n;
}

class DiagnosticsTest : public testing::Test {
protected:
    void SetUp() override { start(std::nullopt, false, false); }
    void TearDown() override
    {
        // The instance, the key probe, the variable and the logger outlive a test, so they are
        // reset here to keep one test's start from affecting the next.
        Diagnostics::releaseInstance();
        Diagnostics::setCtrlKeyProbe({});
        unsetenv(Diagnostics::ENVIRONMENT_VARIABLE);
        Logging::Logger::destroyInstance();
    }
    // A start of the program with that stored state and keyboard.
    void start(std::optional<int> stored, bool ctrl, bool variable)
    {
        Diagnostics::releaseInstance();
        Logging::Logger::destroyInstance();
        // Without a value the preference is left as it is, not removed; a caller that needs a
        // first start must reset it beforehand.
        if (stored)
            Preferences(L"/Other Options").putInt(L"Diagnostic Mode State", *stored);
        // The flag is captured by value because the probe stays installed after this function
        // returns.
        Diagnostics::setCtrlKeyProbe([ctrl] { return ctrl; });
        if (variable)
            setenv(Diagnostics::ENVIRONMENT_VARIABLE, "1", 1);
        else
            unsetenv(Diagnostics::ENVIRONMENT_VARIABLE);
        // Creating the instance is the start itself, so the preference, the probe and the variable
        // must all be in place by now.
        Diagnostics::getInstance();
    }
    Testing::FakeMessageBoxes boxes;
};

TEST_F(DiagnosticsTest, TheStartAppliesTheStoredStateTheCtrlKeyAndTheVariable)
{
    struct Case {
        const char* what;
        std::optional<int> stored;
        bool ctrl;
        bool variable;
        tstring storedAfter;
        bool logged;
        // Ctrl leads to the question only if the mode wasn't already on permanently: stored 2 or 0
        // becomes 0 and asks, while stored 1 stays 1 and doesn't.
        bool asked;
    } cases[] = {
        {"first start", std::nullopt, false, false, L"2", false, false},
        {"off", 2, false, false, L"2", false, false},
        {"off, Ctrl held", 2, true, false, L"0", true, true},
        {"off, the variable set", 2, false, true, L"0", true, false},
        {"first start, Ctrl held", std::nullopt, true, false, L"0", true, true},
        {"after a run with this-run-only", 0, false, false, L"2", false, false},
        {"after a run with this-run-only, Ctrl held", 0, true, false, L"0", true, true},
        {"on permanently", 1, false, false, L"1", true, false},
        {"on permanently, Ctrl held", 1, true, false, L"1", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Overwrites what the case before left stored, which start() would otherwise keep for the
        // cases with no stored state.
        Preferences(L"/Other Options").put(L"Diagnostic Mode State", L"");
        boxes.dialogs.clear();
        boxes.answers = {YES};
        const size_t logged = logSize();
        start(c.stored, c.ctrl, c.variable);
        EXPECT_EQ(storedState(), c.storedAfter);
        // Both 0 and 1 count as on; only 2 is off.
        EXPECT_EQ(Diagnostics::getInstance().isDiagnosticMode(), c.storedAfter != L"2");
        EXPECT_EQ(Diagnostics::getInstance().isActivatedByCtrl(), c.asked);

        Diagnostics::getInstance().confirmCtrlActivation();
        // Stops the test on a wrong count, since the checks below index the first dialog.
        ASSERT_EQ(boxes.dialogs.size(), c.asked ? 1u : 0u);
        if (c.asked) {
            EXPECT_EQ(boxes.dialogs[0].text.rfind(L"Diagnostic Mode has been enabled. This happened because "
                                                  L"you held down the Ctrl key",
                                                  0),
                      0u);
            EXPECT_EQ(boxes.dialogs[0].caption, L"Warning");
            EXPECT_EQ(boxes.dialogs[0].buttons, (std::vector<uint32_t> {YES, NO}));
            EXPECT_EQ(storedState(), L"0"); // "&Yes" keeps it
        }
        // The question is asked once.
        Diagnostics::getInstance().confirmCtrlActivation();
        EXPECT_EQ(boxes.dialogs.size(), c.asked ? 1u : 0u);

        const std::string log = readLog(logged);
        EXPECT_EQ(count(log, "Diagnostic Mode enabled"), c.logged ? 1u : 0u) << log;
    }
}

TEST_F(DiagnosticsTest, NoOrClosingTheQuestionTurnsTheModeOff)
{
    for (uint32_t answer : {NO, 0u}) {
        SCOPED_TRACE(answer);
        boxes.answers = {answer};
        // The second round needs its own offset, as the log already holds the "disabled" line of
        // the first.
        const size_t logged = logSize();
        start(2, true, false);
        ASSERT_TRUE(Diagnostics::getInstance().isDiagnosticMode());
        Diagnostics::getInstance().confirmCtrlActivation();
        EXPECT_EQ(storedState(), L"2");
        EXPECT_FALSE(Diagnostics::getInstance().isDiagnosticMode());
        EXPECT_EQ(count(readLog(logged), "Diagnostic Mode disabled"), 1u);
    }
}

class CountingObserver : public Diagnostics::DiagnosticsObserver {
public:
    void diagnosticModeChanged() override
    {
        // Records the global option at the moment of the call, which proves that the new state is
        // already set when observers are told.
        modes.push_back(Options::theOtherOptions.diagnosticModeState);
    }
    std::vector<int> modes;
};

TEST_F(DiagnosticsTest, EverySetTellsTheObserversAndIsStored)
{
    CountingObserver first;
    CountingObserver second;
    Diagnostics& diagnostics = Diagnostics::getInstance();
    diagnostics.addObserver(&first);
    diagnostics.addObserver(&second);
    diagnostics.setDiagnosticMode(1);
    diagnostics.setDiagnosticMode(1); // no change, told all the same
    diagnostics.setDiagnosticMode(2);
    EXPECT_EQ(first.modes, (std::vector<int> {1, 1, 2}));
    EXPECT_EQ(second.modes, first.modes);
    EXPECT_EQ(storedState(), L"2");
    const std::string log = readLog();
    // The repeated set to 1 is logged again, hence two lines for the sets 1, 1, 2.
    EXPECT_EQ(count(log, "Diagnostic Mode enabled"), 2u);
    EXPECT_EQ(count(log, "Diagnostic Mode disabled"), 1u);

    // Adding an observer twice, or removing one that is no longer registered, is an assertion
    // failure rather than silently ignored.
    EXPECT_THROW(diagnostics.addObserver(&first), Utils::Exceptions::AssertException);
    diagnostics.removeObserver(&first);
    EXPECT_THROW(diagnostics.removeObserver(&first), Utils::Exceptions::AssertException);
    // Both observers are locals registered by address, so they must be removed before they go out
    // of scope.
    diagnostics.removeObserver(&second);
}

TEST_F(DiagnosticsTest, TheLogLevelFollowsTheMode)
{
    // State 0 gives debug logging just as a permanent mode would; the level is checked after an
    // explicit applyLogLevel().
    Diagnostics::getInstance().setDiagnosticMode(0);
    Diagnostics::applyLogLevel();
    EXPECT_TRUE(Logging::isDebugEnabled());
    Diagnostics::getInstance().setDiagnosticMode(2);
    Diagnostics::applyLogLevel();
    EXPECT_FALSE(Logging::isDebugEnabled());
}

} // namespace
