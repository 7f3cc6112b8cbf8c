// The albums tree, the tags tree and the search pane over a large
// catalogue, on the offscreen platform.
//
//   UIViewsBench [folder]
//
// The folder holds a catalogue made by "CatalogueBench --generate folder"
// (2,000 sections, 1,000 tags, 100,000 images). Without one, the benchmark
// has CatalogueBench (beside it) make one in a folder of its own below /tmp
// ("orvanel-bench-uiviews", "orvanel-bench-uiviews-<count>" for another
// count than 100,000, which ORVANEL_BENCH_IMAGES takes), kept for the next
// run of the same count. Prints the best of several
// runs of: filling the albums tree, applying one section notice, filling
// the tags tree, showing the tag membership of 100,000 selected images, the
// membership requests during one idle second, and a search run from the
// pane against the catalogue's own search.
#include "BenchSupport.h"

#include "Commands/CommandsManager.h"
#include "Data/DataManager.h"
#include "Data/DataSearcher.h"
#include "Data/SearchOptions.h"
#include "Data/Section.h"
#include "Data/TagsManager.h"
#include "UI/Views/AlbumsTreeCtrl.h"
#include "UI/Views/SearchControlPanel.h"
#include "UI/Views/TagsCtrl.h"

#include <QApplication>
#include <QTest>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

class NoSelection : public AlbumsTreeCtrl::AlbumsTreeCtlObserver {
public:
    void selectionChanged(int32_t) override {}
};

// A host whose selection is every image: each image carries the tags of its
// id's residues, so the map holds every tag, some for all, some for part.
class CountingHost : public TagsCtrl::TagsCtrlHost {
public:
    void updateTagsCtrlSelection(TagsCtrl* ctrl) override
    {
        ++requests;
        ctrl->setTagsMembership(true, membership);
    }
    void setTagsCtrlItemState(TagsCtrl*, int32_t, bool) override {}

    std::map<int32_t, bool> membership;
    int requests = 0;
};

class Results : public SearchControlPanel::SearchControlPanelObserver {
public:
    void searchRequested(SearchControlPanel*, std::unique_ptr<Data::DataSearcherResults> results, int,
                         const std::set<int32_t>&) override
    {
        count = results ? results->getNumRecords() : 0;
    }
    void panelDestroyed(SearchControlPanel*) override {}
    size_t count = 0;
};

void collectTags(const Data::Tag& tag, std::vector<int32_t>& ids)
{
    for (const auto& child : tag.children) {
        ids.push_back(child->id);
        collectTags(*child, ids);
    }
}

// The images of the catalogue CatalogueBench generated in `folder` (0 when
// there is none).
int generatedImages(const std::filesystem::path& folder)
{
    int images = 0;
    if (std::filesystem::exists(folder / "Albums.vlb"))
        std::ifstream(folder / "bench-size.txt") >> images;
    return images;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::filesystem::path folder;
    if (argc > 1) {
        folder = argv[1];
        if (!std::filesystem::exists(folder / "Albums.vlb")) {
            std::fprintf(stderr, "no catalogue in %s: run CatalogueBench --generate first\n", folder.c_str());
            return Bench::finish(2);
        }
    } else {
        const int images = Bench::envNumber("ORVANEL_BENCH_IMAGES", 100000);
        folder = Bench::workFolder("uiviews", images, 100000);
        if (generatedImages(folder) != images) {
            std::error_code error;
            const std::filesystem::path generator =
                std::filesystem::read_symlink("/proc/self/exe", error).parent_path() / "CatalogueBench";
            if (error || !std::filesystem::exists(generator))
                return Bench::cannotRun("no CatalogueBench beside this program to make the catalogue");
            std::filesystem::remove_all(folder);
            std::filesystem::create_directories(folder);
            std::printf("generating a catalogue of %d images in %s\n", images, folder.c_str());
            std::fflush(stdout);
            if (std::system((Bench::shellQuoted(generator) + " --generate --images " + std::to_string(images) + " " +
                             Bench::shellQuoted(folder) + " > /dev/null")
                                .c_str()) != 0 ||
                generatedImages(folder) != images) {
                std::fprintf(stderr, "CatalogueBench could not make the catalogue in %s\n", folder.c_str());
                return Bench::finish(2);
            }
            // The files its own figure of adding images reads: none of ours.
            std::filesystem::remove_all(folder / "disk" / "New");
        }
    }
    Data::theDataManager.setDatabaseFolder(folder);
    Data::theDataManager.init(1);
    Commands::theCommandsManager.startObserving();

    QWidget parent;
    parent.resize(300, 800);
    NoSelection observer;
    const double fillAlbums = Bench::bestOf(5, [&] {
        AlbumsTreeCtrl ctrl(&observer, false, false);
        ctrl.create(&parent, 100);
    });
    AlbumsTreeCtrl albums(&observer, false, false);
    albums.create(&parent, 100);
    std::vector<int32_t> sections;
    Data::theDataManager.getSectionTree(Data::theDataManager.getRootSectionID(), sections);
    Data::Section* last = Data::theDataManager.getSection(sections.back());
    const double notice = Bench::bestOf(200, [&] { albums.onSectionChanged(*last); });

    CountingHost host;
    TagsCtrl::setHost(&host);
    const double fillTags = Bench::bestOf(5, [&] {
        TagsCtrl ctrl(nullptr);
        ctrl.create(&parent, 101);
    });
    std::vector<int32_t> tagIDs;
    collectTags(Data::theTagsManager.getRootTag(), tagIDs);
    std::vector<int32_t> images;
    Data::theDataManager.getAllImageIDs(images);
    // The membership of every image: the map the main controller computes.
    for (size_t i = 0; i < tagIDs.size(); ++i)
        host.membership[tagIDs[i]] = i % 3 == 0;
    TagsCtrl tags(nullptr);
    tags.create(&parent, 101);
    parent.show();
    QTest::qWait(100);
    const double membership = Bench::bestOf(5, [&] { tags.setTagsMembership(false, {}); },
                                            [&] { host.updateTagsCtrlSelection(&tags); });
    const int before = host.requests;
    QTest::qWait(1000);
    const int idleRequests = host.requests - before;

    Results results;
    SearchControlPanel panel;
    panel.create(&parent, 102);
    panel.setObserver(&results);
    Options::theSearchOptions.load();
    // File names of the generated images ("IMG_<n>.JPG"): the only text
    // they hold, and one the stored options do not look in by default.
    Options::theSearchOptions.text = L"IMG_12";
    Options::theSearchOptions.inFilenames = true;
    panel.fillForm();
    const double direct = Bench::bestOf(5, [&] {
        std::unique_ptr<Data::DataSearcherResults> found;
        Data::theDataManager.search(Options::theSearchOptions, found);
    });
    const double fromPane = Bench::bestOf(5, [&] { panel.search(); });

    std::printf("catalogue: %zu sections, %zu tags, %zu images\n", sections.size(), tagIDs.size(), images.size());
    using Bench::verdict;
    std::printf("fill albums tree:        %8.2f ms (at most 100) %s\n", fillAlbums * 1e3,
                verdict(Bench::atMost(fillAlbums, 0.100)));
    std::printf("one section notice:      %8.4f ms (at most 1) %s\n", notice * 1e3, verdict(Bench::atMost(notice, 0.001)));
    std::printf("fill tags tree:          %8.2f ms (at most 50) %s\n", fillTags * 1e3,
                verdict(Bench::atMost(fillTags, 0.050)));
    std::printf("tag membership shown:    %8.2f ms (at most 50) %s\n", membership * 1e3,
                verdict(Bench::atMost(membership, 0.050)));
    std::printf("requests in idle second: %8d (0) %s\n", idleRequests, verdict(Bench::check(idleRequests == 0)));
    std::printf("search from the pane:    %8.2f ms, the catalogue's own %8.2f ms (%zu results; at most 10 more) %s\n",
                fromPane * 1e3, direct * 1e3, results.count, verdict(Bench::atMost(fromPane - direct, 0.010)));
    TagsCtrl::setHost(nullptr);
    Commands::theCommandsManager.stopObserving();
    Data::theDataManager.shutdown();
    return Bench::finish();
}
