// Opening an image in another program, an "external editor".
//
// The programs offered for an image are the desktop's programs for the
// type of its file (FileTypeHandlers), plus the programs the user added by
// hand, minus those the user removed; one of them is the default. The
// user's choices are one record for all file types, kept in the
// preferences node "Choose Programs". This program's own entry and
// executable are never offered.
//
// The manager builds the "E&xternal Editor" submenu of the image context
// menus (commands ID_EXTERNAL_EDITORS_FIRST..ID_EXTERNAL_EDITORS_LAST),
// answers command 665 (open in the default program) and 666 (the program
// chooser), and starts a program on an image's file: the file is preserved
// first, the program gets it as one argument through GIO (never through a
// shell), and a started program puts the image on the watch list of files
// changed outside. The thumbnails panes and image mode hand it their
// commands through onPanelCommand/onUpdatePanelCommand.
//
// One instance, theExternalEditorsManager. User-interface thread only.
#pragma once

#include "Platform/DesktopApps/FileTypeHandlers.h"
#include "Utils/Utils.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>

class QMenu;

namespace Utils::UI {
struct CommandState;
}

class ExternalEditorsManager {
public:
    static constexpr uint32_t ID_EXTERNAL_EDITOR = 665;
    static constexpr uint32_t ID_CHOOSE_EXTERNAL_EDITORS = 666;
    static constexpr uint32_t ID_EXTERNAL_EDITORS_FIRST = 31030; // "Choose &Programs..."
    static constexpr uint32_t ID_EXTERNAL_EDITORS_LAST = 31059;
    static constexpr uint32_t IDS_CHOOSE_PROGRAMS = 6608;
    static constexpr uint32_t IDS_EXTERNAL_EDITOR = 6609;
    static constexpr uint32_t IDS_NO_EDITORS = 6610;
    static constexpr uint32_t IDS_BACKUP_FAILED = 6611;
    static constexpr uint32_t IDS_RUN_FAILED = 6612;

    // Program keys in order: paths compared exactly after lexical
    // normalisation ("a/./b" is "a/b", but "A" is not "a"), desktop ids as
    // they stand.
    struct ProgramLess {
        bool operator()(const tstring& a, const tstring& b) const;
    };
    using ProgramSet = std::set<tstring, ProgramLess>;

    // The user's choices. Stored in "Choose Programs" as "Add", "Remove"
    // (each list joined with "|", a "|" or "\" inside a path escaped with
    // "\") and "Default".
    struct ProgramChoices {
        ProgramSet programs; // the type's own programs; never stored
        ProgramSet added;
        ProgramSet removed;
        tstring defaultProgram; // a program key; empty until one is chosen

        void load();
        void save() const;
    };

    // Shows the program chooser on the choices; true when the user pressed
    // OK (the choices then hold the new ones).
    using ChooserDialog = std::function<bool(ProgramChoices& choices)>;

    ExternalEditorsManager();
    ~ExternalEditorsManager();
    ExternalEditorsManager(const ExternalEditorsManager&) = delete;
    ExternalEditorsManager& operator=(const ExternalEditorsManager&) = delete;

    static bool isMenuCommand(uint32_t id) { return id >= ID_EXTERNAL_EDITORS_FIRST && id <= ID_EXTERNAL_EDITORS_LAST; }
    // 665, 666 and the menu's range.
    static bool isPanelCommand(uint32_t id)
    {
        return id == ID_EXTERNAL_EDITOR || id == ID_CHOOSE_EXTERNAL_EDITORS || isMenuCommand(id);
    }

    // The programs for the image's file type, sorted: existing programs
    // first, then by description. Without the user's choices: the type's
    // own programs only. The image must exist.
    void getEditors(int32_t imageID, FileTypeHandlers::ProgramList& list, bool applyUserChoices);
    // The default among a non-empty list: the user's, else the type's
    // default program when listed, else the first; a new choice is stored.
    FileTypeHandlers::ProgramCommand getDefaultEditor(int32_t imageID, const FileTypeHandlers::ProgramList& list);

    // The editors menu of the image (at most 29 programs, a separator and
    // "Choose &Programs..."), owned by the manager until the next build.
    QMenu* buildMenu(int32_t imageID);
    // Puts the image's editors menu, titled "E&xternal Editor", in place of
    // the menu's item of command 665; nothing when the menu has none.
    void replacePlaceholder(QMenu& menu, int32_t imageID);
    // Runs an entry of the last built menu; false for an id it does not have.
    bool onCommand(uint32_t id);
    void openWithExternalEditor(int32_t imageID);
    void choosePrograms(int32_t imageID);
    // Starts the program on the image's file; true when it started.
    bool runProgram(int32_t imageID, const FileTypeHandlers::ProgramCommand& program);

    // A pane's commands 665, 666 and the menu's range on its current image
    // (Data::INVALID_ID: none). False for other commands.
    bool onPanelCommand(uint32_t id, int32_t imageID);
    // Their state: 665 and 666 enabled when `hasImage`, the range always.
    bool onUpdatePanelCommand(uint32_t id, bool hasImage, Utils::UI::CommandState& state);

    // The program chooser; CChooseProgramsDlg unless replaced (tests).
    void setChooserDialog(ChooserDialog dialog);

    int32_t getMenuImage() const { return menuImageID; }
    const std::map<uint32_t, FileTypeHandlers::ProgramCommand>& getMenuEntries() const { return menuEntries; }

private:
    std::unique_ptr<QMenu> menu;
    std::map<uint32_t, FileTypeHandlers::ProgramCommand> menuEntries;
    int32_t menuImageID;
    ChooserDialog chooserDialog;
};

extern ExternalEditorsManager theExternalEditorsManager;
