/*
 * Builds the page's controls from theOtherOptions and theSearchOptions, and writes them back and
 * saves both records on apply. The controls exist only once onInitPage has run, so onApply must
 * come after it. A flag set by the user's choice decides whether onApply writes the text size.
 */
#include "UI/COtherOptionsDlg.h"

#include "Data/SearchOptions.h"
#include "Options/OtherOptions.h"
#include "UI/OptionsPageControls.h"
#include "UI/Utils/AcceleratedSpinBox.h"
#include "UI/Utils/CMyComboBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <cstdlib>

namespace Options {

namespace {

// The -1 entry ends the list for nearestTextSizeItem, which takes the first entry as real without
// checking it. An index in this table serves as the combo's index, so both must keep the same
// order.
const Utils::UI::IntegerComboItem TEXT_SIZES[] = {
    {100, 6256},
    {125, 6257},
    {175, 6258},
    {-1, 0},
};

} // namespace

using Utils::UI::AcceleratedSpinBox;
using namespace std::chrono_literals;

COtherOptionsDlg::COtherOptionsDlg() : CPropertyPage(L"Other") {}

int COtherOptionsDlg::nearestTextSizeItem(int value)
{
    int best = 0;
    // Only a strictly smaller distance replaces the best, so a tie keeps the earlier item: 150 is
    // 25 away from both 125 and 175 and gives index 1.
    for (int i = 1; TEXT_SIZES[i].value != -1; ++i) {
        if (std::abs(TEXT_SIZES[i].value - value) < std::abs(TEXT_SIZES[best].value - value))
            best = i;
    }
    return best;
}

void COtherOptionsDlg::onInitPage()
{
    const OtherOptions other = theOtherOptions;
    auto* layout = new QVBoxLayout(this);
    _textSize = new QComboBox(this);
    Utils::UI::fillIntegerCombo(*_textSize, TEXT_SIZES);
    _textSize->setCurrentIndex(nearestTextSizeItem(other.textFontScaling));
    // activated is emitted for the user's choice only, not for the setCurrentIndex above, so
    // filling the page leaves the flag false.
    connect(_textSize, &QComboBox::activated, this, [this] { _textSizePicked = true; });
    _maxResults = new AcceleratedSpinBox(1, 999999, 6, this);
    _maxResults->setAccelerations({{0ms, 100}, {2000ms, 1000}});
    _maxResults->setValue(theSearchOptions.maxResults);

    auto* textLabel = new QLabel(QStringLiteral("&Text Size in Albums:"), this);
    textLabel->setBuddy(_textSize);
    auto* resultsLabel = new QLabel(QStringLiteral("&Max Search Results:"), this);
    resultsLabel->setBuddy(_maxResults);
    auto* grid = new QGridLayout;
    grid->addWidget(textLabel, 0, 0);
    grid->addWidget(_textSize, 0, 1);
    grid->addWidget(resultsLabel, 1, 0);
    grid->addWidget(_maxResults, 1, 1);
    grid->setColumnStretch(2, 1);
    layout->addLayout(grid);
    layout->addSpacing(12);
    _startupTips = PageControls::checkBox(QStringLiteral("&Show tips at startup"), other.showStartupTips, this);
    _checkUpdates = PageControls::checkBox(QStringLiteral("&Check for program updates"), other.checkForUpdates, this);
    layout->addWidget(_startupTips);
    layout->addWidget(_checkUpdates);
    layout->addStretch(1);
}

bool COtherOptionsDlg::onApply()
{
    OtherOptions& other = theOtherOptions;
    // Without this test, applying an untouched page would turn a stored 150 into 125.
    if (_textSizePicked)
        other.textFontScaling = Utils::UI::getIntegerComboSelection(*_textSize);
    other.showStartupTips = _startupTips->isChecked();
    other.checkForUpdates = _checkUpdates->isChecked();
    other.save();
    theSearchOptions.maxResults = _maxResults->readValue();
    theSearchOptions.save();
    return true;
}

} // namespace Options
