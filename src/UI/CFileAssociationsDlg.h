// The File Associations page of the Options dialog: one row per image file
// format, ticked when the format opens with the program from the file
// manager. OK takes over the ticked formats and gives back the others, but
// only when a tick changed; a take-over that fails (the program's desktop
// entry is not installed) is reported.
#pragma once

#include "UI/Utils/CListCtrlEx.h"
#include "UI/Utils/CPropertyPage.h"

#include <map>

class QPushButton;

namespace Options {

class CFileAssociationsDlg : public Utils::UI::TreePropSheet::CPropertyPage,
                             public Utils::UI::CListCtrlEx::ListCtrlExObserver {
    Q_OBJECT
public:
    static constexpr uint32_t DIALOG_ID = 8400;
    static constexpr uint32_t STR_FILE_TYPE = 8402;
    static constexpr uint32_t STR_NAME = 8403;
    static constexpr uint32_t STR_ENTRY_NOT_INSTALLED = 8406;
    static constexpr int FILE_TYPE_COLUMN_WIDTH = 80;

    CFileAssociationsDlg();

    void onInitPage() override;
    bool onApply() override;

    int compareItems(uint32_t data1, uint32_t data2, int column) override;

    Utils::UI::CListCtrlEx* list() const { return _list; }
    QPushButton* selectAllButton() const { return _selectAll; }
    QPushButton* deselectAllButton() const { return _deselectAll; }

private:
    void checkAll(bool checked);
    bool isRowChecked(int row) const;

    Utils::UI::CListCtrlEx* _list = nullptr;
    QPushButton* _selectAll = nullptr;
    QPushButton* _deselectAll = nullptr;
    std::map<uint32_t, bool> _initialChecks; // by format
};

} // namespace Options
