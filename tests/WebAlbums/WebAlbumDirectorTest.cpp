// The pages of a web album as the standard layout plans them, built into a
// real folder from a real catalogue: thumbnail pages and their split, the
// navigation, captions, notes, sub-albums, photo pages and the style sheet.
// Every album made here goes through the link checker.
#include "WebAlbumLinkChecker.h"
#include "WebAlbumTestSupport.h"

#include "Data/DataManager.h"
#include "Data/InlineNote.h"
#include "Data/Section.h"
#include "Utils/StringTable.h"
#include "WebAlbums/OutputTree.h"
#include "WebAlbums/StdWebAlbumDirector.h"

#include <QImage>
#include <QRegularExpression>

#include <map>
#include <regex>
#include <sys/stat.h>
#include <set>

namespace {

using namespace Testing;
using Data::CATEG_USED;
using Data::INVALID_ID;
using WebAlbums::StdDirector::StdWebAlbumDirector;

// Builds whole albums on disk and reads the finished pages back as text. SetUp makes an empty
// section and plain options; a test fills the section through newAlbum, place and note, changes
// options, then calls make or makeOrFail, whose output page, pages and count examine. Entries
// appear in the order in which they were added, so the order of the calls is part of each
// page-split case. Repeated builds in one test go into the same folder unless its name is changed,
// so the later ones also test updating. The style sheet tests reuse the fixture, and a last test
// checks the shipped data files without building.
class WebAlbumDirectorTest : public WebAlbumTest {
protected:
    void SetUp() override
    {
        // A skip in the base SetUp returns only from that function, so it has to be asked for here
        // before the catalogue is used.
        WebAlbumTest::SetUp();
        if (IsSkipped())
            return;
        // A size of 80 turns the 1024 x 768 test photos into thumbnails of 80 x 60, the numbers
        // that the page checks expect.
        options.layout.thumbnailOptions = AlbumPlan::singleSize(80);
        options.layout.largeImageOptions = AlbumPlan::box(320, 240);
        options.layout.includeLargeImages = false;
        options.layout.homeURL.clear();
        // This section is the album's root: its name becomes the title and the heading of the
        // first page.
        options.sectionID = newAlbum(L"Holidays");
    }
    void TearDown() override
    {
        // The data folder is static and outlives the fixture. Tests that point it at their own
        // copy rely on this reset, which runs even when a check has failed, so that the next test
        // finds the shipped files again.
        StdWebAlbumDirector::setDataFolder({});
        WebAlbumTest::TearDown();
    }

    static int32_t newAlbum(const tstring& name, int32_t parent = 0)
    {
        // Zero stands for "directly below the catalogue's root", whose id is known only at run
        // time.
        if (parent == 0)
            parent = Data::theDataManager.getRootSectionID();
        return Data::theDataManager.createSection(name, parent, INVALID_ID)->getID();
    }
    static void place(int32_t section, int32_t imageID)
    {
        // The record is read again by id at each call, so the same photo can be placed in several
        // sections or after its texts have changed.
        Data::theDataManager.addImageToSection(section, CATEG_USED, image(imageID), INVALID_ID);
    }
    static void placeAll(int32_t section, const std::vector<int32_t>& ids)
    {
        for (int32_t id : ids)
            place(section, id);
    }
    static void note(int32_t section, const tstring& text)
    {
        // An empty text is allowed and gives a note that only separates rows.
        Data::InlineNote inlineNote(INVALID_ID, text);
        Data::theDataManager.addInlineNote(inlineNote, section, CATEG_USED, INVALID_ID);
    }
    static void describe(int32_t imageID, const tstring& description, const tstring& noteText = {},
                         int64_t time = 0)
    {
        // All three fields are written at once: a call that gives only a description also blanks
        // the note and sets the time to 0.
        Data::Image record = image(imageID);
        record.description = description;
        record.note = noteText;
        record.timeCreated = time;
        Data::theDataManager.updateImage(record);
    }

    // Plans and builds the album of options.sectionID; checks its links.
    Outcome make()
    {
        Outcome outcome;
        Utils::UI::ProgressThread::Scope session(Utils::UI::ProgressThread::begin());
        WebAlbumBuilder builder(options, session.get());
        builder.setWorkers(workers);
        // Only an ActivityException counts as an ordinary failed build and ends up in the outcome;
        // any other exception leaves make and fails the test.
        try {
            // The existing folder is examined before anything is planned, and files are created
            // only after the plan is complete.
            builder.examineOutputFolder();
            {
                // The director lives in a block of its own and is gone before createFiles runs, so
                // the builder has to hold all that the writing needs. The start page's path is
                // taken while the director still exists.
                StdWebAlbumDirector director(builder, options.layout, session.get());
                startPage = director.buildAlbum()->getFullPath();
            }
            builder.createFiles();
            outcome.completed = true;
        } catch (const Utils::Exceptions::ActivityException& e) {
            outcome.error = e.getMessage();
        }
        // The counts are taken after a failure too, so a test can see how far the build came.
        outcome.counts = builder.getCounts();
        // A build that failed may have left out files that its pages link to, so the links are
        // checked only when it completed.
        if (outcome.completed)
            checkAlbumLinks(album());
        return outcome;
    }
    void makeOrFail()
    {
        // A fatal assertion needs a function that returns void, which is why this is apart from
        // make. It leaves only this helper: the calling test is marked as failed but goes on with
        // its next line.
        const Outcome outcome = make();
        ASSERT_TRUE(outcome.completed) << Utils::toUtf8(outcome.error);
    }

    // The name is relative to the root album's folder; pages of sub-albums are read with
    // readWholeFile and their full path.
    std::string page(const std::string& name) const { return readWholeFile(album() / name); }
    std::vector<std::string> pages(const fs::path& folder = {}) const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(album() / folder)) {
            // Both conditions are needed: the prefix leaves out the photo pages, the extension any
            // other file whose name begins with "index".
            const std::string name = entry.path().filename().string();
            if (name.rfind("index", 0) == 0 && entry.path().extension() == ".html")
                names.push_back(name);
        }
        // A folder lists its entries in no fixed order. The sort is by text, so index.html comes
        // before index2.html, but index10.html would come before index2.html too.
        std::sort(names.begin(), names.end());
        return names;
    }
    static int count(const std::string& text, const std::string& what)
    {
        int n = 0;
        // The search goes on behind each match, so overlapping matches count once. The text looked
        // for must not be empty, or the position would never move and the loop would not end.
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
            ++n;
        return n;
    }
    // The page numbers and gaps of the first pages navigation, "1 ... 7 8".
    static std::string pageNumbers(const std::string& text)
    {
        // The page must have a pages navigation: without one the start is npos and substr throws.
        const size_t start = text.find("<div class=\"image_nav\">");
        const size_t end = text.find("</div></div>", start);
        std::string nav = text.substr(start, end - start);
        // The current page is marked before the tags go, since its bold tag is all that tells it
        // apart: "<b>9</b>" becomes "[9]". Stripping the tags then also removes the digits in
        // addresses such as index9.html, which would otherwise be read as page numbers.
        nav = std::regex_replace(nav, std::regex("<b>(\\d+)</b>"), "[$1]");
        nav = std::regex_replace(nav, std::regex("<[^>]*>"), " ");
        nav = std::regex_replace(nav, std::regex("&nbsp;"), " ");
        std::string out;
        const std::regex token("\\[?\\d+\\]?|\\.\\.\\.");
        // What is left is cut into numbers, bracketed or not, and gaps of three dots; words such
        // as Next match nothing and drop out.
        for (auto i = std::sregex_iterator(nav.begin(), nav.end(), token); i != std::sregex_iterator(); ++i)
            out += (out.empty() ? "" : " ") + i->str();
        return out;
    }

    // Set by make as soon as the plan stands. A build that fails before that leaves the value of
    // the one before.
    fs::path startPage;
};

TEST_F(WebAlbumDirectorTest, ThumbnailsAreSplitIntoPagesAsTheOptionsSay)
{
    const std::vector<int32_t> ids = addPhotos(31);
    // The order is 30 photos, the note, then the last photo, so the note sits exactly on the page
    // limit.
    placeAll(options.sectionID, std::vector<int32_t>(ids.begin(), ids.begin() + 30));
    note(options.sectionID, L"After the thirtieth");
    place(options.sectionID, ids[30]);

    struct Case {
        int images;
        bool split;
        std::vector<std::string> pages;
        int onFirst;
    };
    // 30 images fill one page; the 31st, and the note after the 30th,
    // begin the second; without splitting everything is on one page.
    for (const Case& c : {Case{31, true, {"index.html", "index2.html"}, 30}, Case{31, false, {"index.html"}, 31}}) {
        SCOPED_TRACE(c.split);
        options.layout.splitIntoPages = c.split;
        options.layout.thumbnailsPerPage = 30;
        makeOrFail();
        // The second case builds over the first, so the exact list also shows that the index2.html
        // of the split album is gone.
        EXPECT_EQ(pages(), c.pages);
        // The address prefix counts thumbnails only; arrows and other images come from the common
        // folder.
        EXPECT_EQ(count(page("index.html"), "src=\"thumbnails/"), c.onFirst);
        EXPECT_EQ(startPage, album() / "index.html");
        if (c.split) {
            EXPECT_EQ(count(page("index2.html"), "src=\"thumbnails/"), 1);
            EXPECT_NE(page("index2.html").find("After the thirtieth"), std::string::npos);
            EXPECT_NE(page("index.html").find("<title>Holidays (Page 1 of 2)</title>"), std::string::npos);
        }
    }

    // Exactly 30 images: one page.
    const int32_t thirty = newAlbum(L"Thirty");
    placeAll(thirty, std::vector<int32_t>(ids.begin(), ids.begin() + 30));
    options.sectionID = thirty;
    // A folder name of its own keeps this album's pages apart from those of Holidays.
    options.albumFolderName = "Thirty";
    options.layout.splitIntoPages = true;
    makeOrFail();
    EXPECT_EQ(pages(), std::vector<std::string>{"index.html"});
    EXPECT_EQ(page("index.html").find("image_nav"), std::string::npos) << "no pages navigation for one page";
}

TEST_F(WebAlbumDirectorTest, ThePageNumbersShowAWindowAroundTheCurrentPage)
{
    placeAll(options.sectionID, addPhotos(20));
    // One photo to a page gives 20 pages from 20 photos, enough for gaps on both sides of the
    // current page.
    options.layout.thumbnailsPerPage = 1;
    makeOrFail();
    ASSERT_EQ(pages().size(), 20u);
    // Near an end the run is seven pages long, 1 to 7 or 14 to 20. In the middle it is the current
    // page with two on either side, 7 to 11 for page 9. The first and the last page are always
    // listed, and dots stand for what lies between.
    EXPECT_EQ(pageNumbers(page("index.html")), "[1] 2 3 4 5 6 7 ... 20");
    EXPECT_EQ(pageNumbers(page("index9.html")), "1 ... 7 8 [9] 10 11 ... 20");
    EXPECT_EQ(pageNumbers(page("index20.html")), "1 ... 14 15 16 17 18 19 [20]");
    // Previous and Next are links except at the ends.
    const std::string first = page("index.html");
    // Two spaces directly before the arrow mean that no link tag was opened there.
    EXPECT_NE(first.find("&nbsp;&nbsp;<img class=\"arrow_left\""), std::string::npos) << "no link back from page 1";
    EXPECT_NE(first.find("<a href=\"index2.html\">Next<img class=\"arrow_right\""), std::string::npos);
    const std::string last = page("index20.html");
    EXPECT_NE(last.find("<a href=\"index19.html\"><img class=\"arrow_left\""), std::string::npos);
    EXPECT_NE(last.find("&nbsp;&nbsp;Next<img class=\"arrow_right\""), std::string::npos) << "no link on from the last";
}

TEST_F(WebAlbumDirectorTest, SubAlbumsGoOnTheFirstPageOnlyWhenAsked)
{
    const std::vector<int32_t> ids = addPhotos(4);
    placeAll(options.sectionID, {ids[0], ids[1], ids[2]});
    const int32_t trip = newAlbum(L"Trip", options.sectionID);
    place(trip, ids[3]);
    // The fourth photo is in both albums. In the root the order is now three photos, Trip, then
    // this photo; with two photos to a page, the first page ends after the second photo and Trip
    // falls on index2.html.
    place(options.sectionID, ids[3]);
    // The sub-album's placeholder lies after the third photo, on page 2.
    options.layout.thumbnailsPerPage = 2;
    for (bool first : {true, false}) {
        SCOPED_TRACE(first);
        options.layout.placeSubalbumsFirst = first;
        makeOrFail();
        // The totals swap between the pages, so the link is shown once and not repeated on each
        // page.
        EXPECT_EQ(count(page("index.html"), "class=\"AlbumLink\""), first ? 1 : 0);
        EXPECT_EQ(count(page("index2.html"), "class=\"AlbumLink\""), first ? 0 : 1);
        EXPECT_TRUE(fs::is_regular_file(album() / "Trip" / "index.html"));
    }
}

TEST_F(WebAlbumDirectorTest, AnEmptyAlbumIsOnePageWithoutATable)
{
    makeOrFail();
    EXPECT_EQ(pages(), std::vector<std::string>{"index.html"});
    const std::string text = page("index.html");
    EXPECT_EQ(text.find("<table"), std::string::npos);
    EXPECT_EQ(text.find("image_nav"), std::string::npos);
    // Without entries the navigation bar is still written, with a space that cannot collapse in
    // place of links.
    EXPECT_NE(text.find("<div class=\"thumbs_nav\">&nbsp;</div>"), std::string::npos);
    EXPECT_NE(text.find("<h1>Holidays</h1>"), std::string::npos);
    EXPECT_NE(text.find("href=\"common/style.css\""), std::string::npos);
    EXPECT_NE(text.find("src=\"common/std.js\""), std::string::npos);
    EXPECT_NE(text.find("<p class=\"App\">Web Album created with Orvanel Photo Album</p>"), std::string::npos)
        << "no address set: the product's name without a link";
}

TEST_F(WebAlbumDirectorTest, NamesWithHtmlCharactersLinkAndShowEscapedOnce)
{
    const std::vector<int32_t> ids = addPhotos(3);
    place(options.sectionID, ids[0]);
    // The name holds characters that mean something in HTML (&), in addresses (# and %) or in
    // both, so a missing or doubled escape shows in the text or breaks the link.
    const int32_t trip = newAlbum(L"Trip #2 & 50%", options.sectionID);
    place(trip, ids[1]);
    const int32_t deeper = newAlbum(L"Day <1>", trip);
    place(deeper, ids[2]);
    // Text between the html tags goes into the page as markup, while the rest of the same note is
    // escaped: the ampersand behind it becomes "&amp;".
    Data::theDataManager.setSectionNote(trip, L"<html><i>raw</i></html> & plain");
    options.layout.homeURL = L"http://example.com/?a=1&b=\"2\"";
    makeOrFail();

    const std::string top = page("index.html");
    // The sub-album has no title image: the blank image at the size of a
    // 1024 x 768 photo's thumbnail (80 x 60).
    EXPECT_NE(top.find("<img src=\"common/blank.gif\" width=\"80\" height=\"60\" alt=\"Trip #2 &amp; 50%\">"),
              std::string::npos)
        << top;
    EXPECT_NE(top.find(">Trip #2 &amp; 50%</a></h3><i>raw</i> &amp; plain"), std::string::npos) << top;
    // In an address each special character is percent-encoded: space to %20, # to %23, & to %26
    // and % to %25. A bare # would cut the path off and start a fragment.
    EXPECT_NE(top.find("href=\"Trip%20%232%20%26%2050%25/index.html\""), std::string::npos);
    // An ampersand escaped twice would read like this.
    EXPECT_EQ(top.find("&amp;amp;"), std::string::npos);
    EXPECT_NE(top.find("<a href=\"http://example.com/?a=1&amp;b=&quot;2&quot;\">Home</a>"), std::string::npos);

    // On disk the folder keeps the plain name; only the links to it are encoded.
    const std::string middle = readWholeFile(album() / "Trip #2 & 50%" / "index.html");
    EXPECT_NE(middle.find("<title>Holidays | Trip #2 &amp; 50%</title>"), std::string::npos);
    EXPECT_NE(middle.find("<a href=\"../index.html\">Holidays</a>&nbsp;<img src=\"../common/albums_nav_separator.gif\""),
              std::string::npos)
        << middle;
    // The folder name made from "Day <1>" is not assumed here. It is found as the one folder in
    // Trip that is not the thumbnails folder.
    fs::path dayFolder;
    for (const auto& entry : fs::directory_iterator(album() / "Trip #2 & 50%"))
        if (entry.is_directory() && entry.path().filename() != "thumbnails")
            dayFolder = entry.path();
    const std::string inner = readWholeFile(dayFolder / "index.html");
    // Two folders down, the way to the shared files has two steps up, against one in the page of
    // Trip.
    EXPECT_NE(inner.find("href=\"../../common/style.css\""), std::string::npos);
    EXPECT_NE(inner.find("Day &lt;1&gt;"), std::string::npos);
}

TEST_F(WebAlbumDirectorTest, CaptionsRowOnlyWhenACaptionIsThere)
{
    const std::vector<int32_t> ids = addPhotos(2);
    placeAll(options.sectionID, ids);
    options.layout.thumbnailsPerRow = 3;
    makeOrFail();
    std::string text = page("index.html");
    EXPECT_EQ(count(text, "<tr class=\"images\">"), 1);
    // Only cells without attributes are counted; the third place of the row gets no cell at all.
    EXPECT_EQ(count(text, "<td>"), 2) << "a row of two closes with two cells";
    EXPECT_EQ(text.find("captions"), std::string::npos);

    describe(ids[1], L"Sunset & <html><b>sea</b></html>");
    makeOrFail();
    text = page("index.html");
    // Only the second photo has a caption, yet the first gets an empty cell, or the caption would
    // stand below the wrong photo.
    EXPECT_NE(text.find("<tr class=\"captions\"><td></td><td>Sunset &amp; <b>sea</b></td></tr>"), std::string::npos)
        << text;
    EXPECT_NE(text.find("alt=\"Sunset &amp; sea\""), std::string::npos) << "the alternative text is plain";
}

TEST_F(WebAlbumDirectorTest, InlineNotesAreFullWidthRowsAndEmptyOnesSeparate)
{
    const std::vector<int32_t> ids = addPhotos(2);
    place(options.sectionID, ids[0]);
    // Both photos would fit into one row of four; the empty note between them is what forces a
    // second row.
    note(options.sectionID, L"");
    place(options.sectionID, ids[1]);
    note(options.sectionID, L"Day two <html><em>at sea</em></html>");
    options.layout.thumbnailsPerRow = 4;
    makeOrFail();
    const std::string text = page("index.html");
    EXPECT_EQ(count(text, "<tr class=\"images\">"), 2) << "the empty note ends the first row";
    // The note's cell spans as many columns as thumbnailsPerRow says, here 4.
    EXPECT_NE(text.find("<td colspan=\"4\"><div class=\"InlineNote\">Day two <em>at sea</em></div></td>"),
              std::string::npos);
    EXPECT_GE(count(text, "<tr class=\"separator\">"), 1);
}

TEST_F(WebAlbumDirectorTest, WithoutLargeImagesThumbnailsAreNotLinks)
{
    placeAll(options.sectionID, addPhotos(3));
    makeOrFail();
    const std::string text = page("index.html");
    // Photo pages have names such as img0001.html, so this fragment would appear in any link to
    // one.
    EXPECT_EQ(text.find("img0"), std::string::npos);
    EXPECT_EQ(text.find("name=\"img"), std::string::npos);
    // Only the album's top folder is listed, as that is where the photo pages would lie.
    for (const auto& entry : fs::directory_iterator(album()))
        EXPECT_NE(entry.path().filename().string().rfind("img", 0), 0u) << entry.path();
}

TEST_F(WebAlbumDirectorTest, PhotoPagesLinkAcrossThumbnailPages)
{
    const std::vector<int32_t> ids = addPhotos(5);
    placeAll(options.sectionID, ids);
    // The first photo again in a sub-album, as its title image too.
    const int32_t again = newAlbum(L"Again", options.sectionID);
    place(again, ids[0]);
    Data::theDataManager.setSectionTitleImage(again, ids[0], false);
    // 14 March 2023, 15:09:26 as recorded.
    describe(ids[2], L"", L"Seen from the <html><b>bridge</b></html>", 1678806566);
    // Both texts hold nothing but white space, which has to count as blank.
    describe(ids[3], L"  \t", L" \n ");
    options.layout.includeLargeImages = true;
    // Five photos at two to a page give three thumbnail pages: photos 1 and 2, 3 and 4, and 5
    // alone.
    options.layout.thumbnailsPerPage = 2;
    makeOrFail();

    // The file name holds the catalogue id padded to four digits, so id 7 gives img0007.html.
    const auto pageOf = [&](int32_t id) { return Utils::toUtf8(Utils::formatted(L"img%04d.html", int(id))); };
    std::vector<std::string> imagePages;
    for (const auto& entry : fs::directory_iterator(album()))
        if (entry.path().filename().string().rfind("img", 0) == 0 && entry.path().extension() == ".html")
            imagePages.push_back(entry.path().filename().string());
    EXPECT_EQ(imagePages.size(), 5u);
    EXPECT_TRUE(fs::is_regular_file(album() / "Again" / pageOf(ids[0]))) << "its own page in the sub-album";
    // The first photo's thumbnail and the sub-album's title image: two
    // files under unique names.
    std::set<std::string> thumbnails;
    for (const auto& entry : fs::directory_iterator(album() / "thumbnails"))
        if (entry.path().extension() == ".jpg")
            thumbnails.insert(entry.path().filename().string());
    // Five photos and one title image make six. The sub-album's own thumbnail is not among them,
    // as it lies in the sub-album's folder.
    EXPECT_EQ(thumbnails.size(), 6u);

    // The third photo is on the second thumbnail page.
    const std::string third = page(pageOf(ids[2]));
    // The anchor's number does not start again on each page: the first thumbnail of index2.html is
    // img3.
    EXPECT_NE(third.find("<a href=\"index2.html#img3\"><img class=\"arrow_up\""), std::string::npos) << third;
    // The previous photo is on the first thumbnail page and the next one on the second, so the
    // chain of photo pages runs on across the split.
    EXPECT_NE(third.find("<a href=\"" + pageOf(ids[1]) + "\"><img class=\"arrow_left\""), std::string::npos);
    EXPECT_NE(third.find("<a href=\"" + pageOf(ids[3]) + "\">Next"), std::string::npos);
    EXPECT_NE(third.find("<div class=\"description\">&nbsp;</div>"), std::string::npos);
    // The match ends after the minutes, so it does not depend on how the part of the day is
    // written.
    EXPECT_NE(third.find("<div class=\"date\">Tuesday, March 14, 2023, 3:09"), std::string::npos) << third;
    EXPECT_EQ(third.find("3:09:26"), std::string::npos) << "no seconds";
    EXPECT_NE(third.find("<div class=\"sectionHeader\">Notes</div>\r\nSeen from the <b>bridge</b>"),
              std::string::npos);
    EXPECT_NE(page("index2.html").find("name=\"img3\""), std::string::npos);

    const std::string fourth = page(pageOf(ids[3]));
    EXPECT_NE(fourth.find("<div class=\"description\">&nbsp;</div>"), std::string::npos);
    EXPECT_EQ(fourth.find("class=\"notes\""), std::string::npos) << "a blank note has no notes division";

    const std::string first = page(pageOf(ids[0]));
    EXPECT_NE(first.find("&nbsp;&nbsp;<img class=\"arrow_left\""), std::string::npos) << "no previous page";
    const std::string last = page(pageOf(ids[4]));
    EXPECT_NE(last.find("&nbsp;&nbsp;Next<img class=\"arrow_right\""), std::string::npos) << "no next page";
    EXPECT_NE(page("index3.html").find("name=\"img5\""), std::string::npos);
}

// ---- the style sheet ----

class StyleSheetTest : public WebAlbumDirectorTest {};

// Each scheme is built over the one before it in the same folder, so every case but the first is
// an update as well.
TEST_F(StyleSheetTest, TheSchemeAndTheRowFillTheTemplate)
{
    struct Case {
        int32_t scheme;
        int perRow;
        // The width is a whole percentage, rounded down: 100 / 3 gives 33 and 100 / 7 gives 14.
        std::string background, foreground, width;
        bool white;
    };
    // Gray first: the Black build that follows must not take the dark
    // images of the last build for the light ones.
    for (const Case& c : {Case{0, 3, "#F0F0F0", "black", "33%", false}, Case{1, 4, "black", "white", "25%", true},
                          Case{3, 7, "#FFCC00", "black", "14%", false}}) {
        SCOPED_TRACE(c.scheme);
        options.layout.colorScheme = c.scheme;
        options.layout.thumbnailsPerRow = c.perRow;
        makeOrFail();
        const std::string css = readWholeFile(album() / "common" / "style.css");
        // This is how a field begins in the template, so one left over means that it got no value.
        EXPECT_EQ(css.find("{#"), std::string::npos) << "every field filled";
        EXPECT_NE(css.find("background-color: " + c.background + ";"), std::string::npos);
        // The leading spaces keep "background-color:" from matching.
        EXPECT_NE(css.find("    color: " + c.foreground + ";"), std::string::npos);
        EXPECT_NE(css.find("width: " + c.width + ";"), std::string::npos);
        EXPECT_FALSE(fs::exists(album() / "common" / "White")) << "one place for either set";
        const std::string folder = c.white ? "White/" : "";
        // The bytes are compared with the source set, as both sets use the same names in the
        // album.
        for (const char* gif : {"albums_nav_separator.gif", "arrow_up.gif", "arrow_left.gif", "arrow_right.gif"})
            EXPECT_EQ(readWholeFile(album() / "common" / gif),
                      readWholeFile(StdWebAlbumDirector::getDataFilePath(folder + gif)))
                << folder << gif;
    }
}

// A file as the disk knows it: a rewrite changes its inode or times.
struct FileState {
    ino_t inode = 0;
    off_t size = 0;
    // Both times are in nanoseconds, fine enough for builds that follow each other closely. The
    // change time also shows a file rewritten in place with its old modification time set again.
    int64_t modified = 0, changed = 0;
    bool operator==(const FileState&) const = default;
};

std::map<std::string, FileState> fileStatesIn(const fs::path& folder)
{
    std::map<std::string, FileState> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file())
            continue;
        struct stat st {};
        ::lstat(entry.path().c_str(), &st);
        // Names are relative to the album and use forward slashes, so they can be compared with
        // literals such as "common/style.css".
        files[fs::relative(entry.path(), folder).generic_string()] = {
            st.st_ino, st.st_size, int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
            int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
    }
    return files;
}

TEST_F(StyleSheetTest, ASchemeChangeRewritesOnlyTheStyleSheetAndTheNavigationImages)
{
    const std::vector<int32_t> ids = addPhotos(3);
    placeAll(options.sectionID, {ids[0], ids[1]});
    const int32_t sub = newAlbum(L"Harbour", options.sectionID);
    place(sub, ids[2]);
    options.layout.includeLargeImages = true;
    const std::set<std::string> expected = {"common/style.css",      "common/albums_nav_separator.gif",
                                            "common/arrow_up.gif",   "common/arrow_left.gif",
                                            "common/arrow_right.gif"};
    // Gray to Black and back, Gray to Orange, Orange to Black: the light set
    // and the dark one trade places under the same names.
    options.layout.colorScheme = 0;
    makeOrFail();
    // Starting from 0, the steps are 0 to 1, 1 to 0, 0 to 3 and 3 to 1. Only the third stays
    // within the dark image set.
    for (int32_t scheme : {1, 0, 3, 1}) {
        SCOPED_TRACE(scheme);
        const auto before = fileStatesIn(album());
        options.layout.colorScheme = scheme;
        const Outcome outcome = make();
        ASSERT_TRUE(outcome.completed);
        // Colours have no part in the photos, so no picture may be opened again.
        EXPECT_EQ(outcome.counts.imagesDecoded, 0);
        const auto after = fileStatesIn(album());
        // Files that are new, rewritten or removed all land in one set, so the comparison below
        // also proves that every other file was left alone.
        std::set<std::string> changed;
        for (const auto& [name, state] : after)
            if (before.count(name) == 0 || !(before.at(name) == state))
                changed.insert(name);
        for (const auto& [name, state] : before)
            if (after.count(name) == 0)
                changed.insert(name + " (removed)");
        // The record of "common" may change with them; no other may.
        changed.erase("common/fileslist.dat");
        // Gray and Orange share the dark images: only the sheet changes.
        EXPECT_EQ(changed, scheme == 3 ? std::set<std::string>{"common/style.css"} : expected);
    }
}

TEST_F(StyleSheetTest, AFieldIsReplacedOnceAndAMissingOneIsLeftOut)
{
    const fs::path data = dir / "data";
    // The test works on a copy, as the shipped folder serves the other tests.
    fs::copy(StdWebAlbumDirector::getDataFilePath(""), data, fs::copy_options::recursive);
    {
        // The block closes the stream, so the template is complete on disk before the build reads
        // it.
        std::ofstream css(data / "template_style.css", std::ios::binary | std::ios::trunc);
        css << "a { color: {#FG_COLOR}; }\nb { color: {#FG_COLOR}; }\nc { width: {#CELL_WIDTH}; }\n";
    }
    StdWebAlbumDirector::setDataFolder(data);
    options.layout.colorScheme = 2;
    makeOrFail();
    // Only the first FG_COLOR is filled and the second stays as text. Fields that this template
    // lacks, such as BG_COLOR, cause no error. Line ends come out as CR LF, and a row of three
    // gives 33%.
    EXPECT_EQ(readWholeFile(album() / "common" / "style.css"),
              "a { color: black; }\r\nb { color: {#FG_COLOR}; }\r\nc { width: 33%; }\r\n");
}

TEST_F(StyleSheetTest, AMissingTemplateEndsTheAlbumWithNothingWritten)
{
    const fs::path data = dir / "data";
    fs::copy(StdWebAlbumDirector::getDataFilePath(""), data, fs::copy_options::recursive);
    fs::remove(data / "template_style.css");
    StdWebAlbumDirector::setDataFolder(data);
    placeAll(options.sectionID, addPhotos(1));
    const Outcome outcome = make();
    EXPECT_FALSE(outcome.completed);
    // Exactly one message may appear, and it has to name the file by its full path.
    ASSERT_EQ(boxes.dialogs.size(), 1u);
    EXPECT_EQ(boxes.dialogs[0].text,
              Utils::formatted(Utils::StringTable::get(10030), Utils::pathToText(data / "template_style.css")));
    // The folder may have been made already, but nothing may be in it.
    EXPECT_TRUE(!fs::exists(album()) || fs::is_empty(album()));
}

TEST(WebAlbumDataFilesTest, TheShippedFilesAreComplete)
{
    const fs::path css = StdWebAlbumDirector::getDataFilePath("template_style.css");
    ASSERT_TRUE(fs::is_regular_file(css)) << css;
    const std::string text = readWholeFile(css);
    for (const char* field : {"BG_COLOR", "FG_COLOR", "HEADING_COLOR", "INOTE_BG_COLOR", "INOTE_FG_COLOR",
                              "INOTE_BORDER_COLOR", "THUMBS_NAV_FG_COLOR", "IMAGE_NAV_FG_COLOR", "NOTES_BG_COLOR",
                              "NOTES_BORDER_COLOR", "SECTION_HEADER_FG_COLOR", "CELL_WIDTH"}) {
        // The fill replaces a field only once, so in the shipped template each must occur exactly
        // once; a second one would stay in the sheet as text.
        const std::string name = std::string("{#") + field + "}";
        const size_t at = text.find(name);
        EXPECT_NE(at, std::string::npos) << name;
        EXPECT_EQ(text.find(name, at + 1), std::string::npos) << name << " twice";
    }
    for (const char* className :
         {"thumbs_nav", "image_nav", "images", "captions", "separator", "InlineNote", "AlbumLink", "AlbumLinkImage",
          "AlbumLinkText", "arrow_left", "arrow_right", "App", "details", "description", "image", "date", "notes",
          "sectionHeader", "arrow_up"})
        EXPECT_TRUE(std::regex_search(text, std::regex(std::string("\\.") + className + "\\b"))) << className;
    for (const char* folder : {"", "White/"}) {
        for (const char* gif : {"albums_nav_separator.gif", "arrow_up.gif", "arrow_left.gif", "arrow_right.gif"}) {
            const fs::path path = StdWebAlbumDirector::getDataFilePath(std::string(folder) + gif);
            // An image is null when Qt cannot read the file, so this catches a missing file as
            // well as a damaged one.
            EXPECT_FALSE(QImage(QString::fromStdString(path.string())).isNull()) << path;
            // A copy is known by its name, size and time: the two sets'
            // images of one name must differ in size.
            if (*folder) {
                EXPECT_NE(fs::file_size(path), fs::file_size(StdWebAlbumDirector::getDataFilePath(gif))) << gif;
            }
        }
    }
    const QImage blank(QString::fromStdString(StdWebAlbumDirector::getDataFilePath("blank.gif").string()));
    ASSERT_FALSE(blank.isNull());
    // One transparent pixel can be stretched to any thumbnail size and still let the page's
    // background show through.
    EXPECT_EQ(blank.size(), QSize(1, 1));
    EXPECT_EQ(qAlpha(blank.pixel(0, 0)), 0);
    for (const char* script : {"std.js", "index_page.js"})
        EXPECT_TRUE(fs::is_regular_file(StdWebAlbumDirector::getDataFilePath(script))) << script;
}

} // namespace
