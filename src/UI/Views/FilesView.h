// The Files pane: a toolbar (Sort, Show In Album, Delete File, Refresh) and
// the location box over the image files of the folder the Folders pane
// chose. Commands go to the location box while it has the focus, then to
// the files panel, then to the view. A folder typed into the box and confirmed with Enter
// goes to the observer (the main controller), which shows it when it exists;
// otherwise the focus stays in the box. A double click (or Enter) on a file
// asks the observer to open it among the folder's files. A folder set while
// the pane is hidden is read when it is shown. User-interface thread only.
#pragma once

#include "UI/Utils/CLocationCtrl.h"
#include "UI/Utils/CommandTarget.h"
#include "UI/Utils/StatusBarSetter.h"
#include "UI/Utils/UIPanel.h"
#include "UI/Views/FolderImagesPanel.h"

#include <QWidget>

#include <filesystem>
#include <vector>

namespace Utils::UI {
class CEmbdToolBar;
}

class FilesView : public QWidget,
                  public Utils::UI::UIPanel,
                  public Utils::UI::CommandTarget,
                  public UI::StatusBarSetter {
    Q_OBJECT
public:
    static constexpr uint32_t TOOLBAR = 170;
    static constexpr uint32_t HELP_CONTEXT = 100;
    static constexpr int TOOLBAR_ID = 101;

    class FilesViewObserver {
    public:
        // A folder was typed into the location box; true when it is shown.
        virtual bool folderRequested(FilesView* view, const std::filesystem::path& folder) = 0;
        // Opens `files[index]` (the folder's files, in the pane's order).
        virtual void openFiles(FilesView* view, const std::vector<std::filesystem::path>& files, int index) = 0;
        virtual void viewDestroyed(FilesView* view) = 0;

    protected:
        ~FilesViewObserver() = default;
    };

    FilesView();
    ~FilesView() override;

    void setObserver(FilesViewObserver* observer) { viewObserver = observer; }

    // Shows the folder's path in the location box and its files (none for
    // a top entry that is no folder, `listable` false).
    void showFolder(const std::filesystem::path& folder, bool listable = true);
    const std::filesystem::path& getFolder() const { return folder; }

    FolderImagesPanel* getFilesPanel() const { return panel; }
    Utils::UI::CLocationCtrl* getLocationCtrl() const { return location; }
    Utils::UI::CEmbdToolBar* getToolBar() const { return toolBar; }

    bool onCommand(uint32_t id) override;
    bool onUpdateCommand(uint32_t id, Utils::UI::CommandState& state) override;
    void getStatusInfo(int& itemCount, int& selectedCount, tstring& info) override;

    // UIPanel
    void focusPanel() override;
    void prepareClose() override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void onLocationEntered();

    Utils::UI::CEmbdToolBar* toolBar = nullptr;
    Utils::UI::CLocationCtrl* location;
    FolderImagesPanel* panel;
    FilesViewObserver* viewObserver = nullptr;
    std::filesystem::path folder;
};
