// E-mailing photos from a real catalogue: the message and its attachments
// as the mail program receives them (a fake xdg-email first on PATH records
// its arguments and whether each attachment was complete when it ran; the
// real xdg-email hands the message to a recording mail program), the
// errors, and the hand-over's answers.
#include "../HLFeatures/DamagedCopy.h"
#include "../Data/ImageCatalogueFixture.h"
#include "../Images/DngFixture.h"
#include "Data/CopyReadBack.h"
#include "Email/EmailSender.h"
#include "Images/ImageUtils.h"
#include "Support/PicturesShown.h"
#include "Support/RecordingMailer.h"
#include "Support/TempDir.h"
#include "Utils/Folders.h"
#include "Utils/ServiceAddresses.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

namespace {

namespace fs = std::filesystem;

constexpr uint32_t ABORT = 193;
constexpr uint32_t IGNORE = 194;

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

// What the fake xdg-email was given.
struct HandedOver {
    bool ran = false;
    std::string subject;
    std::string body;
    std::vector<fs::path> attachments;
    // Each attachment was a complete (non-empty) file when it ran.
    std::vector<std::string> complete;

    std::vector<std::string> names() const
    {
        std::vector<std::string> result;
        for (const auto& path : attachments)
            result.push_back(path.filename().string());
        return result;
    }
};

class EmailSenderTest : public Testing::ImageCatalogueTest {
protected:
    void SetUp() override
    {
        const char* path = std::getenv("PATH");
        oldPath = path ? path : "";
        ImageCatalogueTest::SetUp();
        if (Testing::sampleDataDir().empty())
            GTEST_SKIP() << "the shared sample photos are not installed";
        fs::create_directories(bin());
        ::setenv("PATH", (bin().string() + ":" + oldPath).c_str(), 1);
        fakeXdgEmail(0);
    }
    void TearDown() override
    {
        ::setenv("PATH", oldPath.c_str(), 1);
        ImageCatalogueTest::TearDown();
    }

    fs::path bin() const { return dir / "bin"; }
    fs::path record() const { return dir / "record"; }
    static fs::path samples() { return Testing::sampleDataDir() / "photos"; }

    // Records its arguments, and for each attachment of the mailto address
    // whether it was a complete (non-empty) file when it ran.
    void fakeXdgEmail(int code, int seconds = 0)
    {
        std::ostringstream script;
        script << "#!/bin/sh\n"
               << "rec='" << record().string() << "'\n"
               << "mkdir -p \"$rec\"\n"
               << "for a in \"$@\"; do printf '%s\\0' \"$a\" >> \"$rec/args\"; done\n"
               << Testing::attachmentCheckScript("-s", record() / "complete");
        if (seconds > 0)
            script << "sleep " << seconds << "\n";
        script << "exit " << code << "\n";
        std::ofstream(bin() / "xdg-email") << script.str();
        ::chmod((bin() / "xdg-email").c_str(), 0755);
    }

    // The message of a mailto address; its line breaks (CR LF on the way)
    // read as LF.
    static HandedOver messageOf(const std::string& address)
    {
        HandedOver result;
        const auto mailto = Testing::MailtoFields::parse(address);
        if (!mailto)
            return result;
        result.ran = true;
        result.subject = mailto->field("subject");
        const std::string body = mailto->field("body");
        for (size_t i = 0; i < body.size(); ++i) {
            if (body[i] != '\r' || i + 1 >= body.size() || body[i + 1] != '\n')
                result.body += body[i];
        }
        for (const std::string& path : mailto->all("attach"))
            result.attachments.push_back(path);
        return result;
    }

    HandedOver handedOver() const
    {
        if (!fs::exists(record() / "args"))
            return {};
        std::string address;
        for (const std::string& arg : splitNul(Testing::readWholeFile(record() / "args"))) {
            if (arg.rfind("mailto:", 0) == 0)
                address = arg;
        }
        HandedOver result = messageOf(address);
        result.ran = true;
        std::istringstream complete(Testing::readWholeFile(record() / "complete"));
        for (std::string line; std::getline(complete, line);)
            result.complete.push_back(line);
        return result;
    }

    // A catalogued copy of a sample photo at a path below the disk.
    int32_t photo(const std::string& sample, const fs::path& relative)
    {
        const fs::path target = disk() / relative;
        fs::create_directories(target.parent_path());
        fs::copy_file(samples() / sample, target);
        ::chmod(target.c_str(), 0644);
        return addImage({target});
    }
    void describe(int32_t id, const tstring& description)
    {
        Data::Image record = image(id);
        record.description = description;
        Data::theDataManager.updateImage(record);
    }

    // Sends the images with the options the dialog answers.
    void send(const std::vector<int32_t>& ids, bool convertToJpeg = false, bool includeDescriptions = true)
    {
        fs::remove_all(record());
        std::vector<Data::Image> records;
        for (int32_t id : ids)
            records.push_back(image(id));
        EmailSender sender([&](Email::EmailOptions& options, const std::vector<Data::Image>& shown, QWidget*) {
            ++dialogs;
            if (whileDialogShown)
                whileDialogShown();
            dialogImages = shown.size();
            options.options.formatSpec.fileFormat = convertToJpeg ? FMT_JPEG : FMT_UNCHANGED;
            options.includeDescriptions = includeDescriptions;
            return true;
        });
        sender.mailComposer().handOverWait = std::chrono::milliseconds(handOverWait);
        sender.sendImages(records, nullptr);
    }

    static std::vector<std::string> tempFiles()
    {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(Utils::getTempFolder(), ec))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string oldPath;
    // Runs while the options dialog is shown: the list is taken by then.
    std::function<void()> whileDialogShown;
    int dialogs = 0;
    size_t dialogImages = 0;
    int handOverWait = 10000;
};

const char* const SENT_USING = "\nSent using Orvanel Photo Album.\n";

// The message as one table: the list and the options against the subject,
// the body and the attachments' names.
TEST_F(EmailSenderTest, TheMessageListsTheAttachedPhotosInListOrder)
{
    const int32_t canon = photo("Canon_40D.jpg", "a/Canon_40D.jpg");
    const int32_t nikon = photo("Nikon_D70.jpg", "a/Nikon_D70.jpg");
    const int32_t first = photo("Pentax_K10D.jpg", "one/IMG_1.JPG");
    const int32_t second = photo("Kodak_CX7530.jpg", "two/IMG_1.JPG");
    const int32_t tiff = photo("tiff/BSG1.tiff", "a/BSG1.tiff");
    ASSERT_FALSE(Testing::writeLinearDng(disk() / "a" / "raw.dng").empty());
    const int32_t raw = addImage({disk() / "a" / "raw.dng"});
    const int32_t missing = photo("Sony_HDR-HC3.jpg", "a/gone.jpg");
    fs::remove(disk() / "a" / "gone.jpg");
    describe(canon, L"<html><b>Sunset</b></html>");

    const struct {
        const char* name;
        std::vector<int32_t> list;
        bool convertToJpeg;
        bool includeDescriptions;
        const wchar_t* webSite;
        std::vector<uint32_t> answers;
        std::string body;
        std::vector<std::string> attachments;
    } cases[] = {
        {"one photo, unnumbered, its description as text", {canon}, false, true, L"", {},
         "You have been sent a photo:\nCanon_40D.jpg - Sunset\n", {"Canon_40D.jpg"}},
        {"descriptions left out", {canon}, false, false, L"", {}, "You have been sent a photo:\nCanon_40D.jpg\n",
         {"Canon_40D.jpg"}},
        {"a missing file in the middle, ignored", {nikon, missing, canon}, false, false, L"", {IGNORE},
         "You have been sent 2 photos:\n1. Nikon_D70.jpg\n2. Canon_40D.jpg\n", {"Nikon_D70.jpg", "Canon_40D.jpg"}},
        {"two files of one name", {first, second}, false, true, L"", {},
         "You have been sent 2 photos:\n1. IMG_1.JPG\n2. IMG_1-1.JPG\n", {"IMG_1.JPG", "IMG_1-1.JPG"}},
        {"converted to JPEG", {tiff}, true, true, L"", {}, "You have been sent a photo:\nBSG1.jpg\n", {"BSG1.jpg"}},
        {"the TIFF unchanged", {tiff}, false, true, L"", {}, "You have been sent a photo:\nBSG1.tiff\n",
         {"BSG1.tiff"}},
        {"a raw file goes as JPEG", {raw}, false, true, L"", {}, "You have been sent a photo:\nraw.jpg\n",
         {"raw.jpg"}},
        {"a photo listed twice goes once", {canon, nikon, canon}, false, false, L"", {},
         "You have been sent 2 photos:\n1. Canon_40D.jpg\n2. Nikon_D70.jpg\n", {"Canon_40D.jpg", "Nikon_D70.jpg"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.dialogs.clear();
        boxes.answers.assign(c.answers.begin(), c.answers.end());
        Utils::ServiceAddresses::set(Utils::ServiceAddresses::Service::WebSite, c.webSite);
        send(c.list, c.convertToJpeg, c.includeDescriptions);
        const HandedOver sent = handedOver();
        ASSERT_TRUE(sent.ran);
        EXPECT_EQ(boxes.dialogs.size(), c.answers.size());
        EXPECT_EQ(sent.subject, "Photos from Orvanel Photo Album");
        EXPECT_EQ(sent.body, c.body + SENT_USING);
        EXPECT_EQ(sent.names(), c.attachments);
        EXPECT_EQ(sent.complete, std::vector<std::string>(c.attachments.size(), "yes"));
        for (const auto& path : sent.attachments) {
            EXPECT_EQ(path.parent_path(), Utils::getTempFolder());
            EXPECT_TRUE(fs::exists(path)) << path << " is gone after the hand-over";
        }
    }
}

// The photos are fetched by medium, those without a file last, not in the
// list's order. Every attachment is made from the photo it is named after, a
// photo that cannot be had is left out (a missing file is told, and
// ignored), and each photo's own name is shown as it is fetched.
TEST_F(EmailSenderTest, EachAttachmentIsMadeFromThePhotoItIsNamedAfter)
{
    const std::vector<std::string> inListOrder{"Canon_40D.jpg", "Kodak_CX7530.jpg", "Nikon_D70.jpg",
                                               "Pentax_K10D.jpg", "Reconyx_HC500_Hyperfire.jpg"};
    std::vector<fs::path> sources;
    for (const std::string& name : inListOrder)
        sources.push_back(samples() / name);
    plugStick();
    // In list order: 'D' on the disk, 'K' on a USB stick (fetched after the
    // disk), 'G' its file deleted, 'X' gone from the catalogue after it was
    // listed.
    const char* const cases[] = {"XDGKG", "GKXDX", "GDXKG"};
    int number = 0;
    for (const std::string kinds : cases) {
        SCOPED_TRACE(kinds);
        ++number;
        std::vector<int32_t> list;
        std::vector<int32_t> leftCatalogue;
        std::vector<uint32_t> answers;
        std::set<std::wstring> missingFiles;
        std::string body;
        std::vector<std::string> attached;
        for (size_t i = 0; i < kinds.size(); ++i) {
            const fs::path folder = (kinds[i] == 'K' ? stick() : disk()) / ("list" + std::to_string(number));
            fs::create_directories(folder);
            fs::copy_file(sources[i], folder / inListOrder[i]);
            ::chmod((folder / inListOrder[i]).c_str(), 0644);
            list.push_back(addImage({folder / inListOrder[i]}));
            if (kinds[i] == 'G') {
                fs::remove(folder / inListOrder[i]);
                answers.push_back(IGNORE);
                missingFiles.insert(L"Bad or missing file: " + Utils::fromUtf8(inListOrder[i]));
            } else if (kinds[i] == 'X') {
                leftCatalogue.push_back(list.back());
            } else {
                attached.push_back(inListOrder[i]);
            }
        }
        for (size_t i = 0; i < attached.size(); ++i)
            body += std::to_string(i + 1) + ". " + attached[i] + "\n";
        boxes.dialogs.clear();
        boxes.answers.assign(answers.begin(), answers.end());
        progress.calls.clear();
        whileDialogShown = [&] {
            for (int32_t imageID : leftCatalogue)
                Data::theDataManager.deleteImage(imageID);
        };
        send(list);
        whileDialogShown = nullptr;

        std::set<std::wstring> told;
        for (const auto& dialog : boxes.dialogs)
            told.insert(dialog.text);
        EXPECT_EQ(told, missingFiles);
        EXPECT_EQ(boxes.dialogs.size(), answers.size());
        const HandedOver sent = handedOver();
        ASSERT_TRUE(sent.ran);
        EXPECT_EQ(sent.body, "You have been sent " + std::to_string(attached.size()) + " photos:\n" + body + SENT_USING);
        EXPECT_EQ(sent.names(), attached);
        for (const fs::path& attachment : sent.attachments) {
            const auto own = std::find(inListOrder.begin(), inListOrder.end(), attachment.filename().string());
            ASSERT_NE(own, inListOrder.end()) << attachment;
            EXPECT_EQ(Testing::sourceShownBy(attachment, sources), sources[size_t(own - inListOrder.begin())])
                << attachment;
        }
        std::vector<std::string> kept = attached;
        std::sort(kept.begin(), kept.end());
        EXPECT_EQ(tempFiles(), kept) << "nothing of a photo left out is written";
        // Every listed photo's name is shown, whether it could be had or not.
        std::set<std::wstring> shown;
        for (const std::wstring& call : progress.calls) {
            const std::wstring prefix = L"line 1 ", suffix = L" (path)";
            if (call.rfind(prefix, 0) == 0 && call.size() > prefix.size() + suffix.size() &&
                call.compare(call.size() - suffix.size(), suffix.size(), suffix) == 0)
                shown.insert(call.substr(prefix.size(), call.size() - prefix.size() - suffix.size()));
        }
        std::set<std::wstring> listed;
        for (const std::string& name : inListOrder)
            listed.insert(Utils::fromUtf8(name));
        EXPECT_EQ(shown, listed);
    }
}

// A photo whose only copy lies on a disc, damaged there (its size and time
// kept), among photos on the hard disk: before the mail program gets the
// message the user is told it was left out, named with its disc (Ignore
// sends the others); nothing of it is attached or written.
TEST_F(EmailSenderTest, APhotoWithNoIntactCopyIsNamedBeforeTheHandOverAndLeftOut)
{
    insertDisc();
    const int32_t kept = photo("Canon_40D.jpg", "mail/Canon_40D.jpg");
    fs::create_directories(disc() / "photos");
    fs::copy_file(samples() / "Nikon_D70.jpg", disc() / "photos" / "Nikon_D70.jpg");
    const int32_t damaged = addImage({disc() / "photos" / "Nikon_D70.jpg"});
    Testing::damageKeepingSizeAndTime(disc() / "photos" / "Nikon_D70.jpg", Testing::flipSixteenBytesInTheMiddle);

    boxes.dialogs.clear();
    boxes.answers = {IGNORE};
    send({damaged, kept});
    ASSERT_EQ(boxes.dialogs.size(), 1u);
    EXPECT_EQ(boxes.dialogs[0].text, L"1 photo has no intact copy left, and was left out: every copy failed the "
                                     L"read-back.\nNikon_D70.jpg: the copy on the disc \"PHOTOS_DISC\"");
    const HandedOver sent = handedOver();
    ASSERT_TRUE(sent.ran) << "the others were not sent";
    EXPECT_EQ(sent.names(), std::vector<std::string>{"Canon_40D.jpg"});
    EXPECT_EQ(tempFiles(), std::vector<std::string>{"Canon_40D.jpg"}) << "nothing of the damaged photo is written";
}

// A disc's copy that goes bad right after its check (another program
// writes it, a flaky drive): the attachment is made from the bytes that
// were checked, the copy being read once.
TEST_F(EmailSenderTest, AnAttachmentFromADiscIsMadeFromTheBytesChecked)
{
    insertDisc();
    const fs::path onDisc = disc() / "photos" / "Nikon_D70.jpg";
    fs::create_directories(onDisc.parent_path());
    fs::copy_file(samples() / "Nikon_D70.jpg", onDisc);
    const int32_t id = addImage({onDisc});
    const std::string intact = Testing::readWholeFile(onDisc);
    const fs::path attached = Utils::getTempFolder() / "Nikon_D70.jpg";
    send({id});
    ASSERT_TRUE(fs::exists(attached));
    const std::string fromIntact = Testing::readWholeFile(attached);

    bool changed = false;
    Data::CopyReadBack::setCopyReaderForTests([&](const fs::path& copy, uint64_t& size,
                                                  const std::function<bool()>& keepGoing,
                                                  const Data::CopyReadBack::PieceSink& sink) {
        const Data::FileSig sig = Data::CopyReadBack::readFromDisk(copy, size, keepGoing, sink);
        if (copy == onDisc && !changed) {
            // The picture's second half goes (a small attachment may be
            // made from the preview the file carries, near its start).
            Testing::damageKeepingSizeAndTime(copy, [](std::string& bytes) {
                std::fill(bytes.begin() + std::ptrdiff_t(bytes.size() / 2), bytes.end() - 2, '\0');
            });
            changed = true;
        }
        return sig;
    });
    struct PutBack {
        ~PutBack() { Data::CopyReadBack::setCopyReaderForTests(nullptr); }
    } putBack;
    send({id});
    EXPECT_TRUE(changed) << "the copy was not read back";
    EXPECT_TRUE(Testing::readWholeFile(onDisc) != intact);
    ASSERT_TRUE(handedOver().ran);
    ASSERT_TRUE(fs::exists(attached));
    EXPECT_TRUE(Testing::readWholeFile(attached) == fromIntact) << "made from a second read";
}

// Through the real xdg-email to the desktop's default mail program: a
// description is given whole, backslashes and all, and so is every line
// after it.
TEST_F(EmailSenderTest, TheMailProgramGetsEveryDescriptionWhole)
{
    if (!Testing::RecordingMailer::skipReason().empty())
        GTEST_SKIP() << Testing::RecordingMailer::skipReason();
    const int32_t canon = photo("Canon_40D.jpg", "a/Canon_40D.jpg");
    const int32_t nikon = photo("Nikon_D70.jpg", "a/Nikon_D70.jpg");
    describe(canon, L"Scanned from C:\\cameras\\new folder");
    describe(nikon, L"\\t is a tab, \"quoted\", it's 100% & more — Grüße");
    ::setenv("PATH", oldPath.c_str(), 1);
    Testing::RecordingMailer mailer;
    // The real xdg-email's chain of scripts takes seconds on a loaded machine.
    handOverWait = 60000;
    send({canon, nikon});
    ::setenv("PATH", (bin().string() + ":" + oldPath).c_str(), 1);
    EXPECT_TRUE(boxes.dialogs.empty());
    const auto received = mailer.received();
    ASSERT_EQ(received.size(), 1u);
    const HandedOver sent = messageOf(received[0]);
    EXPECT_EQ(sent.subject, "Photos from Orvanel Photo Album");
    EXPECT_EQ(sent.body, std::string("You have been sent 2 photos:\n"
                                     "1. Canon_40D.jpg - Scanned from C:\\cameras\\new folder\n"
                                     "2. Nikon_D70.jpg - \\t is a tab, \"quoted\", it's 100% & more — Grüße\n") +
                             SENT_USING);
    EXPECT_EQ(sent.names(), (std::vector<std::string>{"Canon_40D.jpg", "Nikon_D70.jpg"}));
    for (const auto& path : sent.attachments)
        EXPECT_TRUE(fs::exists(path)) << path;
}

TEST_F(EmailSenderTest, TheClosingLinesInviteToTheWebSiteWhenOneIsSet)
{
    const int32_t canon = photo("Canon_40D.jpg", "a/Canon_40D.jpg");
    Utils::ServiceAddresses::set(Utils::ServiceAddresses::Service::WebSite, L"https://photos.example.org/");
    send({canon});
    EXPECT_EQ(handedOver().body, std::string("You have been sent a photo:\nCanon_40D.jpg\n") + SENT_USING +
                                     "Get your free evaluation copy at https://photos.example.org/\n");
}

// The copies are what the options ask for: inside the box, in the format.
TEST_F(EmailSenderTest, TheAttachmentsAreResizedAndConverted)
{
    const int32_t canon = photo("Canon_40D.jpg", "a/Canon_40D.jpg");
    const int32_t tiff = photo("tiff/BSG1.tiff", "a/BSG1.tiff");
    send({canon, tiff}, true);
    const HandedOver sent = handedOver();
    ASSERT_EQ(sent.attachments.size(), 2u);
    for (const auto& path : sent.attachments) {
        CNBitmap bitmap;
        bitmap.decodeFile(path);
        EXPECT_LE(bitmap.getSize().width(), 640) << path;
        EXPECT_LE(bitmap.getSize().height(), 480) << path;
        ImageFileFormat format = FMT_UNCHANGED;
        EXPECT_TRUE(ImageUtils::getFileFormat(path, format));
        EXPECT_EQ(format, FMT_JPEG);
        EXPECT_EQ(Testing::readWholeFile(path).substr(0, 2), "\xFF\xD8") << "a JPEG file";
    }
}

TEST_F(EmailSenderTest, AnEmptyListIsRefusedBeforeAnyDialog)
{
    send({});
    EXPECT_EQ(dialogs, 0);
    ASSERT_EQ(boxes.dialogs.size(), 1u);
    EXPECT_EQ(boxes.dialogs[0].text, L"Can't send email because there are no images to attach.");
    EXPECT_EQ(boxes.dialogs[0].buttons, std::vector<uint32_t>{191});
    EXPECT_TRUE(progress.calls.empty());
    EXPECT_FALSE(handedOver().ran);
}

// Each way that ends without a hand-over shows its message and leaves no
// attachment of the sending behind.
TEST_F(EmailSenderTest, ASendingThatEndsEarlyLeavesNothingBehind)
{
    const int32_t canon = photo("Canon_40D.jpg", "a/Canon_40D.jpg");
    const int32_t nikon = photo("Nikon_D70.jpg", "a/Nikon_D70.jpg");
    const int32_t broken = photo("Pentax_K10D.jpg", "a/broken.jpg");
    std::ofstream(disk() / "a" / "broken.jpg", std::ios::trunc) << "not a picture at all";
    const int32_t gone = photo("Sony_HDR-HC3.jpg", "a/gone.jpg");
    fs::remove(disk() / "a" / "gone.jpg");

    const struct {
        const char* name;
        std::vector<int32_t> list;
        std::vector<uint32_t> answers;
        bool cancel;
        std::vector<std::wstring> messages;
    } cases[] = {
        {"every image unreadable, ignored", {gone}, {IGNORE},
         false, {L"Bad or missing file: ", L"Can't send email because there are no images to attach."}},
        {"a conversion failure, aborted", {canon, broken, nikon}, {ABORT}, false, {L"Bad or missing file: "}},
        {"cancelled while preparing", {canon, nikon}, {}, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.dialogs.clear();
        boxes.answers.assign(c.answers.begin(), c.answers.end());
        progress.cancelled = c.cancel;
        progress.calls.clear();
        send(c.list);
        progress.cancelled = false;
        EXPECT_FALSE(handedOver().ran);
        ASSERT_EQ(boxes.dialogs.size(), c.messages.size());
        for (size_t i = 0; i < c.messages.size(); ++i)
            EXPECT_EQ(boxes.dialogs[i].text.rfind(c.messages[i], 0), 0u) << Utils::toUtf8(boxes.dialogs[i].text);
        EXPECT_EQ(tempFiles(), std::vector<std::string>{});
        EXPECT_EQ(progress.calls.back(), L"deleted") << "the progress window closed";
        EXPECT_NE(std::find(progress.calls.begin(), progress.calls.end(), L"close"), progress.calls.end());
    }
}

// Attachments that cannot be written end the sending with 10066.
TEST_F(EmailSenderTest, AnUnwritableTemporaryFolderEndsTheSendingWithItsMessage)
{
    const int32_t canon = photo("Canon_40D.jpg", "a/Canon_40D.jpg");
    const fs::path temp = Utils::getTempFolder();
    fs::remove_all(temp);
    // Root writes into a read-only folder: a file in the folder's place
    // refuses everyone.
    if (::geteuid() == 0) {
        std::ofstream(temp) << "in the way";
    } else {
        fs::create_directories(temp);
        ::chmod(temp.c_str(), 0500);
    }
    send({canon});
    ::chmod(temp.c_str(), 0700);
    EXPECT_FALSE(handedOver().ran);
    ASSERT_EQ(boxes.dialogs.size(), 1u);
    EXPECT_EQ(boxes.dialogs[0].text.rfind(L"Can't create file: \"" + Utils::pathToText(temp / "Canon_40D.jpg"), 0), 0u)
        << Utils::toUtf8(boxes.dialogs[0].text);
}

// The attachments stay for the mail program; the next sending empties the
// folder first.
TEST_F(EmailSenderTest, TheNextSendingEmptiesTheFolderFirst)
{
    const int32_t canon = photo("Canon_40D.jpg", "a/Canon_40D.jpg");
    const int32_t nikon = photo("Nikon_D70.jpg", "a/Nikon_D70.jpg");
    send({canon});
    EXPECT_EQ(tempFiles(), std::vector<std::string>{"Canon_40D.jpg"});
    send({nikon});
    EXPECT_EQ(tempFiles(), std::vector<std::string>{"Nikon_D70.jpg"});
    struct stat status {};
    ASSERT_EQ(::stat(Utils::getTempFolder().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 077, 0u) << "the user's photos are private to the user";
}

// The hand-over's answers: none for a mail program that took the message,
// 10039 when none could be started, 10041 with the code otherwise.
TEST_F(EmailSenderTest, TheHandOverAnswersChooseTheMessage)
{
    const int32_t canon = photo("Canon_40D.jpg", "a/Canon_40D.jpg");
    const std::wstring noMailProgram =
        L"Can't send email: no email program could be started.\nSet up an email program as the desktop's default "
        L"for email.";
    const struct {
        const char* name;
        int code;   // -1: no xdg-email on PATH
        int seconds; // how long it keeps running
        std::wstring message;
        bool attachmentsKept;
    } cases[] = {
        {"handed over", 0, 0, L"", true},
        {"still running after the wait", 0, 6, L"", true},
        {"syntax error", 1, 0, L"Couldn't send the email: the desktop's mail command (xdg-email) failed with exit code 1.", false},
        {"file missing", 2, 0, L"Couldn't send the email: the desktop's mail command (xdg-email) failed with exit code 2.", false},
        {"no tool", 3, 0, noMailProgram, false},
        {"action failed", 4, 0, noMailProgram, false},
        {"no permission", 5, 0, L"Couldn't send the email: the desktop's mail command (xdg-email) failed with exit code 5.", false},
        {"no xdg-email at all", -1, 0, noMailProgram, false},
    };
    const std::string fullPath = oldPath;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.dialogs.clear();
        // Long enough for a script that ends at once to be seen ending on a
        // loaded machine, shorter than the one that keeps running.
        handOverWait = 2000;
        if (c.code >= 0) {
            fakeXdgEmail(c.code, c.seconds);
            ::setenv("PATH", (bin().string() + ":" + fullPath).c_str(), 1);
        } else {
            fs::create_directories(dir / "empty");
            ::setenv("PATH", (dir / "empty").c_str(), 1);
        }
        send({canon});
        if (c.message.empty()) {
            EXPECT_TRUE(boxes.dialogs.empty());
        } else {
            ASSERT_EQ(boxes.dialogs.size(), 1u);
            EXPECT_EQ(boxes.dialogs[0].text, c.message);
            EXPECT_EQ(boxes.dialogs[0].buttons, std::vector<uint32_t>{191});
        }
        EXPECT_EQ(tempFiles().size(), c.attachmentsKept ? 1u : 0u);
    }
    ::setenv("PATH", (bin().string() + ":" + fullPath).c_str(), 1);
}

} // namespace
