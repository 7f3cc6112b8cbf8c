// Edits the list of folders that are never searched: full paths or bare
// folder names. The caller takes the list over only on OK.
#pragma once

#include "UI/Utils/CListCtrlEx.h"
#include "Utils/Utils.h"

#include <QDialog>

#include <functional>
#include <vector>

class QPushButton;

class CIgnoredFoldersDlg : public QDialog, public Utils::UI::CListCtrlEx::ListCtrlExObserver {
    Q_OBJECT
public:
    CIgnoredFoldersDlg(const std::vector<tstring>& folders, const std::vector<tstring>& defaults,
                       QWidget* parent = nullptr);

    const std::vector<tstring>& getFolders() const { return folders; }

    Utils::UI::CListCtrlEx* list() const { return listCtrl; }
    QPushButton* addButton() const { return add; }
    QPushButton* removeButton() const { return remove; }
    QPushButton* resetButton() const { return reset; }

    // The Add button's question; replaceable for tests.
    std::function<bool(tstring&)> askForFolder;

    int compareItems(uint32_t data1, uint32_t data2, int column) override;

private:
    void fillList();
    void updateButtons();
    void onAdd();
    void onRemove();
    void onReset();

    std::vector<tstring> folders;
    std::vector<tstring> defaults;
    Utils::UI::CListCtrlEx* listCtrl;
    QPushButton* add;
    QPushButton* remove;
    QPushButton* reset;
};
