// The frame every wizard of the program stands in: the program's wizard look,
// a Help button that opens the help of the page being shown, an optional
// welcome page whose "do not show again" flag chooses the page the wizard
// starts on, and a Finish that checks the page being shown before the
// options are collected.
//
// A wizard derives from it, adds its pages with setPage, and overrides
// collectOptions to copy what the pages show into its options record. That
// runs whenever the wizard closes: after a Finish that the current page
// accepted, and after Cancel (the caller then keeps nothing). Back never
// runs a page's checks; QWizard calls validatePage only going forward.
//
// A page gives its help context with setHelpContext; a page without one
// shows the wizard's own. User-interface thread only.
#pragma once

#include <QWizard>

#include <cstdint>

class CWizardWelcomePage;

class WizardFrame : public QWizard {
    Q_OBJECT
public:
    // captionId: the window's title (0 leaves it empty); helpContext: the
    // help of pages that name none.
    WizardFrame(uint32_t captionId, uint32_t helpContext, QWidget* parent = nullptr);

    // The welcome page and its id; the wizard starts on it unless its flag
    // says not to show it, and then on the page added after it.
    void setWelcomePage(int id, CWizardWelcomePage* page);
    CWizardWelcomePage* welcomePage() const { return welcome; }
    // Sets the page's flag and the start page; before the wizard is shown.
    void setShowWelcomePage(bool show);
    bool getShowWelcomePage() const;

    static void setHelpContext(QWizardPage* page, uint32_t context);
    // The help context of the page being shown (or of the start page before
    // the wizard is shown).
    uint32_t currentHelpContext() const;
    uint32_t getHelpContext() const { return helpContext; }

    void done(int result) override;

protected:
    // Copies what the pages show into the wizard's options record.
    virtual void collectOptions() {}

private:
    void showHelp();
    int pageAfter(int id) const;

    CWizardWelcomePage* welcome = nullptr;
    int welcomeId = -1;
    uint32_t helpContext;
};
