// A catalogue, simulated drives in the test's folder, a scripted message
// box service, a fake client and fake burn dialogs: what the burn engine's
// tests share.
#pragma once

#include "BurnCD/BurnCDException.h"
#include "BurnCD/BurnClient.h"
#include "BurnCD/BurnDialogs.h"
#include "BurnCD/BurnOptions.h"
#include "BurnCD/BurnedFile.h"
#include "BurnCD/CDBurner.h"
#include "BurnCD/CDLabelsChooser.h"
#include "BurnCD/SimulatedBurner.h"
#include "Data/DataManager.h"
#include "Data/FileContents.h"
#include "Data/MediasManager.h"
#include "Data/SimulatedDrive.h"
#include "DataTestSupport.h"
#include "Support/FakeProgress.h"
#include "Utils/FileUtils.h"
#include "Utils/MessageBoxService.h"
#include "Utils/ProgressThread.h"
#include "Utils/VirtualDirectory.h"

#include <deque>
#include <fstream>
#include <functional>
#include <random>

namespace Testing {

namespace fs = std::filesystem;

// Answers each dialog with the next scripted button, running the script's
// action first (inserting a disc, say). Without a script it answers 0.
class ScriptedBoxes : public Utils::UI::MessageBoxService {
public:
    // One answer of the script. A step without an action just presses its button.
    struct Step {
        uint32_t button;
        std::function<void()> action = {};
    };
    // What a dialog asked for, copied out of the request so that a test can look at it after the
    // request is gone.
    struct Shown {
        tstring text;
        uint32_t captionId;
        Utils::UI::MessageIcon icon;
        std::vector<uint32_t> buttons;
    };

    // The object is the message box service for as long as it lives. The destructor installs null,
    // so no pointer to a dead object stays behind for the next test.
    ScriptedBoxes() { install(this); }
    ~ScriptedBoxes() override { install(nullptr); }

    uint32_t runErrorDialog(Utils::UI::ErrorDialogRequest& request) override
    {
        Shown shown{request.message(), request.captionId(), request.icon(), {}};
        for (const auto& b : request.buttons())
            shown.buttons.push_back(b.id);
        // Recorded before the script is looked at, so a dialog that comes after the script has run
        // out still appears in the list.
        dialogs.push_back(shown);
        if (script.empty())
            return 0;
        // The step is copied and taken off the queue before its action runs. An action may
        // therefore raise another dialog, or append steps, without disturbing the button returned
        // here.
        Step step = script.front();
        script.pop_front();
        if (step.action)
            step.action();
        return step.button;
    }
    void showMessageBox(const tstring& caption, const tstring& text, Utils::UI::MessageIcon icon) override
    {
        // Plain messages join the same list, in order, with caption id 0 and no buttons. They use
        // up no step of the script.
        dialogs.push_back({text, 0, icon, {}});
        (void)caption;
    }

    std::deque<Step> script;
    std::vector<Shown> dialogs;
};

// Answers the burn's own questions with values set beforehand and records what was asked. Unlike
// the scripted boxes, an answer stays in force until the test changes it, and an answer left unset
// is an empty optional, as when the user cancels.
class FakeBurnDialogs : public BurnCD::BurnDialogs {
public:
    FakeBurnDialogs() { install(this); }
    ~FakeBurnDialogs() override { install(nullptr); }

    void showSucceeded(const tstring& label, const tstring& description) override
    {
        succeeded.push_back({label, description});
    }
    std::optional<fs::path> chooseStagingFolder(uint64_t requiredBytes) override
    {
        stagingQuestions.push_back(requiredBytes);
        return stagingAnswer;
    }
    std::optional<fs::path> chooseDiscFolder(const fs::path& current) override
    {
        discFolderQuestions.push_back(current);
        return discFolderAnswer;
    }

    std::vector<std::pair<tstring, tstring>> succeeded;
    std::vector<uint64_t> stagingQuestions;
    std::optional<fs::path> stagingAnswer;
    std::vector<fs::path> discFolderQuestions;
    std::optional<fs::path> discFolderAnswer;
};

// Places its files at the root of each disc, as many as fit.
class FakeClient : public BurnCD::BurnClient {
public:
    explicit FakeClient(std::vector<fs::path> files) : files(std::move(files)) {}

    Utils::UI::ProgressThread* getProgress() override { return Utils::UI::ProgressThread::getInstance(); }
    // Continues where the disc before ended. With three files of which two fit, the first call
    // adds files 0 and 1 and returns false with next at 2; the second call starts at 2 and returns
    // true.
    bool addFilesToDisc(BurnCD::CDBurner& burner) override
    {
        ++addCalls;
        // Names of the disc being filled, cleared here so that diskBurned files them as one disc's
        // entry.
        onDisc.clear();
        if (onAdd)
            onAdd();
        for (; next < files.size(); ++next) {
            // Made anew for each file, so that neither bytes nor a signature carry over from the
            // one before.
            Data::FileContents contents;
            try {
                burner.addFile(burner.getRootDirectory(), Utils::getFileName(files[next]), false, files[next],
                               contents, 0);
            } catch (const BurnCD::BurnCDFullException&) {
                // A full disc is the one failure turned into an answer. The loop's increment is
                // skipped, so the file that did not fit comes first on the next disc; other
                // exceptions end the call.
                return false;
            }
            onDisc.push_back(Utils::getFileName(files[next]));
        }
        return true;
    }
    void diskBurned(BurnCD::CDBurner& burner, int32_t& mediaID) override
    {
        // The id comes from the burner's look at the disc, and an unrecognised disc throws before
        // it is counted in burned.
        mediaID = burner.detectBurnedMedia();
        if (mediaID == Data::INVALID_ID)
            throw BurnCD::BurnCDException(L"Can't read the disc.");
        burned.push_back(onDisc);
    }

    std::vector<fs::path> files;
    // Index of the first file not yet placed. It is kept from disc to disc, so a client serves one
    // run.
    size_t next = 0;
    int addCalls = 0;
    std::vector<tstring> onDisc;
    std::vector<std::vector<tstring>> burned;
    std::function<void()> onAdd;
};

// A progress window handed to a step directly (not made by the factory):
// it keeps the bar's position and does nothing else; a test overrides what
// it watches (isCancelled, say).
class PlainProgress : public Utils::UI::ProgressThread {
public:
    void showEstimatedTime(bool) override {}
    void setProgressAndMax(int64_t current, int64_t max) override
    {
        position = current;
        maximum = max;
    }
    // Not limited to the maximum: work counted twice leaves the position beyond it, where a test
    // can see it.
    void incProgress(int64_t delta) override { position += delta; }
    void setProgress(int64_t current) override { position = current; }
    void getProgress(int64_t& current, int64_t& max) override
    {
        current = position;
        max = maximum;
    }
    bool isCancelled() override { return false; }
    void enableCancel(bool) override {}
    void pauseAnimation() override {}
    void resumeAnimation() override {}
    void onCriticalError() override {}

    int64_t position = 0, maximum = 0;

protected:
    void applyCaption(const tstring&) override {}
    void applyLine(int, const tstring&, bool) override {}
    void close() override {}
    void waitUntilClosed() override {}
};

// A catalogue over the test's folder, a fixed disk in the fake volume table.
class BurnTest : public AlbumDatabaseTest {
protected:
    void SetUp() override
    {
        AlbumDatabaseTest::SetUp();
        // Files in the test's folder lie on this volume unless a test mounts another one deeper
        // down.
        volumes.mount(dir.path().string(), "ext4", "/dev/sda2", "8:2");
        volumes.uuid("3f1c2e4a-5b6d-4e7f-8a9b-0c1d2e3f4a5b", "sda2");
        Data::theDataManager.init(1);
        // A fixed text keeps labels the same whatever day the test runs. TearDown removes it
        // again, so that it does not reach tests of other fixtures.
        BurnCD::CDLabelsChooser::setDateTextForTests([] { return tstring(L"5/1/2007"); });
    }
    void TearDown() override
    {
        BurnCD::CDLabelsChooser::setDateTextForTests(nullptr);
        AlbumDatabaseTest::TearDown();
    }

    // A blank simulated drive.
    fs::path makeDrive(const std::string& name, int32_t type = Data::SimulatedDrive::TYPE_CD_R, int capacityMB = 1,
                       int32_t maxSpeed = 16 * 150)
    {
        const fs::path folder = dir / name;
        fs::create_directories(folder);
        // The label "(none)" with serial 0 is how a blank disc is described here.
        writeInfo(folder, type, capacityMB, maxSpeed, L"(none)", 0);
        return folder;
    }
    static void writeInfo(const fs::path& folder, int32_t type, int capacityMB, int32_t maxSpeed, const tstring& label,
                          uint32_t serial)
    {
        // The stream is a temporary that closes at the end of the statement, so the description is
        // complete on disk when the method returns. The capacity is widened before it is
        // multiplied: 4000 MB is 4,194,304,000 bytes, more than a 32-bit int holds.
        std::ofstream(folder / Data::SimulatedDrive::INFO_FILE_NAME, std::ios::binary | std::ios::trunc)
            << Utils::toUtf8(Data::SimulatedDrive::formatInfo(type, uint64_t(capacityMB) * Data::SimulatedDrive::MEBIBYTE,
                                                              maxSpeed, label, serial));
    }
    // Takes the burned disc out and puts a blank one of that capacity in:
    // the written files move away and the description is reset.
    void insertBlankDisc(const fs::path& drive, int capacityMB = 1, int32_t type = Data::SimulatedDrive::TYPE_CD_R)
    {
        // Counted up before use, so the first disc taken out is "disc 1", the name that
        // takenOut(1) gives.
        const fs::path shelf = dir / ("disc " + std::to_string(++discsTakenOut));
        fs::create_directories(shelf);
        // The description belongs to the drive and stays; what was written is moved rather than
        // deleted, so a test can still examine the earlier disc.
        for (const auto& entry : fs::directory_iterator(drive)) {
            if (entry.path().filename() != Data::SimulatedDrive::INFO_FILE_NAME)
                fs::rename(entry.path(), shelf / entry.path().filename());
        }
        writeInfo(drive, type, capacityMB, 16 * 150, L"(none)", 0);
    }
    fs::path takenOut(int n) const { return dir / ("disc " + std::to_string(n)); }

    // A file of pseudo-random bytes.
    fs::path makeFile(const fs::path& rel, size_t size, unsigned seed = 1)
    {
        // The same seed and size give the same bytes again. A longer file of the same seed begins
        // with the shorter one's bytes: sizes 5000 and 6000 with seed 1 agree in their first 5000.
        std::string bytes(size, '\0');
        std::mt19937 random(seed);
        for (char& c : bytes)
            c = char(random());
        return dir.writeFile(rel, bytes);
    }

    // The folder as the text of a drive, which ends in a slash.
    tstring driveText(const fs::path& folder) const
    {
        tstring text = Utils::pathToText(folder);
        Utils::ensureTrailingSlash(text);
        return text;
    }

    int discsTakenOut = 0;
};

} // namespace Testing
