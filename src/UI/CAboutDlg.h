// The About box, "About Orvanel Photo Album": the program's version in
// bold, a link to the maker's web site (the "Web Site Address" preference)
// and the program's picture, with OK. The link opens http and https
// addresses in the desktop's browser; an address that is not set says so,
// and one that cannot be opened beeps and says "Failed to display
// website.".
#pragma once

#include "Utils/Utils.h"

#include <QDialog>

class QAbstractButton;
class QLabel;
class QPushButton;

namespace Utils::UI {
class CLinkButton;
class StaticImageCtl;
} // namespace Utils::UI

namespace UI {

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr uint32_t STR_LINK_TOOLTIP = 10000;
    static constexpr uint32_t STR_FAILED_TO_DISPLAY_WEBSITE = 10176;
    static constexpr uint32_t STR_NO_WEBSITE_ADDRESS = 10960;

    explicit CAboutDlg(QWidget* parent = nullptr);

    // "Orvanel Photo Album Version <FileVersion>" of the running program.
    static QString versionLine();

    QLabel* versionLabel() const { return _version; }
    QAbstractButton* linkButton() const;
    QPushButton* okButton() const { return _ok; }
    Utils::UI::StaticImageCtl* picture() const { return _picture; }

    void OnHomepageClicked();

private:
    QLabel* _version = nullptr;
    Utils::UI::CLinkButton* _link = nullptr;
    Utils::UI::StaticImageCtl* _picture = nullptr;
    QPushButton* _ok = nullptr;
};

} // namespace UI
