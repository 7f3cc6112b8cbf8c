// Printing to a PDF file against libvips and img2pdf.
//
//   PrintBench [folder]
//
// Input: 500 byte-unique phone photos (the shared generator), catalogued in
// place by the import into a fresh catalogue; an album of 200 of them in 10
// sections with 40 inline notes (every other one of about 300 words); a
// 100-megapixel JPEG made from a phone photo by vips. The output is the PDF
// destination, Letter with half-inch margins. The environment variable
// ORVANEL_BENCH_PHOTOS takes a smaller number of photos for a quick check;
// ORVANEL_BENCH_REFERENCES=0 leaves the references (and the ratios) out, a
// comma list (R1,R2,R2album) runs those alone; ORVANEL_BENCH_OURS=0 leaves
// our own figures out (a long run split: ours, then each reference, back to
// back on the same processors); ORVANEL_BENCH_ONLY=queue gives the print
// queue's figures alone, with a cancel at 12 points late in the run;
// ORVANEL_BENCH_ONLY=window the print window's alone.
//
// Figures (best of 3, each of our runs followed by a run of its reference):
//   - the contact sheet of all the photos, 4 a row, captions on, against
//     R1 = vipsthumbnail to the cell's size and vips arrayjoin of 16 a page
//     (xargs -P <cores>, one libvips thread each) then img2pdf;
//   - individual photos, 6 x 4, 200 photos, and the printed album of the
//     200, against R2 = vipsthumbnail to the printed size at 300 ppi, Q=94
//     (xargs -P <cores>, each process a batch of files with one libvips
//     thread) then img2pdf;
//   each time a ratio of processor time (the clock's printed beside it):
//   ours the process's over the print (the decoding workers and the rows
//   their resizing hands to helper threads, the drawing and the PDF's
//   writing), the reference's that of every process it ran, so that
//   neither the number of threads each side keeps busy nor the load of the
//   moment moves the figure. The references do more of the same work:
//   libvips 8.14 decodes a JPEG at a reduced scale only when that leaves a
//   factor of two to its own reduction, so 1800 and 1281 pixels of a
//   4608-pixel photo are decoded whole where ours decodes at a half and
//   three eighths; each of their processes starts libvips (about 0.12 s of
//   processor time) and R1 decodes its cells again to join them into pages;
//   - each PDF's size against its reference's (targets 1.1, 1.0 and 1.0 x);
//   - the peak memory above the open catalogue, and what a contact sheet of
//     all the photos takes above one of 100;
//   - the longest gap between progress calls, and from a cancel to the
//     print run returning at points spread over a contact sheet;
//   - the 100-megapixel photo printed 6 x 4: the longest gap while it is
//     decoded, and a cancel at points inside the decode;
//   - the preview: from an option change to the new page 1 rendered, with
//     the thumbnails cached, for the contact sheet and the printed album;
//   - the print window opened by the Print command, for the contact sheet
//     of all the photos and the printed album: from the click to the window
//     on the screen, to its first page, and the longest it did not answer
//     in between.
//   - where a CUPS daemon can start (root, cupsd: the tests' private
//     daemon with its capture queue), a contact sheet of 100 photos printed
//     to the queue: the longest gap including the submission, and a cancel
//     at points late in the run (inside the submission).
//
// A folder given on the command line is used as it is (the photos are
// generated when it does not hold as many as asked); otherwise one is made
// below /tmp. The sample photos are found through the build's path to the
// test data, whatever the working folder.
#include "BenchSupport.h"
#include "ImportedCatalogue.h"

#include "Data/DataManager.h"
#include "Data/InlineNote.h"
#include "Data/Section.h"
#include "Platform/Printing/PrintServer.h"
#include "Print/PhotosPrintDocument.h"
#include "Print/PrintOptions.h"
#include "Print/PreviewPrintController.h"
#include "Print/PrinterSettings.h"
#include "Print/StandardPrintController.h"
#include "UI/Print/CPrintDlg.h"
#include "UI/Print/PrintServices.h"
#include "WebAlbums/PublishingServices.h"
#include "Support/FakeMessageBoxes.h"
#include "Support/LocalCupsServer.h"
#include "Utils/Exceptions.h"

#include <QCoreApplication>
#include <QApplication>
#include <QTimer>
#include <QImageReader>
#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include <sched.h>

namespace fs = std::filesystem;
using Bench::StampingSession;
using Bench::envNumber;
using Bench::shellQuoted;
using Bench::shell;

namespace {

Print::PrinterSettings letterTo(const fs::path& pdf)
{
    Print::PrinterSettings settings;
    settings.setPdfDestination(pdf);
    settings.setPageSetup(QPageSize(QPageSize::Letter), false, false, QMargins(500, 500, 500, 500));
    return settings;
}

struct PrintRun {
    double seconds = 0;
    bool completed = false;
    int pages = 0;
    std::chrono::steady_clock::time_point returned;
};

// One print run with `settings`: a PDF file or a queue.
PrintRun printWith(const Print::PrintOptions& options, const std::vector<Data::Image>& images, int32_t sectionID,
                   Print::PrinterSettings& settings)
{
    PrintRun run;
    const auto start = std::chrono::steady_clock::now();
    {
        Print::PhotosPrintDocument document;
        // As the window does: the options first, then what to print.
        document.setOptions(options);
        document.setItems(images, sectionID);
        Print::StandardPrintController controller;
        document.setPrinterSettings(&settings);
        document.setPrintController(&controller);
        try {
            document.print();
            run.completed = true;
        } catch (const Utils::Exceptions::ActivityException&) {
        } catch (const Utils::Exceptions::SLException& e) {
            std::fprintf(stderr, "print failed: %s\n", Utils::toUtf8(e.getFullDescription()).c_str());
        }
        run.pages = document.getPageCount();
        run.returned = std::chrono::steady_clock::now();
    }
    run.seconds = std::chrono::duration<double>(run.returned - start).count();
    return run;
}

PrintRun printOnce(const Print::PrintOptions& options, const std::vector<Data::Image>& images, int32_t sectionID,
                   const fs::path& pdf)
{
    fs::remove(pdf);
    Print::PrinterSettings settings = letterTo(pdf);
    return printWith(options, images, sectionID, settings);
}

// One run's times: on the clock, and the processor time of the threads or
// processes that did the work; for a reference, also its PDF's size.
struct Timed {
    double seconds = 1e100;
    double processor = 1e100;
    uintmax_t bytes = 0;
    void keepLeast(const Timed& run)
    {
        seconds = std::min(seconds, run.seconds);
        processor = std::min(processor, run.processor);
    }
};

// A reference of one layout: each run of `command` over the lines of
// `list` in parallel (`perCall` lines a run; 0: an equal share for each
// processor), one libvips thread in each (the processes fill the
// processors already), then img2pdf of the JPEGs they left in `out`.
struct Reference {
    std::string command;
    fs::path list;
    fs::path out;
    int perCall = 0;
};

// One run of the reference: its time on the clock, the processor time of
// every process it ran, and the PDF's size.
Timed runReference(const Reference& reference)
{
    const int cores = Bench::usableCores();
    int perCall = reference.perCall;
    if (perCall <= 0) {
        std::ifstream lines(reference.list);
        const int count =
            int(std::count(std::istreambuf_iterator<char>(lines), std::istreambuf_iterator<char>(), '\n'));
        perCall = std::max(1, (count + cores - 1) / cores);
    }
    const fs::path& out = reference.out;
    const fs::path pdf = out / "reference.pdf";
    fs::remove_all(out);
    fs::create_directories(out);
    Timed run;
    const double processorBefore = Bench::childrenProcessorSeconds();
    const auto start = std::chrono::steady_clock::now();
    shell("cd " + shellQuoted(out) + " && tr '\\n' '\\0' < " + shellQuoted(reference.list) +
          " | VIPS_CONCURRENCY=1 xargs -0 -P " + std::to_string(cores) + " -n " + std::to_string(perCall) + " sh -c " +
          shellQuoted(reference.command) + " sh && img2pdf $(ls " + shellQuoted(out) + "/*.jpg | sort -V) -o " +
          shellQuoted(pdf));
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.processor = Bench::childrenProcessorSeconds() - processorBefore;
    run.bytes = fs::exists(pdf) ? fs::file_size(pdf) : 0;
    fs::remove_all(out);
    return run;
}

// The three references over the photos in `paths` (the lists they read are
// written below `top`). A contact-sheet cell: 750 / 4 page units wide, less
// its gaps, at 300 ppi about 530 pixels; 1800 px for 6 x 4 and 1281 px for
// the album's image box.
std::map<std::string, Reference> makeReferences(const fs::path& top, const std::vector<fs::path>& paths)
{
    const fs::path list = top / "photos.txt";
    {
        std::ofstream out(list);
        for (const auto& path : paths)
            out << path.string() << "\n";
    }
    const fs::path list200 = top / "photos200.txt";
    {
        std::ofstream out(list200);
        for (size_t i = 0; i < std::min<size_t>(200, paths.size()); ++i)
            out << paths[i].string() << "\n";
    }
    std::map<std::string, Reference> references;
    // Each page's 16 cells made in one vipsthumbnail run, into a folder of
    // their own, then joined 4 a row with 20 pixels between them.
    references["R1"] = {"cells=\"cells-$$\" && mkdir \"$cells\" && vipsthumbnail \"$@\" -s 530x530 -o "
                        "\"$PWD/$cells/%s.jpg[Q=90]\" && vips arrayjoin \"$(ls \"$cells\"/*.jpg | tr '\\n' ' ')\" "
                        "\"page-$(basename \"$1\" .jpg).jpg[Q=90]\" --across 4 --shim 20 && rm -r \"$cells\"",
                        list, top / "sheets", 16};
    references["R2"] = {"vipsthumbnail \"$@\" -s 1800 -o \"$PWD/%s.jpg[Q=94]\"", list200, top / "vips", 0};
    references["R2album"] = {"vipsthumbnail \"$@\" -s 1281 -o \"$PWD/%s.jpg[Q=94]\"", list200,
                             top / "vipsalbum", 0};
    return references;
}

const char* describe(const std::string& reference)
{
    if (reference == "R1")
        return "R1: vipsthumbnail and arrayjoin 16 a page in parallel, img2pdf";
    if (reference == "R2")
        return "R2: vipsthumbnail 1800 px Q=94 in parallel, img2pdf";
    return "R2 (album): vipsthumbnail 1281 px Q=94 in parallel, img2pdf";
}

struct Figure {
    PrintRun best;
    // The least processor time of the process over a run (its decoding
    // workers, the drawing and the PDF's writing).
    double processor = 1e100;
    // Every one of the runs printed all its pages (a run that fails early
    // is fast and small: its time and size would pass).
    bool allCompleted = true;
    double gap = 0;
    // The most processor time the print thread ran between two progress
    // calls (the gap less the waits for a processor or the disk).
    double run = 0;
    uintmax_t bytes = 0;
    // The reference's runs, each just after one of ours (none without a
    // reference): the least of each time, and the last PDF's size.
    Timed reference;
    int referenceRuns = 0;
};

// Three runs of ours, each followed by a run of `reference` (when given),
// so that the machine's load of the moment weighs on both alike.
Figure bestOfThree(const char* name, const Print::PrintOptions& options, const std::vector<Data::Image>& images,
                   int32_t sectionID, const fs::path& pdf, const Reference* reference)
{
    Figure figure;
    figure.best.seconds = 1e100;
    for (int i = 0; i < 3; ++i) {
        StampingSession::reset();
        const double processorBefore = Bench::processorSeconds();
        const PrintRun run = printOnce(options, images, sectionID, pdf);
        figure.processor = std::min(figure.processor, Bench::processorSeconds() - processorBefore);
        figure.gap = std::max(figure.gap, Bench::noteGap(name, 0.25));
        figure.run = std::max(figure.run, StampingSession::longestRun);
        figure.allCompleted = figure.allCompleted && run.completed;
        if (run.seconds < figure.best.seconds)
            figure.best = run;
        if (reference) {
            const Timed referenceRun = runReference(*reference);
            figure.reference.keepLeast(referenceRun);
            figure.reference.bytes = referenceRun.bytes;
            ++figure.referenceRuns;
        }
    }
    figure.bytes = fs::exists(pdf) ? fs::file_size(pdf) : 0;
    fs::remove(pdf);
    return figure;
}

// A figure's ratios to its reference: the processor time (the figure with a
// target), the time on the clock (for information) and the PDF's size.
void reportRatios(const char* name, const Figure& figure, const std::string& reference, double target,
                  double sizeTarget)
{
    if (figure.referenceRuns == 0)
        return;
    std::printf("%-66s %10.3f s, %ju bytes\n", describe(reference), figure.reference.seconds, figure.reference.bytes);
    const std::string shown = reference == "R2album" ? "R2" : reference;
    std::printf("  processor time: ours %.3f s, %s's %.3f s; on the clock %.3f x\n", figure.processor,
                shown.c_str(), figure.reference.processor, figure.best.seconds / figure.reference.seconds);
    Bench::report((std::string(name) + " (x " + shown + ", processor time)").c_str(),
                  figure.processor / figure.reference.processor, target, "x", 1);
    Bench::report((std::string(name) + " PDF size (x " + shown + "'s)").c_str(),
                  double(figure.bytes) / double(std::max<uintmax_t>(1, figure.reference.bytes)), sizeTarget, "x", 1);
    std::fflush(stdout);
}

// The references named in `wanted` alone, three runs each: their times and
// sizes (a run split in two, our figures in another).
void runReferencesAlone(const std::map<std::string, Reference>& references, const std::set<std::string>& wanted)
{
    for (const auto& [name, reference] : references) {
        if (wanted.count(name) == 0)
            continue;
        Timed best;
        for (int i = 0; i < 3; ++i) {
            const Timed run = runReference(reference);
            best.keepLeast(run);
            best.bytes = run.bytes;
        }
        std::printf("%-66s %10.3f s, %ju bytes, processor time %.3f s\n", describe(name), best.seconds, best.bytes,
                    best.processor);
        std::fflush(stdout);
    }
}

// Catalogues the photos below `folder` into the open catalogue; their ids.
std::vector<int32_t> importMore(const fs::path& folder)
{
    std::vector<int32_t> known;
    {
        Utils::DB::Recordset rows;
        rows.open(*Data::DataManager::getConnection(), L"SELECT image_id FROM Images");
        for (; !rows.isEOF(); rows.moveNext())
            known.push_back(int32_t(rows.getInt(0)));
    }
    Import::ImportOptions options;
    options.chooseFolders.setFromPaths({folder});
    Import::ImportedItems items;
    Import::CImport engine;
    engine.importFiles(Data::theDataManager.getRootSectionID(), Data::CATEG_USED,
                       Data::DataManager::POSITION_UNSPECIFIED, options, items);
    std::vector<int32_t> added;
    Utils::DB::Recordset rows;
    rows.open(*Data::DataManager::getConnection(), L"SELECT image_id FROM Images ORDER BY image_id");
    for (; !rows.isEOF(); rows.moveNext())
        if (std::find(known.begin(), known.end(), int32_t(rows.getInt(0))) == known.end())
            added.push_back(int32_t(rows.getInt(0)));
    return added;
}

// A note of about `words` words.
tstring noteText(int number, int words)
{
    static const wchar_t* const vocabulary[] = {L"harbour", L"morning", L"the", L"boats", L"light", L"and",
                                                L"we", L"walked", L"along", L"quiet", L"streets", L"of",
                                                L"old", L"town", L"before", L"breakfast", L"rain", L"later"};
    tstring text = Utils::formatted(L"Note %d. ", number);
    for (int i = 0; i < words; ++i) {
        text += vocabulary[(i * 7 + number) % std::size(vocabulary)];
        text += (i % 12 == 11) ? L". " : L" ";
    }
    return text;
}

// The print window opened by the Print command, as from a click: how long
// until it is on the screen, how long until its first page is drawn, and
// the longest the window went without answering (a 5 ms timer's longest
// gap) from showing until that page came. Thumbnails cached.
struct WindowFigures {
    double visible = -1; // -1: never on the screen
    double firstPage = 0;
    double longestGap = 0;
};

WindowFigures printWindow(const std::vector<int32_t>& imageIDs, int32_t sectionID)
{
    WindowFigures figures;
    using Clock = std::chrono::steady_clock;
    Clock::time_point clicked;
    Clock::time_point shown;
    Clock::time_point lastTick;
    QTimer watch;
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const Clock::time_point now = Clock::now();
        auto* dialog = qobject_cast<Print::CPrintDlg*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        if (shown == Clock::time_point()) {
            shown = now;
            figures.visible = std::chrono::duration<double>(now - clicked).count();
        } else {
            figures.longestGap = std::max(figures.longestGap, std::chrono::duration<double>(now - lastTick).count());
        }
        lastTick = now;
        if (dialog->hasPreview()) {
            figures.firstPage = std::chrono::duration<double>(now - clicked).count();
            dialog->reject();
        }
    });
    watch.start();
    clicked = Clock::now();
    WebAlbums::PublishingServices::imagePrinter()->showDialogAndPrint(imageIDs, sectionID, nullptr);
    return figures;
}

// The print window, stored options: the contact sheet of all the photos,
// then the printed album.
std::pair<WindowFigures, WindowFigures> printWindows(const Print::PrintOptions& sheet,
                                                     const Print::PrintOptions& printedAlbum,
                                                     const std::vector<Data::Image>& all, int32_t album)
{
    Print::installPrintServices(true);
    sheet.save();
    std::vector<int32_t> allIDs;
    for (const Data::Image& image : all)
        allIDs.push_back(image.imageID);
    const WindowFigures sheetWindow = printWindow(allIDs, Data::INVALID_ID);
    printedAlbum.save();
    const WindowFigures albumWindow = printWindow({}, album);
    Print::installPrintServices(false);
    return {sheetWindow, albumWindow};
}

void reportWindows(const WindowFigures& sheet, const WindowFigures& album)
{
    for (const auto& [name, figures] : {std::pair<std::string, WindowFigures>("contact sheet", sheet),
                                        std::pair<std::string, WindowFigures>("printed album", album)}) {
        if (figures.visible < 0) {
            Bench::notMeasured(("print window on the screen after the click, " + name).c_str(), "it never showed");
            continue;
        }
        Bench::report(("print window on the screen after the click, " + name).c_str(), figures.visible, 0.5);
        std::printf("print window's first page after the click, %s: %.3f s\n", name.c_str(), figures.firstPage);
        Bench::report(("longest the print window did not answer before its first page, " + name).c_str(),
                      figures.longestGap, 0.25);
    }
}

// The preview of the window: the document kept between refreshes, page 1
// rendered into the window's preview area. Waits (bounded) until the
// thumbnails it asked for have come, then times refreshes that each follow
// an option change; the slowest.
double previewRefresh(const char* name, Print::PrintOptions options, const std::vector<Data::Image>& images,
                      int32_t sectionID, Print::PrinterSettings& settings)
{
    Print::PhotosPrintDocument document;
    document.setOptions(options);
    document.setItems(images, sectionID);
    Print::PreviewPrintController controller;
    const auto refresh = [&] {
        controller.setRequest(1, 560, 720, 1.0);
        document.setOptions(options);
        document.setPrintController(&controller);
        document.setPrinterSettings(&settings);
        document.print();
        int page = 1;
        return controller.takeBitmap(page);
    };
    const auto waitUntil = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    refresh();
    while (!document.getPendingThumbnails().empty() && std::chrono::steady_clock::now() < waitUntil) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        refresh();
    }
    if (!document.getPendingThumbnails().empty())
        std::printf("%s: thumbnails still pending after 5 minutes; the figure is without them\n", name);
    double slowest = 0;
    int unrendered = 0;
    for (int i = 0; i < 6; ++i) {
        // An option change: captions off and on, or the footer's page numbers.
        if (options.layout == Print::PrintOptions::LAYOUT_CONTACT_SHEET)
            options.contactSheet.showDescription = !options.contactSheet.showDescription;
        else
            options.printedAlbum.showDescription = !options.printedAlbum.showDescription;
        const auto start = std::chrono::steady_clock::now();
        const QImage page = refresh();
        slowest = std::max(slowest, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        unrendered += page.isNull() ? 1 : 0;
    }
    // A refresh that draws nothing is quick: its time says nothing.
    Bench::reportCount((std::string(name) + ": refreshes that drew no page").c_str(), unrendered, 0);
    return slowest;
}

// The submission to a print queue, the tests' private daemon: a contact
// sheet of `photos` printed to its capture queue once, then cancelled at
// each of the fractions `at` of that run's time (late ones fall inside the
// submission).
struct QueueFigures {
    std::string skip; // why there was no daemon
    PrintRun run;
    bool captured = false;
    double gap = 0;
    std::vector<double> cancels; // from each cancel seen to the run's return
    std::vector<bool> afterPages; // whether it fell after the last page
};

QueueFigures printToQueue(const Print::PrintOptions& options, const std::vector<Data::Image>& photos,
                          const std::vector<double>& at)
{
    QueueFigures figures;
    std::unique_ptr<testing::Environment> cups(Testing::LocalCupsServer::environment());
    cups->SetUp();
    Testing::LocalCupsServer* server = Testing::LocalCupsServer::instance();
    if (!server) {
        figures.skip = Testing::LocalCupsServer::skipReason();
        cups->TearDown();
        return figures;
    }
    server->addQueue("capture", true);
    Print::PrinterSettings queue;
    queue.setPrinter(L"capture");
    queue.setPageSetup(QPageSize(QPageSize::Letter), false, false, QMargins(500, 500, 500, 500));
    const auto toQueue = [&] { return printWith(options, photos, Data::INVALID_ID, queue); };
    StampingSession::reset();
    figures.run = toQueue();
    figures.gap = Bench::noteGap("contact sheet to the queue", 0.25);
    figures.captured = figures.run.completed && !server->waitForJobs(1).empty();
    for (double fraction : at) {
        StampingSession::reset();
        StampingSession::cancelAfter(figures.run.seconds * fraction);
        const PrintRun run = toQueue();
        if (StampingSession::cancelSeen) {
            figures.cancels.push_back(std::chrono::duration<double>(run.returned - StampingSession::cancelAt).count());
            figures.afterPages.push_back(StampingSession::cancelSeenAtEnd);
        }
    }
    StampingSession::reset();
    // The jobs cancelled late are cancelled on the server after their runs
    // returned: done before the daemon stops.
    if (!Platform::Printing::finishJobCancels(std::chrono::seconds(10)))
        std::printf("cancels of queued jobs still unanswered after 10 s\n");
    // Runs that ended before their cancel may still be with the backend.
    std::vector<int> left = server->pendingJobs();
    for (int i = 0; i < 100 && !left.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        left = server->pendingJobs();
    }
    if (!left.empty())
        std::printf("%zu jobs still pending on the server 5 s after the last run\n", left.size());
    cups->TearDown();
    return figures;
}

void reportQueue(const QueueFigures& queue, size_t points)
{
    if (!queue.skip.empty()) {
        Bench::cannotMeasure("printing to a queue: every figure", queue.skip);
        return;
    }
    std::printf("contact sheet of 100 to the capture queue: %d pages, %s, %.3f s %s\n", queue.run.pages,
                queue.captured ? "captured" : "NOT captured", queue.run.seconds,
                Bench::verdict(Bench::check(queue.captured)));
    Bench::report("longest gap, printing to the queue with its submission", queue.gap, 0.25);
    // A star marks a cancel that fell after the last page (in the submission).
    std::printf("from a cancel late in a queued run:");
    for (size_t i = 0; i < queue.cancels.size(); ++i)
        std::printf(" %.3f%s", queue.cancels[i], queue.afterPages[i] ? "*" : "");
    std::printf(" s (* after the last page)\n");
    const double worst = queue.cancels.empty() ? 0 : *std::max_element(queue.cancels.begin(), queue.cancels.end());
    Bench::reportCancel("from a cancel late in a queued run to its return (worst)", worst, int(queue.cancels.size()),
                        int(points));
}

} // namespace

int main(int argc, char** argv)
{
    const int photos = envNumber("ORVANEL_BENCH_PHOTOS", 500);
    const fs::path top = Bench::workFolder("print", photos, 500, argc > 1 ? argv[1] : nullptr);
    // The references to run: all three unless the setting names some (a
    // comma list of R1, R2, R2album) or says 0.
    std::set<std::string> references{"R1", "R2", "R2album"};
    if (const char* setting = std::getenv("ORVANEL_BENCH_REFERENCES")) {
        references.clear();
        std::stringstream names{std::string(setting)};
        for (std::string name; std::getline(names, name, ',');)
            if (name == "R1" || name == "R2" || name == "R2album")
                references.insert(name);
    }
    const char* only = std::getenv("ORVANEL_BENCH_ONLY");
    const bool queueOnly = only && std::string(only) == "queue";
    const bool windowOnly = only && std::string(only) == "window";
    const char* oursSetting = std::getenv("ORVANEL_BENCH_OURS");
    const bool withOurs = oursSetting == nullptr || std::string(oursSetting) != "0";
    if (queueOnly)
        Bench::leaveOut("all but the print queue (ORVANEL_BENCH_ONLY=queue)");
    if (windowOnly)
        Bench::leaveOut("all but the print window (ORVANEL_BENCH_ONLY=window)");
    if (!withOurs)
        Bench::leaveOut("our own figures (ORVANEL_BENCH_OURS=0)");
    for (const char* name : {"R1", "R2", "R2album"})
        if (references.count(name) == 0)
            Bench::leaveOut(std::string("the figures against ") + name + " (ORVANEL_BENCH_REFERENCES)");
    fs::create_directories(top);
    ::setenv("XDG_CONFIG_HOME", (top / "config").c_str(), 1);
    ::setenv("CUPS_SERVER", (top / "no-cups.sock").c_str(), 1);
    // The print window needs widgets, not a display.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    // The photos of an earlier run are used again when there are as many as
    // asked (an earlier run may have asked for fewer or more).
    const fs::path source = top / "source";
    if (Bench::keepUniqueJpegs(fs::path(ORVANEL_BENCH_TESTDATA) / "photos" / "mobile", source, photos, 10) != photos) {
        std::fprintf(stderr, "could not make %d photos below %s\n", photos, source.c_str());
        return Bench::finish(2);
    }
    shell("cat " + shellQuoted(source) + "/*/* > /dev/null");
    // The files in the catalogue's order, for the references.
    std::vector<fs::path> paths;
    for (const auto& entry : fs::recursive_directory_iterator(source))
        if (entry.is_regular_file())
            paths.push_back(entry.path());
    std::sort(paths.begin(), paths.end());
    const std::map<std::string, Reference> referenceRuns = makeReferences(top, paths);
    const auto referenceFor = [&](const std::string& name) {
        return references.count(name) != 0 ? &referenceRuns.at(name) : nullptr;
    };
    const auto removeLists = [&] {
        for (const auto& [name, reference] : referenceRuns)
            fs::remove(reference.list);
    };
    if (!withOurs) {
        // The references alone, to be run just after our own figures on the
        // same processors: their times and sizes, the ratios by hand.
        std::printf("%zu photos; our own figures skipped (ORVANEL_BENCH_OURS=0)\n", paths.size());
        runReferencesAlone(referenceRuns, references);
        removeLists();
        return Bench::finish();
    }

    Utils::UI::ProgressThread::setFactory([] { return std::make_unique<StampingSession>(); });
    Testing::FakeMessageBoxes boxes;
    const std::vector<int32_t> ids = Bench::importCatalogue(source, top / "catalogue");
    // Each measured stretch has a window of its own on the peak; the peak
    // above the open catalogue is the highest of them over this resident
    // memory.
    const long open = Bench::statusKilobytes("VmRSS");
    long highest = open;
    const auto aboveOpen = [&](const Bench::PeakWindow& window) {
        highest = std::max(highest, window.base() + window.above());
        return window.base() + window.above() - open;
    };
    std::vector<Data::Image> all;
    for (int32_t id : ids) {
        Data::Image image;
        if (Data::theDataManager.getImage(id, image))
            all.push_back(image);
    }
    Print::PrintOptions sheet;
    sheet.layout = Print::PrintOptions::LAYOUT_CONTACT_SHEET;
    sheet.contactSheet.photosPerRow = 4;
    sheet.contactSheet.showDescription = sheet.contactSheet.showFilename = true;
    const std::vector<Data::Image> hundred(all.begin(), all.begin() + long(std::min<size_t>(100, all.size())));
    if (queueOnly) {
        const std::vector<double> points{0.5, 0.6, 0.7, 0.75, 0.8, 0.85, 0.9, 0.93, 0.95, 0.97, 0.98, 0.99};
        reportQueue(printToQueue(sheet, hundred, points), points.size());
        Data::theDataManager.shutdown();
        Utils::UI::ProgressThread::setFactory(nullptr);
        fs::remove_all(top / "catalogue");
        removeLists();
        return Bench::finish();
    }
    const size_t albumSize = std::min<size_t>(200, all.size());
    const std::vector<Data::Image> two(all.begin(), all.begin() + long(albumSize));

    // The album of 200 in 10 sections.
    const int32_t album =
        Data::theDataManager.createSection(L"Bench Album", Data::theDataManager.getRootSectionID(), Data::INVALID_ID)
            ->getID();
    for (size_t s = 0; s < 10; ++s) {
        const int32_t section =
            Data::theDataManager.createSection(Utils::formatted(L"Day %d", int(s + 1)), album, Data::INVALID_ID)
                ->getID();
        // Four notes a section, before its 1st, 6th, 11th and 16th photo;
        // every other one about 300 words.
        int placed = 0;
        for (size_t i = s; i < albumSize; i += 10, ++placed) {
            if (placed % 5 == 0 && placed < 20) {
                const int number = int(s) * 4 + placed / 5 + 1;
                Data::InlineNote note(Data::INVALID_ID, noteText(number, number % 2 == 0 ? 300 : 25));
                Data::theDataManager.addInlineNote(note, section, Data::CATEG_USED, Data::INVALID_ID);
            }
            Data::Image image = two[i];
            image.description = Utils::formatted(L"Photo %d of the printed album", int(i + 1));
            Data::theDataManager.updateImage(image);
            Data::theDataManager.addImageToSection(section, Data::CATEG_USED, image, Data::INVALID_ID);
        }
    }
    // The 100-megapixel photo: a phone photo enlarged by vips to at least
    // 100 million pixels (made again when an older, smaller one is there).
    const fs::path bigFolder = top / "big";
    const auto pixelSize = [](const fs::path& path) { return QImageReader(QString::fromStdString(path.string())).size(); };
    const auto megapixels = [](const QSize& size) { return double(size.width()) * size.height() / 1e6; };
    if (!fs::exists(bigFolder / "big.jpg") || megapixels(pixelSize(bigFolder / "big.jpg")) < 100) {
        fs::create_directories(bigFolder);
        const fs::path phone = fs::path(ORVANEL_BENCH_TESTDATA) / "photos" / "mobile" / "HMD_Nokia_8.3_5G.jpg";
        const double scale = std::sqrt(100 / megapixels(pixelSize(phone))) * 1.001;
        char factor[32];
        std::snprintf(factor, sizeof factor, "%.4f", scale);
        shell("vips resize " + shellQuoted(phone) + " " + shellQuoted(bigFolder / "big.jpg") + "'[Q=85]' " + factor +
              " > /dev/null");
    }
    const QSize bigSize = pixelSize(bigFolder / "big.jpg");
    std::vector<Data::Image> big;
    for (int32_t id : importMore(bigFolder)) {
        Data::Image image;
        if (Data::theDataManager.getImage(id, image))
            big.push_back(image);
    }

    const fs::path pdf = top / "out.pdf";
    if (windowOnly) {
        Print::PrinterSettings previewSettings = letterTo(pdf);
        previewRefresh("contact sheet preview", sheet, all, Data::INVALID_ID, previewSettings);
        Print::PrintOptions printedAlbum;
        printedAlbum.layout = Print::PrintOptions::LAYOUT_PRINTED_ALBUM;
        printedAlbum.printWhat = Print::PrintOptions::PRINT_ENTIRE_ALBUM;
        const auto [sheetWindow, albumWindow] = printWindows(sheet, printedAlbum, all, album);
        reportWindows(sheetWindow, albumWindow);
        Data::theDataManager.shutdown();
        Utils::UI::ProgressThread::setFactory(nullptr);
        fs::remove_all(top / "catalogue");
        removeLists();
        return Bench::finish();
    }
    Print::PrintOptions individual;
    individual.layout = Print::PrintOptions::LAYOUT_INDIVIDUAL_PHOTOS;
    individual.individualPhotos.photosSize = {6, 4};
    Print::PrintOptions printedAlbum;
    printedAlbum.layout = Print::PrintOptions::LAYOUT_PRINTED_ALBUM;
    printedAlbum.printWhat = Print::PrintOptions::PRINT_ENTIRE_ALBUM;

    std::optional<Bench::PeakWindow> window;
    window.emplace();
    printOnce(sheet, hundred, Data::INVALID_ID, pdf);
    const long hundredMemory = aboveOpen(*window);
    window.emplace();
    const Figure sheetFigure = bestOfThree("contact sheet", sheet, all, Data::INVALID_ID, pdf, referenceFor("R1"));
    const long sheetMemory = aboveOpen(*window);
    window.emplace();
    const Figure individualFigure =
        bestOfThree("individual photos", individual, two, Data::INVALID_ID, pdf, referenceFor("R2"));
    const long individualMemory = aboveOpen(*window);
    window.emplace();
    const Figure albumFigure = bestOfThree("printed album", printedAlbum, two, album, pdf, referenceFor("R2album"));
    const long albumMemory = aboveOpen(*window);
    const long peak = highest - open;
    // Each figure is printed as it is measured; the references come last.
    std::printf("%zu photos; the machine is shared: times are upper bounds\n", all.size());
    const auto outcome = [](const char* what, const Figure& figure) {
        std::printf("%s: %d pages, %s, %.3f s, %ju bytes %s\n", what, figure.best.pages,
                    figure.allCompleted ? "done" : "FAILED", figure.best.seconds, figure.bytes,
                    Bench::verdict(Bench::check(figure.allCompleted && figure.best.pages > 0 && figure.bytes > 0)));
    };
    outcome("contact sheet", sheetFigure);
    outcome("individual photos 6 x 4", individualFigure);
    outcome("printed album (40 inline notes)", albumFigure);
    Bench::report("peak memory above the open catalogue, contact sheet", double(sheetMemory), 204800, "KB", 1);
    Bench::report("peak memory above the open catalogue, individual photos", double(individualMemory), 204800, "KB",
                  1);
    Bench::report("peak memory above the open catalogue, printed album", double(albumMemory), 204800, "KB", 1);
    Bench::report("peak memory above the open catalogue, the three layouts", double(peak), 204800, "KB", 1);
    Bench::report("contact sheet of all the photos above one of 100", double(sheetMemory - hundredMemory), 16384, "KB",
                  1);
    Bench::report("longest gap between progress calls",
                  std::max({sheetFigure.gap, individualFigure.gap, albumFigure.gap}), 0.25);
    Bench::report("most processor time of the print thread between two progress calls",
                  std::max({sheetFigure.run, individualFigure.run, albumFigure.run}), 0.25);
    window.emplace();

    // From a cancel to the print run returning, 10 points over a sheet; a
    // slow one says where its time went (to the cancel seen, then to the
    // return).
    int seen = 0;
    const double worstCancel = Bench::worstCancel(
        "from a cancel to the run returning", sheetFigure.best.seconds, 10, [] {},
        [&] { return printOnce(sheet, all, Data::INVALID_ID, pdf).returned; }, seen);
    Bench::reportCancel("from a cancel to the run returning (worst)", worstCancel, seen, 10);
    StampingSession::reset();

    // The 100-megapixel photo, 6 x 4: the gaps inside its decode, and a
    // cancel at points inside it.
    PrintRun bigRun;
    double bigGap = 0, bigRunning = 0, bigWorstCancel = 0;
    int bigSeen = 0;
    if (!big.empty()) {
        StampingSession::reset();
        bigRun = printOnce(individual, big, Data::INVALID_ID, pdf);
        bigGap = Bench::noteGap("the 100-megapixel photo", 0.25);
        bigRunning = StampingSession::longestRun;
        for (int point = 1; point <= 6; ++point) {
            StampingSession::reset();
            StampingSession::cancelAfter(bigRun.seconds * point / 7);
            const PrintRun run = printOnce(individual, big, Data::INVALID_ID, pdf);
            if (StampingSession::cancelSeen) {
                bigWorstCancel = std::max(bigWorstCancel,
                                          std::chrono::duration<double>(run.returned - StampingSession::cancelAt).count());
                ++bigSeen;
            }
        }
        StampingSession::reset();
    }
    std::printf("the 100-megapixel photo (%d x %d = %.1f MP) 6 x 4: %s, %.3f s %s\n", bigSize.width(),
                bigSize.height(), megapixels(bigSize), bigRun.completed ? "done" : "FAILED", bigRun.seconds,
                Bench::verdict(Bench::check(bigRun.completed && megapixels(bigSize) >= 100)));
    Bench::report("longest gap printing the 100-megapixel photo", bigGap, 0.25);
    Bench::report("most processor time between two progress calls in it", bigRunning, 0.25);
    Bench::reportCancel("from a cancel inside the 100-megapixel photo to the run returning (worst)", bigWorstCancel,
                        bigSeen, 6);
    fs::remove(pdf);

    const QueueFigures queue = printToQueue(sheet, hundred, {0.5, 0.7, 0.8, 0.9, 0.95, 0.98});
    reportQueue(queue, 6);

    // The preview, thumbnails cached.
    Print::PrinterSettings previewSettings = letterTo(pdf);
    const double sheetPreview = previewRefresh("contact sheet preview", sheet, all, Data::INVALID_ID, previewSettings);
    Bench::report("preview refresh, contact sheet of all the photos (slowest of 6)", sheetPreview, 0.15);
    const double albumPreview = previewRefresh("printed album preview", printedAlbum, two, album, previewSettings);
    Bench::report("preview refresh, printed album (slowest of 6)", albumPreview, 0.15);
    const auto [sheetWindow, albumWindow] = printWindows(sheet, printedAlbum, all, album);
    reportWindows(sheetWindow, albumWindow);
    aboveOpen(*window);
    const long finalPeak = highest - open;
    Bench::report("peak memory above the open catalogue, with the big photo and previews", double(finalPeak), 204800,
                  "KB", 1);

    Data::theDataManager.shutdown();
    Utils::UI::ProgressThread::setFactory(nullptr);
    fs::remove_all(top / "catalogue");

    std::fflush(stdout);
    removeLists();
    if (references.empty()) {
        std::printf("references skipped (ORVANEL_BENCH_REFERENCES=0): no ratios\n");
        return Bench::finish();
    }
    // On an AMD EPYC (Zen 5, lscpu family 26, model 2), 8 processors, the
    // benchmark on taskset -c 4-7, in four runs quiet and beside a build
    // on the other four: the contact sheet 0.216 to 0.258, individual
    // photos 0.364 to 0.403, the printed album 0.362 to 0.368 (on the
    // clock 0.37 to 0.44, 0.53 to 0.61 and 0.52 to 0.58). With the print
    // half again as slow (after each photo drawn, a busy loop of half the
    // processor time the process spent since the one before), in two
    // runs: 0.359 to 0.372, 0.579 to 0.593 and 0.530 to 0.573; with only
    // each photo's decoding and drawing threads slowed so, 0.374, 0.539
    // and 0.522. Each target a quarter above the worst.
    reportRatios("contact sheet", sheetFigure, "R1", 0.32, 1.1);
    reportRatios("individual photos", individualFigure, "R2", 0.50, 1.0);
    reportRatios("printed album", albumFigure, "R2album", 0.46, 1.0);
    return Bench::finish();
}
