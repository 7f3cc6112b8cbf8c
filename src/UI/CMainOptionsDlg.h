// The Options dialog: one page per option record and one for the file
// associations, chosen in a tree. Pages are made when first shown, and only
// those shown take their values on OK; a page that refuses (a folder that
// cannot be made) keeps the dialog open on it. OK then tells the thumbnail
// panes through the settings notifier. The page shown last is remembered
// ("UI"/"Last Options Dialog Page"), on OK and on Cancel.
#pragma once

#include "UI/Utils/CTreePropSheet.h"

namespace Options {

class CMainOptionsDlg : public Utils::UI::TreePropSheet::CTreePropSheet {
    Q_OBJECT
public:
    enum Page { THUMBNAILS, FILES, SLIDESHOW, DELETING, BACKUP, FILE_ASSOCIATIONS, OTHER, PAGE_COUNT };
    static constexpr uint32_t STR_CAPTION = 203;

    explicit CMainOptionsDlg(QWidget* parent = nullptr);

    // Runs the dialog modally over the parent, on the stored start page or
    // on `startPage` when one is given.
    static int showModal(QWidget* parent, int startPage = -1);

    // The stored start page (0 when the stored value is out of range, which
    // is stored back).
    static int getLastPage();

public slots:
    void accept() override;
    void reject() override;

private:
    void storeLastPage() const;
    void OnHelp();
};

} // namespace Options
