/*
 * Checks how error reports become dialogs and how the answer decides whether the caller goes on or
 * is stopped by an ActivityException. Most tests queue answers in a fake message box, make the
 * report, then read the recorded dialogs. The choice to ignore all errors is kept between calls,
 * so it has to be reset around tests. The last tests cover cancelling through a progress session
 * and the registration of device observers, where an observer must be removed before it goes out
 * of scope.
 */
#include "Utils/ErrorHandler.h"

#include "Utils/DeviceChangeNotifier.h"
#include "Utils/ProgressThread.h"

#include "Support/FakeMessageBoxes.h"
#include "Support/FakeProgress.h"

#include <gtest/gtest.h>

using Utils::Exceptions::ActivityException;
using Utils::Exceptions::AssertException;
using Utils::UI::MessageIcon;

namespace {

// The same numbers serve as the buttons a dialog offers and as the answers it returns.
constexpr uint32_t OK = 191, ABORT = 193, IGNORE = 194, IGNORE_ALL = 195;

// Each test gets a new fixture, so its list of dialogs starts empty. Tests that must run without a
// message box use plain TEST instead.
class ErrorHandlerTest : public testing::Test {
protected:
    // Without the reset, an IGNORE_ALL given in one test would silence reports in the next and
    // leave its dialog list empty.
    void SetUp() override { ErrorHandler::resetIgnoreAll(); }
    void TearDown() override { ErrorHandler::resetIgnoreAll(); }
    Testing::FakeMessageBoxes boxes;
};

} // namespace

TEST_F(ErrorHandlerTest, IgnorableReportOffersAbortIgnoreIgnoreAll)
{
    boxes.answers = {IGNORE};
    ErrorHandler::reportError(false, 0, nullptr, false, L"Can't read %s", L"a.jpg");
    ASSERT_EQ(boxes.dialogs.size(), 1u);
    const auto& d = boxes.dialogs[0];
    EXPECT_EQ(d.text, L"Can't read a.jpg");
    EXPECT_EQ(d.caption, L"Error");
    EXPECT_EQ(d.icon, MessageIcon::Exclamation);
    EXPECT_EQ(d.buttons, (std::vector<uint32_t>{ABORT, IGNORE, IGNORE_ALL}));
    // The default button is the one that lets work continue, not the one that ends it.
    EXPECT_EQ(d.defaultButton, IGNORE);
}

TEST_F(ErrorHandlerTest, IgnoreAllSilencesLaterIgnorableReportsUntilReset)
{
    boxes.answers = {IGNORE_ALL};
    ErrorHandler::reportError(false, 0, nullptr, false, L"first");
    ErrorHandler::reportError(false, 0, nullptr, false, L"second");
    // Here 194 is the number of the message string, not the IGNORE answer.
    ErrorHandler::askAbortIgnore(true, true, 194);
    EXPECT_EQ(boxes.dialogs.size(), 1u);

    // Reports that cannot be ignored, and questions without Ignore, still show.
    boxes.answers = {OK, ABORT};
    // The answers are used in order, OK for the fatal report and ABORT for the question, which
    // brings the count from one dialog to three.
    EXPECT_THROW(ErrorHandler::reportError(false, 0, nullptr, true, L"fatal"), ActivityException);
    EXPECT_THROW(ErrorHandler::askAbortIgnore(true, false, 194), ActivityException);
    EXPECT_EQ(boxes.dialogs.size(), 3u);

    ErrorHandler::resetIgnoreAll();
    boxes.answers = {IGNORE};
    ErrorHandler::reportError(false, 0, nullptr, false, L"third");
    EXPECT_EQ(boxes.dialogs.size(), 4u);
}

TEST_F(ErrorHandlerTest, EndingAnswersThrowActivityExceptionWithTheText)
{
    struct Case {
        bool notIgnorable;
        uint32_t answer;
    };
    // The answer 0 matches no button and ends the activity too, even when the report could have
    // been ignored.
    for (const Case c : {Case{true, OK}, Case{true, 0}, Case{false, ABORT}, Case{false, 0}}) {
        boxes.answers = {c.answer};
        try {
            ErrorHandler::reportError(false, 0, nullptr, c.notIgnorable, L"Can't write '%s'.", L"x");
            // Not FAIL, which would return from the test and skip the remaining rows.
            ADD_FAILURE() << "answer " << c.answer << " did not end the activity";
        } catch (const ActivityException& e) {
            EXPECT_EQ(e.getReason(), Utils::Exceptions::REASON_OTHER_ERROR);
            EXPECT_EQ(e.getFullDescription(), L"ActivityException: non-system error\n   \"Can't write 'x'.\"");
        }
    }
    // The dialogs pile up over the loop, so index 0 is the first row, a report that cannot be
    // ignored: OK alone, with the Stop icon.
    ASSERT_EQ(boxes.dialogs[0].buttons, std::vector<uint32_t>{OK});
    EXPECT_EQ(boxes.dialogs[0].icon, MessageIcon::Stop);
}

TEST_F(ErrorHandlerTest, SystemErrorCarriesErrnoCodeAndInnerException)
{
    boxes.answers = {OK};
    try {
        // The code is not passed as an argument, so errno must be set right before the call, with
        // nothing between that could change it.
        errno = ENOENT;
        ErrorHandler::reportSystemError(true, true, 189);
        FAIL() << "no exception";
    } catch (const ActivityException& e) {
        EXPECT_EQ(e.getReason(), Utils::Exceptions::REASON_SYSTEM_ERROR);
        EXPECT_EQ(e.getErrorCode(), uint32_t(ENOENT));
        // Searching backwards from position 0 tests for a prefix. The rest of the description is
        // left open.
        EXPECT_EQ(e.getDescription().rfind(L"ActivityException: Code = 00000002", 0), 0u)
            << e.getDescription();
    }
    ErrorHandler::reportSystemError(false, true, 189); // no condition, no dialog
    EXPECT_EQ(boxes.dialogs.size(), 1u);

    boxes.answers = {0};
    try {
        // This temporary is destroyed before the handler below runs, so the inner exception read
        // there has to be a copy owned by the caught one.
        ErrorHandler::reportIgnorableException(Utils::Exceptions::SLException(L"disk full"), 189);
        FAIL() << "no exception";
    } catch (const ActivityException& e) {
        ASSERT_NE(e.getInner(), nullptr);
        EXPECT_EQ(e.getInner()->getMessage(), L"disk full");
    }
}

TEST_F(ErrorHandlerTest, TextIsCutAt999Characters)
{
    boxes.answers = {IGNORE};
    ErrorHandler::reportError(false, 0, nullptr, false, L"%s", std::wstring(5000, L'a'));
    EXPECT_EQ(boxes.dialogs[0].text.size(), 999u);
}

TEST_F(ErrorHandlerTest, AskAbortIgnoreButtonsFollowTheFlags)
{
    struct Case {
        bool abort, ignore;
        std::vector<uint32_t> buttons;
    };
    const Case cases[] = {
        {true, true, {ABORT, IGNORE, IGNORE_ALL}},
        {true, false, {ABORT}},
        {false, true, {IGNORE, IGNORE_ALL}},
        {false, false, {OK}},
    };
    for (const auto& c : cases) {
        // Cleared so that the size and index 0 below refer to this row alone.
        boxes.dialogs.clear();
        // Rows without Ignore are answered with their first button, ABORT or OK, and both must
        // throw. The two checks on c.ignore cover returning and throwing.
        boxes.answers = {c.ignore ? IGNORE : c.buttons[0]};
        try {
            ErrorHandler::askAbortIgnore(c.abort, c.ignore, 437, L"x");
            EXPECT_TRUE(c.ignore);
        } catch (const ActivityException&) {
            EXPECT_FALSE(c.ignore);
        }
        ASSERT_EQ(boxes.dialogs.size(), 1u);
        EXPECT_EQ(boxes.dialogs[0].buttons, c.buttons);
        EXPECT_EQ(boxes.dialogs[0].text, L"Can't create the program's folder in your Documents folder: x");
    }
}

TEST_F(ErrorHandlerTest, MissingStringAndUnexpectedAnswerFailTheCheck)
{
    EXPECT_THROW(ErrorHandler::askAbortIgnore(true, true, 999999), AssertException);
    // An answer that is neither a button nor 0 counts as a programming error: AssertException,
    // where 0 would give ActivityException.
    boxes.answers = {12345};
    EXPECT_THROW(ErrorHandler::reportError(false, 0, nullptr, false, L"x"), AssertException);
}

TEST(ErrorHandler, WithoutAnyMessageBoxServiceTheActivityEnds)
{
    // No fixture does this here, and a leftover choice to ignore all would let the report return
    // without throwing.
    ErrorHandler::resetIgnoreAll();
    EXPECT_THROW(ErrorHandler::reportError(false, 0, nullptr, false, L"nobody to ask"),
                 ActivityException);
}

TEST(ErrorHandler, ThrowIfCancelledAsksTheProgressSession)
{
    Testing::FakeProgress progress;
    Utils::UI::ProgressThread::Scope session(Utils::UI::ProgressThread::begin());
    // Must return normally while nothing is cancelled; an exception here would escape and fail the
    // test.
    ErrorHandler::throwIfCancelled(session.get());
    progress.cancelled = true;
    try {
        ErrorHandler::throwIfCancelled(session.get());
        FAIL() << "no exception";
    } catch (const ActivityException& e) {
        EXPECT_EQ(e.getReason(), Utils::Exceptions::REASON_USER_CANCELLED);
        // A cancelled activity carries no message; the reason alone tells it from an error.
        EXPECT_TRUE(e.getMessage().empty());
    }
}

namespace {

// Gives a fixed answer and keeps the last mount point, so a test can tell whether the observer was
// reached.
class DeviceObserver : public Utils::DeviceChangeNotifier::DeviceChangeObserver {
public:
    explicit DeviceObserver(bool answer) : _answer(answer) {}
    bool onDeviceChange(Utils::DeviceEvent, const std::filesystem::path& mountPoint) override
    {
        seen = mountPoint;
        return _answer;
    }
    std::filesystem::path seen;

private:
    bool _answer;
};

} // namespace

TEST(DeviceChangeNotifier, EveryObserverIsToldAndOneRefusalRefuses)
{
    // The refusing observer is placed between two agreeing ones. If the notifier stopped at the
    // first refusal, yes2 would never see the path.
    DeviceObserver yes1(true), no(false), yes2(true);
    for (auto* o : {&yes1, &no, &yes2})
        Utils::DeviceChangeNotifier::addObserver(o);
    EXPECT_FALSE(Utils::DeviceChangeNotifier::notifyDeviceChange(Utils::DeviceEvent::VolumeRemoved,
                                                                 "/media/disc"));
    EXPECT_EQ(yes2.seen, "/media/disc");
    Utils::DeviceChangeNotifier::removeObserver(&no);
    EXPECT_TRUE(Utils::DeviceChangeNotifier::notifyDeviceChange(Utils::DeviceEvent::VolumeArrived, {}));
    // Removing an unknown observer and adding a registered one both fail the check, so calls must
    // be paired exactly.
    EXPECT_THROW(Utils::DeviceChangeNotifier::removeObserver(&no), AssertException);
    EXPECT_THROW(Utils::DeviceChangeNotifier::addObserver(&yes1), AssertException);
    // The notifier was given addresses of local objects, which must not stay registered after the
    // test returns.
    Utils::DeviceChangeNotifier::removeObserver(&yes1);
    Utils::DeviceChangeNotifier::removeObserver(&yes2);
}
