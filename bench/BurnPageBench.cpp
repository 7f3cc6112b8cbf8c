// The burn page's user-interface thread while drives are listed and
// examined, on the offscreen platform.
//
//   BurnPageBench
//
// The page lists one burner through a source that takes 3 s (a drive
// spinning up), then examines its disc, which takes 3 s as well; then the
// desktop reports a changed disc and the page examines it again. A timer
// on the user-interface thread ticks every 5 ms meanwhile: the longest
// time between two ticks, less the thread's waits for a processor on a
// loaded machine, is how long the window did not answer (target under
// 100 ms). Three rounds, the worst gap reported; each round's lists
// and examinations are checked to have arrived.
#include "BenchSupport.h"

#include "BurnCD/SimulatedBurner.h"
#include "Data/DataManager.h"
#include "Data/SimulatedDrive.h"
#include "Support/FakeMessageBoxes.h"
#include "UI/BurnCD/CBurnCDWizardPage.h"
#include "UI/Utils/CLinkButton.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>
#include <QWizard>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

constexpr auto SPIN_UP = std::chrono::seconds(3);

// A simulated drive that takes 3 s to look at its disc.
class SlowBurner : public BurnCD::SimulatedBurner {
public:
    using SimulatedBurner::SimulatedBurner;
    void examineDiskInDrive(int32_t& discStatus, uint64_t& capacity, std::vector<int32_t>& speeds) override
    {
        std::this_thread::sleep_for(SPIN_UP);
        SimulatedBurner::examineDiskInDrive(discStatus, capacity, speeds);
    }
};

class SlowBurnerInfo : public BurnCD::SimulatedBurnerInfo {
public:
    using SimulatedBurnerInfo::SimulatedBurnerInfo;
    std::shared_ptr<BurnCD::CDBurner> createBurner() const override { return std::make_shared<SlowBurner>(*this); }
    std::shared_ptr<BurnCD::CDBurnerInfo> clone() const override { return std::make_shared<SlowBurnerInfo>(*this); }
};

class Proposals : public BurnCD::CBurnCDWizardPage::CBurnCDWizardPageOwner {
public:
    bool proposeLabelAndDescription(tstring& label, tstring& description) override
    {
        label = L"Bench";
        description = L"Bench";
        return true;
    }
};

// The longest time between two ticks of a 5 ms timer on this thread, less
// the time the thread was ready to run and waited for a processor (a loaded
// machine's delay, not the window's); the longest in all beside it.
class TickWatch {
public:
    TickWatch()
    {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            double running = 0, waiting = 0;
            Bench::StampingSession::threadTimes(running, waiting);
            const double gap = clock.nsecsElapsed() / 1e9;
            longestInAll = std::max(longestInAll, gap);
            longest = std::max(longest, gap - (waiting - lastWaiting));
            lastWaiting = waiting;
            clock.restart();
        });
    }
    void start()
    {
        longest = longestInAll = 0;
        double running = 0;
        Bench::StampingSession::threadTimes(running, lastWaiting);
        clock.start();
        timer.start();
    }
    double stop()
    {
        timer.stop();
        return longest;
    }
    double longestInAll = 0;

private:
    QTimer timer;
    QElapsedTimer clock;
    double longest = 0;
    double lastWaiting = 0;
};

// Runs the event loop until `done` or 20 s; whether it came.
bool runUntil(const std::function<bool()>& done)
{
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > 20000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    char pattern[] = "/tmp/orvanel-bench-burnpage-XXXXXX";
    if (::mkdtemp(pattern) == nullptr)
        return Bench::finish(2);
    const fs::path top = pattern;
    ::setenv("XDG_CONFIG_HOME", (top / "config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (top / "cache").c_str(), 1);
    QApplication app(argc, argv);
    Testing::FakeMessageBoxes boxes;
    fs::create_directories(top / "catalogue");
    Data::theDataManager.setDatabaseFolder(top / "catalogue");
    Data::theDataManager.init(1);
    const fs::path drive = top / "drive";
    fs::create_directories(drive);
    std::ofstream(drive / Data::SimulatedDrive::INFO_FILE_NAME, std::ios::binary | std::ios::trunc)
        << Utils::toUtf8(Data::SimulatedDrive::formatInfo(Data::SimulatedDrive::TYPE_DVD_R,
                                                          4700 * Data::SimulatedDrive::MEBIBYTE, 16 * 1350, L"(none)",
                                                          0));
    const tstring folder = Utils::pathToText(drive);

    std::printf("burn page, a drive that takes 3 s to list and 3 s to examine (3 rounds)\n");
    double worstScan = 0, worstChange = 0, worstShow = 0;
    bool arrived = true;
    Proposals proposals;
    TickWatch watch;
    for (int round = 0; round < 3; ++round) {
        QWizard wizard;
        auto* page = new BurnCD::CBurnCDWizardPage(&proposals);
        page->setBurnerSource([folder] {
            std::this_thread::sleep_for(SPIN_UP);
            return std::vector<std::shared_ptr<BurnCD::CDBurnerInfo>>{std::make_shared<SlowBurnerInfo>(folder)};
        });
        page->setRequiredBytes(1000000000);
        wizard.addPage(page);

        // Showing the page starts the listing (not part of the figure: the
        // first paint of the wizard).
        QElapsedTimer shown;
        shown.start();
        wizard.show();
        QCoreApplication::processEvents();
        worstShow = std::max(worstShow, shown.nsecsElapsed() / 1e9);

        // The listing, then the examination of the disc: 6 s.
        watch.start();
        arrived = runUntil([&] { return page->isIdle() && page->estimateText()->text() == "1"; }) && arrived;
        const double scan = watch.stop();
        const double scanInAll = watch.longestInAll;
        worstScan = std::max(worstScan, scan);

        // A changed disc: examined again, 3 s.
        watch.start();
        page->onDeviceChange(Utils::DeviceEvent::MediaChanged, drive);
        arrived = runUntil([&] { return !page->isIdle(); }) && arrived;
        arrived = runUntil([&] { return page->isIdle(); }) && arrived;
        const double change = watch.stop();
        const double changeInAll = watch.longestInAll;
        worstChange = std::max(worstChange, change);
        wizard.hide();
        std::printf("  round %d: the longest gaps less waits for a processor %.3f ms listing and examining, %.3f ms "
                    "examining a changed disc (in all %.3f ms and %.3f ms)\n",
                    round + 1, scan * 1000, change * 1000, scanInAll * 1000, changeInAll * 1000);
    }
    Data::theDataManager.shutdown();
    fs::remove_all(top);

    std::printf("  the lists and examinations of every round arrived: %s %s\n", arrived ? "yes" : "NO",
                Bench::verdict(Bench::check(arrived)));
    std::printf("showing the wizard (first paint; not a target)                      %9.3f ms\n", worstShow * 1000);
    Bench::report("user-interface thread: longest gap while listing and examining", worstScan, 0.1);
    Bench::report("user-interface thread: longest gap while a changed disc is examined", worstChange, 0.1);
    return Bench::finish();
}
