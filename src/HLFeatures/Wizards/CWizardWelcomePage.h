// The first page of the program's wizards: the wizard's name in large bold
// type, what the wizard does, and optionally a check box that hides the
// page next time. It shows no header; the wizard's watermark stands beside
// it.
#pragma once

#include <QWizardPage>

#include <cstdint>

class QCheckBox;
class QLabel;

class CWizardWelcomePage : public QWizardPage {
    Q_OBJECT
public:
    // titleId 0: "Welcome to the <caption>".
    CWizardWelcomePage(uint32_t captionId, uint32_t helpContext, uint32_t descriptionId, uint32_t titleId,
                       bool offerCheckBox, QWidget* parent = nullptr);

    // The wizard's option, shown as the check box "Do not show this Welcome
    // page again" (ticked when false).
    void setShowWelcomePage(bool show);
    bool getShowWelcomePage() const;

    uint32_t getHelpContext() const { return helpContext; }
    QLabel* titleLabel() const { return title; }
    QCheckBox* hideCheckBox() const { return hideBox; }

    // "Verdana" 12 points bold when the system has it, else the desktop's
    // sans-serif.
    static QFont titleFont();

private:
    QLabel* title;
    QLabel* description;
    QCheckBox* hideBox;
    uint32_t helpContext;
};
