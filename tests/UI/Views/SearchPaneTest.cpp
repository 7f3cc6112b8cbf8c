/*
 * Drives the search form over a small catalogue and checks what it stores in the global
 * Options::theSearchOptions and what its searches report. readForm() carries the widgets' values
 * into those options and fillForm() carries them back, while search(), a tag mark or a filter
 * command also runs a search. The Requests observer keeps the outcome of each search, so a test
 * reads the latest one at the back of its lists. The fixture resets the options and sets the time
 * zone before the view is made, and puts the zone back afterwards.
 */
#include "ViewsTestSupport.h"
#include "Data/SectionChangesNotifier.h"

#include "Commands/UpdateSectionCmd.h"
#include "Data/DataSearcher.h"
#include "Data/SearchOptions.h"
#include "Support/Screenshot.h"
#include "UI/Utils/CDlgEditCtl.h"
#include "UI/Utils/CGroupWithCheckBox.h"
#include "UI/Views/SearchControlPanel.h"
#include "UI/Views/SearchControlView.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QRadioButton>
#include <QTest>
#include <QTimeZone>

#include <cstdlib>
#include <ctime>

namespace {

// A photo's time as the catalogue keeps it: wall-clock seconds.
int64_t wallClock(int y, int m, int d, int h, int min, int s)
{
    // Reading the fields as UTC keeps the process's zone out of the number. Taken as Berlin summer
    // time, 23:30 would be stored as 21:30 and the day limits would no longer fit the photos.
    return QDateTime(QDate(y, m, d), QTime(h, min, s), QTimeZone::utc()).toSecsSinceEpoch();
}

// Three parallel lists with one entry per finished search: the same index in counts, modes and
// tags belongs to the same search.
class Requests : public SearchControlPanel::SearchControlPanelObserver {
public:
    void searchRequested(SearchControlPanel*, std::unique_ptr<Data::DataSearcherResults> results, int mode,
                         const std::set<int32_t>& tagIDs) override
    {
        // Null results are noted as -1, which sets them apart from a search that ran and found
        // nothing, noted as 0.
        counts.push_back(int(results ? results->getNumRecords() : -1));
        modes.push_back(mode);
        tags.push_back(tagIDs);
    }
    void panelDestroyed(SearchControlPanel*) override {}

    std::vector<int> counts;
    std::vector<int> modes;
    std::vector<std::set<int32_t>> tags;
};

// Two photos on the page of section 2: one at 23:30 on 15 July 2026, one
// half a minute into the next day.
class SearchPane : public Testing::ViewsCatalogueTest {
protected:
    std::string extraSql() override
    {
        // The times come from wallClock(), so the rows and the expected limits in the tests use
        // the same conversion.
        return "INSERT INTO Images (image_id,time_created,create_thumbnail_failed,last_filename) VALUES"
               " (1," + std::to_string(wallClock(2026, 7, 15, 23, 30, 0)) + ",0,'late.jpg'),"
               " (2," + std::to_string(wallClock(2026, 7, 16, 0, 0, 30)) + ",0,'early.jpg');"
               "INSERT INTO ImageInstances VALUES (11,1,2),(12,2,2);"
               "UPDATE Sections SET layout=X'0B000000000000000C000000000000000400000002000000"
               "0500000002000000' WHERE section_id=2;";
    }
    void SetUp() override
    {
        // The value is copied because setenv() may invalidate the pointer from getenv(). hadTz
        // tells an unset variable from an empty one, which TearDown() restores differently.
        const char* tz = std::getenv("TZ");
        savedTz = tz ? tz : "";
        hadTz = tz != nullptr;
        ::setenv("TZ", "Europe/Berlin", 1);
        ::tzset();
        // The zone is set before the catalogue and the view exist, so nothing is built under the
        // machine's own zone.
        ViewsCatalogueTest::SetUp();
        // The options outlive a test, so they are reset first. load() then gets a fixed time, noon
        // on the first photo's day, instead of the real clock.
        Options::theSearchOptions = {};
        Options::theSearchOptions.load(wallClock(2026, 7, 15, 12, 0, 0));
        view = std::make_unique<SearchControlView>();
        panel()->setObserver(&requests);
        view->resize(320, 760);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }
    void TearDown() override
    {
        // The view goes before the catalogue it shows, and while the requests object its panel
        // reports to is still alive.
        view.reset();
        ViewsCatalogueTest::TearDown();
        if (hadTz)
            ::setenv("TZ", savedTz.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    SearchControlPanel* panel() const { return view->getPanel(); }

    std::string savedTz;
    bool hadTz = false;
    Requests requests;
    std::unique_ptr<SearchControlView> view;
};

} // namespace

TEST_F(SearchPane, TheCurrentAlbumScopeAndItsName)
{
    panel()->setCurrentSection(2);
    EXPECT_EQ(panel()->currentAlbumButton()->text(), QStringLiteral("Current album: Alpha"));
    panel()->allAlbumsButton()->click();
    EXPECT_FALSE(panel()->includeSubalbumsBox()->isEnabled());
    panel()->currentAlbumButton()->click();
    EXPECT_TRUE(panel()->includeSubalbumsBox()->isEnabled());
    // The rename runs as a command and no fillForm() follows, so the caption has to change by
    // itself. Qt takes a single & in a button's text as a shortcut mark, hence the doubled one.
    Commands::theCommandsManager.execute(std::make_shared<Commands::UpdateSectionCmd>(
        Commands::UpdateSectionCmd::NAME, 2, L"Rock & roll", tstring(), Data::INVALID_ID, Data::INVALID_ID));
    EXPECT_EQ(panel()->currentAlbumButton()->text(), QStringLiteral("Current album: Rock && roll"));
    // The scope reaches the options through this call; the click alone is not what the test relies
    // on.
    panel()->readForm();
    EXPECT_EQ(Options::theSearchOptions.whichAlbums, Options::SearchOptions::ONE_ALBUM);
    EXPECT_EQ(Options::theSearchOptions.albumID, 2);
}

// A stored "in this album" search whose album was deleted since: the form
// shows the scope without a name and no error, and the next search of the
// current album takes the album shown then.
TEST_F(SearchPane, AStoredSearchOfAnAlbumDeletedSinceShowsNoName)
{
    panel()->setCurrentSection(4);
    panel()->currentAlbumButton()->click();
    // Stores album 4 while it still exists, so that the deletion below leaves the options with the
    // ID of an album that is gone.
    panel()->readForm();
    ASSERT_EQ(Options::theSearchOptions.albumID, 4);
    {
        Data::SectionChangesNotifier scope(&Data::theDataManager);
        Data::theDataManager.deleteSection(4, 2);
        scope.close();
    }
    ASSERT_FALSE(Data::theDataManager.sectionExists(4));
    EXPECT_NO_THROW(panel()->fillForm());
    EXPECT_EQ(panel()->currentAlbumButton()->text(), QStringLiteral("Current album: "));
    EXPECT_TRUE(messages.dialogs.empty());
    panel()->setCurrentSection(3);
    EXPECT_EQ(panel()->currentAlbumButton()->text(), QStringLiteral("Current album: Beta"));
}

// A day runs from 00:00:00 to 23:59:59, both included. The 23:30 photo is inside and the one at
// 00:00:30 lies 31 seconds past the end, so one is found; moving the end to the 16th finds both.
TEST_F(SearchPane, TodayToTodayIsTheWholeWallClockDay)
{
    panel()->dateGroup()->SetCheck(1);
    panel()->fromPicker()->setDate(QDate(2026, 7, 15));
    panel()->toPicker()->setDate(QDate(2026, 7, 15));
    panel()->search();
    ASSERT_EQ(requests.counts.size(), 1u);
    EXPECT_EQ(requests.counts[0], 1);
    EXPECT_EQ(Options::theSearchOptions.dateFrom, wallClock(2026, 7, 15, 0, 0, 0));
    EXPECT_EQ(Options::theSearchOptions.dateTo, wallClock(2026, 7, 15, 23, 59, 59));
    panel()->toPicker()->setDate(QDate(2026, 7, 16));
    panel()->search();
    EXPECT_EQ(requests.counts.back(), 2);
}

TEST_F(SearchPane, DatesRoundTripThroughThePickers)
{
    // The first two days are the clock changes in Berlin, 23 and 25 real hours long. The last two
    // lie outside the range of 32-bit seconds, one before 1970 and one on a leap day.
    const QDate days[] = {QDate(2026, 3, 29), QDate(2026, 10, 25), QDate(1901, 1, 1), QDate(2400, 2, 29)};
    for (const QDate& day : days) {
        Options::theSearchOptions.dateFrom = SearchControlPanel::dayStart(day);
        Options::theSearchOptions.dateTo = SearchControlPanel::dayEnd(day);
        panel()->fillForm();
        EXPECT_EQ(panel()->fromPicker()->date(), day);
        EXPECT_EQ(panel()->toPicker()->date(), day);
        panel()->readForm();
        EXPECT_EQ(Options::theSearchOptions.dateFrom, SearchControlPanel::dayStart(day)) << day.toString().toStdString();
        // 24 x 3600 - 1 = 86399 on every day. Counted in real Berlin time, the clock-change days
        // would give 82799 and 89999.
        EXPECT_EQ(Options::theSearchOptions.dateTo - Options::theSearchOptions.dateFrom, 86399);
    }
}

TEST_F(SearchPane, MarksAndModesRunTheSearchAndClearEmptiesEverything)
{
    TagsCtrl* tags = panel()->getTagsCtrl();
    // A mark searches at once, without a call to search(), so the first report is already there on
    // the next line.
    tags->toggleFilterMark(101);
    ASSERT_EQ(requests.counts.size(), 1u);
    EXPECT_EQ(requests.tags.back(), (std::set<int32_t>{101}));
    view->onCommand(TagsCtrl::ID_FILTER_NONE);
    EXPECT_EQ(requests.counts.size(), 2u);
    EXPECT_EQ(requests.modes.back(), TagsCtrl::FILTER_NONE);

    panel()->textBox()->setPlainText(QStringLiteral("holiday"));
    view->onCommand(SearchControlPanel::ID_CLEAR);
    EXPECT_TRUE(panel()->textBox()->toPlainText().isEmpty());
    std::set<int32_t> marks;
    tags->getExplicitTags(marks);
    EXPECT_TRUE(marks.empty());
    EXPECT_TRUE(Options::theSearchOptions.text.empty());
    // The search the cleared filter started read the cleared form, and the
    // results pane ends empty.
    ASSERT_GE(requests.counts.size(), 4u);
    // The last but one report belongs to the search with the cleared form, the last one to the
    // emptied results. The size check above keeps this index in range.
    EXPECT_TRUE(requests.tags[requests.tags.size() - 2].empty());
    // The count is 0 and not -1, so the pane is given an empty result set rather than none.
    EXPECT_EQ(requests.counts.back(), 0);
    EXPECT_TRUE(requests.tags.back().empty());
}

TEST_F(SearchPane, Screenshot)
{
    panel()->setCurrentSection(2);
    panel()->textBox()->setPlainText(QStringLiteral("beach"));
    // Only blankness is checked here, so a change in the look of the form does not fail the test.
    const QImage shot = Testing::saveScreenshot(*view, QStringLiteral("SearchControlView"));
    EXPECT_FALSE(Testing::isBlank(shot));
}
