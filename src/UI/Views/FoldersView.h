// The Folders pane: the folder tree under a caption bar. It reports the
// chosen folder to its observer (the main controller), which shows its
// files. When the chosen folder goes away (its volume unmounted, or removed
// by another program), the nearest folder above it that remains is chosen,
// or none. F5 reads the tree again. User-interface thread only.
#pragma once

#include "UI/Utils/CommandTarget.h"
#include "UI/Utils/UIPanel.h"
#include "UI/Views/CShellFolderTree.h"

#include <QWidget>

#include <filesystem>

class FoldersView : public QWidget, public Utils::UI::UIPanel, public Utils::UI::CommandTarget {
    Q_OBJECT
public:
    class Observer {
    public:
        // The chosen folder changed; empty when none is chosen. `fileSystem`
        // is false for a top entry that is no folder (no files).
        virtual void folderSelected(FoldersView* view, const std::filesystem::path& folder, bool fileSystem) = 0;
        virtual void viewDestroyed(FoldersView* view) = 0;

    protected:
        ~Observer() = default;
    };

    // The tree's context menu.
    static constexpr uint32_t ID_REFRESH = 500;
    static constexpr uint32_t ID_NEW_FOLDER = 502;
    static constexpr uint32_t ID_DELETE = 503;
    static constexpr uint32_t ID_RENAME = 504;
    static constexpr uint32_t ID_IMPORT = 501;
    static constexpr uint32_t MENU_FOLDER = 135;
    static constexpr uint32_t HELP_CONTEXT = 250;
    // Runs a command of the context menu on the current folder.
    void runCommand(uint32_t id);
    bool onCommand(uint32_t id) override;
    bool onUpdateCommand(uint32_t id, Utils::UI::CommandState& state) override;

    FoldersView();
    ~FoldersView() override;

    void setObserver(Observer* observer) { viewObserver = observer; }
    Observer* getFoldersObserver() const { return viewObserver; }

    std::filesystem::path getCurrentFolder() const { return current; }
    // Chooses the folder, or the nearest one above it that the tree shows;
    // false when none.
    bool setCurrentFolder(const std::filesystem::path& folder);
    // The top entries and the folders anew (F5).
    void refresh();

    CShellFolderTree* getTree() const { return tree; }

    // UIPanel
    void focusPanel() override;
    void setCaptionState(int state) override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void onCurrentChanged();
    void showContextMenu(const QPoint& point);
    void showError(const tstring& text);
    void report(const std::filesystem::path& folder);

    CShellFolderTree* tree;
    Observer* viewObserver = nullptr;
    std::filesystem::path current;
    bool reported = false;
};
