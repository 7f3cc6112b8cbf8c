// "Media Library": every medium (disk, stick, network share, disc) that
// holds catalogued files, with its state, identity, the number of files on
// it and the space they use. The user may describe a medium and delete one,
// which makes the catalogue forget every file on it; that is refused while
// image mode holds an image (the deletion lock).
//
// The list sorts by status, then by drive type; a medium given before the
// dialog opens is selected and drawn bold. User-interface thread only.
#pragma once

#include "Data/Media.h"
#include "UI/Utils/CListCtrlEx.h"

#include <QDialog>

#include <cstdint>
#include <functional>
#include <map>

class QLabel;
class QPushButton;

class CMediaLibraryDlg : public QDialog, public Utils::UI::CListCtrlEx::ListCtrlExObserver {
    Q_OBJECT
public:
    static constexpr uint32_t HELP_CONTEXT = 223;
    enum Column {
        COL_STATUS = 0,
        COL_DRIVE,
        COL_DRIVE_TYPE,
        COL_VOLUME_LABEL,
        COL_DESCRIPTION,
        COL_SERIAL_NUMBER,
        COL_NUM_FILES,
        COL_USED_SPACE,
        COL_DATE_ADDED,
        NUM_COLUMNS
    };

    explicit CMediaLibraryDlg(QWidget* parent = nullptr);

    // Before the dialog is shown.
    void setMediaToSelect(int32_t mediaID) { mediaToSelect = mediaID; }
    void setDeletionLocked(bool locked) { deletionLocked = locked; }

    int compareItems(uint32_t data1, uint32_t data2, int column) override;

    // The description dialog; replaceable for tests: answers the new text,
    // or false when it was cancelled.
    std::function<bool(tstring&)> editDescription;

    Utils::UI::CListCtrlEx* list() const { return listCtrl; }
    QPushButton* changeDescriptionButton() const { return changeDescription; }
    QPushButton* deleteButton() const { return remove; }
    // The selected medium, or INVALID_ID.
    int32_t selectedMedia() const;

    void onChangeDescription();
    void onDelete();

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct Entry {
        Data::Media media;
        int32_t numFiles = 0;
        int64_t usedSpace = 0;
    };

    void fillList();
    void selectGivenMedia();
    // Widens the dialog so that no column is cut.
    void fitColumns();
    void updateButtons();
    static QStringList columnTexts(const Entry& entry);

    std::map<int32_t, Entry> entries;
    int32_t mediaToSelect;
    bool deletionLocked = false;
    bool filled = false;
    QLabel* label;
    Utils::UI::CListCtrlEx* listCtrl;
    QPushButton* changeDescription;
    QPushButton* remove;
};
