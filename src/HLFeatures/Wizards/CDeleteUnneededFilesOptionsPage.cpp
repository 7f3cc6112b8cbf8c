/*
 * Lets the user pick which files go and shows, for that pick, the space freed and the plan by
 * folder. On entry the page fetches the album choice through a callback, then passes its whole
 * record to a planner object that it creates on first use and keeps. A radio click changes one
 * field of the record and refreshes the same two labels. Finish reads the plan last computed, so
 * the question describes what the page shows.
 */
#include "HLFeatures/Wizards/CDeleteUnneededFilesOptionsPage.h"

#include "HLFeatures/DeleteUnneeded/CDeleteUnneededFiles.h"
#include "HLFeatures/Wizards/WizardFrame.h"
#include "UI/Utils/DialogHelpers.h"
#include "Utils/DateTime.h"
#include "Utils/MessageBoxService.h"
#include "Utils/StringTable.h"
#include "Utils/Utils.h"

#include <QApplication>
#include <QButtonGroup>
#include <QLabel>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr uint32_t IDS_DELETE_UNNEEDED_FILES_OPTIONS_PAGE_TITLE = 7711;
constexpr uint32_t IDS_DELETE_UNNEEDED_FILES_OPTIONS_PAGE_SUBTITLE = 7712;
constexpr uint32_t IDS_ADVICE = 7714;
constexpr uint32_t IDS_WHICH_FILES = 7715;
constexpr uint32_t IDS_DELETE_UNNEEDED_FILES_OPTIONS_PAGE_ONLY_OLD = 7716;
constexpr uint32_t IDS_ALL_UNNEEDED = 7717;
constexpr uint32_t IDS_DELETE_UNNEEDED_FILES_OPTIONS_PAGE_ESTIMATE = 7718;
constexpr uint32_t IDS_DELETE_PLAN_CAPTION = 7701;
constexpr uint32_t IDS_DELETE_PLAN_DELETE = 209;
constexpr uint32_t IDS_DELETE_PLAN_CANCEL = 192;
constexpr uint32_t IDS_DELETE_PLAN_CONFIRM = 13108;

using ::Utils::UI::text;

} // namespace

// estimatePattern copies the label's text while it is still the raw pattern, which relies on
// estimate being declared before it in the class. updateEstimate() overwrites the label, so the
// pattern could not be read from there later.
CDeleteUnneededFilesOptionsPage::CDeleteUnneededFilesOptionsPage(QWidget* parent)
    : QWizardPage(parent), radios {new QRadioButton(text(IDS_DELETE_UNNEEDED_FILES_OPTIONS_PAGE_ONLY_OLD), this),
                                   new QRadioButton(text(IDS_ALL_UNNEEDED), this)},
      estimate(new QLabel(text(IDS_DELETE_UNNEEDED_FILES_OPTIONS_PAGE_ESTIMATE), this)), plan(new QLabel(this)),
      planArea(new QScrollArea(this)), estimatePattern(estimate->text())
{
    setTitle(text(IDS_DELETE_UNNEEDED_FILES_OPTIONS_PAGE_TITLE));
    setSubTitle(text(IDS_DELETE_UNNEEDED_FILES_OPTIONS_PAGE_SUBTITLE));
    setFinalPage(true);
    WizardFrame::setHelpContext(this, HELP_CONTEXT);

    auto* advice = new QLabel(text(IDS_ADVICE), this);
    advice->setWordWrap(true);
    auto* heading = new QLabel(text(IDS_WHICH_FILES), this);
    Utils::UI::makeFontBold(heading);
    auto* group = new QButtonGroup(this);
    // The button ids are the option values themselves, which lets the handler store the id
    // unchanged.
    group->addButton(radios[0], DeleteUnneededFilesOptions::ONLY_OLD_AND_DUPLICATE_FILES);
    group->addButton(radios[1], DeleteUnneededFilesOptions::ALL_UNNEEDED_FILES);
    // One switch emits this signal twice, once for the button going off and once for the one going
    // on; only the second counts. settingUp keeps checks made by code from starting an estimate.
    connect(group, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (!checked || settingUp)
            return;
        options.whichFiles = id;
        updateEstimate();
    });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(advice);
    layout->addSpacing(8);
    layout->addWidget(heading);
    layout->addWidget(radios[0]);
    layout->addWidget(radios[1]);
    layout->addSpacing(8);
    layout->addWidget(estimate);
    layout->addSpacing(8);
    // Long folder names wrap rather than widen the wizard; a long list
    // scrolls in the room the page has left, every line of it reachable.
    plan->setWordWrap(true);
    // Folder names may hold characters such as & or <, which automatic format detection could take
    // for markup.
    plan->setTextFormat(Qt::PlainText);
    plan->setTextInteractionFlags(Qt::TextSelectableByMouse);
    plan->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    planArea->setWidget(plan);
    // The label has to follow the width of the scroll area, or its word wrap would have no width
    // to wrap to.
    planArea->setWidgetResizable(true);
    planArea->setFrameShape(QFrame::NoFrame);
    planArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(planArea, 1);
}

// Defaulted here because the header only declares CDeleteUnneededFiles, and unique_ptr needs the
// complete type to destroy it.
CDeleteUnneededFilesOptionsPage::~CDeleteUnneededFilesOptionsPage() = default;

// Does no planning; the estimate waits until the page is shown. Any value other than
// ALL_UNNEEDED_FILES checks the first radio.
void CDeleteUnneededFilesOptionsPage::setOptions(const DeleteUnneededFilesOptions& newOptions)
{
    options = newOptions;
    settingUp = true;
    radios[options.whichFiles == DeleteUnneededFilesOptions::ALL_UNNEEDED_FILES ? 1 : 0]->setChecked(true);
    settingUp = false;
}

// With an albums source set, its answer replaces the albums given through setOptions(); without
// one those stay. The estimate is called for directly, as the radio handler is muted here.
void CDeleteUnneededFilesOptionsPage::initializePage()
{
    if (albumsSource)
        options.albums = albumsSource();
    settingUp = true;
    radios[options.whichFiles == DeleteUnneededFilesOptions::ALL_UNNEEDED_FILES ? 1 : 0]->setChecked(true);
    settingUp = false;
    updateEstimate();
}

void CDeleteUnneededFilesOptionsPage::updateEstimate()
{
    // The first estimate plans over the albums, which may take a moment.
    const bool planning = !deleter || !(deleter->getOptions().albums == options.albums);
    // Equal albums mean that only the choice of files changed, so no wait cursor is shown.
    if (planning)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    // estimator() dereferences this pointer, so it may be called only after the first estimate.
    if (!deleter)
        deleter = std::make_unique<CDeleteUnneededFiles>();
    deleter->setOptions(options);
    if (planning)
        QApplication::restoreOverrideCursor();
    // A negative size is raised to 0 before the cast, because -1 as an unsigned 64-bit number
    // would read 18446744073709551615.
    const tstring size = Utils::formatByteSize(uint64_t(std::max<int64_t>(0, deleter->getEstimatedSize())));
    estimate->setText(QString::fromStdWString(Utils::formatted(estimatePattern.toStdWString().c_str(), size)));
    plan->setText(QString::fromStdWString(CDeleteUnneededFiles::describePlan(deleter->getPlan())));
}

// An empty plan has nothing to confirm and finishes at once. Otherwise only the Delete button lets
// the wizard finish; any other answer keeps the page.
bool CDeleteUnneededFilesOptionsPage::validatePage()
{
    if (!deleter || deleter->getPlan().files == 0)
        return true;
    Utils::UI::ErrorDialogRequest request(CDeleteUnneededFiles::describePlan(deleter->getPlan()) + L"\n\n" +
                                              Utils::StringTable::load(IDS_DELETE_PLAN_CONFIRM),
                                          IDS_DELETE_PLAN_CAPTION, Utils::UI::MessageIcon::Question);
    request.addButton(IDS_DELETE_PLAN_DELETE);
    request.addButton(IDS_DELETE_PLAN_CANCEL);
    request.setDefaultButton(IDS_DELETE_PLAN_CANCEL);
    request.setBeep(false);
    return Utils::UI::MessageBoxService::run(request) == IDS_DELETE_PLAN_DELETE;
}
