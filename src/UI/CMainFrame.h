// The program's main window.
//
// Thirteen panes sit in a fixed tree of twelve two-sided splitters (S0 to
// S11). The window switches between the thumbnails mode (the Albums, Files
// and Search areas) and image mode. It decides which panes are visible,
// keeps the layout in the "UI" preferences, carries the menu bar, the
// toolbar and the status bar, and is the last stop of every command.
//
// A pane whose view has not been built yet is a PanePlaceholder: an empty
// pane under the caption its view will have. User-interface thread only.
#pragma once

#include "UI/Utils/CommandTarget.h"
#include "UI/Utils/UIPanel.h"
#include "Utils/Utils.h"

#include <QEvent>
#include <QMainWindow>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class AutoUpdate;

namespace Utils::UI {
class CSplitterWndEx;
class CToolBarEx;
} // namespace Utils::UI

namespace UI {
class CMainStatusBar;
class MainController;
class StatusBarSetter;
} // namespace UI

// What the frame needs of image mode: to leave it (false: the user kept
// it, for example by cancelling a save question).
class ImageModeExit {
public:
    virtual bool exitImageMode() = 0;

protected:
    ~ImageModeExit() = default;
};

// An empty pane with its caption, standing for a view not built yet.
class PanePlaceholder : public QWidget, public Utils::UI::UIPanel {
public:
    PanePlaceholder(const QString& caption, bool withClose, bool withMaximize);
};

class CMainFrame : public QMainWindow,
                   public Utils::UI::UIPanel::UIPanelObserver,
                   public Utils::UI::CommandTarget {
public:
    enum ViewMode { THUMBNAILS_VIEW_MODE = 0, SINGLE_IMAGE_VIEW_MODE = 1 };

    // The pane commands.
    static constexpr uint32_t ID_VIEW_ALBUMS = 32791;
    static constexpr uint32_t ID_VIEW_FILES = 32792;
    static constexpr uint32_t ID_VIEW_TAGS = 32793;
    static constexpr uint32_t ID_VIEW_SHOEBOX = 32794;
    static constexpr uint32_t ID_VIEW_SEARCH = 32795;
    static constexpr uint32_t ID_VIEW_IMAGE_MODE = 32796;
    static constexpr uint32_t ID_VIEW_IMAGE_DETAILS = 32797;
    static constexpr uint32_t ID_VIEW_IMAGE_TAGS = 32798;
    static constexpr uint32_t ID_VIEW_ALBUMS_ONLY = 32800;
    static constexpr uint32_t ID_VIEW_FILES_ONLY = 32801;
    static constexpr uint32_t ID_VIEW_SEARCH_ONLY = 32802;
    static constexpr uint32_t ID_VIEW_TAGS_ANY = 32810;
    static constexpr uint32_t ID_EDIT_IMAGE = 32811;
    // The checks after start-up (a newer version, the automatic backup).
    static constexpr uint32_t ID_STARTUP_CHECKS = 267;

    // The panes in the order they are made.
    enum Pane {
        ALBUMS_TREE, TAGS, ALBUM_CONTENTS, SHOEBOX, FOLDERS, FILES, SEARCH_CONTROL,
        SEARCH_RESULTS, BIG_IMAGE, IMAGE_DETAILS, IMAGE_HISTORY, FILMSTRIP, IMAGE_TAGS,
        PANE_COUNT
    };

    // Private events of the frame.
    static const QEvent::Type OPEN_ARGUMENT_FILE_EVENT;

    CMainFrame();
    ~CMainFrame() override;

    // Whether the pane of a pane command is shown, and whether it is
    // maximized (alone in its mode).
    bool isPaneVisible(uint32_t command, bool* maximized = nullptr) const;
    void OnTogglePane(uint32_t command);
    void leaveImageMode();
    // Edit Image: back from image mode; otherwise the first active
    // thumbnails panel that has images opens them in image mode.
    void OnEditImage();
    void showImageModePane(bool show);
    // Shows the Files pane (when hidden) and focuses the files view.
    void showFilesPane();
    void updatePaneCaptions();
    void focusActiveView();
    ViewMode getViewMode() const { return _viewMode; }
    // The active panes that tell the status bar about themselves, the one
    // with the focus first.
    void getActivePanels(std::vector<UI::StatusBarSetter*>& list) const;

    void panelRequest(Utils::UI::UIPanel* panel, int request) override;
    bool onCommand(uint32_t id) override;
    bool onUpdateCommand(uint32_t id, Utils::UI::CommandState& state) override;

    // The tool tip of the Move To Shoebox button (658) of the panes'
    // toolbars: what its picture of the moment says it does.
    static QString moveToShoeboxToolTipText();

    // Start-up.
    static bool isFirstTimeWizardDue();
    // The Files area alone for this run, which a file named on the command
    // line asks for; the next plain start shows the areas stored before.
    void prepareArgumentFileLayout();
    void restoreLayout(int showCommand);
    // The day's update download, while the splash screen shows; its notice
    // comes with the start-up checks.
    void startUpdateDownload();
    // The number of images not backed up, for the backup reminder.
    void snapshotNotBackedUpCount();
    void OnStartupChecks();
    // Asks whether to back up when the images not backed up at start reach
    // the threshold (UI::BackupReminder).
    void showBackupReminder();
    // The tip of the day from the tips file, when the user has not turned
    // it off; the next start shows the tip after the last one seen. A
    // missing file shows nothing at start-up (it is logged).
    void showStartupTip(const std::filesystem::path& tipsFile);

    // A file named on a command line: the Files area alone, on that file
    // (a folder: on that folder). When the window is busy (a modal dialog, a progress session), the
    // newest request waits and is carried out once it is free again.
    bool OnOpenArgumentFile(const std::filesystem::path& path);
    // Posts the open-file request; it runs once the event loop turns.
    void postOpenArgumentFile(const std::filesystem::path& path);
    // Carries out a request that waited; from the idle processing.
    void openPendingArgumentFile();

    // Image mode's controller, when there is one (none: leaving image mode
    // asks nobody).
    void setImageModeExit(ImageModeExit* exit) { _imageModeExit = exit; }
    // Called once the window has closed (the run ends then).
    void setOnClosed(std::function<void()> onClosed) { _onClosed = std::move(onClosed); }
    // The hub between the panes; it lives as long as the frame.
    UI::MainController* mainController() const { return _mainController.get(); }

    // Targets asked after the frame's own commands (parts of the shell that
    // carry a frame command, such as image mode's Edit Image).
    void addCommandTarget(Utils::UI::CommandTarget* target);
    void removeCommandTarget(Utils::UI::CommandTarget* target);

    // Refreshes the toolbar's and the menus' command states and the status
    // bar's counts: once after the user's activity, from the idle hook.
    void refreshAfterActivity();
    // The thumbnails still to make, from any thread.
    void setThumbnailsRemaining(int32_t count);

    // Puts a built view in its pane slot, in place of the placeholder (or
    // of the view there before), with the caption buttons and pane
    // commands of that slot. The frame owns the view from then on. A view
    // that is a UIPanel reports its caption buttons to the frame; one that
    // is a StatusBarSetter feeds the status bar while it is active.
    void setPaneView(Pane pane, QWidget* view);

    Utils::UI::CSplitterWndEx* splitter(int index) const { return _splitters[size_t(index)]; }
    QWidget* pane(Pane pane) const { return _panes[size_t(pane)]; }
    Utils::UI::CToolBarEx* toolBar() const { return _toolBar; }
    UI::CMainStatusBar* statusBarEx() const { return _statusBar; }

    // The first size of each splitter when nothing is stored: a value
    // below 1 is a share of the room, 1 or more pixels, 0 the rest.
    struct SplitterDefault {
        const wchar_t* key;
        double pane0;
        double pane1;
    };
    static const std::array<SplitterDefault, 10> SPLITTER_DEFAULTS;
    static std::pair<int, int> computeDefaultSplitterSizes(int available, double pane0, double pane1);
    // A stored "%d,%d" value, or nothing when it does not parse or a value
    // is negative, too large, or (for a proportional splitter) the second
    // is 0.
    static bool parseSplitterValue(const tstring& text, bool proportional, int& size0, int& size1);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class ControllerLink;

    struct PaneCommands {
        uint32_t own, host, hide, maximize, hideWhenMaximized;
    };

    void createBars();
    void createSplittersAndPanes();
    // The option records, the slideshow viewer and the main controller,
    // made once the panes exist and gone before them.
    void createControllers();
    void destroyControllers();
    void prepareHelpMenu();
    bool onShellCommand(uint32_t id);
    bool onUpdateShellCommand(uint32_t id, Utils::UI::CommandState& state);
    bool isSlideshowShown() const;
    // Where the focus goes when the window is activated.
    void applyFocusRule();
    void startSlideshowOnFile(const std::filesystem::path& path);
    static uint32_t mapExclusiveCommand(uint32_t command, bool& exclusive);
    void restoreSplitter(int index, const wchar_t* key);
    void saveSplitter(int index, const wchar_t* key);
    void saveLayout();
    // Which of the areas of the thumbnails mode show: as stored ("UI"), and
    // as the window shows them now.
    struct ShownAreas {
        bool albums = true;
        bool files = false;
        bool search = false;
    };
    static ShownAreas storedAreas();
    ShownAreas shownAreas() const;
    bool isFrameBusy() const;
    void onSecondInstance();
    void onUpdateItemInfo();
    bool isStartupComplete() const;
    bool onExtraCommand(uint32_t id);
    bool onExtraUpdateCommand(uint32_t id, Utils::UI::CommandState& state);

    ViewMode _viewMode = THUMBNAILS_VIEW_MODE;
    std::array<Utils::UI::CSplitterWndEx*, 12> _splitters {};
    std::array<QWidget*, PANE_COUNT> _panes {};
    std::map<Utils::UI::UIPanel*, PaneCommands> _panels;
    Utils::UI::CToolBarEx* _toolBar = nullptr;
    UI::CMainStatusBar* _statusBar = nullptr;
    ImageModeExit* _imageModeExit = nullptr;
    std::unique_ptr<ControllerLink> _controllerLink;
    std::unique_ptr<UI::MainController> _mainController;
    std::unique_ptr<AutoUpdate> _autoUpdate;
    std::optional<int64_t> _notBackedUpCount;
    std::vector<Utils::UI::CommandTarget*> _extraTargets;
    std::function<void()> _onClosed;
    std::filesystem::path _pendingArgumentFile;
    // The areas that a file named on a command line replaced with the Files
    // area alone. Saved at close instead of the areas shown, until the user
    // chooses areas himself: the Files area of a picture opened from the
    // file manager is no layout the user chose.
    std::optional<ShownAreas> _areasBeforeArgumentFile;
    bool _argumentFileLayout = false;
    bool _closing = false;
};
