/*
 * Adds a start page choice, help per page and the collecting of options to QWizard. Derived
 * wizards add their pages first and then call setShowWelcomePage, which picks the start id from
 * the pages present. On closing, done calls the derived collectOptions while the pages still hold
 * their input.
 */
#include "HLFeatures/Wizards/WizardFrame.h"

#include "HLFeatures/Wizards/CWizardWelcomePage.h"
#include "HLFeatures/Wizards/WizardLook.h"
#include "UI/Utils/HelpManager.h"
#include "Utils/StringTable.h"

#include <QVariant>

namespace {

constexpr const char* HELP_CONTEXT_PROPERTY = "orvanelHelpContext";

} // namespace

WizardFrame::WizardFrame(uint32_t captionId, uint32_t helpContext, QWidget* parent)
    : QWizard(parent), helpContext(helpContext)
{
    if (captionId != 0)
        setWindowTitle(QString::fromStdWString(Utils::StringTable::load(captionId)));
    WizardLook::apply(this);
    setOption(QWizard::HaveHelpButton, true);
    connect(this, &QWizard::helpRequested, this, &WizardFrame::showHelp);
}

void WizardFrame::setWelcomePage(int id, CWizardWelcomePage* page)
{
    welcome = page;
    welcomeId = id;
    setPage(id, page);
    setHelpContext(page, page->getHelpContext());
    // The start id must name a page the wizard already has, so this comes after setPage.
    setStartId(id);
}

void WizardFrame::setShowWelcomePage(bool show)
{
    if (!welcome)
        return;
    welcome->setShowWelcomePage(show);
    // With ids 0, 1 and 2 and the welcome page at 0, hiding it starts the wizard on 1. If no page
    // follows, the welcome page stays the start.
    const int after = pageAfter(welcomeId);
    setStartId(show || after < 0 ? welcomeId : after);
}

bool WizardFrame::getShowWelcomePage() const
{
    return welcome ? welcome->getShowWelcomePage() : true;
}

int WizardFrame::pageAfter(int id) const
{
    // pageIds is sorted upward, so the first larger id is the nearest one.
    for (int candidate : pageIds()) {
        if (candidate > id)
            return candidate;
    }
    return -1;
}

void WizardFrame::setHelpContext(QWizardPage* page, uint32_t context)
{
    page->setProperty(HELP_CONTEXT_PROPERTY, QVariant::fromValue(context));
}

uint32_t WizardFrame::currentHelpContext() const
{
    const QWizardPage* shown = currentPage() ? currentPage() : page(startId());
    if (!shown)
        return helpContext;
    const QVariant context = shown->property(HELP_CONTEXT_PROPERTY);
    // An unset property gives an invalid QVariant; a context of 0 set on purpose is valid and is
    // returned.
    return context.isValid() ? context.value<uint32_t>() : helpContext;
}

void WizardFrame::showHelp()
{
    HelpManager::getInstance().showHelp(currentHelpContext());
}

void WizardFrame::done(int result)
{
    // Finish checks the page being shown first, so that the options take
    // what it read; a page that refuses keeps the wizard open.
    if (result != QDialog::Rejected) {
        if (!validateCurrentPage())
            return;
        collectOptions();
        // QWizard::done would validate the page a second time, repeating effects such as creating
        // a folder, so the dialog is closed directly.
        QDialog::done(result);
        return;
    }
    // Collected first, because QWizard::done resets the pages on rejection.
    collectOptions();
    QWizard::done(result);
}
