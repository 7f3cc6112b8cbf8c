// Speed of the album page with 100,000 images, on the offscreen platform
// with a 1920 x 1080 viewport, over a generated catalogue (one page of
// 100,000 image instances beside a page of 10) with the thumbnails of the
// first rows in the cache:
//
//  - setSection of the big page (drawers made, laid out, first screen
//    painted) under 1 s; leaving it for the small page under 300 ms;
//  - Select All, then Remove From Album: the confirmer's question ready
//    within 100 ms, and the command built within 100 ms more (the
//    database's own work is printed apart);
//  - a drag of the 100,000 selected items: its data made within 100 ms;
//    each drag move over the page or a subsection within 5 ms (the 95th
//    percentile of 200 moves);
//  - one notice that removes 10,000 items, or adds them back (undo),
//    applied within 300 ms; a reorder of 19 items within 17 ms (the best
//    of the notices of its making, undos and redos);
//  - a change of the thumbnail size with 100,000 items within 1 s.
// Each time is the best of several runs where a run can repeat.
//
//   AlbumPageBench [images]
#include "BenchSupport.h"
#include "Support/FakeVolumes.h"

#include "Commands/CommandsManager.h"
#include "Commands/DeleteSectionItemsCmd.h"
#include "Commands/ReorderSectionItemsCmd.h"
#include "Commands/ResultsView.h"
#include "Data/DataManager.h"
#include "Data/RevisionsManager.h"
#include "Data/Section.h"
#include "Options/DeletionOptions.h"
#include "Options/SettingsNotifier.h"
#include "Options/ThumbOptions.h"
#include "UI/Views/AlbumContentsPanel.h"
#include "Utils/Buffer.h"
#include "Utils/DBConnection.h"
#include "Utils/MessageBoxService.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QMimeData>
#include <QScrollBar>
#include <QStyle>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bench::bestOf;

int NUM_IMAGES = 100000;
constexpr int SMALL_IMAGES = 10;
// The drag moves timed over the page and over a subsection, each: their
// 95th percentile is the figure.
constexpr int MOVES = 200;
constexpr int CACHED_IMAGES = 2000;
// The reorder's notices timed: its making, then undo and redo in turn.
constexpr int REORDER_NOTICES = 7;
constexpr int32_t ROOT = 1, BIG = 2, SMALL = 3, SUBSECTION = 4;
constexpr int VIEW_WIDTH = 1920;
constexpr int VIEW_HEIGHT = 1080;
constexpr uint32_t YES = 210, NO = 211;
double seconds(const QElapsedTimer& timer)
{
    return timer.nsecsElapsed() / 1e9;
}

void report(const char* what, double value, double limit)
{
    std::printf("%-66s %10.1f ms  (target <= %.0f ms) %s\n", what, value * 1e3, limit * 1e3,
                Bench::verdict(Bench::atMost(value, limit)));
}

// Images 1..n: no files on a disk (their records hold made-up paths), a
// thumbnail marked failed beyond the cached rows so that nothing tries
// the rest. The big page holds every image and a subsection, the small
// one the first ten.
void generateCatalogue(const fs::path& folder)
{
    Data::theDataManager.init(1);
    Data::theDataManager.shutdown();
    Utils::DB::Connection db;
    db.open(folder / "Albums.vlb", Utils::DB::Connection::OpenMode::Existing);
    db.executeScript("PRAGMA foreign_keys = OFF; BEGIN;");
    std::ostringstream sql;
    auto flush = [&] {
        db.executeScript(sql.str());
        sql.str({});
    };
    std::vector<int32_t> big, small;
    int instance = 0;
    for (int i = 1; i <= NUM_IMAGES; ++i) {
        sql << "INSERT INTO Images VALUES (" << i << "," << 1100000000 + i << ",NULL,NULL,NULL,"
            << (i <= CACHED_IMAGES ? 0 : 1) << ",NULL,'IMG_" << i << ".JPG',NULL);"
            << "INSERT INTO Revisions VALUES (" << i << "," << i << ",1,1,65536,NULL,1," << 1100000000 + i
            << ",3000,2000,150000,randomblob(20));"
            << "INSERT INTO Files VALUES (" << i << "," << i << ",1,'Photos/" << i / 1000 << "/IMG_" << i
            << ".JPG'," << 1100000000 + i << "," << 1100000000 + i << ");"
            << "INSERT INTO ImageInstances VALUES (" << ++instance << "," << i << "," << BIG << ");";
        big.push_back(instance);
        big.push_back(0);
        if (i <= SMALL_IMAGES) {
            sql << "INSERT INTO ImageInstances VALUES (" << ++instance << "," << i << "," << SMALL << ");";
            small.push_back(instance);
            small.push_back(0);
        }
        if (i % 5000 == 0)
            flush();
    }
    big.push_back(SUBSECTION);
    big.push_back(2);
    sql << "INSERT INTO Sections (section_id,name) VALUES (" << BIG << ",'Everything');"
        << "INSERT INTO Sections (section_id,name) VALUES (" << SMALL << ",'A few');"
        << "INSERT INTO Sections (section_id,name) VALUES (" << SUBSECTION << ",'Inside');"
        << "INSERT INTO Sections2Sections VALUES (" << ROOT << "," << BIG << "," << SMALL << ");"
        << "INSERT INTO Sections2Sections VALUES (" << ROOT << "," << SMALL << ",NULL);"
        << "INSERT INTO Sections2Sections VALUES (" << BIG << "," << SUBSECTION << ",NULL);"
        << "UPDATE Sections SET layout=" << Bench::layoutLiteral({BIG, 2, SMALL, 2})
        << " WHERE section_id=" << ROOT << ";"
        << "UPDATE Sections SET layout=" << Bench::layoutLiteral(big) << " WHERE section_id=" << BIG << ";"
        << "UPDATE Sections SET layout=" << Bench::layoutLiteral(small) << " WHERE section_id=" << SMALL << ";"
        << "UPDATE Info SET last_image_id=" << NUM_IMAGES << ", last_revision_id=" << NUM_IMAGES
        << ", last_file_id=" << NUM_IMAGES << ", last_image_instance_id=" << instance
        << ", last_section_id=" << SUBSECTION << "; COMMIT; PRAGMA foreign_keys = ON;";
    flush();
    db.close();
}

Utils::Buffer thumbnailBytes()
{
    QImage image(160, 120, QImage::Format_RGB32);
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 160; ++x)
            image.setPixel(x, y, qRgb((x * 3 + y) & 255, (y * 2) & 255, (x + 2 * y) & 255));
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    image.save(&out, "JPEG", 85);
    Utils::Buffer buffer(size_t(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), buffer.data());
    return buffer;
}

// The question, answered at once; the time it was asked.
class Answers : public Utils::UI::MessageBoxService {
public:
    Answers() { install(this); }
    ~Answers() override { install(nullptr); }
    uint32_t runErrorDialog(Utils::UI::ErrorDialogRequest&) override
    {
        asked = seconds(clock);
        ++questions;
        return answer;
    }
    void showMessageBox(const tstring&, const tstring& text, Utils::UI::MessageIcon) override
    {
        std::printf("message: %ls\n", text.c_str());
    }

    QElapsedTimer clock;
    double asked = -1; // -1: not asked since it was last set
    int questions = 0;
    uint32_t answer = NO;
};

class NoResults : public Commands::ResultsView {
public:
    void showSection(int32_t, Data::SectionCategory) override {}
    void updateItems(Data::SectionCategory, const Data::IDSet&, const Data::IDSet&, const Data::IDSet&,
                     bool) override
    {
    }
    void selectItems(Data::SectionCategory, const std::vector<int32_t>&) override {}
    void refreshTag(int32_t) override {}
};

// The album page, with its notices timed and its drag data at hand.
class Page : public AlbumContentsPanel {
public:
    Page() : AlbumContentsPanel(nullptr, Data::CATEG_USED, nullptr) {}
    void onSectionContentsChanged(int32_t section, Data::SectionCategory categ,
                                  const Data::SectionChanges* changes) override
    {
        QElapsedTimer timer;
        timer.start();
        AlbumContentsPanel::onSectionContentsChanged(section, categ, changes);
        if (section == BIG && categ == Data::CATEG_USED)
            notice = seconds(timer);
    }
    // What a drag of the selection carries, made as startDrag makes it.
    std::unique_ptr<QMimeData> dragData()
    {
        std::vector<int> indices;
        getSelectedContentIndices(indices);
        const std::vector<uint32_t> panelIndices(indices.begin(), indices.end());
        std::unique_ptr<QMimeData> data(putPanelItemsData(panelIndices));
        fillDragData(indices, *data);
        return data;
    }

    // The page's items less its title.
    int contentItems() const { return getItemCount() - (getTitleItemIndex() != NO_ITEM ? 1 : 0); }

    double notice = -1;
};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc > 1)
        NUM_IMAGES = std::max(1000, std::atoi(argv[1]));
    QApplication app(argc, argv);
    char pattern[] = "/tmp/album-page-bench-XXXXXX";
    const fs::path folder = mkdtemp(pattern);
    Testing::FakeVolumes volumes(folder);
    fs::create_directories(folder / "disk");
    volumes.mount((folder / "disk").string(), "ext4", "/dev/sda2", "8:2");
    volumes.uuid("3f1c2e4a-5b6d-4e7f-8a9b-0c1d2e3f4a5b", "sda2");
    Data::theDataManager.setDatabaseFolder(folder);
    QElapsedTimer stage;
    stage.start();
    generateCatalogue(folder);
    Data::theDataManager.init(1);
    const Utils::Buffer bytes = thumbnailBytes();
    for (int id = 1; id <= CACHED_IMAGES; ++id)
        Data::theDataManager.getThumbnailsCache().addThumbnail(
            id, Data::theRevisionsManager.getCurrentRevisionID(id), bytes);
    Data::theDataManager.shutdown();
    Data::theDataManager.init(1);
    Data::theDataManager.suspendBackgroundTasks(true, false);
    std::printf("catalogue of %d images made and opened in %.1f s\n", NUM_IMAGES, seconds(stage));
    Commands::theCommandsManager.startObserving();
    NoResults results;
    Commands::Command::setMainController(&results);
    Options::theThumbOptions = Options::ThumbOptions();
    Options::theDeletionOptions.confirmRemoveFromAlbum = true;
    Answers answers;

    Page page;
    const auto closeDown = [&] {
        Commands::theCommandsManager.clearCommands(true);
        Commands::theCommandsManager.stopObserving();
        Commands::Command::setMainController(nullptr);
        page.setSection(SMALL, Data::CATEG_USED, true);
        Data::theDataManager.shutdown();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
        return Bench::finish();
    };
    const int bar = page.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &page);
    page.resize(VIEW_WIDTH + bar, VIEW_HEIGHT);
    page.show();
    if (!QTest::qWaitForWindowExposed(&page))
        std::printf("the page was not shown\n");
    page.setSection(SMALL, Data::CATEG_USED, true);
    QApplication::processEvents();
    // The section's records are read once, as when the page was first
    // chosen in the program; the runs below show it again.
    Data::theDataManager.getSection(BIG)->getContents(Data::CATEG_USED);

    // -- showing and leaving the page ----------------------------------------------------
    double show = 1e100, leave = 1e100;
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer timer;
        timer.start();
        page.setSection(BIG, Data::CATEG_USED, false);
        page.viewport()->repaint();
        show = std::min(show, seconds(timer));
        timer.restart();
        page.setSection(SMALL, Data::CATEG_USED, false);
        page.viewport()->repaint();
        leave = std::min(leave, seconds(timer));
    }
    report("setSection of the page, first screen painted", show, 1.0);
    report("leaving it for another section", leave, 0.300);
    page.setSection(BIG, Data::CATEG_USED, false);
    page.viewport()->repaint();
    // Every image and the subsection.
    Bench::reportCount("items the page shows", page.contentItems(), NUM_IMAGES + 1);

    // -- Select All, Remove From Album -------------------------------------------------------
    double question = 1e100;
    int unasked = 0;
    for (int run = 0; run < 3; ++run) {
        page.selectAll();
        answers.answer = NO;
        answers.asked = -1;
        answers.clock.start();
        page.onCommand(AlbumContentsPanel::ID_REMOVE_FROM_ALBUM);
        if (answers.asked < 0)
            ++unasked;
        else
            question = std::min(question, answers.asked);
    }
    if (unasked > 0)
        Bench::notMeasured("Select All, Remove From Album: the question ready", "a run asked no question");
    else
        report("Select All, Remove From Album: the question ready", question, 0.100);
    std::vector<int> indices;
    page.getSelectedContentIndices(indices);
    if (!Bench::reportCount("items Select All selected", long(indices.size()), NUM_IMAGES + 1)) {
        // A removal made without its question, say: what follows would
        // measure another page.
        std::printf("the figures below need the whole page selected: not measured\n");
        return closeDown();
    }
    std::vector<int32_t> ids;
    QElapsedTimer timer;
    const double built = bestOf(3, [&] {
        ids.clear();
        ids.reserve(indices.size());
        for (int index : indices)
            ids.push_back(page.getContentItemID(index));
        auto cmd = std::make_shared<Commands::DeleteSectionItemsCmd>(BIG, Data::CATEG_USED, ids, false);
        (void)cmd;
    });
    report("  then the command built", built, 0.100);

    // -- a drag of everything -------------------------------------------------------------------
    std::unique_ptr<QMimeData> data;
    const double dragStart = bestOf(3, [&] { data = page.dragData(); });
    report("a drag of the whole page: its data made", dragStart, 0.100);
    page.OnDragEnter(data.get(), Qt::NoModifier, QPoint(100, 100));
    std::vector<double> moves;
    for (int step = 0; step < MOVES; ++step) {
        QElapsedTimer moveTimer;
        moveTimer.start();
        page.OnDragOver(data.get(), Qt::NoModifier, QPoint(100 + step % 50 * 30, 100 + step % 50 * 15));
        moves.push_back(seconds(moveTimer));
    }
    report("  each move over the page (95th percentile of 200)", Bench::percentile(moves, 0.95), 0.005);
    // Over the subsection at the page's end.
    const int last = page.getItemCount() - 1;
    page.ensureItemVisible(last, true);
    const QPoint scrolled(page.horizontalScrollBar()->value(), page.verticalScrollBar()->value());
    QPoint over(-1, -1);
    for (int y = 0; y < VIEW_HEIGHT && over.x() < 0; y += 10)
        for (int x = 0; x < VIEW_WIDTH && over.x() < 0; x += 10)
            if (const auto* hit = page.hitTestItem(x + scrolled.x(), y + scrolled.y()); hit && hit->itemIndex == last)
                over = QPoint(x, y);
    if (over.x() >= 0) {
        std::vector<double> movesOver;
        for (int step = 0; step < MOVES; ++step) {
            QElapsedTimer moveTimer;
            moveTimer.start();
            page.OnDragOver(data.get(), Qt::NoModifier, over + QPoint(step % 3, step % 2));
            movesOver.push_back(seconds(moveTimer));
        }
        report("  each move over a subsection (95th percentile of 200)", Bench::percentile(movesOver, 0.95), 0.005);
    } else {
        Bench::notMeasured("  each move over a subsection (95th percentile of 200)",
                           "the subsection was not found on screen");
    }
    page.OnDragLeave();

    // -- notices ----------------------------------------------------------------------------
    const size_t first = std::min<size_t>(1000, ids.size() / 10);
    const size_t count = std::min<size_t>(10000, ids.size() / 2);
    const std::vector<int32_t> tenThousand(ids.begin() + long(first), ids.begin() + long(first + count));
    double removed = 1e100, added = 1e100;
    int removedMissing = 0, addedMissing = 0;
    for (int run = 0; run < 2; ++run) {
        page.notice = -1;
        Commands::theCommandsManager.execute(
            std::make_shared<Commands::DeleteSectionItemsCmd>(BIG, Data::CATEG_USED, tenThousand, false));
        removedMissing += page.notice < 0 ? 1 : 0;
        if (run == 0)
            Bench::reportCount("items the page shows after the removal", page.contentItems(),
                               NUM_IMAGES + 1 - long(count));
        if (page.notice >= 0)
            removed = std::min(removed, page.notice);
        page.notice = -1;
        Commands::theCommandsManager.undo();
        addedMissing += page.notice < 0 ? 1 : 0;
        if (page.notice >= 0)
            added = std::min(added, page.notice);
    }
    if (removedMissing > 0)
        Bench::notMeasured("a notice that removes 10,000 items", "a run had no notice");
    else
        report("a notice that removes 10,000 items", removed, 0.300);
    if (addedMissing > 0)
        Bench::notMeasured("a notice that adds 10,000 items (undo)", "a run had no notice");
    else
        report("a notice that adds 10,000 items (undo)", added, 0.300);
    // 19 items from the middle of the page moved near its start, as a drag
    // inside the page does.
    std::vector<int32_t> moved;
    for (int i = 0; i < 19; ++i)
        moved.push_back(ids[ids.size() / 2 + size_t(i) * 7]);
    // The reorder made, then undone and redone in turn: each of them one
    // notice of the same 19 moves; the best of them is the figure.
    double reordered = 1e100;
    int reorderMissing = 0;
    for (int step = 0; step < REORDER_NOTICES; ++step) {
        page.notice = -1;
        if (step == 0)
            Commands::theCommandsManager.execute(std::make_shared<Commands::ReorderSectionItemsCmd>(
                BIG, Data::CATEG_USED, moved, ids[100], Commands::ReorderSectionItemsCmd::IDS_ORDER, true, false));
        else if (step % 2 == 1)
            Commands::theCommandsManager.undo();
        else
            Commands::theCommandsManager.redo();
        if (page.notice < 0)
            ++reorderMissing;
        else
            reordered = std::min(reordered, page.notice);
    }
    if (reorderMissing > 0)
        Bench::notMeasured("a notice that reorders 19 items", "a run had no notice");
    else
        report("a notice that reorders 19 items (best of its make, undos and redos)", reordered, 0.017);

    // -- the thumbnail size ---------------------------------------------------------------------
    double resize = 1e100;
    for (int size : {2, 0, 1}) {
        timer.restart();
        Options::theThumbOptions.thumbnailSize = size;
        Options::theSettingsNotifier.notifySettingsChanged();
        page.viewport()->repaint();
        resize = std::min(resize, seconds(timer));
    }
    report("a change of the thumbnail size", resize, 1.0);

    return closeDown();
}
