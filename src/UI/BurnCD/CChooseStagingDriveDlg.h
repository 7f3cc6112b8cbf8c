// Asks for the volume of the temporary staging folder of a burn when the
// one set in the options has too little room or cannot be used. It lists
// the fixed and removable volumes with free space; the answer is the
// program's cache folder when it lies on the chosen volume, else the
// volume's mount point (only volumes where one of them can be written are
// listed).
#pragma once

#include "UI/Utils/CListCtrlEx.h"
#include "Utils/Utils.h"

#include <QDialog>

#include <cstdint>
#include <filesystem>
#include <vector>

class QLabel;
class QPushButton;

namespace BurnCD {

class CChooseStagingDriveDlg : public QDialog, private Utils::UI::CListCtrlEx::ListCtrlExObserver {
    Q_OBJECT
public:
    explicit CChooseStagingDriveDlg(uint64_t requiredBytes, QWidget* parent = nullptr);

    // The chosen folder; empty without a selection.
    const std::filesystem::path& getChosenFolder() const { return chosenFolder; }

    Utils::UI::CListCtrlEx* driveList() const { return list; }
    QPushButton* okButton() const { return ok; }

private:
    int compareItems(uint32_t, uint32_t, int) override { return 0; }
    void fillList();
    void onSelectionChanged();

    Utils::UI::CListCtrlEx* list;
    QPushButton* ok;
    std::vector<std::filesystem::path> folders; // by row data
    std::filesystem::path chosenFolder;
};

} // namespace BurnCD
