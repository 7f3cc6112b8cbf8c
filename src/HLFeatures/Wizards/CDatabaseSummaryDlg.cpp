/*
 * Builds a grid of labels from a static table and fills it with counts taken from the catalogue.
 * The constructor stores each value label in a map under its control id; computeCounts() then
 * refreshes the counts and has fillValues() write them through that map, so the grid must exist
 * before the first count. Cleaning asks first when images would be lost, removes the orphan
 * records and counts again, which brings the visible numbers up to date.
 */
#include "HLFeatures/Wizards/CDatabaseSummaryDlg.h"

#include "Commands/WaitCursor.h"
#include "Data/DataManager.h"
#include "UI/Utils/DialogHelpers.h"
#include "UI/Utils/DialogMessageBoxService.h"
#include "UI/Utils/HelpManager.h"
#include "Utils/DateTime.h"
#include "Utils/MessageBoxService.h"
#include "Utils/StringTable.h"
#include "Utils/Utils.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <vector>

namespace {

constexpr uint32_t IDS_DATABASE_SUMMARY_DLG_TITLE = 11504;
constexpr uint32_t IDS_STATISTICS = 7614;
constexpr uint32_t IDS_BACKUP_STATUS = 7615;
constexpr uint32_t IDS_FILE_SIZES = 7616;
constexpr uint32_t IDS_CLEAN_DATABASE = 7611;
constexpr uint32_t IDS_NOT_IN_ALBUM_EXPLANATION = 11516;
constexpr uint32_t IDS_CLEAN_EXPLANATION = 11517;
constexpr uint32_t IDS_CLEAN_QUESTION = 11500;
constexpr uint32_t IDS_PRODUCT_NAME = 128;
constexpr uint32_t IDS_YES = 210;
constexpr uint32_t IDS_NO = 211;

// The value statics.
constexpr uint32_t IDC_ALBUMS = 7602;
constexpr uint32_t IDC_IMAGES = 7603;
constexpr uint32_t IDC_FILES = 7604;
constexpr uint32_t IDC_MEDIAS = 7605;
constexpr uint32_t IDC_PLAIN_BACKUP = 7606;
constexpr uint32_t IDC_VERSIONED_BACKUP = 7607;
constexpr uint32_t IDC_NOT_BACKED_UP = 7608;
constexpr uint32_t IDC_TOTAL = 7609;
constexpr uint32_t IDC_NOT_IN_ALBUM = 7610;
constexpr uint32_t IDC_DATABASE_SIZE = 7612;
constexpr uint32_t IDC_THUMBNAILS_SIZE = 7613;

using ::Utils::UI::text;

// The formatter takes a signed number, so values must stay below 2^63 to show as positive.
QString number(uint64_t value)
{
    return QString::fromStdWString(Utils::formatNumber(int64_t(value)));
}

QString byteSize(uint64_t value)
{
    return QString::fromStdWString(Utils::formatByteSize(value));
}

// The rows under each heading: the label's string and the value's control.
struct Row {
    uint32_t labelId;
    uint32_t controlId;
};
struct Group {
    uint32_t headingId;
    std::vector<Row> rows;
};

// The ids here and those in fillValues() must agree: an id filled there but absent here makes
// values.at() throw. Each control id may appear once only, since a second row with the same id
// would take over its map entry and leave the first label blank.
const Group GROUPS[] = {
    {IDS_STATISTICS, {{11505, IDC_ALBUMS}, {11506, IDC_IMAGES}, {11507, IDC_FILES}, {11508, IDC_MEDIAS}}},
    {IDS_BACKUP_STATUS,
     {{11509, IDC_PLAIN_BACKUP}, {11510, IDC_VERSIONED_BACKUP}, {11511, IDC_NOT_BACKED_UP}, {11512, IDC_TOTAL}}},
    {IDS_FILE_SIZES, {{11514, IDC_DATABASE_SIZE}, {11515, IDC_THUMBNAILS_SIZE}, {11513, IDC_NOT_IN_ALBUM}}},
};

} // namespace

CDatabaseSummaryDlg::CDatabaseSummaryDlg(QWidget* parent)
    : QDialog(parent), clean(new QPushButton(text(IDS_CLEAN_DATABASE), this))
{
    setWindowTitle(text(IDS_DATABASE_SUMMARY_DLG_TITLE));
    auto* grid = new QGridLayout;
    // Column 0 is just the indent: headings start in it and span all three columns, while labels
    // sit in column 1 and values in column 2.
    grid->setColumnMinimumWidth(0, 16);
    grid->setColumnStretch(1, 1);
    int row = 0;
    for (const Group& group : GROUPS) {
        // Each group but the first gets an empty spacer row. With the present table the headings
        // land in rows 0, 6 and 12, their entries in rows 1 to 4, 7 to 10 and 13 to 15, and the
        // spacers in rows 5 and 11.
        if (row != 0)
            grid->setRowMinimumHeight(row++, 8);
        auto* heading = new QLabel(text(group.headingId), this);
        Utils::UI::makeFontBold(heading);
        grid->addWidget(heading, row++, 0, 1, 3);
        for (const Row& entry : group.rows) {
            grid->addWidget(new QLabel(text(entry.labelId), this), row, 1);
            auto* value = new QLabel(this);
            value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            value->setTextInteractionFlags(Qt::TextSelectableByMouse);
            values[entry.controlId] = value;
            grid->addWidget(value, row++, 2);
        }
    }
    auto* notInAlbum = new QLabel(text(IDS_NOT_IN_ALBUM_EXPLANATION), this);
    notInAlbum->setWordWrap(true);
    auto* cleanExplanation = new QLabel(text(IDS_CLEAN_EXPLANATION), this);
    cleanExplanation->setWordWrap(true);
    auto* cleanRow = new QHBoxLayout;
    cleanRow->addWidget(clean);
    cleanRow->addStretch(1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Help, this);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addSpacing(8);
    layout->addWidget(notInAlbum);
    layout->addWidget(cleanExplanation);
    layout->addLayout(cleanRow);
    layout->addStretch(1);
    layout->addWidget(buttons);

    connect(clean, &QPushButton::clicked, this, &CDatabaseSummaryDlg::onCleanDatabase);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::helpRequested, this,
            [] { HelpManager::getInstance().showHelp(HELP_CONTEXT); });

    // Comes after the grid loop because fillValues() looks up the labels stored there.
    computeCounts();
    // Enter and the first focus belong to OK, so that a stray key press closes the dialog rather
    // than starting the cleaning.
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    buttons->button(QDialogButtonBox::Ok)->setFocus();
    setMinimumWidth(420);
}

void CDatabaseSummaryDlg::computeCounts()
{
    {
        // The inner block ends the wait cursor as soon as the counting is over, before the labels
        // are filled, and also when the counting throws.
        Commands::WaitCursor waitCursor;
        counts.computeCounts();
    }
    fillValues();
}

void CDatabaseSummaryDlg::fillValues()
{
    // The total is no count of its own but the sum of the three backup figures: 120 plain, 30
    // versioned and 50 not backed up show as 200. It can therefore differ from the number of
    // images above it.
    const std::pair<uint32_t, QString> texts[] = {
        {IDC_ALBUMS, number(counts.albums)},
        {IDC_IMAGES, number(counts.images)},
        {IDC_FILES, number(counts.files)},
        {IDC_MEDIAS, number(counts.medias)},
        {IDC_PLAIN_BACKUP, number(counts.plainBackup)},
        {IDC_VERSIONED_BACKUP, number(counts.versionedBackup)},
        {IDC_NOT_BACKED_UP, number(counts.notBackedUp)},
        {IDC_TOTAL, number(counts.plainBackup + counts.versionedBackup + counts.notBackedUp)},
        {IDC_NOT_IN_ALBUM, number(counts.imagesInNoAlbum)},
        {IDC_DATABASE_SIZE, byteSize(counts.databaseSize)},
        {IDC_THUMBNAILS_SIZE, byteSize(counts.thumbnailsSize)},
    };
    for (const auto& [id, value] : texts)
        values.at(id)->setText(value);
}

// Unlike fillValues(), this accepts an unknown id and answers an empty string; find() also keeps
// the map from growing.
QString CDatabaseSummaryDlg::valueText(uint32_t controlId) const
{
    auto i = values.find(controlId);
    return i == values.end() ? QString() : i->second->text();
}

void CDatabaseSummaryDlg::onCleanDatabase()
{
    // What only the catalogue holds of these images (their edits among it)
    // is lost for good: the user says so first.
    if (counts.imagesInNoAlbum != 0) {
        // The number in the question comes from the last count, the same one the dialog is
        // showing.
        Utils::UI::ErrorDialogRequest request(
            Utils::formatted(Utils::StringTable::get(IDS_CLEAN_QUESTION),
                             Utils::formatNumber(int64_t(counts.imagesInNoAlbum))),
            IDS_PRODUCT_NAME, Utils::UI::MessageIcon::Question);
        request.addButton(IDS_YES);
        request.addButton(IDS_NO);
        // No is the default, and the test below lets only an explicit Yes through, so any other
        // answer leaves the catalogue alone.
        request.setDefaultButton(IDS_NO);
        request.setBeep(false);
        Utils::UI::DialogMessageBoxService::OwnerScope owner(this);
        if (Utils::UI::MessageBoxService::run(request) != IDS_YES)
            return;
    }
    // Also reached without a question when no image is outside the albums; the cleaning still runs
    // then.
    Data::theDataManager.cleanOrphanRecords();
    computeCounts();
}
