/*
 * Checks the text, copying and nesting of the exception classes. A description consists of the
 * class name and its details; the full description adds the quoted message and then each inner
 * exception under a marker. Expected strings are compared exactly, including line breaks and
 * indentation, so a change in layout shows up here. Copies and clones must own their inner
 * exceptions, because they may outlive the object they came from.
 */
#include "Utils/Exceptions.h"

#include <gtest/gtest.h>

using namespace Utils::Exceptions;

TEST(Exceptions, AssertDescriptionNamesConditionFileAndLine)
{
    AssertException e(nullptr, L"numLocked >= 1", "src/Utils/Synchronize.cpp", 45);
    EXPECT_EQ(e.getFullDescription(),
              L"AssertException: numLocked >= 1 at src/Utils/Synchronize.cpp:45");
    // A null condition or file is replaced by a placeholder, while the line number is still
    // printed.
    AssertException unknown(nullptr, nullptr, nullptr, 7);
    EXPECT_EQ(unknown.getDescription(), L"AssertException: <unknown> at <unknown>:7");
}

TEST(Exceptions, AssertDescriptionIsCutAt999Characters)
{
    const std::wstring longCondition(2000, L'x');
    AssertException e(nullptr, longCondition.c_str(), "f", 1);
    // The class name and its separator take 17 characters, which leaves 982 for the condition, so
    // the file and line are cut off.
    EXPECT_EQ(e.getDescription().size(), 999u);
}

TEST(Exceptions, AssertMacroCarriesConditionTextAndMessage)
{
    try {
        int numLocked = 0;
        SL_ASSERT_MSG(numLocked >= 1, L"Error creating toolbar");
        FAIL() << "no exception";
    } catch (const AssertException& e) {
        const auto text = e.getFullDescription();
        // Checked as a prefix only, since the path and line that follow depend on where the macro
        // stands.
        EXPECT_EQ(text.rfind(L"AssertException: numLocked >= 1 at ", 0), 0u) << text;
        EXPECT_NE(text.find(L"\n   \"Error creating toolbar\""), std::wstring::npos) << text;
    }
}

TEST(Exceptions, NestedInnerExceptionsPrintEachUnderItsMarker)
{
    // Built from the inside out, because each constructor takes a pointer to an exception that
    // already exists.
    SLException innermost(L"disk full");
    AppErrorException middle(L"cannot save", &innermost);
    SLException outer(L"export failed", &middle);
    EXPECT_EQ(outer.getFullDescription(),
              L"SLException:\n   \"export failed\""
              L"\n   -- Inner Exception: --\n   AppErrorException:\n   \"cannot save\""
              L"\n   -- Inner Exception: --\n   SLException:\n   \"disk full\"");
}

TEST(Exceptions, CopiesOwnSeparateInnerExceptions)
{
    SLException inner(L"inner");
    // On the heap so that it can be destroyed before the copy is read. A copy sharing its inner
    // exception would then point to freed memory.
    auto original = std::make_unique<SLException>(L"outer", &inner);
    SLException copy(*original);
    EXPECT_NE(copy.getInner(), original->getInner());
    original.reset();
    EXPECT_EQ(copy.getInner()->getMessage(), L"inner");
}

TEST(Exceptions, SystemExceptionDescribesErrnoText)
{
    SystemException e(L"open failed", 2);
    EXPECT_EQ(e.getFullDescription(),
              L"SystemException: No such file or directory (Error 0x00000002)\n   \"open failed\"");
    std::wstring text;
    // The function returns false for an unknown code but still fills in a usable text.
    EXPECT_FALSE(Utils::getErrnoText(0x12345678u, text));
    EXPECT_EQ(text, L"Unknown Error 0x12345678");
}

TEST(Exceptions, ActivityDescriptionsByReason)
{
    // The code appears in the text for a system error alone, in hexadecimal: 13 is printed as
    // 0000000d.
    struct Case {
        ActivityReason reason;
        uint32_t code;
        const wchar_t* expected;
    } cases[] = {
        {REASON_USER_CANCELLED, 0, L"ActivityException: user cancelled"},
        {REASON_OTHER_ERROR, 0, L"ActivityException: non-system error"},
        {REASON_SYSTEM_ERROR, 13,
         L"ActivityException: Code = 0000000d, Code meaning = Permission denied (Error 0x0000000d)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ActivityException(L"", c.reason, c.code).getFullDescription(), c.expected);
}

TEST(Exceptions, ClonesKeepClassAndFields)
{
    SLException cause(L"cause");
    ActivityException activity(L"stopped", &cause, REASON_OTHER_ERROR);
    std::unique_ptr<SLException> a(activity.clone());
    // Read through the base class pointer, the name shows that clone kept the derived class
    // instead of cutting it down to SLException.
    EXPECT_STREQ(a->getClassName(), L"ActivityException");
    EXPECT_EQ(a->getFullDescription(), activity.getFullDescription());
    ASSERT_NE(a->getInner(), nullptr);

    // The server's reply comes first in the description, without its line end, and the error text
    // follows. With no reply, as in the 404 case, the error text stands alone. Codes are decimal
    // here, unlike in the system errors.
    InternetException net(L"upload", 28, L"Timeout was reached", L"server said no\r\n");
    std::unique_ptr<SLException> n(net.clone());
    EXPECT_EQ(n->getDescription(),
              L"InternetException: server said no, Extended error: Timeout was reached (Error 28)");
    EXPECT_EQ(n->getFullDescription(), net.getFullDescription());
    EXPECT_EQ(InternetException(L"", 404, L"Not Found").getDescription(),
              L"InternetException: Not Found (Error 404)");
}

TEST(Exceptions, ComExceptionTurnsCarriageReturnsIntoBlanks)
{
    // Each carriage return becomes a blank and the line feed stays, so "UNIQUE\r\nfailed" turns
    // into "UNIQUE \nfailed". Code 19 is printed in hexadecimal as 00000013.
    COMException e(L"", Utils::Exceptions::ComError{19, L"constraint failed", L"Command::execute",
                                                     L"UNIQUE\r\nfailed"});
    EXPECT_EQ(e.getDescription(), L"COMException: Code = 00000013, Code meaning = constraint failed, "
                                  L"Source = Command::execute, Description = UNIQUE \nfailed");
    // Without error details the description is just the class name and a colon.
    EXPECT_EQ(COMException(L"x", std::nullopt).getDescription(), L"COMException:");
}
