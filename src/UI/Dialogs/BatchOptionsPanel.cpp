/*
 * Builds the strip of labels and the button that tell the user what a batch run will do, and keeps
 * them current. setCount and onOptions both end in refresh, which rewrites the count and reads the
 * stored batch options again to choose between the "replaced" and "copied" texts.
 */
#include "UI/Dialogs/BatchOptionsPanel.h"

#include "Images/BatchProcessor.h"
#include "UI/Dialogs/CBatchOptionsDlg.h"
#include "Utils/StringTable.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

namespace {

constexpr uint32_t STR_FILES_REPLACED = 10160;
constexpr uint32_t STR_FILES_COPIED = 10161;
constexpr uint32_t STR_HISTORY_EMPTIED = 14185;

} // namespace

// Leaves the count and outcome labels empty: they get their texts at the first setCount or
// refresh.
BatchOptionsPanel::BatchOptionsPanel(int32_t count, QWidget* parent) : QWidget(parent), _count(count)
{
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(QStringLiteral("Number of files:"), this), 0, 0);
    _countLabel = new QLabel(this);
    _countLabel->setObjectName(QStringLiteral("fileCount"));
    layout->addWidget(_countLabel, 0, 1);
    _outcome = new QLabel(this);
    _outcome->setObjectName(QStringLiteral("batchOutcome"));
    layout->addWidget(_outcome, 1, 0, 1, 2);
    // A batch writes files that no undo step could restore, so it empties
    // the history first; the user reads so before OK.
    auto* history = new QLabel(QString::fromWCharArray(Utils::StringTable::get(STR_HISTORY_EMPTIED)), this);
    history->setObjectName(QStringLiteral("historyNote"));
    history->setWordWrap(true);
    layout->addWidget(history, 2, 0, 1, 3);
    _options = new QPushButton(QStringLiteral("&Options..."), this);
    _options->setObjectName(QStringLiteral("optionsButton"));
    // Keeps Enter from opening the options: in a QDialog an auto-default button becomes the
    // default one when it has the focus.
    _options->setAutoDefault(false);
    layout->addWidget(_options, 0, 2, 2, 1, Qt::AlignTop);
    layout->setColumnStretch(1, 1);
    connect(_options, &QPushButton::clicked, this, &BatchOptionsPanel::onOptions);
}

void BatchOptionsPanel::setCount(int32_t count)
{
    _count = count;
    refresh();
}

void BatchOptionsPanel::refresh()
{
    _countLabel->setText(QString::number(_count));
    // Loaded anew at each refresh, so a change stored elsewhere shows too.
    Images::BatchOptions options;
    options.load();
    const uint32_t outcome = options.replaceFiles ? STR_FILES_REPLACED : STR_FILES_COPIED;
    _outcome->setText(QString::fromWCharArray(Utils::StringTable::get(outcome)));
}

void BatchOptionsPanel::onOptions()
{
    // The refresh follows however the options dialog ended.
    showBatchOptionsDlg(window());
    refresh();
}
