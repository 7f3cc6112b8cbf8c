/*
 * Builds the main window as a tree of nested splitters with thirteen panes and decides which of
 * them show. Commands arrive at onCommand, which offers them to the panes first, then handles the
 * window's own and at last asks the added targets; onUpdateCommand takes the same path for the
 * state of menu items and buttons. Pane commands end in OnTogglePane, which changes the view mode
 * and the hidden splitter sides, and isPaneVisible reads visibility back from these. closeEvent
 * stores the layout that restoreLayout reads. A file to open from outside waits while the window
 * is busy and is taken up by refreshAfterActivity.
 */
#include "UI/CMainFrame.h"

#include "BurnCD/CNumediaWrapper.h"
#include "Commands/CommandsManager.h"
#include "Data/MediasManager.h"
#include "Images/ImageResources.h"
#include "Options/OptionRecords.h"
#include "Options/OtherOptions.h"
#include "Options/SlideshowOptions.h"
#include "Platform/Desktop/ScreenSaverInhibitor.h"
#include "Slideshow/SlideshowViewer.h"
#include "Data/BackupDatabase.h"
#include "UI/AutoUpdate.h"
#include "UI/BackupReminder.h"
#include "UI/CAboutDlg.h"
#include "UI/CDiagnosticsDlg.h"
#include "UI/CMainOptionsDlg.h"
#include "UI/Utils/CXHTMLTipOfTheDayDlg.h"
#include "UI/Utils/DialogHelpers.h"
#include "Utils/Folders.h"
#include "Utils/Logging.h"
#include "UI/CMainStatusBar.h"
#include "UI/CQuilloraApp.h"
#include "UI/HelpMenuDiagnostics.h"
#include "UI/MainController.h"
#include "UI/ImportCommands.h"
#include "UI/SingleInstance.h"
#include "UI/ThumbnailSizeCommands.h"
#include "UI/Utils/CCaptionBar.h"
#include "UI/Utils/CSplitterWndEx.h"
#include "UI/Utils/CToolBarEx.h"
#include "UI/Utils/CommandAction.h"
#include "UI/Utils/HelpManager.h"
#include "UI/Utils/IconsManager.h"
#include "UI/Utils/MainWindow.h"
#include "UI/Utils/MenuTable.h"
#include "UI/Utils/StatusBarSetter.h"
#include "UI/Utils/WindowPlacement.h"
#include "UI/Views/ThumbsPanel.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"
#include "Utils/MessageBoxService.h"
#include "Utils/Preferences.h"
#include "Utils/ProgressThread.h"
#include "Utils/StringTable.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>

#include <algorithm>
#include <cwchar>
#include <limits>

using Utils::UI::CommandState;
using Utils::UI::CSplitterWndEx;
using Utils::UI::UIPanel;
using Utils::UI::uiNode;

namespace fs = std::filesystem;

namespace {

// The tables below repeat several of these as bare numbers (664 is ID_SLIDESHOW, 57643 is
// ID_EDIT_UNDO), so a number changed here must change there too.
constexpr uint32_t ID_PREVIOUS_IMAGE = 812;
constexpr uint32_t ID_NEXT_IMAGE = 813;
constexpr uint32_t ID_SLIDESHOW = 664;
constexpr uint32_t ID_EXTERNAL_EDITOR = 665;
constexpr uint32_t ID_EDIT_UNDO = 57643;
constexpr uint32_t ID_EDIT_REDO = 57644;
constexpr uint32_t ID_APP_EXIT = 57665;
constexpr uint32_t ID_APP_ABOUT = 57664;
constexpr uint32_t ID_HELP_FINDER = 57667;
constexpr uint32_t ID_HELP = 57670;
constexpr uint32_t ID_SUPPORT = 269;
constexpr uint32_t ID_VIEW_OPTIONS = 251;
constexpr uint32_t IDS_MAIN_FRAME_PRODUCT_NAME = 128;
constexpr uint32_t IDS_NO_IMAGES_TO_EDIT = 10150;
constexpr uint32_t FRAME_HELP_CONTEXT = 128 + 0x20000;
constexpr uint32_t SUPPORT_HELP_CONTEXT = 40;
constexpr uint32_t MAIN_MENU = 128;
constexpr uint32_t MAIN_TOOLBAR = 128;

// The pane's caption text (placeholders), and which caption buttons it has.
struct PaneRow {
    // A string table number, loaded when the placeholder is made.
    uint32_t caption;
    // Commands, with 0 for none. own shows the pane itself; host stands for the area of a pane
    // without a command of its own. hide and maximize are what the caption buttons send.
    // hideWhenMaximized replaces hide while the pane's area stands alone, because a plain toggle
    // does not hide the last area left.
    uint32_t own, host, hide, maximize, hideWhenMaximized;
};

// Indexed by Pane, so the rows must keep the order of the enum and of PANE_PLACES. Each row has
// own or host set, as updatePaneCaptions asks isPaneVisible about one of them. Closing the
// maximized folders pane sends 32800, the command that maximizes the albums tree, since 32792
// would change nothing there.
const PaneRow PANE_ROWS[CMainFrame::PANE_COUNT] = {
    {10910, 32791, 0, 32791, 32800, 0}, // albums tree
    {10911, 32793, 0, 32793, 0, 0},     // tags
    {10912, 0, 32791, 0, 0, 0},         // album contents
    {10913, 32794, 0, 32794, 0, 0},     // shoebox
    {187, 32792, 0, 32792, 32801, 32800},   // folders (the Files pane)
    {10915, 0, 32792, 0, 0, 0},         // files
    {10916, 32795, 0, 32795, 32802, 32800}, // search criteria
    {10917, 0, 32795, 0, 0, 0},         // search results
    {10918, 32796, 0, 0, 0, 0},         // big image
    {10919, 32797, 0, 32797, 0, 0},     // image details
    {10920, 0, 32796, 0, 0, 0},         // history
    {10921, 0, 32796, 0, 0, 0},         // filmstrip
    {10922, 32798, 0, 32798, 32798, 0}, // image mode's tags
};

// Toolbar button texts by command.
const std::pair<uint32_t, uint32_t> TOOLBAR_TEXTS[] = {
    {32791, 170}, {32792, 171}, {32795, 172}, {32810, 177}, {32811, 173},
    {664, 176},   {57607, 2400}, {603, 174},  {657, 175},   {7900, 7905},
};

// Command pictures: {command, large-set picture (0: none), small-set picture}.
const std::array<uint32_t, 3> COMMAND_PICTURES[] = {
    {32791, 114, 150}, {32792, 115, 151}, {32795, 116, 152}, {32810, 117, 153},
    {32811, 118, 154}, {663, 0, 154},     {664, 119, 155},   {57607, 120, 156},
    {603, 121, 157},   {657, 122, 158},   {7900, 7921, 7920}, {57635, 0, 124},
    {57634, 0, 125},   {57637, 0, 126},   {57643, 0, 127},   {57644, 0, 128},
    {57667, 0, 131},   {57670, 0, 131},   {7800, 0, 556},
};

using ::Utils::UI::text;

// Carries a path through Qt's event queue from postOpenArgumentFile to event(). Delivery comes
// after the sender has returned, so the event holds its own copy of the path.
class FrameEvent : public QEvent {
public:
    FrameEvent(QEvent::Type type, std::filesystem::path path) : QEvent(type), path(std::move(path)) {}
    std::filesystem::path path;
};

} // namespace

// What the main controller asks of the frame.
class CMainFrame::ControllerLink final : public UI::MainController::Frame {
public:
    // The main controller is handed a plain pointer to this link, so destroyControllers drops the
    // controller before the link.
    explicit ControllerLink(CMainFrame& frame) : _frame(frame) {}
    QWidget* getFrameWindow() override { return &_frame; }
    bool isPaneVisible(uint32_t paneCommand) override { return _frame.isPaneVisible(paneCommand); }
    void OnTogglePane(uint32_t paneCommand) override { _frame.OnTogglePane(paneCommand); }
    void showFilesPane() override { _frame.showFilesPane(); }

private:
    CMainFrame& _frame;
};

// A number reserved with Qt, so that event() can rely on the type before it casts to FrameEvent.
const QEvent::Type CMainFrame::OPEN_ARGUMENT_FILE_EVENT =
    static_cast<QEvent::Type>(QEvent::registerEventType());

// Fills a pane until setPaneView puts a real view there. It takes the focus by click and by Tab,
// so focusActiveView can give it the keyboard like a real view.
PanePlaceholder::PanePlaceholder(const QString& caption, bool withClose, bool withMaximize)
{
    setFocusPolicy(Qt::StrongFocus);
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    createCaption(this, caption, withClose, withMaximize);
}

// Where each pane goes: {splitter, side}, in the order of the panes.
static const std::pair<int, int> PANE_PLACES[CMainFrame::PANE_COUNT] = {
    {3, 0}, {3, 1}, {4, 0}, {4, 1}, {6, 0}, {6, 1}, {7, 0},
    {7, 1}, {9, 0}, {9, 1}, {10, 1}, {11, 0}, {11, 1},
};

// Preference key, then the default size of side 0 or of side 1; the number left at 0 marks the
// side that takes the rest. Below 1 the number is a share of the space, from 1 up it is pixels:
// {0.25, 0} gives side 0 a quarter, {0, 197} gives side 1 197 pixels. Changing a key loses the
// sizes stored under it, and restoreLayout picks the rows by position.
const std::array<CMainFrame::SplitterDefault, 10> CMainFrame::SPLITTER_DEFAULTS = {{
    {L"ThumbModes Splitter", 0.5, 0},
    {L"Albums Splitter", 0.25, 0},
    {L"Tags Splitter", 0, 0.5},
    {L"Shoebox Splitter", 0, 0.5},
    {L"Files Splitter", 0.25, 0},
    {L"Search Splitter", 260, 0},
    {L"Image Splitter", 180, 0},
    {L"ImageDetails Splitter", 0, 197},
    {L"Filmstrip Splitter", 0, 150},
    {L"Big Image Tags Splitter", 0, 0.5},
}};

// The splitter each stored key belongs to, in the defaults' order.
static const int SPLITTER_OF_KEY[10] = {1, 2, 3, 4, 6, 7, 8, 9, 10, 11};

CMainFrame::CMainFrame()
{
    // The views read their settings as they are made.
    Options::OptionRecords::loadAll();
    setWindowTitle(text(128));
    setMinimumSize(300, 300);
    createBars();
    createSplittersAndPanes();
    // The main controller is given two of the panes, so they must exist by now.
    createControllers();
    // On the application object the filter sees key presses before the focused widget does, which
    // lets image mode take Escape and the page keys from its panes.
    qApp->installEventFilter(this);
}

CMainFrame::~CMainFrame()
{
    qApp->removeEventFilter(this);
    // The controllers go while the panes still exist; Qt deletes the child widgets later, in the
    // base class destructor.
    destroyControllers();
    // If another window has been set since, that one stays.
    if (Utils::UI::MainWindow::get() == this)
        Utils::UI::MainWindow::set(nullptr);
}

// The menu bar is filled before prepareHelpMenu searches it, and the command pictures are
// registered before the toolbar is loaded.
void CMainFrame::createBars()
{
    ImageResources::ensureFallbackIconTheme();
    Utils::UI::MenuTable::fillMenuBar(*menuBar(), MAIN_MENU, nullptr);
    prepareHelpMenu();
    // F11 opens the current image in its external editor, wherever the
    // focused pane has one; the command is on no menu of the frame.
    auto* externalEditor = new Utils::UI::CommandAction(ID_EXTERNAL_EDITOR, QString(), this);
    externalEditor->setShortcut(QKeySequence(Qt::Key_F11));
    addAction(externalEditor);
    // F1 opens the help page of the pane that has the keyboard (the frame's
    // own page when none has one); Help > Help Topics opens the contents.
    auto* help = new Utils::UI::CommandAction(ID_HELP, QString(), this);
    help->setShortcut(QKeySequence(Qt::Key_F1));
    addAction(help);

    // A theme without one of these icons leaves that command without a
    // picture.
    for (const auto& [command, large, small] : COMMAND_PICTURES) {
        // A large picture of 0, as in the row for 57643, skips the large set and leaves that
        // command with just its small picture.
        if (large && !ImageResources::load(large).isNull())
            Utils::UI::theIconsManager.registerCommandBitmaps(command, int(large), false);
        if (!ImageResources::load(small).isNull())
            Utils::UI::theIconsManager.registerCommandBitmaps(command, int(small), true);
    }
    _toolBar = new Utils::UI::CToolBarEx(true, this);
    _toolBar->setObjectName(QStringLiteral("mainToolBar"));
    _toolBar->setCommandsToMainWindow();
    _toolBar->loadToolBar(MAIN_TOOLBAR);
    _toolBar->setImageSize(24, 24);
    _toolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    for (const auto& [command, string] : TOOLBAR_TEXTS)
        _toolBar->setButtonText(command, text(string));
    // Each button as wide as its own text and icon: all of them fit at 1024
    // pixels.
    _toolBar->setAutoSize();
    _toolBar->setBorders();
    _toolBar->setMovable(false);
    addToolBar(Qt::TopToolBarArea, _toolBar);

    _statusBar = new UI::CMainStatusBar(this);
    setStatusBar(_statusBar);
    // Needs the status bar made above: without one the call does nothing.
    setThumbnailsRemaining(0);
}

// Finds the menu by a command in it rather than by its title, so a translated title does not
// matter. The search ends at the first match; without an About item nothing is prepared.
void CMainFrame::prepareHelpMenu()
{
    // The Help menu is the one that holds the About item.
    for (QAction* title : menuBar()->actions()) {
        QMenu* menu = title->menu();
        if (!menu)
            continue;
        for (const QAction* item : menu->actions()) {
            if (Utils::UI::commandIdOf(item) == ID_APP_ABOUT) {
                UI::HelpMenuDiagnostics::prepareHelpMenu(*menu);
                return;
            }
        }
    }
}

// Makes the one global slideshow viewer, then the link and the main controller that talks through
// it. The controller receives the album contents and shoebox panes as pointers, so setPaneView has
// to tell it when either is replaced.
void CMainFrame::createControllers()
{
    SL_ASSERT_MSG(Slideshow::theSlideshowViewer == nullptr, L"theSlideshowViewer == NULL");
    Slideshow::theSlideshowViewer = new Slideshow::SlideshowViewer();
    Slideshow::theSlideshowViewer->create(this);
    // The lambda captures the frame but is held in a static place, so destroyControllers must
    // clear it before the frame is gone.
    Slideshow::SlideshowViewer::imageModeQuery() = [this] { return _viewMode == SINGLE_IMAGE_VIEW_MODE; };
    _controllerLink = std::make_unique<ControllerLink>(*this);
    _mainController =
        std::make_unique<UI::MainController>(_controllerLink.get(), _panes[ALBUM_CONTENTS], _panes[SHOEBOX]);
}

void CMainFrame::destroyControllers()
{
    // The main controller goes before image mode's controller and the
    // views, the slideshow after them.
    _mainController.reset();
    _controllerLink.reset();
    delete Slideshow::theSlideshowViewer;
    Slideshow::theSlideshowViewer = nullptr;
    Slideshow::SlideshowViewer::imageModeQuery() = nullptr;
}

// Also false while there is no viewer, so callers need no null test of their own.
bool CMainFrame::isSlideshowShown() const
{
    return Slideshow::theSlideshowViewer && Slideshow::theSlideshowViewer->isVisible();
}

// Builds the tree from splitter 0 down and puts placeholders in its leaves. Side 0 of splitter 0
// is thumbnails mode, side 1 image mode. Under splitter 1 lie the albums area (2) on side 0 and
// Files or Search (5) on side 1. Under splitter 8 lie history, filmstrip and image tags (10 and
// 11) on side 0, big image and details (9) on side 1.
void CMainFrame::createSplittersAndPanes()
{
    auto& s = _splitters;
    s[0] = new CSplitterWndEx(this, false);
    s[0]->m_resizeBehavior = CSplitterWndEx::FIXED_0;
    setCentralWidget(s[0]);
    struct Nested {
        int index, parent, side;
        bool vertical;
        CSplitterWndEx::ResizeBehavior behaviour;
    };
    // A parent must come before its children, since createNested is called on the splitter an
    // earlier row has made. The row {6, 5, 0, ...} puts splitter 6 on side 0 of splitter 5.
    const Nested nested[] = {
        {1, 0, 0, false, CSplitterWndEx::PROPORTIONAL}, {2, 1, 0, true, CSplitterWndEx::FIXED_0},
        {3, 2, 0, false, CSplitterWndEx::PROPORTIONAL}, {4, 2, 1, false, CSplitterWndEx::PROPORTIONAL},
        {5, 1, 1, true, CSplitterWndEx::FIXED_0},       {6, 5, 0, true, CSplitterWndEx::FIXED_0},
        {7, 5, 1, true, CSplitterWndEx::FIXED_0},       {8, 0, 1, true, CSplitterWndEx::FIXED_0},
        {9, 8, 1, false, CSplitterWndEx::FIXED_1},      {10, 8, 0, false, CSplitterWndEx::FIXED_1},
        {11, 10, 0, false, CSplitterWndEx::PROPORTIONAL},
    };
    for (const auto& n : nested) {
        s[size_t(n.index)] = s[size_t(n.parent)]->createNested(n.side, n.vertical);
        // restoreSplitter reads this later to decide whether stored sizes also set a proportion.
        s[size_t(n.index)]->m_resizeBehavior = n.behaviour;
    }
    for (int i = 0; i < PANE_COUNT; ++i) {
        const PaneRow& row = PANE_ROWS[i];
        // Caption buttons where the pane has a command for them.
        auto* placeholder = new PanePlaceholder(text(row.caption),
                                                row.hide != 0 || row.own == ID_VIEW_IMAGE_MODE,
                                                row.maximize != 0);
        placeholder->setObjectName(QString("pane%1").arg(i));
        _panes[size_t(i)] = placeholder;
        s[size_t(PANE_PLACES[i].first)]->createPaneView(PANE_PLACES[i].second, placeholder);
        placeholder->setObserver(this);
        // Lets panelRequest and updatePaneCaptions find a pane's commands from the panel alone.
        _panels[placeholder] = {row.own, row.host, row.hide, row.maximize, row.hideWhenMaximized};
    }
}

// Replaces the widget of a pane and deletes the old one, so nobody may keep a pointer to it. The
// old panel leaves _panels before it is deleted, and the main controller gets the current album
// panes if one of them changed. Setting the same view again does nothing. A view that is no
// UIPanel is placed too, but gets no caption state.
void CMainFrame::setPaneView(Pane pane, QWidget* view)
{
    SL_ASSERT(view && pane >= 0 && pane < PANE_COUNT);
    QWidget* old = _panes[size_t(pane)];
    if (old == view)
        return;
    const auto [splitter, side] = PANE_PLACES[pane];
    const PaneRow& row = PANE_ROWS[pane];
    if (auto* oldPanel = dynamic_cast<UIPanel*>(old))
        _panels.erase(oldPanel);
    // Asked before the old view is deleted, because the focus is lost together with it.
    const bool hadFocus = old && old->isAncestorOf(QApplication::focusWidget());
    view->setObjectName(QString("pane%1").arg(int(pane)));
    _panes[size_t(pane)] = view;
    _splitters[size_t(splitter)]->createPaneView(side, view);
    if (auto* panel = dynamic_cast<UIPanel*>(view)) {
        panel->setObserver(this);
        _panels[panel] = {row.own, row.host, row.hide, row.maximize, row.hideWhenMaximized};
    }
    delete old;
    if (_mainController && (pane == ALBUM_CONTENTS || pane == SHOEBOX))
        _mainController->setAlbumViews(_panes[ALBUM_CONTENTS], _panes[SHOEBOX]);
    if (hadFocus)
        view->setFocus();
    updatePaneCaptions();
}

// Splits a command that shows one area alone into the plain command and a flag. ID_VIEW_FILES_ONLY
// becomes ID_VIEW_FILES with exclusive true; other commands come back unchanged with exclusive
// false.
uint32_t CMainFrame::mapExclusiveCommand(uint32_t command, bool& exclusive)
{
    exclusive = true;
    switch (command) {
    case ID_VIEW_ALBUMS_ONLY:
        return ID_VIEW_ALBUMS;
    case ID_VIEW_FILES_ONLY:
        return ID_VIEW_FILES;
    case ID_VIEW_SEARCH_ONLY:
        return ID_VIEW_SEARCH;
    default:
        exclusive = false;
        return command;
    }
}

// Derives visibility from the view mode and the hidden sides, so there is no separate flag to keep
// in step. Tags, for example, need thumbnails mode, side 0 of splitter 1 and side 1 of splitter 3.
// maximized tells whether the neighbouring area is hidden, whatever the result is, so it has a
// meaning just for a visible pane; for tags and shoebox it stays false. The exclusive commands
// must go through mapExclusiveCommand first.
bool CMainFrame::isPaneVisible(uint32_t command, bool* maximized) const
{
    auto hidden = [this](int s, int side) { return _splitters[size_t(s)]->getHiddenSide() == side; };
    const bool thumbs = _viewMode == THUMBNAILS_VIEW_MODE;
    bool visible = false;
    bool max = false;
    switch (command) {
    case ID_VIEW_ALBUMS:
        visible = thumbs && !hidden(1, 0);
        max = hidden(1, 1);
        break;
    case ID_VIEW_FILES:
        // Splitter 5 has Files on side 0 and Search on side 1 and is switched with showOnlyPane,
        // so showing one of them hides the other.
        visible = thumbs && !hidden(1, 1) && !hidden(5, 0);
        max = hidden(1, 0);
        break;
    case ID_VIEW_TAGS:
        visible = thumbs && !hidden(1, 0) && !hidden(3, 1);
        break;
    case ID_VIEW_SHOEBOX:
        visible = thumbs && !hidden(1, 0) && !hidden(4, 1);
        break;
    case ID_VIEW_SEARCH:
        visible = thumbs && !hidden(1, 1) && !hidden(5, 1);
        max = hidden(1, 0);
        break;
    case ID_VIEW_IMAGE_MODE:
        visible = !thumbs;
        // Image mode counts as maximized when both the filmstrip side and the details are hidden.
        max = hidden(8, 0) && hidden(9, 1);
        break;
    case ID_VIEW_IMAGE_DETAILS:
        visible = !thumbs && !hidden(9, 1);
        break;
    case ID_VIEW_IMAGE_TAGS:
        visible = !thumbs && !hidden(11, 1);
        break;
    default:
        SL_ASSERT_MSG(false, L"false");
    }
    if (maximized)
        *maximized = max;
    return visible;
}

// A plain command shows a hidden area, and hides a shown one if the other side of splitter 1
// remains. An exclusive command leaves its area alone on the screen. With Albums and Search shown,
// ID_VIEW_FILES swaps Search for Files; given again, it hides Files. With Files alone it changes
// nothing.
void CMainFrame::OnTogglePane(uint32_t command)
{
    bool exclusive = false;
    const uint32_t cmd = mapExclusiveCommand(command, exclusive);
    auto S = [this](int i) { return _splitters[size_t(i)]; };
    auto hidden = [this](int s, int side) { return _splitters[size_t(s)]->getHiddenSide() == side; };
    // Areas chosen now are the ones to keep.
    if (cmd == ID_VIEW_ALBUMS || cmd == ID_VIEW_FILES || cmd == ID_VIEW_SEARCH)
        _areasBeforeArgumentFile.reset();
    // The range tests need the commands numbered without gaps, from ID_VIEW_ALBUMS to
    // ID_VIEW_SEARCH and from ID_VIEW_IMAGE_MODE to ID_VIEW_IMAGE_TAGS.
    if (cmd >= ID_VIEW_ALBUMS && cmd <= ID_VIEW_SEARCH) {
        bool modeChanged = false;
        if (_viewMode == SINGLE_IMAGE_VIEW_MODE) {
            // Image mode may refuse to end; the command is then dropped before a splitter or the
            // mode has changed.
            if (_imageModeExit && !_imageModeExit->exitImageMode())
                return;
            S(0)->showOnlyPane(0);
            _viewMode = THUMBNAILS_VIEW_MODE;
            // A command that has just brought the window back from image mode shows its pane and
            // must not hide it in the same step.
            modeChanged = true;
        }
        if (cmd == ID_VIEW_ALBUMS) {
            if (hidden(1, 0)) {
                // Side 0 is shown before side 1 is hidden, so splitter 1 keeps a visible side
                // throughout.
                S(1)->togglePane(0);
                if (exclusive)
                    S(1)->togglePane(1);
            } else if (exclusive) {
                if (!hidden(1, 1))
                    S(1)->togglePane(1);
            } else if (!modeChanged && !hidden(1, 1)) {
                S(1)->togglePane(0);
            }
        } else if (cmd == ID_VIEW_FILES || cmd == ID_VIEW_SEARCH) {
            const int side = cmd == ID_VIEW_FILES ? 0 : 1;
            // Read before showOnlyPane changes it. If the other side was hidden, this one was
            // already chosen and a plain command may hide the area; otherwise the command is a
            // switch between Files and Search and the area has to stay.
            const bool wasShown = hidden(5, 1 - side);
            S(5)->showOnlyPane(side);
            if (hidden(1, 1)) {
                S(1)->togglePane(1);
                if (exclusive)
                    S(1)->togglePane(0);
            } else if (exclusive) {
                if (!hidden(1, 0))
                    S(1)->togglePane(0);
            } else if (!modeChanged && wasShown && !hidden(1, 0)) {
                S(1)->togglePane(1);
            }
        } else {
            const int s = cmd == ID_VIEW_TAGS ? 3 : 4;
            // When the albums area or thumbnails mode has just come back, the pane is made visible
            // rather than toggled. A toggle would hide tags that were left shown.
            if (hidden(1, 0) || modeChanged) {
                if (hidden(1, 0))
                    S(1)->togglePane(0);
                if (hidden(s, 1))
                    S(s)->togglePane(1);
            } else {
                S(s)->togglePane(1);
            }
        }
    } else if (cmd >= ID_VIEW_IMAGE_MODE && cmd <= ID_VIEW_IMAGE_TAGS) {
        const bool wasImageMode = _viewMode == SINGLE_IMAGE_VIEW_MODE;
        // Image details do not open image mode by themselves: outside it their command changes no
        // pane.
        if (!wasImageMode && cmd != ID_VIEW_IMAGE_DETAILS) {
            S(0)->showOnlyPane(1);
            _viewMode = SINGLE_IMAGE_VIEW_MODE;
        }
        if (cmd == ID_VIEW_IMAGE_DETAILS && wasImageMode)
            S(9)->togglePane(1);
        // On entering image mode the tags are shown if they were hidden; once in it, the command
        // toggles them.
        if (cmd == ID_VIEW_IMAGE_TAGS && (wasImageMode || hidden(11, 1)))
            S(11)->togglePane(1);
    } else {
        SL_ASSERT_MSG(false, L"false");
    }
    updatePaneCaptions();
}

// Gives the panels their caption state: 0 hidden, 1 shown, 2 maximized. Call it after a change of
// the mode or of a hidden side; it also moves the focus out of a pane that has just disappeared.
void CMainFrame::updatePaneCaptions()
{
    for (auto& [panel, commands] : _panels) {
        const uint32_t command = commands.own ? commands.own : commands.host;
        bool maximized = false;
        const bool visible = isPaneVisible(command, &maximized);
        panel->setCaptionState(!visible ? 0 : maximized ? 2 : 1);
    }
    focusActiveView();
}

// Leaves the focus alone while it is on a visible, enabled widget of the frame other than a
// splitter. Otherwise the first visible candidate gets it. The first three candidates need
// thumbnails mode, so in image mode the choice falls on the big image.
void CMainFrame::focusActiveView()
{
    QWidget* focus = QApplication::focusWidget();
    if (focus && focus->isVisible() && focus->isEnabled() && !qobject_cast<QSplitter*>(focus) &&
        isAncestorOf(focus))
        return;
    const std::pair<uint32_t, Pane> candidates[] = {
        {ID_VIEW_ALBUMS, ALBUM_CONTENTS}, {ID_VIEW_FILES, FILES},
        {ID_VIEW_SEARCH, SEARCH_RESULTS}, {ID_VIEW_IMAGE_MODE, BIG_IMAGE}};
    for (const auto& [command, pane] : candidates) {
        if (isPaneVisible(command)) {
            _panes[size_t(pane)]->setFocus();
            return;
        }
    }
}

// Translates a caption button into a command from PANE_ROWS and leaves the change to OnTogglePane.
// The panel must be one registered in _panels and must be visible.
void CMainFrame::panelRequest(Utils::UI::UIPanel* panel, int request)
{
    SL_ASSERT_MSG(request == Utils::UI::UIPanel::HIDE_PANEL || request == Utils::UI::UIPanel::MAXIMIZE_PANEL,
                  L"request == UIPanel::UIPanelObserver::HIDE_PANEL || request == UIPanel::UIPanelObserver::MAXIMIZE_PANEL");
    const auto it = _panels.find(panel);
    SL_ASSERT_MSG(it != _panels.end(), L"i != panels.end()");
    const PaneCommands& commands = it->second;
    const uint32_t command = commands.own ? commands.own : commands.host;
    bool maximized = false;
    // The condition also fills maximized, which the choice between hide and hideWhenMaximized
    // reads below.
    SL_ASSERT_MSG(isPaneVisible(command, &maximized), L"visible");
    uint32_t idToToggle = 0;
    if (request == Utils::UI::UIPanel::HIDE_PANEL) {
        // The big image's row has no hide command: its close button ends image mode instead.
        if (commands.own == ID_VIEW_IMAGE_MODE) {
            leaveImageMode();
            return;
        }
        idToToggle = maximized && commands.hideWhenMaximized ? commands.hideWhenMaximized : commands.hide;
    } else {
        idToToggle = commands.maximize;
    }
    SL_ASSERT_MSG(idToToggle != 0, L"idToToggle != 0");
    OnTogglePane(idToToggle);
}

// The way back for Escape, the close button and ID_EDIT_IMAGE. Splitter and _viewMode change after
// exitImageMode has agreed, so a refusal leaves both as they were.
void CMainFrame::leaveImageMode()
{
    if (_viewMode != SINGLE_IMAGE_VIEW_MODE)
        return;
    if (_imageModeExit && !_imageModeExit->exitImageMode())
        return;
    _splitters[0]->showOnlyPane(0);
    _viewMode = THUMBNAILS_VIEW_MODE;
    updatePaneCaptions();
}

// In image mode the command leads back to the thumbnails. Otherwise the active panels are tried,
// the focused area first, until one opens its images; the message appears when none does.
void CMainFrame::OnEditImage()
{
    if (_viewMode == SINGLE_IMAGE_VIEW_MODE) {
        leaveImageMode();
        return;
    }
    std::vector<UI::StatusBarSetter*> active;
    getActivePanels(active);
    for (UI::StatusBarSetter* setter : active) {
        // The pane is a thumbnails panel, or holds one under its caption
        // or toolbar.
        auto* panel = dynamic_cast<ThumbsPanel*>(setter);
        if (auto* pane = dynamic_cast<QWidget*>(setter); !panel && pane) {
            // Looks at direct children alone, so a thumbnails panel nested deeper is not found.
            for (QObject* child : pane->children())
                if ((panel = dynamic_cast<ThumbsPanel*>(child)))
                    break;
        }
        if (panel && panel->editImages(NO_ITEM))
            return;
    }
    Utils::UI::MessageBoxService::show(Utils::StringTable::get(IDS_MAIN_FRAME_PRODUCT_NAME),
                                       Utils::StringTable::get(IDS_NO_IMAGES_TO_EDIT),
                                       Utils::UI::MessageIcon::Exclamation);
}

// Shows or hides side 0 of splitter 8 as a whole, with history, filmstrip and image tags. It
// toggles on a difference, so asking for the present state changes no pane.
void CMainFrame::showImageModePane(bool show)
{
    SL_ASSERT_MSG(_viewMode == SINGLE_IMAGE_VIEW_MODE, L"viewMode == SINGLE_IMAGE_VIEW_MODE");
    if (_splitters[8]->IsSideVisible(0) != show)
        _splitters[8]->togglePane(0);
    updatePaneCaptions();
}

// Tests first because the plain command would hide a Files pane that already shows beside Albums.
void CMainFrame::showFilesPane()
{
    if (!isPaneVisible(ID_VIEW_FILES))
        OnTogglePane(ID_VIEW_FILES);
    _panes[FILES]->setFocus(Qt::OtherFocusReason);
}

// Lists the panes the status bar and OnEditImage work with, the focused area first and without
// duplicates. With the focus in Files, Albums visible and the shoebox hidden, the order is files,
// then album contents. Focus in the albums tree or the tags puts the album contents first. A pane
// that is no StatusBarSetter is left out, and in image mode just the big image is tried.
void CMainFrame::getActivePanels(std::vector<UI::StatusBarSetter*>& list) const
{
    list.clear();
    auto add = [&list](QWidget* pane) {
        auto* setter = dynamic_cast<UI::StatusBarSetter*>(pane);
        if (setter && std::find(list.begin(), list.end(), setter) == list.end())
            list.push_back(setter);
    };
    if (_viewMode == SINGLE_IMAGE_VIEW_MODE) {
        add(_panes[BIG_IMAGE]);
        return;
    }
    QWidget* focus = QApplication::focusWidget();
    auto inside = [focus](QWidget* area) { return focus && area->isAncestorOf(focus); };
    if (inside(_splitters[2]))
        add(focus && _panes[SHOEBOX]->isAncestorOf(focus) ? _panes[SHOEBOX] : _panes[ALBUM_CONTENTS]);
    else if (inside(_splitters[7]) && isPaneVisible(ID_VIEW_SEARCH))
        add(_panes[SEARCH_RESULTS]);
    else if (inside(_splitters[6]) && isPaneVisible(ID_VIEW_FILES))
        add(_panes[FILES]);
    if (isPaneVisible(ID_VIEW_ALBUMS))
        add(_panes[ALBUM_CONTENTS]);
    if (isPaneVisible(ID_VIEW_SHOEBOX))
        add(_panes[SHOEBOX]);
    if (isPaneVisible(ID_VIEW_SEARCH))
        add(_panes[SEARCH_RESULTS]);
    if (isPaneVisible(ID_VIEW_FILES))
        add(_panes[FILES]);
}

// Without an application object there is no startup to wait for, so the answer is true.
bool CMainFrame::isStartupComplete() const
{
    const auto* app = CQuilloraApp::getInstance();
    return !app || app->startupComplete;
}

// Returns whether somebody took the command. Since the panes come first, a pane may take over a
// command that the frame knows as well.
bool CMainFrame::onCommand(uint32_t id)
{
    // The panes of the visible areas first, the focused side first.
    if (_splitters[0]->onCommand(id))
        return true;
    if ((id >= ID_VIEW_ALBUMS && id <= ID_VIEW_IMAGE_TAGS) ||
        (id >= ID_VIEW_ALBUMS_ONLY && id <= ID_VIEW_SEARCH_ONLY)) {
        OnTogglePane(id);
        return true;
    }
    switch (id) {
    // One command for both modes: it means the tags pane of the mode the window is in.
    case ID_VIEW_TAGS_ANY:
        OnTogglePane(_viewMode == SINGLE_IMAGE_VIEW_MODE ? ID_VIEW_IMAGE_TAGS : ID_VIEW_TAGS);
        return true;
    case ID_EDIT_IMAGE:
        OnEditImage();
        return true;
    // The shortcut may come before the item was greyed (an emptied stack, a
    // command still running): it then does nothing.
    case ID_EDIT_UNDO:
        if (Commands::theCommandsManager.canUndo())
            Commands::theCommandsManager.undo();
        return true;
    case ID_EDIT_REDO:
        if (Commands::theCommandsManager.canRedo())
            Commands::theCommandsManager.redo();
        return true;
    case ID_APP_EXIT:
        // Closes from the event loop, after the menu or shortcut that sent the command has
        // finished with it.
        QTimer::singleShot(0, this, &QWidget::close);
        return true;
    case ID_HELP:
        HelpManager::getInstance().showHelp(FRAME_HELP_CONTEXT);
        return true;
    case ID_HELP_FINDER:
        HelpManager::getInstance().showContents();
        return true;
    case ID_SUPPORT:
        HelpManager::getInstance().showHelp(SUPPORT_HELP_CONTEXT);
        return true;
    case ImportCommands::ID_FILE_IMPORT:
        ImportCommands::runImportWizard(this);
        return true;
    case ImportCommands::ID_FIRST_TIME_WIZARD:
        ImportCommands::runFirstTimeWizard(this);
        showStartupTip(Utils::findProgramDataPath("Tips.tip"));
        return true;
    case ID_VIEW_OPTIONS:
        Options::CMainOptionsDlg::showModal(this);
        return true;
    default:
        return onShellCommand(id) || onExtraCommand(id);
    }
}

// A command added here also needs an entry in onUpdateShellCommand, where its enabled state is
// set.
bool CMainFrame::onShellCommand(uint32_t id)
{
    if (UI::ThumbnailSizeCommands::isThumbnailSizeCommand(id)) {
        UI::ThumbnailSizeCommands::OnThumbnailSize(id);
        return true;
    }
    switch (id) {
    case ID_STARTUP_CHECKS:
        OnStartupChecks();
        return true;
    case AutoUpdate::ID_CHECK_FOR_UPDATES:
        AutoUpdate().checkNow(this);
        return true;
    case UI::HelpMenuDiagnostics::ID_DIAGNOSTICS: {
        UI::CDiagnosticsDlg dialog(this);
        dialog.exec();
        return true;
    }
    case ID_APP_ABOUT: {
        UI::CAboutDlg dialog(this);
        dialog.exec();
        return true;
    }
    default:
        return false;
    }
}

bool CMainFrame::onUpdateShellCommand(uint32_t id, CommandState& state)
{
    if (UI::ThumbnailSizeCommands::isThumbnailSizeCommand(id)) {
        state.enabled = true;
        state.checked = UI::ThumbnailSizeCommands::isChecked(id);
        return true;
    }
    if (id == UI::HelpMenuDiagnostics::ID_DIAGNOSTICS || id == ID_APP_ABOUT ||
        id == AutoUpdate::ID_CHECK_FOR_UPDATES || id == ID_STARTUP_CHECKS) {
        state.enabled = true;
        return true;
    }
    return false;
}

// The frame does not own the target: take it out with removeCommandTarget before it is destroyed.
// A target added twice is asked twice, and one removal takes out both entries.
void CMainFrame::addCommandTarget(Utils::UI::CommandTarget* target)
{
    _extraTargets.push_back(target);
}

void CMainFrame::removeCommandTarget(Utils::UI::CommandTarget* target)
{
    std::erase(_extraTargets, target);
}

// Asks the targets in the order they were added and stops at the first that handles the command. A
// target must not add or remove targets and then return false, because the loop is still walking
// the list.
bool CMainFrame::onExtraCommand(uint32_t id)
{
    for (Utils::UI::CommandTarget* target : _extraTargets) {
        if (target->onCommand(id))
            return true;
    }
    return false;
}

bool CMainFrame::onExtraUpdateCommand(uint32_t id, CommandState& state)
{
    for (Utils::UI::CommandTarget* target : _extraTargets) {
        if (target->onUpdateCommand(id, state))
            return true;
    }
    return false;
}

// Asks in the same order as onCommand. True means that the question is settled, even where the
// state was not touched.
bool CMainFrame::onUpdateCommand(uint32_t id, CommandState& state)
{
    if (_splitters[0]->onUpdateCommand(id, state))
        return true;
    if ((id >= ID_VIEW_ALBUMS && id <= ID_VIEW_IMAGE_TAGS) ||
        (id >= ID_VIEW_ALBUMS_ONLY && id <= ID_VIEW_SEARCH_ONLY) || id == ID_VIEW_TAGS_ANY) {
        // Until startup is complete the state stays as the caller passed it, and nobody further
        // down is asked.
        if (!isStartupComplete())
            return true;
        bool exclusive = false;
        uint32_t command = mapExclusiveCommand(id, exclusive);
        if (id == ID_VIEW_TAGS_ANY)
            command = _viewMode == SINGLE_IMAGE_VIEW_MODE ? ID_VIEW_IMAGE_TAGS : ID_VIEW_TAGS;
        state.checked = isPaneVisible(command);
        state.enabled = true;
        return true;
    }
    switch (id) {
    case ID_EDIT_UNDO:
    case ID_EDIT_REDO: {
        tstring menuText;
        // The menu text and the enabled state come from one call, so they cannot disagree.
        state.enabled = id == ID_EDIT_UNDO ? Commands::theCommandsManager.getUndoMenuText(menuText)
                                           : Commands::theCommandsManager.getRedoMenuText(menuText);
        state.text = QString::fromStdWString(menuText);
        return true;
    }
    case ID_APP_EXIT:
    case ID_HELP:
    case ID_HELP_FINDER:
    case ID_SUPPORT:
    case ID_VIEW_OPTIONS:
        state.enabled = true;
        return true;
    case ImportCommands::ID_FILE_IMPORT:
        // Import is offered in thumbnails mode and greyed in image mode.
        state.enabled = _viewMode == THUMBNAILS_VIEW_MODE;
        return true;
    case ID_EDIT_IMAGE: {
        state.checked = _viewMode == SINGLE_IMAGE_VIEW_MODE;
        QWidget* focus = QApplication::focusWidget();
        // Stays enabled in image mode, since the same command leads out of it. Otherwise Albums or
        // Search must be visible and the focus outside splitter 6, the folders and files panes.
        state.enabled = state.checked || ((isPaneVisible(ID_VIEW_ALBUMS) || isPaneVisible(ID_VIEW_SEARCH)) &&
                                          !(focus && _splitters[6]->isAncestorOf(focus)));
        return true;
    }
    default:
        return onUpdateShellCommand(id, state) || onExtraUpdateCommand(id, state);
    }
}

// The object is kept until OnStartupChecks has used it; without this call the update check at
// startup is skipped.
void CMainFrame::startUpdateDownload()
{
    _autoUpdate = std::make_unique<AutoUpdate>();
    _autoUpdate->downloadUpdatesData();
}

// The steps run one after the other. showBackupReminder and showStartupTip test _closing again, in
// case the window was closed during an earlier step.
void CMainFrame::OnStartupChecks()
{
    // A window closed during the splash screen checks nothing.
    if (_closing)
        return;
    if (_autoUpdate) {
        _autoUpdate->checkIfUpdateAvailable(this);
        _autoUpdate.reset();
    }
    BackupDatabase().checkAutomaticBackup();
    showBackupReminder();
    showStartupTip(Utils::findProgramDataPath("Tips.tip"));
}

// Takes the count now and keeps it, so showBackupReminder later reports the number from this
// moment and not a newer one.
void CMainFrame::snapshotNotBackedUpCount()
{
    _notBackedUpCount = UI::BackupReminder::snapshotNotBackedUpCount();
}

void CMainFrame::showBackupReminder()
{
    if (!_closing)
        UI::BackupReminder::show(_notBackedUpCount);
}

// Stores the number of the next tip and the user's choice when the dialog ends. If tips are off,
// the window is closing or the tips file is missing, the options stay unchanged.
void CMainFrame::showStartupTip(const fs::path& tipsFile)
{
    auto& options = Options::theOtherOptions;
    if (!options.showStartupTips || _closing)
        return;
    std::error_code ec;
    if (!fs::is_regular_file(tipsFile, ec)) {
        Logging::warn(Logging::getCategory("CMainFrame::showStartupTip"), L"No tips file: \"%s\"",
                      Utils::pathToText(tipsFile));
        return;
    }
    UI::Utils::CXHTMLTipOfTheDayDlg dialog(tipsFile, options.nextStartupTip, this);
    dialog.exec();
    // After tip 4 the next is 5. The clamp keeps the stored number between 1 and 9999, so after
    // 9999 it stays at 9999.
    options.nextStartupTip = std::clamp(dialog.tipIndex + 1, 1, 9999);
    options.showStartupTips = dialog.showAtStartup;
    options.save();
}

// The picture now registered for the command tells which way it works at the moment, so the text
// follows the picture.
QString CMainFrame::moveToShoeboxToolTipText()
{
    constexpr uint32_t ID_MOVE_TO_SHOEBOX = 658;
    constexpr int PICTURE_MOVE_TO_SHOEBOX = 654;
    constexpr uint32_t IDS_MOVE_TO_SHOEBOX = 659;
    constexpr uint32_t IDS_RETURN_TO_ALBUM = 660;
    const bool toShoebox =
        Utils::UI::theIconsManager.getResourceID(ID_MOVE_TO_SHOEBOX, true) == PICTURE_MOVE_TO_SHOEBOX;
    return QString::fromWCharArray(Utils::StringTable::get(toShoebox ? IDS_MOVE_TO_SHOEBOX : IDS_RETURN_TO_ALBUM));
}

// A missing setting counts as true, so the wizard is due when nothing has been stored yet.
bool CMainFrame::isFirstTimeWizardDue() { return uiNode().getBoolean(L"Show First-Time Wizard", true); }

// Has to be called before restoreLayout, which reads the flag when it chooses the areas.
void CMainFrame::prepareArgumentFileLayout()
{
    _argumentFileLayout = true;
}

// With nothing stored, Albums show alone.
CMainFrame::ShownAreas CMainFrame::storedAreas()
{
    const Preferences ui = uiNode();
    ShownAreas areas;
    areas.albums = ui.getBoolean(L"Albums Visible", true);
    areas.files = ui.getBoolean(L"Files Visible", false);
    areas.search = ui.getBoolean(L"Search Visible", false);
    return areas;
}

// Leaves the view mode out of account: in image mode it gives the areas that show again on the way
// back.
CMainFrame::ShownAreas CMainFrame::shownAreas() const
{
    auto hidden = [this](int s, int side) { return _splitters[size_t(s)]->getHiddenSide() == side; };
    ShownAreas areas;
    areas.albums = !hidden(1, 0);
    areas.files = !hidden(1, 1) && !hidden(5, 0);
    areas.search = !hidden(1, 1) && !hidden(5, 1);
    return areas;
}

// Divides the space by one row of SPLITTER_DEFAULTS. 1000 pixels with {0.25, 0} give 250 and 750;
// 800 with {0, 197} give 603 and 197. A share and the remaining side get at least 10 pixels, so
// the sum can exceed the space: 100 with {260, 0} gives 260 and 10. Negative space counts as 0.
std::pair<int, int> CMainFrame::computeDefaultSplitterSizes(int available, double pane0, double pane1)
{
    SL_ASSERT_MSG(pane0 >= 0 && pane1 >= 0 && (pane0 == 0 || pane1 == 0),
                  L"pane[0] >= 0 && pane[1] >= 0 && (pane[0] == 0 || pane[1] == 0)");
    constexpr double MIN_DEFAULT_PANE_SIZE = 10.0;
    available = std::max(available, 0);
    const bool firstGiven = pane0 != 0;
    double given = firstGiven ? pane0 : pane1;
    if (given < 1)
        given = std::max(available * given, MIN_DEFAULT_PANE_SIZE);
    const double other = std::max(available - given, MIN_DEFAULT_PANE_SIZE);
    return firstGiven ? std::pair {int(given), int(other)} : std::pair {int(other), int(given)};
}

// Accepts the form saveSplitter writes, such as 300,600. On failure size0 and size1 keep their
// values, which restoreSplitter relies on.
bool CMainFrame::parseSplitterValue(const tstring& text, bool proportional, int& size0, int& size1)
{
    long long a = -1, b = -1;
    wchar_t extra = 0;
    // The last conversion must find nothing: 300,600x fills three values and is refused, as are an
    // empty text and a single number.
    if (std::swscanf(text.c_str(), L"%lld,%lld%lc", &a, &b, &extra) != 2)
        return false;
    constexpr long long MAX = std::numeric_limits<int>::max();
    // The numbers are read as long long so that one too large for int can be seen and refused. A
    // proportional splitter divides by the second size, so 0 is not accepted there.
    if (a < 0 || b < 0 || a > MAX || b > MAX || (proportional && b == 0))
        return false;
    size0 = int(a);
    size1 = int(b);
    return true;
}

// Uses the stored sizes, or defaults worked out from the splitter's present space; its area must
// therefore be shown and laid out first. The key must be one of SPLITTER_DEFAULTS, or an
// unreadable value leaves both sizes at -1 and the assertion fails.
void CMainFrame::restoreSplitter(int index, const wchar_t* key)
{
    CSplitterWndEx* s = _splitters[size_t(index)];
    const bool proportional = s->m_resizeBehavior == CSplitterWndEx::PROPORTIONAL;
    int size0 = -1, size1 = -1;
    if (!parseSplitterValue(uiNode().get(key, L""), proportional, size0, size1)) {
        for (const auto& row : SPLITTER_DEFAULTS) {
            if (std::wcscmp(row.key, key) == 0)
                std::tie(size0, size1) = computeDefaultSplitterSizes(s->getPaneSpace(), row.pane0, row.pane1);
        }
    }
    SL_ASSERT_MSG(size0 >= 0 && size1 >= 0, L"size0 >= 0 && size1 >= 0");
    s->setPaneSizes(size0, size1);
    if (proportional) {
        SL_ASSERT_MSG(size1 > 0, L"size1 > 0");
        // Sizes of 300 and 600 give a proportion of 0.5.
        s->setProportion(double(size0) / double(size1));
    }
}

void CMainFrame::saveSplitter(int index, const wchar_t* key)
{
    int size0 = 0, size1 = 0;
    _splitters[size_t(index)]->getIdealSizes(size0, size1);
    // The form must stay the one parseSplitterValue reads, with no spaces or text after the second
    // number.
    uiNode().put(key, Utils::formatted(L"%d,%d", size0, size1));
}

// Works in two passes. The first shows one area after another, so that a splitter has its real
// space when its sizes are set; the second hides what is not wanted. That pass hides by toggling
// and so expects a new window whose panes are still shown: a second call would bring hidden panes
// back.
void CMainFrame::restoreLayout(int showCommand)
{
    Utils::UI::restoreWindowPlacement(this, showCommand);
    auto S = [this](int i) { return _splitters[size_t(i)]; };
    // Delivers waiting layout requests at once instead of leaving them to the event loop, so the
    // next sizes are set in the space of the side just shown.
    auto settle = [] { QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest); };
    S(0)->showOnlyPane(0);
    settle();
    restoreSplitter(1, SPLITTER_DEFAULTS[0].key);
    S(1)->showOnlyPane(0);
    settle();
    restoreSplitter(2, SPLITTER_DEFAULTS[1].key);
    restoreSplitter(3, SPLITTER_DEFAULTS[2].key);
    restoreSplitter(4, SPLITTER_DEFAULTS[3].key);
    S(1)->showOnlyPane(1);
    S(5)->showOnlyPane(0);
    settle();
    restoreSplitter(6, SPLITTER_DEFAULTS[4].key);
    S(5)->showOnlyPane(1);
    settle();
    restoreSplitter(7, SPLITTER_DEFAULTS[5].key);
    S(5)->showOnlyPane(0);
    // Shows Albums again, hidden since the Files and Search splitters were sized.
    S(1)->togglePane(0);
    S(0)->showOnlyPane(1);
    settle();
    restoreSplitter(8, SPLITTER_DEFAULTS[6].key);
    restoreSplitter(9, SPLITTER_DEFAULTS[7].key);
    restoreSplitter(10, SPLITTER_DEFAULTS[8].key);
    restoreSplitter(11, SPLITTER_DEFAULTS[9].key);
    S(0)->togglePane(0);

    _viewMode = THUMBNAILS_VIEW_MODE;
    S(0)->showOnlyPane(0);
    const Preferences ui = uiNode();
    ShownAreas areas = storedAreas();
    if (_argumentFileLayout) {
        // Kept so that saveLayout stores the user's own areas and not the Files area shown for the
        // argument file.
        _areasBeforeArgumentFile = areas;
        areas = {false, true, false};
    }
    const bool albums = areas.albums;
    const bool files = areas.files;
    // Splitter 5 shows one side at a time, so Files wins if both are stored as visible.
    const bool search = !files && areas.search;
    // With neither of them wanted, Albums show even if their own setting is false; otherwise
    // splitter 1 would have nothing to show.
    if (!files && !search) {
        S(1)->togglePane(1);
    } else {
        if (!albums)
            S(1)->togglePane(0);
        S(5)->showOnlyPane(files ? 0 : 1);
    }
    // These three panes are hidden when nothing is stored, while the image details below are
    // shown.
    const std::pair<const wchar_t*, int> sides[] = {
        {L"Tags Visible", 3}, {L"Shoebox Visible", 4}, {L"Big Image Tags Visible", 11}};
    for (const auto& [key, index] : sides) {
        if (!ui.getBoolean(key, false))
            S(index)->togglePane(1);
    }
    if (!ui.getBoolean(L"Image Details Visible", true))
        S(9)->togglePane(1);
    settle();
    updatePaneCaptions();
}

void CMainFrame::saveLayout()
{
    auto hidden = [this](int s, int side) { return _splitters[size_t(s)]->getHiddenSide() == side; };
    const Preferences ui = uiNode();
    ui.putBoolean(L"Thumbnails View Mode", _viewMode == THUMBNAILS_VIEW_MODE);
    // If Albums and Search were open before an argument file switched to Files, those two are
    // stored as visible and Files as hidden.
    const ShownAreas areas = _areasBeforeArgumentFile.value_or(shownAreas());
    ui.putBoolean(L"Albums Visible", areas.albums);
    ui.putBoolean(L"Files Visible", areas.files);
    ui.putBoolean(L"Search Visible", areas.search);
    ui.putBoolean(L"Tags Visible", !hidden(3, 1));
    ui.putBoolean(L"Shoebox Visible", !hidden(4, 1));
    ui.putBoolean(L"Image Details Visible", !hidden(9, 1));
    ui.putBoolean(L"Big Image Tags Visible", !hidden(11, 1));
    // Splitters 0 and 5 have no key, as they are used to show one side or the other.
    for (size_t i = 0; i < SPLITTER_DEFAULTS.size(); ++i)
        saveSplitter(SPLITTER_OF_KEY[i], SPLITTER_DEFAULTS[i].key);
    Utils::UI::saveWindowPlacement(this);
}

// Image mode is asked first, because a refusal must come before something is saved or closed. The
// layout is stored before the panels prepare for the end, and the options after the slideshow is
// closed. _onClosed runs last, and nothing here touches the frame after it.
void CMainFrame::closeEvent(QCloseEvent* event)
{
    if (_viewMode == SINGLE_IMAGE_VIEW_MODE && _imageModeExit && !_imageModeExit->exitImageMode()) {
        event->ignore();
        return;
    }
    HelpManager::releaseInstance();
    {
        const Preferences::Batch batch;
        saveLayout();
    }
    for (auto& [panel, commands] : _panels)
        panel->prepareClose();
    if (isSlideshowShown())
        Slideshow::theSlideshowViewer->closeSlideshow();
    Options::OptionRecords::saveAll();
    BurnCD::CNumediaWrapper::releaseInstance();
    // Set before the window hides, so refreshAfterActivity and the startup checks do nothing from
    // here on.
    _closing = true;
    hide();
    event->accept();
    if (_onClosed)
        _onClosed();
}

// A disabled window, an open modal dialog or a running progress thread each count as busy; opening
// a file would then change the panes underneath that work.
bool CMainFrame::isFrameBusy() const
{
    return !isEnabled() || QApplication::activeModalWidget() ||
           Utils::UI::ProgressThread::getInstance();
}

// True means that the folder or file was shown in the Files pane. False also covers a request put
// off until later, a missing file and the slideshow started without a panel.
bool CMainFrame::OnOpenArgumentFile(const std::filesystem::path& path)
{
    if (isFrameBusy()) {
        // Carried out once the window is free again (the newest request).
        _pendingArgumentFile = path;
        return false;
    }
    _pendingArgumentFile.clear();
    if (isSlideshowShown())
        Slideshow::theSlideshowViewer->closeSlideshow();
    // Taken before OnTogglePane, which forgets the remembered areas and changes the shown ones.
    // With Albums and Search open, the first file remembers these two; a second file finds them
    // still remembered instead of noting Files alone.
    const ShownAreas before = _areasBeforeArgumentFile.value_or(shownAreas());
    OnTogglePane(ID_VIEW_FILES_ONLY);
    _areasBeforeArgumentFile = before;
    // Still hidden if image mode refused to end.
    if (!isPaneVisible(ID_VIEW_FILES))
        return false;
    std::error_code error;
    // With an error_code a failed test gives false instead of an exception, and the path goes on
    // to the file test.
    if (std::filesystem::is_directory(path, error))
        return _mainController && _mainController->showFolder(path, {});
    if (!Utils::fileExists(path)) {
        Utils::UI::MessageBoxService::show(
            Utils::StringTable::load(128),
            Utils::formatted(Utils::StringTable::get(10018), Utils::pathToText(path)),
            Utils::UI::MessageIcon::Exclamation);
        return false;
    }
    if (_mainController && _mainController->showFile(path, false)) {
        // The setting is saved as well, so it also holds for later slideshows.
        Options::theSlideshowOptions.playModeEnabled = false;
        Options::theSlideshowOptions.save();
        // The files panel starts its slideshow on the selected file.
        Utils::UI::routeCommand(ID_SLIDESHOW, _panes[FILES]);
        return true;
    }
    startSlideshowOnFile(path);
    return false;
}

// Shows a single file with no panel behind it, for one the main controller could not show. The
// media stays INVALID_ID if the path's root belongs to no known medium.
void CMainFrame::startSlideshowOnFile(const std::filesystem::path& path)
{
    if (!Slideshow::theSlideshowViewer)
        return;
    int32_t mediaID = Data::INVALID_ID;
    tstring root, rest;
    Data::Media media;
    if (Utils::splitRoot(path, root, rest) && Data::theMediasManager.getMediaByRootPath(root, media))
        mediaID = media.mediaID;
    // Static, so the pointer given to start stays valid after this method returns.
    static Slideshow::DummySlideshowViewerClient nobody;
    Slideshow::theSlideshowViewer->start(&nobody, true, mediaID, {Slideshow::Slide::image(Data::INVALID_ID, path)},
                                         0, 0);
}

// Returns at once; the file is opened when the event loop delivers the event to event().
void CMainFrame::postOpenArgumentFile(const std::filesystem::path& path)
{
    QCoreApplication::postEvent(this, new FrameEvent(OPEN_ARGUMENT_FILE_EVENT, path));
}

void CMainFrame::openPendingArgumentFile()
{
    if (_pendingArgumentFile.empty() || isFrameBusy())
        return;
    // Passes a copy on purpose: OnOpenArgumentFile takes a reference and clears
    // _pendingArgumentFile, so without the copy it would empty its own path before using it.
    OnOpenArgumentFile(std::filesystem::path(_pendingArgumentFile));
}

// The working directory received with the arguments is passed on because a relative path is meant
// from there, not from this process. Without a file among the arguments nothing is opened.
void CMainFrame::onSecondInstance()
{
    const auto received = theSingleInstance().readArguments();
    const auto file = parseFileArgument(received.arguments, received.workingDirectory);
    if (!file.empty())
        OnOpenArgumentFile(file);
}

// A count that arrives before the status bar exists is dropped.
void CMainFrame::setThumbnailsRemaining(int32_t count)
{
    if (_statusBar)
        _statusBar->setThumbnailsRemainingFromAnyThread(count);
}

// The first active panel, the focused one where there is one, supplies the figures. With no active
// panel the bar gets 0, 0 and an empty text.
void CMainFrame::onUpdateItemInfo()
{
    int items = 0, selected = 0;
    tstring info;
    std::vector<UI::StatusBarSetter*> active;
    getActivePanels(active);
    if (!active.empty())
        active.front()->getStatusInfo(items, selected, info);
    _statusBar->setCounts(items, selected);
    _statusBar->setItemInfo(info);
}

// Also ends the wait of a file put off by OnOpenArgumentFile. That comes last, since opening it
// may change panes whose states have just been updated.
void CMainFrame::refreshAfterActivity()
{
    if (_closing)
        return;
    // Every toolbar that shows, the panes' and image mode's with the main one.
    Utils::UI::updateToolBarCommandStates(this);
    for (auto* action : menuBar()->findChildren<Utils::UI::CommandAction*>())
        action->updateState();
    onUpdateItemInfo();
    openPendingArgumentFile();
}

// The two events of the program's own end here. An activation sets the focus and then still goes
// on to QMainWindow.
bool CMainFrame::event(QEvent* event)
{
    if (event->type() == SingleInstance::SECOND_INSTANCE_EVENT) {
        onSecondInstance();
        return true;
    }
    if (event->type() == OPEN_ARGUMENT_FILE_EVENT) {
        OnOpenArgumentFile(static_cast<FrameEvent*>(event)->path);
        return true;
    }
    if (event->type() == QEvent::WindowActivate)
        applyFocusRule();
    return QMainWindow::event(event);
}

void CMainFrame::applyFocusRule()
{
    // The slideshow keeps the focus while it is shown, a dialog of the
    // window while it is open; else the active view has it.
    if (isSlideshowShown()) {
        // The viewer is the timer's context object, so Qt drops the call if the viewer is deleted
        // before it runs.
        QTimer::singleShot(0, Slideshow::theSlideshowViewer, [] {
            Slideshow::theSlideshowViewer->activateWindow();
            Slideshow::theSlideshowViewer->setFocus(Qt::ActiveWindowFocusReason);
        });
        return;
    }
    // Direct children alone, meaning dialogs that have the frame itself as parent.
    for (auto* dialog : findChildren<QDialog*>(Qt::FindDirectChildrenOnly)) {
        if (dialog->isVisible() && dialog->isEnabled()) {
            dialog->activateWindow();
            return;
        }
    }
    focusActiveView();
}

// Handles three keys for image mode whichever of its panes has the focus; returning true keeps the
// key from that pane. Keys for other windows pass through, as do keys pressed while the frame is
// busy.
bool CMainFrame::eventFilter(QObject* watched, QEvent* event)
{
    // The slideshow takes its own keys.
    if (event->type() != QEvent::KeyPress || _viewMode != SINGLE_IMAGE_VIEW_MODE || isSlideshowShown() ||
        isFrameBusy())
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != this)
        return false;
    switch (static_cast<QKeyEvent*>(event)->key()) {
    case Qt::Key_Escape:
        // The key is used up even if image mode refuses to end.
        leaveImageMode();
        return true;
    case Qt::Key_PageUp:
        // Runs from the event loop, so the key press is over before the command starts.
        QTimer::singleShot(0, this, [this] { Utils::UI::routeCommand(ID_PREVIOUS_IMAGE, this); });
        return true;
    case Qt::Key_PageDown:
        QTimer::singleShot(0, this, [this] { Utils::UI::routeCommand(ID_NEXT_IMAGE, this); });
        return true;
    default:
        return false;
    }
}
