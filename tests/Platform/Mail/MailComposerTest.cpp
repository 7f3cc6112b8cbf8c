// The hand-over to xdg-email: a fake first on PATH for each of its answers,
// and the real xdg-email handing the message to a recording mail program
// (the desktop's default mailer, or the one MAILER names).
#include "Platform/Mail/MailComposer.h"
#include "Support/RecordingMailer.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Platform::Mail::MailComposer;

// Puts a folder first on PATH (or makes it all of PATH) while it lives.
class ScopedPath {
public:
    ScopedPath(const fs::path& folder, bool only)
    {
        const char* old = std::getenv("PATH");
        _old = old ? old : "";
        const std::string value = only ? folder.string() : folder.string() + ":" + _old;
        ::setenv("PATH", value.c_str(), 1);
    }
    ~ScopedPath() { ::setenv("PATH", _old.c_str(), 1); }

private:
    std::string _old;
};

void writeScript(const fs::path& path, const std::string& text)
{
    std::ofstream(path) << "#!/bin/sh\n" << text;
    ::chmod(path.c_str(), 0755);
}

std::vector<std::string> splitNul(const std::string& bytes)
{
    std::vector<std::string> parts;
    std::string part;
    for (char c : bytes) {
        if (c == '\0') {
            parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    return parts;
}

using Testing::MailtoFields;

// The tests read the mail program's addresses through this: every escape
// decoded wherever it stands, the last one too, and a "%" that starts no
// escape kept as written.
TEST(MailtoFields, DecodesEveryEscapeAndKeepsWhatIsNoEscape)
{
    const struct {
        const char* address;
        const char* recipients;
        const char* subject;
    } cases[] = {
        {"mailto:?subject=Summer%20photos", "", "Summer photos"},
        {"mailto:?subject=%41", "", "A"},
        {"mailto:?subject=%C3%89t%C3%A9%0D%0A", "", "Été\r\n"},
        {"mailto:?subject=100%", "", "100%"},
        {"mailto:?subject=50%2", "", "50%2"},
        {"mailto:?subject=%2z%zz", "", "%2z%zz"},
        {"mailto:ann%40example.org?subject=a%26b%3Dc", "ann@example.org", "a&b=c"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        const auto parsed = MailtoFields::parse(c.address);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->recipients, c.recipients);
        EXPECT_EQ(parsed->field("subject"), c.subject);
    }
    EXPECT_FALSE(MailtoFields::parse("subject=a"));
}

// The real xdg-email runs a chain of shell scripts before the mail program
// gets the message; on a loaded machine that takes seconds, and the tests
// read what the mail program got once compose() returns.
constexpr std::chrono::milliseconds REAL_XDG_EMAIL_WAIT{60000};

class MailComposerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(bin());
        photo = temp.writeFile("photos/Été 1.jpg", "jpeg bytes");
    }

    fs::path bin() const { return temp / "bin"; }
    fs::path record(const std::string& name) const { return temp / name; }

    // A fake xdg-email that records its arguments, whether each attachment
    // exists, its session and its standard input, then writes a warning,
    // waits `seconds` and exits with `code`.
    void fakeXdgEmail(int code, int seconds = 0)
    {
        std::ostringstream script;
        script << "for a in \"$@\"; do printf '%s\\0' \"$a\" >> '" << record("args").string() << "'; done\n"
               << Testing::attachmentCheckScript("-f", record("exists"))
               << "echo $$ $(cut -d' ' -f6 /proc/$$/stat) $(readlink /proc/$$/fd/0) > '"
               << record("process").string() << "'\n"
               << "echo 'xdg-email: something went wrong' >&2\n";
        if (seconds > 0)
            script << "sleep " << seconds << "\n";
        script << "exit " << code << "\n";
        writeScript(bin() / "xdg-email", script.str());
    }

    Testing::TempDir temp;
    fs::path photo;
};

TEST_F(MailComposerTest, TheExitCodeChoosesTheOutcome)
{
    const struct {
        int code;
        MailComposer::Outcome outcome;
    } cases[] = {
        {0, MailComposer::Outcome::HandedOver},   {1, MailComposer::Outcome::Failed},
        {2, MailComposer::Outcome::Failed},       {3, MailComposer::Outcome::NoMailProgram},
        {4, MailComposer::Outcome::NoMailProgram}, {5, MailComposer::Outcome::Failed},
    };
    const ScopedPath path(bin(), false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        fs::remove(record("args"));
        fs::remove(record("exists"));
        fakeXdgEmail(c.code);
        MailComposer composer;
        const auto result = composer.compose("Photos", "You have been sent a photo:\nÉté 1.jpg\n", {photo});
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_EQ(result.exitCode, c.code);
        EXPECT_FALSE(result.stillRunning);
        EXPECT_EQ(result.errorOutput, "xdg-email: something went wrong\n");

        const auto args = splitNul(Testing::readWholeFile(record("args")));
        ASSERT_EQ(args.size(), 2u);
        EXPECT_EQ(args[0], "--utf8");
        const auto mailto = MailtoFields::parse(args[1]);
        ASSERT_TRUE(mailto) << args[1];
        EXPECT_EQ(mailto->recipients, "");
        EXPECT_EQ(mailto->field("subject"), "Photos");
        EXPECT_EQ(mailto->field("body"), "You have been sent a photo:\r\nÉté 1.jpg\r\n");
        EXPECT_EQ(mailto->all("attach"), std::vector<std::string>{photo.string()});
        EXPECT_EQ(Testing::readWholeFile(record("exists")), "yes\n");
    }
}

// Its own session (its session id is its process id) and nothing to read.
TEST_F(MailComposerTest, TheHelperRunsInASessionOfItsOwnWithStandardInputFromDevNull)
{
    const ScopedPath path(bin(), false);
    fakeXdgEmail(0);
    MailComposer composer;
    ASSERT_EQ(composer.compose("s", "b", {photo}).outcome, MailComposer::Outcome::HandedOver);
    std::istringstream process(Testing::readWholeFile(record("process")));
    std::string pid, session, input;
    process >> pid >> session >> input;
    EXPECT_EQ(session, pid);
    EXPECT_NE(session, std::to_string(::getsid(0)));
    EXPECT_EQ(input, "/dev/null");
}

TEST_F(MailComposerTest, NoHelperOnPathMeansNoMailProgram)
{
    const ScopedPath path(temp / "empty", true);
    MailComposer composer;
    const auto result = composer.compose("s", "b", {photo});
    EXPECT_EQ(result.outcome, MailComposer::Outcome::NoMailProgram);
    EXPECT_EQ(result.startError, ENOENT);
    EXPECT_EQ(result.exitCode, -1);
}

// A helper still running after the wait counts as handed over; it is not
// killed, and a later call reaps it once it has ended.
TEST_F(MailComposerTest, AHelperThatKeepsRunningIsHandedOverAndReapedLater)
{
    const ScopedPath path(bin(), false);
    fakeXdgEmail(0, 1);
    MailComposer composer;
    composer.handOverWait = std::chrono::milliseconds(200);
    int calls = 0;
    const auto start = std::chrono::steady_clock::now();
    const auto result = composer.compose("s", "b", {photo}, [&calls] { ++calls; });
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(result.outcome, MailComposer::Outcome::HandedOver);
    EXPECT_TRUE(result.stillRunning);
    EXPECT_GE(waited, std::chrono::milliseconds(200));
    EXPECT_GE(calls, 2) << "the caller keeps its window answering while it waits";
    EXPECT_EQ(MailComposer::reapFinishedChildren(), 1u);

    // On a busy machine the helper may not have written its pid yet when the
    // hand-over wait ends; a pid of 0 would make kill() ask about our own
    // process group.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    pid_t pid = 0;
    while (pid <= 0 && std::chrono::steady_clock::now() < deadline) {
        std::istringstream process(fs::exists(record("process")) ? Testing::readWholeFile(record("process"))
                                                                  : std::string());
        if (!(process >> pid) || pid <= 0) {
            pid = 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ASSERT_GT(pid, 0) << "the helper never said who it is";
    ASSERT_EQ(::kill(pid, 0), 0) << "never killed";
    while (MailComposer::reapFinishedChildren() != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(MailComposer::reapFinishedChildren(), 0u);
    EXPECT_NE(::kill(pid, 0), 0) << "reaped, not left a zombie";
}

// Through the real xdg-email, with MAILER naming the mail program: the
// texts arrive percent-encoded as UTF-8, line breaks as CR LF, and the
// attachments by their full path.
TEST_F(MailComposerTest, TheRealXdgEmailHandsTheMessageToTheMailerMailerNames)
{
    if (!Testing::RecordingMailer::skipReason().empty())
        GTEST_SKIP() << Testing::RecordingMailer::skipReason();
    writeScript(bin() / "mailer", "printf '%s' \"$1\" > '" + record("mailto").string() + "'\n");
    const char* oldMailer = std::getenv("MAILER");
    const std::string saved = oldMailer ? oldMailer : "";
    ::setenv("MAILER", (bin() / "mailer").c_str(), 1);
    MailComposer composer;
    composer.handOverWait = REAL_XDG_EMAIL_WAIT;
    const auto second = temp.writeFile("photos/b.jpg", "more bytes");
    const auto result = composer.compose("Photos d'été", "1. Été 1.jpg\n2. b.jpg\n", {photo, second});
    if (oldMailer)
        ::setenv("MAILER", saved.c_str(), 1);
    else
        ::unsetenv("MAILER");
    ASSERT_EQ(result.outcome, MailComposer::Outcome::HandedOver) << result.errorOutput;

    const auto mailto = MailtoFields::parse(Testing::readWholeFile(record("mailto")));
    ASSERT_TRUE(mailto);
    EXPECT_EQ(mailto->field("subject"), "Photos d'été");
    EXPECT_EQ(mailto->field("body"), "1. Été 1.jpg\r\n2. b.jpg\r\n");
    EXPECT_EQ(mailto->all("attach"), (std::vector<std::string>{photo.string(), second.string()}));
}

// Through the real xdg-email to the desktop's default mail program: every
// text arrives exactly as written (line breaks as CR LF), whatever it
// holds. xdg-email's own options pass their texts through the shell's echo,
// which cuts a text at "\c" and turns "\n" and "\t" into control characters.
TEST_F(MailComposerTest, TheDefaultMailProgramGetsTheTextsExactlyAsWritten)
{
    if (!Testing::RecordingMailer::skipReason().empty())
        GTEST_SKIP() << Testing::RecordingMailer::skipReason();
    const std::string longLine = [] {
        std::string line;
        for (int i = 0; i < 2000; ++i)
            line += "word" + std::to_string(i) + " ";
        return line;
    }();
    const struct {
        const char* what;
        std::string subject;
        std::string body;
    } cases[] = {
        {"a Windows path", "Photos from C:\\cameras",
         "1. a.jpg - Scanned from C:\\cameras\\new folder\n2. b.jpg - second\nSent using Orvanel Photo Album.\n"},
        {"echo's escapes", "\\c\\n", "\\c \\n \\t \\\\ \\0101 \\x41 \\e[31m end\n"},
        {"quotes and shell characters", "It's \"quoted\"",
         "`id` $(id) $HOME ${PATH} 'single' \"double\" ; | < > * ? [a] ~ ! #\n"},
        {"what an address holds", "a=b&c?d", "100% & more? a=b #tag +plus %41 %%\n"},
        {"other scripts", "Grüße aus Köln", "Ça va — 日本の写真 😀 Ελλάδα\n"},
        {"a long line", "long", longLine + "\n"},
        {"every kind of line break", "breaks", "unix\nwindows\r\nold mac\rend"},
    };
    const auto expectedBody = [](const std::string& body) {
        std::string out;
        for (size_t i = 0; i < body.size(); ++i) {
            if (body[i] == '\r' || body[i] == '\n') {
                out += "\r\n";
                if (body[i] == '\r' && i + 1 < body.size() && body[i + 1] == '\n')
                    ++i;
            } else {
                out += body[i];
            }
        }
        return out;
    };
    // Attachments in folders whose names hold what the shell would read.
    const auto odd = temp.writeFile("it's \\c a \"folder\"/Été $1.jpg", "jpeg bytes");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Testing::RecordingMailer mailer;
        MailComposer composer;
        composer.handOverWait = REAL_XDG_EMAIL_WAIT;
        const auto result = composer.compose(c.subject, c.body, {photo, odd});
        ASSERT_EQ(result.outcome, MailComposer::Outcome::HandedOver) << result.errorOutput;
        const auto received = mailer.received();
        ASSERT_EQ(received.size(), 1u) << "the mail program was started once";
        const auto mailto = MailtoFields::parse(received[0]);
        ASSERT_TRUE(mailto) << received[0];
        EXPECT_EQ(mailto->recipients, "") << "the user adds the recipients";
        EXPECT_EQ(mailto->field("subject"), c.subject);
        EXPECT_EQ(mailto->field("body"), expectedBody(c.body));
        EXPECT_EQ(mailto->all("attach"), (std::vector<std::string>{photo.string(), odd.string()}));
    }
}

// An address longer than one argument may be starts nothing and says so.
TEST_F(MailComposerTest, AMessageTooLongForOneArgumentStartsNothing)
{
    const ScopedPath path(bin(), false);
    fakeXdgEmail(0);
    MailComposer composer;
    const auto result = composer.compose("s", std::string(MailComposer::MAX_ARGUMENT_BYTES / 3, '\\'), {photo});
    EXPECT_EQ(result.outcome, MailComposer::Outcome::TooLong);
    EXPECT_GE(result.addressBytes, MailComposer::MAX_ARGUMENT_BYTES);
    EXPECT_FALSE(fs::exists(record("args"))) << "xdg-email was not started";
}

} // namespace
