// "Revert Image": takes the current image of image mode back to one of its
// earlier versions, either in place (the newer versions and their files
// go) or as a new image made from that version.
//
// Every version is listed, oldest first; one that cannot be used (the
// current one, or one whose file is gone and that cannot be rebuilt from a
// usable one before it) is grey, its reason is shown under the list and
// both actions are disabled for it.
#pragma once

#include "Data/ImageReverter.h"
#include "UI/Utils/CListCtrlEx.h"
#include "Utils/Utils.h"

#include <QDialog>

#include <functional>
#include <vector>

class QCheckBox;
class QLabel;
class QPushButton;

// The revert dialog's choices (preferences "Dialogs" / "Revert Image").
struct RevertOptions {
    int32_t imageID = Data::INVALID_ID;
    int32_t newImageID = Data::INVALID_ID;
    bool addToAlbum = true;
    bool showFile = false;

    void load();
    void save() const;
};

class CRevertDlg : public QDialog, public Utils::UI::CListCtrlEx::ListCtrlExObserver {
    Q_OBJECT
public:
    static constexpr uint32_t IDD = 6501;
    static constexpr uint32_t IDS_CURRENT_VERSION = 10233;
    static constexpr uint32_t IDS_FILE_GONE = 10234;

    // The album named in the "Add new image" check box (may be empty).
    CRevertDlg(RevertOptions& options, const tstring& albumName, QWidget* parent = nullptr);

    Utils::UI::CListCtrlEx* versionList() const { return list; }
    QLabel* messageText() const { return message; }
    QPushButton* replaceButton() const { return replace; }
    QPushButton* saveAsNewButton() const { return saveAsNew; }
    QCheckBox* albumCheck() const { return addToAlbum; }
    const std::vector<bool>& getUsable() const { return usable; }
    void selectRow(int row);

    // The reverter's question for the target of Save as New; the system's
    // save dialog by default (owned by this dialog).
    Data::ImageReverter::AskSavePath askSavePath;

    void onReplace();
    void onSaveAsNew();

    // ListCtrlExObserver: the rows stay in revision order.
    int compareItems(uint32_t, uint32_t, int) override { return 0; }

private:
    void fillList();
    void updateControls();
    void takeOptions();
    int selectedRow() const;

    RevertOptions& options;
    Utils::UI::CListCtrlEx* list = nullptr;
    QLabel* fileName = nullptr;
    QLabel* message = nullptr;
    QPushButton* replace = nullptr;
    QPushButton* saveAsNew = nullptr;
    QCheckBox* addToAlbum = nullptr;
    QCheckBox* showFile = nullptr;
    std::vector<bool> usable;
    int32_t currentRevisionID = Data::INVALID_ID;
};
