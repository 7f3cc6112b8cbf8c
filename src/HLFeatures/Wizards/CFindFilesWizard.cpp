/*
 * Runs one wizard for two finders that differ only in their texts and help context. setOptions
 * keeps a full copy of the options and hands the folder choice to the page; collectOptions writes
 * the page's state back into that copy.
 */
#include "HLFeatures/Wizards/CFindFilesWizard.h"

#include "HLFeatures/Wizards/CChooseFoldersPage.h"
#include "HLFeatures/Wizards/CWizardWelcomePage.h"

CFindFilesWizard::CFindFilesWizard(const Texts& texts, QWidget* parent)
    : WizardFrame(texts.captionId, texts.helpContext, parent),
      folders(new CChooseFoldersPage(texts.captionId, texts.helpContext, texts.subtitleId, texts.labelId, false, true))
{
    setWelcomePage(WELCOME_PAGE,
                   new CWizardWelcomePage(texts.captionId, texts.helpContext, texts.welcomeTextId, 0, true));
    setPage(FOLDERS_PAGE, folders);
    setHelpContext(folders, texts.helpContext);
    setShowWelcomePage(true);
}

void CFindFilesWizard::setOptions(const FindFilesOptions& newOptions)
{
    options = newOptions;
    setShowWelcomePage(options.showWelcomePage);
    folders->setOptions(options.importOptions.chooseFolders);
}

// Overwrites only these two parts, so the other import options return to the caller as they came
// in.
void CFindFilesWizard::collectOptions()
{
    options.showWelcomePage = getShowWelcomePage();
    options.importOptions.chooseFolders = folders->getOptions();
}

// The braces fill Texts in its declared order: 8201 is the caption, 8202 the welcome text, 8203
// the subtitle, 8204 the label.
CFindMissingFilesWizard::CFindMissingFilesWizard(QWidget* parent)
    : CFindFilesWizard({8201, HELP_CONTEXT, 8202, 8203, 8204}, parent)
{
}

CFindUnusedFilesWizard::CFindUnusedFilesWizard(QWidget* parent)
    : CFindFilesWizard({8231, HELP_CONTEXT, 8232, 8233, 8234}, parent)
{
}
