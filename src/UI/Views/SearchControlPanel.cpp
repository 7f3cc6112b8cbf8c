/*
 * Shows the search form and carries its settings to and from one shared record, theSearchOptions.
 * create builds the widgets, registers for data changes and fills the form; search reads the form
 * into the record, runs the query and hands the results to the observer. Since fillForm overwrites
 * the widgets, code that changes the record calls readForm first, or input not yet read would be
 * lost. Changes in the tag filter start a search as well.
 */
#include "UI/Views/SearchControlPanel.h"

#include "Commands/WaitCursor.h"
#include "Data/DataSearcher.h"
#include "Data/SearchOptions.h"
#include "Data/Section.h"
#include "UI/Utils/CDlgEditCtl.h"
#include "UI/Utils/CGroupWithCheckBox.h"
#include "UI/Utils/EditControlUtils.h"
#include "UI/Utils/CStaticSeparator.h"
#include "UI/Views/ViewCommands.h"
#include "Utils/Exceptions.h"
#include "Utils/StringTable.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTimeZone>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr uint32_t IDS_CURRENT_ALBUM = 10303;
// The pickers show every day the catalogue's times can name.
const QDate FIRST_DAY(100, 1, 1);
// dateOf clamps to the same two days as the pickers, so a stored time outside them still yields a
// date that a picker can show.
const QDate LAST_DAY(9999, 12, 31);

// A reference to the shared options, not a copy: what readForm writes is seen wherever
// theSearchOptions is read.
Options::SearchOptions& record()
{
    return Options::theSearchOptions;
}

QCheckBox* checkBox(const QString& text, QWidget* parent)
{
    auto* box = new QCheckBox(text, parent);
    return box;
}

QDateEdit* datePicker(QWidget* parent)
{
    auto* picker = new QDateEdit(parent);
    picker->setCalendarPopup(true);
    picker->setDateRange(FIRST_DAY, LAST_DAY);
    picker->setDisplayFormat(QLocale().dateFormat(QLocale::ShortFormat));
    return picker;
}

} // namespace

// Prepares only the empty scroll area; the form's widgets are made by create.
SearchControlPanel::SearchControlPanel()
{
    setObjectName(QStringLiteral("SearchControlPanel"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
}

SearchControlPanel::~SearchControlPanel()
{
    // Done first, so that no data change is reported to a panel that is going away.
    unregister();
    if (observer)
        observer->panelDestroyed(this);
}

bool SearchControlPanel::create(QWidget* parent, int id)
{
    setParent(parent);
    setObjectName(QStringLiteral("SearchControlPanel%1").arg(id));
    buildForm();
    // The tag control exists only after buildForm, and fillForm does not set its mode, so it is
    // done here. The clamp brings a stored value outside 0 to 2 to the nearest end: 7 becomes 2.
    tagsCtrl->setFilterMode(std::clamp(int(record().filterMode), 0, 2), false);
    // No album is current at the start, whatever the record held; setCurrentSection names one
    // later.
    record().albumID = Data::INVALID_ID;
    Data::theDataManager.addObserver(this);
    registered = true;
    fillForm();
    show();
    return true;
}

void SearchControlPanel::unregister()
{
    // The flag pairs each removal with the registration in create, so a repeated call, or one on a
    // panel never created, does nothing.
    if (!registered)
        return;
    Data::theDataManager.removeObserver(this);
    registered = false;
}

void SearchControlPanel::buildForm()
{
    auto* form = new QWidget;
    form->setObjectName(QStringLiteral("SearchForm"));
    // The form is drawn on the palette's base colour, as a page.
    form->setBackgroundRole(QPalette::Base);
    form->setAutoFillBackground(true);
    auto* column = new QVBoxLayout(form);

    auto* where = new QGroupBox(tr("Search Albums"), form);
    auto* whereLayout = new QVBoxLayout(where);
    allAlbums = new QRadioButton(tr("&All albums"), where);
    currentAlbum = new QRadioButton(where);
    includeSubalbums = checkBox(tr("Include s&ub-albums"), where);
    includeShoeboxes = checkBox(tr("Include s&hoeboxes"), where);
    auto* subalbumsRow = new QHBoxLayout;
    subalbumsRow->addSpacing(20);
    subalbumsRow->addWidget(includeSubalbums);
    whereLayout->addWidget(allAlbums);
    whereLayout->addWidget(currentAlbum);
    whereLayout->addLayout(subalbumsRow);
    whereLayout->addWidget(includeShoeboxes);
    // Connected once includeSubalbums exists, because the handler uses it. Switching from one
    // button to the other toggles both, so the handler runs twice with the same final result.
    connect(allAlbums, &QRadioButton::toggled, this, [this] { updateSubalbumsEnabled(); });
    connect(currentAlbum, &QRadioButton::toggled, this, [this] { updateSubalbumsEnabled(); });
    column->addWidget(where);

    auto* textGroup = new QGroupBox(tr("Text"), form);
    auto* textLayout = new QVBoxLayout(textGroup);
    text = new Utils::UI::CDlgEditCtl(true, false, textGroup);
    text->setObjectName(QStringLiteral("3111"));
    // Room for three lines plus 12 pixels: a line spacing of 16 gives 60.
    text->setFixedHeight(text->fontMetrics().lineSpacing() * 3 + 12);
    textLayout->addWidget(text);
    textLayout->addWidget(new QLabel(tr("Find text in:"), textGroup));
    inImages = checkBox(tr("&Images"), textGroup);
    inAlbums = checkBox(tr("Album &names && notes"), textGroup);
    inTags = checkBox(tr("&Tags"), textGroup);
    inFilenames = checkBox(tr("&Filenames"), textGroup);
    for (QCheckBox* box : {inImages, inAlbums, inTags, inFilenames})
        textLayout->addWidget(box);
    column->addWidget(textGroup);

    date = new Utils::UI::CGroupWithCheckBox(tr("&Date"), form);
    auto* dateLayout = new QFormLayout(date);
    dateFrom = datePicker(date);
    dateTo = datePicker(date);
    dateLayout->addRow(tr("From:"), dateFrom);
    dateLayout->addRow(tr("To:"), dateTo);
    column->addWidget(date);

    searchButton = new QPushButton(tr("&Search"), form);
    // The button takes the same path as the command, so both behave alike.
    connect(searchButton, &QPushButton::clicked, this, [this] { onCommand(ID_SEARCH); });
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch(1);
    buttonRow->addWidget(searchButton);
    column->addLayout(buttonRow);

    column->addWidget(new Utils::UI::CStaticSeparator(tr("Tags"), form));
    auto* tagsFrame = new QFrame(form);
    tagsFrame->setObjectName(QStringLiteral("3131"));
    tagsFrame->setFrameShape(QFrame::StyledPanel);
    auto* frameLayout = new QVBoxLayout(tagsFrame);
    frameLayout->setContentsMargins(1, 1, 1, 2);
    tagsCtrl = new TagsCtrl(this);
    tagsCtrl->create(tagsFrame, TAGS_CTRL_ID);
    tagsCtrl->setMinimumHeight(180);
    frameLayout->addWidget(tagsCtrl);
    // The frame is added with the column's only stretch among the groups, so it takes the spare
    // height, and this minimum holds when there is none.
    column->addWidget(tagsFrame, 1);
    setWidget(form);
}

void SearchControlPanel::updateSubalbumsEnabled()
{
    // Only the enabled state changes. The check mark stays and readForm records it even while the
    // box is disabled.
    includeSubalbums->setEnabled(currentAlbum->isChecked());
}

// ---------------------------------------------------------------------------
// The record exchange

int64_t SearchControlPanel::dayStart(const QDate& day)
{
    // Days are UTC in all three conversions, so a day survives the trip through the record
    // whatever the computer's time zone. 2 January 1970 gives 86400.
    return QDateTime(day, QTime(0, 0, 0), QTimeZone::utc()).toSecsSinceEpoch();
}

int64_t SearchControlPanel::dayEnd(const QDate& day)
{
    // The last second of the day, so that the "To" day is included whole: 1 January 1970 gives
    // 86399, which dateOf turns back into the same day.
    return QDateTime(day, QTime(23, 59, 59), QTimeZone::utc()).toSecsSinceEpoch();
}

QDate SearchControlPanel::dateOf(int64_t seconds)
{
    return std::clamp(QDateTime::fromSecsSinceEpoch(seconds, QTimeZone::utc()).date(), FIRST_DAY, LAST_DAY);
}

// Copies the widgets' state into the record. albumID is left alone, since the form only displays
// the album's name and cannot supply its id.
void SearchControlPanel::readForm()
{
    Options::SearchOptions& r = record();
    r.whichAlbums = allAlbums->isChecked() ? Options::SearchOptions::ALL_ALBUMS : Options::SearchOptions::ONE_ALBUM;
    r.includeSubalbums = includeSubalbums->isChecked();
    r.includeShoeboxes = includeShoeboxes->isChecked();
    r.inImages = inImages->isChecked();
    r.inAlbums = inAlbums->isChecked();
    r.inTags = inTags->isChecked();
    r.inFilenames = inFilenames->isChecked();
    r.searchByDate = date->GetCheck() != 0;
    r.text = Utils::UI::getRichEditText(*text);
    r.dateFrom = dayStart(dateFrom->date());
    r.dateTo = dayEnd(dateTo->date());
    r.filterMode = tagsCtrl->getFilterMode();
    std::set<int32_t> tags;
    // The tags come from the control, so tags removed only from the record return with the next
    // readForm.
    tagsCtrl->getExplicitTags(tags);
    r.tags.clear();
    r.tags.insert(tags.begin(), tags.end());
}

void SearchControlPanel::fillForm()
{
    const Options::SearchOptions& r = record();
    (r.whichAlbums == Options::SearchOptions::ALL_ALBUMS ? allAlbums : currentAlbum)->setChecked(true);
    // Needed even after the setChecked above: a button that is already checked sends no toggled
    // signal.
    updateSubalbumsEnabled();
    includeSubalbums->setChecked(r.includeSubalbums);
    includeShoeboxes->setChecked(r.includeShoeboxes);
    inImages->setChecked(r.inImages);
    inAlbums->setChecked(r.inAlbums);
    inTags->setChecked(r.inTags);
    inFilenames->setChecked(r.inFilenames);

    tstring name;
    // With no album chosen, or one that can no longer be found, the name stays empty and the label
    // is still made.
    if (r.albumID != Data::INVALID_ID) {
        if (Data::Section* section = Data::theDataManager.findSection(r.albumID))
            name = section->getName();
    }
    QString label = QString::fromStdWString(Utils::formatted(Utils::StringTable::get(IDS_CURRENT_ALBUM), name));
    // Qt takes a single & in a button's text as a shortcut mark; doubled, an album called "Cats &
    // Dogs" shows as written.
    currentAlbum->setText(label.replace(QLatin1Char('&'), QLatin1String("&&")));

    // Left untouched when equal, so that a refill for some other reason does not replace the text
    // under the user's cursor.
    if (Utils::UI::getRichEditText(*text) != r.text)
        text->setText(r.text);
    date->SetCheck(r.searchByDate ? 1 : 0);
    dateFrom->setDate(dateOf(r.dateFrom));
    dateTo->setDate(dateOf(r.dateTo));
}

void SearchControlPanel::setCurrentSection(int32_t sectionID)
{
    // Saves what the user has entered so far; fillForm would otherwise put the record's older
    // values over it.
    readForm();
    record().albumID = sectionID;
    fillForm();
}

// ---------------------------------------------------------------------------
// Commands

void SearchControlPanel::search()
{
    readForm();
    std::unique_ptr<Data::DataSearcherResults> results;
    try {
        // Lives only inside the try block, so the wait cursor has ended before an error is
        // reported.
        Commands::WaitCursor wait;
        Data::theDataManager.search(record(), results);
    } catch (const Utils::Exceptions::SLException& e) {
        ViewCommands::reportError(e);
        return;
    }
    // The search has run by now, and the record is up to date; without an observer its results are
    // dropped.
    if (observer == nullptr)
        return;
    const std::set<int32_t> tags(record().tags.begin(), record().tags.end());
    observer->searchRequested(this, std::move(results), record().filterMode, tags);
}

void SearchControlPanel::clear()
{
    // Every field Clear resets is emptied before the tag filter is cleared:
    // clearing it runs a search at once, and that search reads the form.
    readForm();
    // The readForm above keeps the other choices, such as the check boxes and dates; only the text
    // and the tags are emptied.
    record().text.clear();
    record().tags.clear();
    text->setText(tstring());
    tagsCtrl->clearTagsFilter();
    fillForm();
    // Sent last, so that the empty results replace those of the search that clearing the tag
    // filter set off.
    if (observer)
        observer->searchRequested(this, std::make_unique<Data::DataSearcherResults>(), record().filterMode, {});
}

void SearchControlPanel::clearTags()
{
    record().tags.clear();
    // The control has to be emptied before search, which reads the tags back from it; clearing the
    // record alone would not last. The text and the other fields still apply.
    tagsCtrl->clearTagsFilter();
    search();
}

void SearchControlPanel::tagsFilterChanged()
{
    // No details need passing on: search reads the new mode and tags from the control through
    // readForm.
    search();
}

void SearchControlPanel::onSectionChanged(const Data::Section& section)
{
    // Only the album named on the radio button matters here. The second test is needed because
    // albumID is INVALID_ID while none is chosen, and would equal that of a section without an id.
    if (section.getID() != record().albumID || section.getID() == Data::INVALID_ID)
        return;
    // Keeps the user's input; fillForm then looks the section up again and shows its present name.
    readForm();
    fillForm();
}

bool SearchControlPanel::onCommand(uint32_t id)
{
    switch (id) {
    case ID_SEARCH:
        search();
        return true;
    case ID_CLEAR:
        clear();
        return true;
    case ID_CLEAR_TAGS:
        clearTags();
        return true;
    default:
        // Other commands belong to the tag control; while there is none they are reported as not
        // handled.
        return tagsCtrl != nullptr && tagsCtrl->onCommand(id);
    }
}

bool SearchControlPanel::onUpdateCommand(uint32_t id, Utils::UI::CommandState& state)
{
    switch (id) {
    case ID_SEARCH:
    case ID_CLEAR:
    case ID_CLEAR_TAGS:
        // The panel's own commands are available at all times, even with an empty form.
        state.enabled = true;
        return true;
    default:
        return tagsCtrl != nullptr && tagsCtrl->onUpdateCommand(id, state);
    }
}
