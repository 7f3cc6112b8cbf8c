// A random walk through every window of the running program, from a small
// catalogue: three albums (one inside another) with thirty photos, a photo
// in the shoebox, two tags, a note on a page and a photo turned once, so it
// has a revision.
//
// The test command walks a fixed list of seeds, about two minutes in all, and
// allows 15 s without an answer from the window (a loaded machine). Walks
// of one's own:
//   ORVANEL_WALK_SEEDS=17,42   walks these seeds again (a failure prints its seed)
//   ORVANEL_WALK_MINUTES=30    walks fresh random seeds for that long, and
//                              allows 5 s without an answer
//   ORVANEL_WALK_SECONDS=60    the length of each seed's walk
//   ORVANEL_WALK_ANSWER_SECONDS=5
//   ORVANEL_WALK_VERBOSE=1     prints each seed's last actions, failed or not
//   ORVANEL_WALK_PROGRAM=/path/OrvanelPhotoAlbum   another build (a copy that
//                              a rebuild leaves alone during a long walk)
//
// Nothing the walk does reaches outside the test's folder: the program runs
// as the user "nobody" (the test runs as root on CI), with its home, its
// documents and its pictures in the test's folder; "xdg-open", "xdg-email"
// and the web browsers are scripts first on its PATH that only write down
// how they were called; the print server it is given does not exist, its
// proxy for every protocol refuses, and it finds no other program to open
// a file with.
#include "JourneySupport.h"
#include "RandomWalk.h"
#include "WalkWindows.h"

#include "ProgramRun.h"

#include "Data/DataManager.h"
#include "Data/FileContents.h"
#include "Data/IDSet.h"
#include "Data/Image.h"
#include "Data/ImageUpdater.h"
#include "Data/InlineNote.h"
#include "Data/TagsManager.h"
#include "Images/ImageCmds/CmdRotate.h"
#include "Support/TestPaths.h"
#include "Utils/Buffer.h"
#include "Utils/FileUtils.h"
#include "Utils/Folders.h"
#include "Utils/Preferences.h"

#include <QBuffer>
#include <QImage>
#include <QTransform>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <pwd.h>
#include <random>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace Testing;

namespace {

using Clock = std::chrono::steady_clock;

// The seeds of the test command. A seed that once found a fault stays here.
const uint64_t FIXED_SEEDS[] = {1, 2, 3};
constexpr int FIXED_SECONDS_PER_SEED = 35;

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

int environmentNumber(const char* name, int otherwise)
{
    const std::string value = environment(name);
    return value.empty() ? otherwise : std::atoi(value.c_str());
}

// The first photos of the shared test data, by name.
std::vector<fs::path> samplePhotos(size_t count)
{
    std::vector<fs::path> photos;
    const fs::path folder = testDataDir() / "photos";
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(folder, error)) {
        const fs::path& path = entry.path();
        if (entry.is_regular_file() && path.extension() == ".jpg" && path.parent_path().filename() != "mobile")
            photos.push_back(path);
    }
    std::sort(photos.begin(), photos.end());
    photos.resize(std::min(photos.size(), count));
    return photos;
}

std::vector<fs::path> copyPhotos(const std::vector<fs::path>& from, const fs::path& folder)
{
    fs::create_directories(folder);
    std::vector<fs::path> copies;
    for (const fs::path& photo : from) {
        copies.push_back(folder / photo.filename());
        fs::copy_file(photo, copies.back(), fs::copy_options::overwrite_existing);
        fs::permissions(copies.back(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read
                                           | fs::perms::others_read);
    }
    return copies;
}

// The photo turned a quarter as a user's edit saved from image mode would
// be: a second revision of the same image.
void turnOnce(int32_t imageID)
{
    Data::Image image;
    ASSERT_TRUE(Data::theDataManager.getImage(imageID, image));
    const fs::path path = image.getActiveFile().getFullPath();
    const QImage turned = QImage(QString::fromStdString(path.string())).transformed(QTransform().rotate(90));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    turned.save(&buffer, "JPEG", 90);
    Data::FileContents contents;
    contents.fileContents.resize(size_t(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), reinterpret_cast<char*>(contents.fileContents.data()));
    contents.fileContentsIsValid = true;
    Images::CmdRotate turn;
    turn.setRotation(90);
    ASSERT_EQ(Data::ImageUpdater::updateImageWithErrorHandling(image, path, contents, {&turn}, false, false),
              Data::ImageUpdater::UPDATE_IMAGE_SUCCESS);
}

// The catalogue of the walk, made in this process before the program
// starts.
void makeCatalogue(const fs::path& home)
{
    ProgramRun::prepareLaterStart();
    Preferences::root().node(L"Backup (Other)").putBoolean(L"Show Backup Reminder", false);
    // The tip of the day is one more window to walk through.
    Preferences::root().node(L"Other Options").putBoolean(L"Show Startup Tips", true);

    const std::vector<fs::path> samples = samplePhotos(30);
    ASSERT_EQ(samples.size(), 30u) << "the shared test photos are missing";
    const fs::path pictures = home / "Pictures";
    const std::vector<fs::path> trip =
        copyPhotos({samples.begin(), samples.begin() + 12}, pictures / "Trip");
    const std::vector<fs::path> family =
        copyPhotos({samples.begin() + 12, samples.begin() + 22}, pictures / "Family");
    const std::vector<fs::path> kids = copyPhotos({samples.begin() + 22, samples.end()}, pictures / "Kids");

    Data::theDataManager.init(1);
    const int32_t root = Data::theDataManager.getRootSectionID();
    const int32_t tripAlbum = makeAlbum(L"Trip", root);
    const int32_t familyAlbum = makeAlbum(L"Family", root);
    const int32_t kidsAlbum = makeAlbum(L"Kids", familyAlbum);
    const std::vector<int32_t> tripIDs = catalogue(trip, tripAlbum);
    const std::vector<int32_t> familyIDs = catalogue({family.begin(), family.end() - 1}, familyAlbum);
    catalogue({family.back()}, familyAlbum, Data::CATEG_NOT_USED);
    const std::vector<int32_t> kidsIDs = catalogue(kids, kidsAlbum);
    // Two of the trip's photos also on the top page: the same images.
    for (const int32_t imageID : {tripIDs[0], tripIDs[1]}) {
        Data::Image image;
        ASSERT_TRUE(Data::theDataManager.getImage(imageID, image));
        Data::theDataManager.addImageToSection(root, Data::CATEG_USED, image, Data::INVALID_ID);
    }

    Data::InlineNote note(Data::INVALID_ID, L"The first day by the sea.");
    Data::theDataManager.addInlineNote(note, tripAlbum, Data::CATEG_USED, Data::INVALID_ID);

    const int32_t sea = Data::theTagsManager.writeTag(L"Sea", 0, 0, 0);
    const int32_t people = Data::theTagsManager.writeTag(L"People", 0, 0, 0);
    Data::IDSet seaPhotos;
    seaPhotos.insert(tripIDs[0]);
    seaPhotos.insert(tripIDs[1]);
    seaPhotos.insert(tripIDs[2]);
    Data::theTagsManager.assignTag(sea, seaPhotos);
    Data::IDSet peoplePhotos;
    peoplePhotos.insert(familyIDs[0]);
    peoplePhotos.insert(kidsIDs[0]);
    Data::theTagsManager.assignTag(people, peoplePhotos);

    turnOnce(tripIDs[3]);
    Data::theDataManager.shutdown();
}

// The recording scripts that stand in for the outside world's programs.
void writeOutsideWorld(const fs::path& bin, const fs::path& record)
{
    fs::create_directories(bin);
    for (const char* name : {"xdg-open", "xdg-email", "x-www-browser", "www-browser", "sensible-browser",
                             "firefox", "chromium", "google-chrome", "browser"}) {
        const fs::path script = bin / name;
        std::ofstream(script) << "#!/bin/sh\necho \"" << name << " $*\" >> '" << record.string() << "'\nexit 0\n";
        fs::permissions(script, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec
                                    | fs::perms::others_read | fs::perms::others_exec);
    }
}

// The data folders the program sees: icons, MIME types and the rest of the
// system's, but no applications, so that "open with" finds none.
void writeDataFolders(const fs::path& share)
{
    fs::create_directories(share / "applications");
    for (const char* name : {"icons", "mime", "glib-2.0", "fonts", "themes", "X11", "pixmaps"}) {
        const fs::path system = fs::path("/usr/share") / name;
        if (fs::exists(system))
            fs::create_directory_symlink(system, share / name);
    }
}

void chownTree(const fs::path& folder, int uid, int gid)
{
    if (uid < 0)
        return;
    ASSERT_EQ(::lchown(folder.c_str(), uid_t(uid), gid_t(gid)), 0) << folder;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        ASSERT_EQ(::lchown(entry.path().c_str(), uid_t(uid), gid_t(gid)), 0) << entry.path();
}

class RandomWalkTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::string whyNot;
        XDisplay* display = XDisplay::get(whyNot);
        if (display == nullptr)
            GTEST_SKIP() << whyNot;
        if (findProgram("xdotool").empty())
            GTEST_SKIP() << "xdotool is not installed (Debian package xdotool): no real pointer for the walk";
        // The program must not reach the files of the user who runs the
        // test: it runs as "nobody", which only root can arrange.
        if (::geteuid() != 0)
            GTEST_SKIP() << "the random walk runs the program as the user \"nobody\", so that no random "
                            "action can change a file outside its folder; that needs root (as on CI)";
        const passwd* nobody = ::getpwnam("nobody");
        if (nobody == nullptr)
            GTEST_SKIP() << "there is no user \"nobody\" to run the program as";
        x = XWindows::open(whyNot);
        if (!x)
            GTEST_SKIP() << whyNot;

        home = fs::path(environment("HOME"));
        root = home.parent_path();
        ASSERT_NO_FATAL_FAILURE(makeCatalogue(home));
        fs::create_directories(root / "pristine");
        for (const char* folder : {"config", "data", "cache", "home"})
            fs::copy(root / folder, root / "pristine" / folder, fs::copy_options::recursive);

        place.program = environment("ORVANEL_WALK_PROGRAM").empty() ? theProgram()
                                                                     : fs::path(environment("ORVANEL_WALK_PROGRAM"));
        place.root = root;
        place.uid = int(nobody->pw_uid);
        place.gid = int(nobody->pw_gid);
        place.appData = Utils::getAppDataFolder();
        place.keep = screenshotsFolder();
        outsideWorld = root / "outside-world.txt";
        writeOutsideWorld(root / "bin", outsideWorld);
        writeDataFolders(root / "share");
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR",
                                 "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
            if (std::getenv(name))
                place.environment.push_back(std::string(name) + "=" + environment(name));
        const std::string refused = "http://127.0.0.1:9";
        for (const char* proxy : {"http_proxy", "https_proxy", "ftp_proxy", "all_proxy", "HTTP_PROXY",
                                  "HTTPS_PROXY", "FTP_PROXY", "ALL_PROXY"})
            place.environment.push_back(std::string(proxy) + "=" + refused);
        place.environment.insert(place.environment.end(),
                                 {"DISPLAY=" + display->name(), "QT_QPA_PLATFORM=xcb",
                                  "PATH=" + (root / "bin").string() + ":/usr/local/bin:/usr/bin:/bin",
                                  "BROWSER=" + (root / "bin" / "browser").string(),
                                  "XDG_DATA_DIRS=" + (root / "share").string(), "XDG_CONFIG_DIRS=/etc/xdg",
                                  "CUPS_SERVER=" + (root / "no-print-server.sock").string(),
                                  "TMPDIR=" + (root / "tmp").string(), "LANG=C.UTF-8", "USER=nobody",
                                  "LOGNAME=nobody", "NO_AT_BRIDGE=1"});
    }

    // The folders as the catalogue left them, the program's own.
    void freshFolders()
    {
        for (const char* folder : {"config", "data", "cache", "home", "runtime", "tmp"})
            fs::remove_all(root / folder);
        for (const char* folder : {"config", "data", "cache", "home"})
            fs::copy(root / "pristine" / folder, root / folder, fs::copy_options::recursive);
        fs::create_directories(root / "runtime");
        fs::create_directories(root / "tmp");
        fs::permissions(root / "runtime", fs::perms::owner_all, fs::perm_options::replace);
        fs::remove(outsideWorld);
        std::ofstream{outsideWorld};
        chownTree(root, place.uid, place.gid);
    }

    struct Figures {
        size_t seeds = 0;
        size_t actions = 0;
        size_t exits = 0;
        std::vector<std::string> failures;
    };

    void walkSeed(uint64_t seed, std::chrono::seconds length, std::chrono::milliseconds answerLimit,
                  Figures& figures)
    {
        freshFolders();
        std::printf("[ walk     ] seed %llu for %llds\n", static_cast<unsigned long long>(seed),
                    static_cast<long long>(length.count()));
        std::fflush(stdout);
        RandomWalk walk(place, *x, seed, answerLimit);
        const std::string failure = walk.walk(length);
        ++figures.seeds;
        figures.actions += walk.actionCount();
        figures.exits += walk.exits();
        std::ifstream record(outsideWorld);
        size_t outside = 0;
        for (std::string line; std::getline(record, line);)
            ++outside;
        std::printf("[ walk     ] seed %llu: %zu actions, %zu orderly exits, %zu calls to outside programs, "
                    "%zu other ERROR lines%s\n",
                    static_cast<unsigned long long>(seed), walk.actionCount(), walk.exits(), outside,
                    walk.otherErrors().size(), failure.empty() ? "" : ", FAILED");
        for (const std::string& line : walk.otherErrors())
            std::printf("             %s\n", line.c_str());
        if (!environment("ORVANEL_WALK_VERBOSE").empty())
            for (const std::string& action : walk.lastActions())
                std::printf("             %s\n", action.c_str());
        std::fflush(stdout);
        if (!failure.empty())
            figures.failures.push_back(failure);
    }

    std::unique_ptr<XWindows> x;
    fs::path home;
    fs::path root;
    fs::path outsideWorld;
    WalkPlace place;
};

TEST_F(RandomWalkTest, EveryWindowHoldsUp)
{
    const auto started = Clock::now();
    Figures figures;
    const int minutes = environmentNumber("ORVANEL_WALK_MINUTES", 0);
    const std::string seeds = environment("ORVANEL_WALK_SEEDS");
    const bool fixed = minutes <= 0 && seeds.empty();
    const auto length =
        std::chrono::seconds(environmentNumber("ORVANEL_WALK_SECONDS", fixed ? FIXED_SECONDS_PER_SEED : 60));
    const auto answerLimit = std::chrono::seconds(environmentNumber("ORVANEL_WALK_ANSWER_SECONDS", fixed ? 15 : 5));
    if (minutes > 0) {
        std::random_device fresh;
        while (Clock::now() - started < std::chrono::minutes(minutes))
            walkSeed((uint64_t(fresh()) << 32 | fresh()) % 1000000000u, length, answerLimit, figures);
    } else if (!seeds.empty()) {
        std::stringstream list(seeds);
        for (std::string seed; std::getline(list, seed, ',');)
            walkSeed(std::stoull(seed), length, answerLimit, figures);
    } else {
        for (uint64_t seed : FIXED_SEEDS)
            walkSeed(seed, length, answerLimit, figures);
    }
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - started).count();
    std::printf("[ walk     ] %zu seeds, %zu actions, %zu orderly exits, %lld s, %zu failed\n", figures.seeds,
                figures.actions, figures.exits, static_cast<long long>(seconds), figures.failures.size());
    for (const std::string& failure : figures.failures)
        ADD_FAILURE() << failure;
}

} // namespace
