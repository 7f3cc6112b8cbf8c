/*
 * Checks how printer settings are loaded, checked against a print server, saved and converted
 * between units, and where a print job's file is written. load() reads the stored values without
 * any connection and leaves the settings invalid when they cannot be used; checkPrinter() is the
 * later step that asks the server, and with no working server it ends at the PDF destination. The
 * tests share the /Print/Printer Settings node and the CUPS_SERVER variable, and the locale test
 * counts on finding no usable settings in that node.
 */
#include "Print/PrinterSettings.h"
#include "Support/TempDir.h"
#include "Utils/Folders.h"
#include "Utils/Preferences.h"

#include <QLocale>
#include "Support/DefaultLocale.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using Print::PrinterSettings;

namespace {

// A socket where CUPS_SERVER points while it lives: it counts the
// connections and drops each at once, as a dead server would.
class CountingServer {
public:
    // The order matters: the socket listens before CUPS_SERVER names it, so a client that reads
    // the variable finds it ready, and the thread starts last, when _fd can be accepted on.
    CountingServer()
    {
        _fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // One byte less than the array is copied at most; the address was zeroed, so the path
        // always ends in a null.
        std::strncpy(address.sun_path, _path.c_str(), sizeof address.sun_path - 1);
        EXPECT_EQ(::bind(_fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(_fd, 16), 0);
        // getenv() returns null for an unset variable, and a std::string must not be built from
        // null.
        _saved = std::getenv("CUPS_SERVER") ? std::getenv("CUPS_SERVER") : "";
        setenv("CUPS_SERVER", _path.c_str(), 1);
        _thread = std::thread([this] {
            for (;;) {
                const int client = ::accept(_fd, nullptr, nullptr);
                // A negative result means that the destructor has shut the socket down; the flag
                // ends the loop even if a last client gets in.
                if (client < 0 || _stopping)
                    break;
                // Counted before the connection is dropped, so a client that sees the drop has
                // already been counted.
                ++connections;
                ::close(client);
            }
        });
    }
    ~CountingServer()
    {
        // The flag is set first, then the shutdown wakes the thread out of accept().
        _stopping = true;
        ::shutdown(_fd, SHUT_RDWR);
        // Joined before the descriptor is closed; otherwise the thread could still call accept()
        // on a number the system may have given to another file.
        _thread.join();
        ::close(_fd);
        setenv("CUPS_SERVER", _saved.c_str(), 1);
    }

    // Atomic, because the server's thread counts while the test reads.
    std::atomic<int> connections{0};

private:
    Testing::TempDir _folder;
    // Built from _folder, so it has to be declared after it: members are initialised in the order
    // of their declaration.
    std::string _path = (_folder / "cups.sock").string();
    std::string _saved;
    int _fd = -1;
    std::atomic<bool> _stopping{false};
    std::thread _thread;
};

// Stores a set that load() accepts as it stands, so that a test can spoil one key and know what
// caused the result. 21590 by 27940 hundredths of a millimetre is 215.9 x 279.4 mm, which agrees
// with the Letter key.
void storeValidSettings()
{
    const Preferences node(L"/Print/Printer Settings");
    node.put(L"PSDLG Units", L"c");
    node.put(L"PSDLG Paper Size", L"21590,27940");
    node.put(L"Margins", L"1000,1000,1000,1000");
    node.put(L"Printer Name", L"Office");
    node.put(L"Page Size", L"Letter");
    node.put(L"Orientation", L"Portrait");
}

} // namespace

TEST(PrinterSettings, TheStartUpLoadAsksNoServer)
{
    storeValidSettings();
    // Set up before the settings exist, so a connection made by their constructor would be counted
    // too.
    CountingServer server;
    PrinterSettings settings;
    settings.load();
    EXPECT_TRUE(settings.isValid());
    // Valid and checked are separate states: the stored values are usable, but no server has
    // confirmed the printer yet.
    EXPECT_FALSE(settings.isPrinterChecked());
    EXPECT_EQ(settings.getPrinterName(), L"Office");
    EXPECT_EQ(server.connections, 0);
    // The first use asks; a server that drops the connection leaves the PDF
    // destination.
    settings.checkPrinter();
    // How often one check connects is left open; it has to be at least once.
    EXPECT_GE(server.connections, 1);
    EXPECT_TRUE(settings.isPdfDestination());
}

TEST(PrinterSettings, WithoutAServerTheDefaultIsThePdfDestinationOnTheLocalesPaper)
{
    struct Case {
        QLocale locale;
        QPageSize::PageSizeId paper;
        const wchar_t* description;
        QMargins margins; // in the settings' own units
        QMargins hundredthsOfInch;
    };
    // Germany's margins are in hundredths of a millimetre, 250 being 2.5 mm; the American ones are
    // in thousandths of an inch, 100 being a tenth of an inch.
    const Case cases[] = {
        {QLocale(QLocale::German, QLocale::Germany), QPageSize::A4, L"A4", {250, 250, 250, 250}, {9, 9, 9, 9}},
        {QLocale(QLocale::English, QLocale::UnitedStates), QPageSize::Letter, L"Letter", {100, 100, 100, 100},
         {10, 10, 10, 10}},
    };
    for (const Case& c : cases) {
        // In force before the settings are built and until the checks are done, since paper and
        // units are taken from the default locale.
        Testing::ScopedDefaultLocale locale(c.locale);
        PrinterSettings settings;
        settings.load();
        EXPECT_FALSE(settings.isValid());
        settings.checkPrinter();
        ASSERT_TRUE(settings.isValid());
        EXPECT_TRUE(settings.isPdfDestination());
        EXPECT_EQ(settings.getDeviceName(), L"Print to File (PDF)");
        EXPECT_EQ(settings.getPageSize().id(), c.paper);
        EXPECT_EQ(settings.getPaperDescription(), c.description);
        EXPECT_EQ(settings.getPageSetupMargins(), c.margins);
        EXPECT_EQ(settings.getMargins(), c.hundredthsOfInch);
        EXPECT_EQ(settings.getPhysicalOffset(), QPoint(0, 0));
        EXPECT_FALSE(settings.isLandscape());
    }
}

TEST(PrinterSettings, UnusableStoredValuesGiveTheDefault)
{
    struct Case {
        const wchar_t* key;
        const wchar_t* value;
    };
    // Besides unknown words, these are lists with too few numbers, a negative margin and a paper
    // of no width.
    const Case cases[] = {
        {L"PSDLG Units", L"x"},         {L"PSDLG Units", L""},         {L"Margins", L"1000,1000,1000"},
        {L"Margins", L"1000,-5,1000,1000"}, {L"PSDLG Paper Size", L"21590"}, {L"Page Size", L"Nonsense"},
        {L"Page Size", L"Custom.0x5mm"},
    };
    for (const Case& c : cases) {
        // Rewrites all the keys each round, so the key spoiled in the previous case is good again
        // and a single bad value is tested.
        storeValidSettings();
        Preferences(L"/Print/Printer Settings").put(c.key, c.value);
        PrinterSettings settings;
        settings.load();
        EXPECT_FALSE(settings.isValid()) << Utils::toUtf8(c.key) << " " << Utils::toUtf8(c.value);
        settings.checkPrinter();
        // The stored name Office is given up along with the unusable values.
        EXPECT_TRUE(settings.isPdfDestination());
    }
}

TEST(PrinterSettings, SaveAndLoadKeepEverything)
{
    PrinterSettings settings;
    // The printer is chosen before its driver options, which do not outlast a move to another
    // destination, as the end of the test shows.
    settings.setPrinter(L"Office");
    settings.setPageSetup(QPageSize(QSizeF(100, 150), QPageSize::Millimeter, QString(), QPageSize::ExactMatch), true,
                          false, QMargins(300, 400, 500, 600));
    settings.setDuplex(PrinterSettings::DUPLEX_SHORT_SIDE);
    settings.setColor(false);
    settings.setDriverOptions({{"MediaType", "Glossy"}, {"print-quality", "5"}});
    settings.setRunOptions({{"page-ranges", "2-3"}});
    settings.save();
    // The key keeps the upright size; landscape is not worked into it and comes back separately
    // below.
    EXPECT_EQ(Preferences(L"/Print/Printer Settings").get(L"Page Size", L""), L"Custom.100x150mm");

    PrinterSettings loaded;
    loaded.load();
    ASSERT_TRUE(loaded.isValid());
    EXPECT_EQ(loaded.getPrinterName(), L"Office");
    // Compared by size, since the names of a custom page need not be the same after the round
    // trip.
    EXPECT_TRUE(loaded.getPageSize().isEquivalentTo(settings.getPageSize()));
    EXPECT_TRUE(loaded.isLandscape());
    EXPECT_FALSE(loaded.isMetric());
    EXPECT_EQ(loaded.getPageSetupMargins(), QMargins(300, 400, 500, 600));
    EXPECT_EQ(loaded.getPageSetupPaperSize(), settings.getPageSetupPaperSize());
    EXPECT_EQ(loaded.getDuplex(), PrinterSettings::DUPLEX_SHORT_SIDE);
    EXPECT_FALSE(loaded.isColor());
    EXPECT_EQ(loaded.getDriverOptions(), settings.getDriverOptions());
    EXPECT_TRUE(loaded.getRunOptions().empty()) << "a run's own options are not kept";
    EXPECT_EQ(loaded.getCopies(), 1);
    // 150 mm is 590.55 hundredths of an inch and 100 mm is 393.70. The paper is rounded to the
    // nearest, unlike the margins, which lose their fraction.
    EXPECT_EQ(loaded.getPaperSize(), QSize(591, 394)); // 150 x 100 mm, landscape

    // The PDF destination is stored as an empty printer name.
    settings.setPdfDestination("/tmp/x.pdf");
    settings.save();
    // Loaded into the object that still holds Office and its options, so load() must clear what
    // the store no longer has.
    loaded.load();
    EXPECT_TRUE(loaded.isPdfDestination());
    EXPECT_TRUE(loaded.getDriverOptions().empty()) << "options belong to the queue they were chosen for";
}

TEST(PrinterSettings, MarginsInHundredthsOfAnInch)
{
    struct Case {
        bool metric;
        int stored;
        int hundredths;
    };
    // 2540 hundredths of a millimetre and 1000 thousandths of an inch are both one inch. Fractions
    // are cut off, not rounded: 250 gives 9.84 and becomes 9, 105 gives 10.5 and becomes 10.
    const Case cases[] = {{true, 2540, 100}, {false, 1000, 100}, {true, 250, 9}, {false, 105, 10}};
    for (const Case& c : cases) {
        PrinterSettings settings;
        settings.setPdfDestination("/tmp/x.pdf");
        settings.setPageSetup(QPageSize(QPageSize::A4), false, c.metric, QMargins(c.stored, 0, 0, 0));
        EXPECT_EQ(settings.getMargins().left(), c.hundredths) << c.metric << " " << c.stored;
    }
}

TEST(PrinterSettings, UnitsConvertAsThePageSetUpDoes)
{
    PrinterSettings settings;
    settings.setPdfDestination("/tmp/x.pdf");
    settings.setPageSetup(QPageSize(QPageSize::Letter), false, false, QMargins(1000, 500, 250, 1));
    settings.convertUnits(true);
    // One thousandth of an inch is 2.54 hundredths of a millimetre, cut to 2.
    EXPECT_EQ(settings.getPageSetupMargins(), QMargins(2540, 1270, 635, 2));
    settings.convertUnits(false);
    // On the way back 2 gives 0.79, cut to 0: small margins shrink with each change of units,
    // while the other three convert exactly.
    EXPECT_EQ(settings.getPageSetupMargins(), QMargins(1000, 500, 250, 0));
}

TEST(PrinterSettings, PageSizeKeys)
{
    EXPECT_EQ(PrinterSettings::pageSizeKey(QPageSize(QPageSize::A4)), QStringLiteral("A4"));
    EXPECT_EQ(PrinterSettings::pageSizeFromKey(QStringLiteral("Letter")).id(), QPageSize::Letter);
    EXPECT_EQ(PrinterSettings::pageSizeFromKey(QStringLiteral("A5")).id(), QPageSize::A5);
    // The key has two points: the first ends the word Custom, the second belongs to 89.5.
    const QPageSize custom = PrinterSettings::pageSizeFromKey(QStringLiteral("Custom.89.5x127mm"));
    ASSERT_TRUE(custom.isValid());
    EXPECT_NEAR(custom.size(QPageSize::Millimeter).width(), 89.5, 0.01);
    EXPECT_FALSE(PrinterSettings::pageSizeFromKey(QStringLiteral("Custom.axbmm")).isValid());
}

// A job for a queue is a copy of the user's photos: it is written where
// only the user can read it, even into a temporary folder that was open to
// others; a PDF file is written beside the file the user chose.
TEST(PrinterSettings, AJobIsWrittenWhereOnlyTheUserCanReadIt)
{
    // perms::all covers read, write and execute for owner, group and others, so special bits such
    // as the sticky bit do not disturb the comparison.
    const auto modeOf = [](const std::filesystem::path& path) {
        return std::filesystem::status(path).permissions() & std::filesystem::perms::all;
    };
    const std::filesystem::path temp = Utils::getTempFolder();
    std::filesystem::create_directories(temp);
    // Set explicitly, because create_directories() leaves a folder that already exists as it is.
    std::filesystem::permissions(temp, std::filesystem::perms(0755));
    Testing::TempDir folder;
    struct Case {
        bool queue;
        std::filesystem::path folder;
    };
    for (const Case& c : {Case{true, temp}, Case{false, folder.path()}}) {
        SCOPED_TRACE(c.queue ? "a queue" : "a PDF file");
        Print::PrinterSettings settings;
        if (c.queue)
            settings.setPrinter(L"Office");
        else
            settings.setPdfDestination(folder / "Album - Trip.pdf");
        settings.setPageSetup(QPageSize(QPageSize::A4), false, true, QMargins(1000, 1000, 1000, 1000));
        // The job is kept in a variable so that its file can be examined while the job is alive.
        const auto job = settings.createDC(L"Album: Trip");
        EXPECT_EQ(job->path().parent_path(), c.folder);
        EXPECT_EQ(modeOf(job->path()), std::filesystem::perms(0600));
    }
    // The folder began as 0755, so 0700 shows that making the queue's job closed it to others.
    EXPECT_EQ(modeOf(temp), std::filesystem::perms(0700));
}
