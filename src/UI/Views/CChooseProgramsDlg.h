// "Choose External Editors": the programs offered for images, where the
// user adds a program file or desktop entry, removes programs, resets the
// list to the desktop's own programs and chooses the default (shown bold).
//
// It works on a copy of the user's choices: the caller sets them, runs the
// dialog and takes them back after OK; Cancel discards every change, the
// default's too. Programs that no longer exist stay in the choices but are
// not listed. Opening the dialog empties the program information cache, so
// that programs installed or removed meanwhile are seen.
#pragma once

#include "UI/Utils/CListCtrlEx.h"
#include "UI/Views/ExternalEditorsManager.h"

#include <QDialog>

#include <filesystem>
#include <functional>
#include <map>
#include <utility>

class QPushButton;

class CChooseProgramsDlg : public QDialog, public Utils::UI::CListCtrlEx::ListCtrlExObserver {
    Q_OBJECT
public:
    static constexpr uint32_t IDD = 6600;
    static constexpr uint32_t IDS_ADD = 6602;
    static constexpr uint32_t IDS_REMOVE = 6603;
    static constexpr uint32_t IDS_RESET = 6604;
    static constexpr uint32_t IDS_SET_DEFAULT = 6605;
    static constexpr uint32_t IDS_PROGRAMS_FILTER = 6607;
    static constexpr uint32_t IDS_NOT_A_PROGRAM = 6613;

    using ProgramChoices = ExternalEditorsManager::ProgramChoices;

    explicit CChooseProgramsDlg(QWidget* parent = nullptr);

    // Shows the dialog modally over the main window on the choices; true,
    // with the new choices, after OK.
    static bool run(ProgramChoices& choices);

    // Set before the dialog is shown; read after OK.
    void setChoices(const ProgramChoices& choices);
    const ProgramChoices& getChoices() const { return choices; }

    // Asks for a program file; the system's open-file dialog unless
    // replaced (tests). False when the user cancelled.
    std::function<bool(std::filesystem::path& chosen)> askProgramFile;

    void onAdd();
    void onRemove();
    void onSetDefault();
    void onReset();

    Utils::UI::CListCtrlEx* programList() const { return list; }
    QPushButton* removeButton() const { return remove; }
    QPushButton* setDefaultButton() const { return setDefault; }
    // The path of the listed program of that row, in the order shown.
    tstring pathOfRow(int row) const;

    // ListCtrlExObserver: by description, without regard to letter case.
    int compareItems(uint32_t data1, uint32_t data2, int column) override;

private:
    void fillList();
    void markDefault(const tstring& path);
    void updateButtons();
    // The selected program's path; false when nothing is selected.
    bool getSelectedProgram(tstring& path) const;
    // The item data of the listed path, or -1.
    int64_t findItemOf(const tstring& path) const;

    ProgramChoices choices;
    Utils::UI::CListCtrlEx* list = nullptr;
    QPushButton* add = nullptr;
    QPushButton* remove = nullptr;
    QPushButton* setDefault = nullptr;
    QPushButton* reset = nullptr;
    // Item data (order of insertion) -> (description, program key).
    std::map<uint32_t, std::pair<tstring, tstring>> items;
};
