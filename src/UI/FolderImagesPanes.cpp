/*
 * Joins the folder tree and the file list of the main window through FileBrowserPanes, which
 * observes both views and also serves as the main controller's file browser and the slideshow's
 * client. A folder chosen in the tree is passed to the file list, a folder asked for in the list
 * goes to the tree, and opened files become slides. Selections that come while the list is still
 * being read wait in pendingSelection until listingDone. installFolderImagesPanes sets this up and
 * then restores the last folder.
 */
#include "UI/FolderImagesPanes.h"

#include "Commands/CatalogueForBatches.h"
#include "Platform/Desktop/ScreenSaverInhibitor.h"
#include "Slideshow/SlideshowViewer.h"
#include "UI/CMainFrame.h"
#include "UI/CQuilloraApp.h"
#include "UI/MainController.h"
#include "UI/Views/FilesView.h"
#include "UI/Views/FoldersView.h"
#include "Utils/FileUtils.h"
#include "Utils/MessageBoxService.h"
#include "Utils/Preferences.h"
#include "Utils/StringTable.h"

#include <QDir>
#include <QEvent>
#include <QPointer>

#include <system_error>

namespace fs = std::filesystem;

namespace UI {

namespace {

constexpr const wchar_t* LAST_FOLDER = L"Last Folder";
constexpr uint32_t IDS_FOLDER_NOT_FOUND = 10019;
constexpr uint32_t IDS_ERROR = 189;
constexpr uint32_t IDS_OK = 191;

// Ties the two views together, opens files in the slideshow and keeps the
// last folder when the main window closes. Owned by the frame.
class FileBrowserPanes : public QObject,
                         public FoldersView::Observer,
                         public FilesView::FilesViewObserver,
                         public MainController::FileBrowser,
                         public Slideshow::SlideshowViewer::SlideshowViewerClient {
public:
    // The frame is the QObject parent and so deletes this object. Inside the body, frame, folders
    // and files mean the parameters, not the members of the same names.
    FileBrowserPanes(CMainFrame& frame, FoldersView* folders, FilesView* files)
        : QObject(&frame), frame(&frame), folders(folders), files(files)
    {
        folders->setObserver(this);
        files->setObserver(this);
        frame.installEventFilter(this);
        // Selections asked for while the folder is still being read are
        // made once its files are there.
        connect(files->getFilesPanel(), &FolderImagesPanel::listingDone, this, [this] {
            if (!pendingSelection.empty()) {
                // The names are taken out first because selectFiles puts them back into
                // pendingSelection when the panel is not visible; clearing afterwards would lose
                // them.
                const std::set<tstring> names = std::move(pendingSelection);
                pendingSelection.clear();
                selectFiles(names);
            }
            // The click that chose the folder had its refresh before the
            // files were read: the status bar counts them now.
            if (auto* app = CQuilloraApp::getInstance())
                app->requestIdleRefresh();
        });
        if (frame.mainController())
            frame.mainController()->setFileBrowser(this);
    }
    ~FileBrowserPanes() override
    {
        // The pointer is null if the view went first, through viewDestroyed. A view that is still
        // there must not keep a deleted observer.
        if (folders)
            folders->setObserver(nullptr);
        if (files)
            files->setObserver(nullptr);
    }

    // FoldersView::Observer
    void folderSelected(FoldersView*, const fs::path& folder, bool fileSystem) override
    {
        if (files)
            files->showFolder(folder, fileSystem);
    }
    void viewDestroyed(FoldersView*) override { folders = nullptr; }

    // FilesView::FilesViewObserver
    bool folderRequested(FilesView*, const fs::path& folder) override
    {
        std::error_code ec;
        // With the error_code, a folder that cannot be examined counts as no directory instead of
        // throwing. The tree must also end on exactly this folder; otherwise the error box is
        // shown and the caller gets false.
        if (folders && fs::is_directory(folder, ec) && folders->setCurrentFolder(folder)
            && folders->getCurrentFolder() == folder)
            return true;
        Utils::UI::ErrorDialogRequest request(
            Utils::formatted(Utils::StringTable::get(IDS_FOLDER_NOT_FOUND), Utils::pathToText(folder).c_str()),
            IDS_ERROR, Utils::UI::MessageIcon::Stop);
        request.addButton(IDS_OK);
        Utils::UI::MessageBoxService::run(request);
        return false;
    }
    void openFiles(FilesView*, const std::vector<fs::path>& paths, int index) override
    {
        if (index < 0 || index >= int(paths.size()))
            return;
        Slideshow::SlideshowViewer* viewer = slideshowViewer();
        if (!viewer)
            return;
        std::vector<Slideshow::Slide> slides;
        slides.reserve(paths.size());
        // The slides keep the order of paths, so index means the same file in both. Each slide is
        // known by its path, not by an ID.
        for (const fs::path& path : paths)
            slides.push_back(Slideshow::Slide::image(Data::INVALID_ID, path));
        viewer->start(this, true, Data::INVALID_ID, slides, index, 0);
    }
    void viewDestroyed(FilesView*) override { files = nullptr; }

    // SlideshowViewerClient
    void onSlideshowClosed(Slideshow::SlideshowViewer*, const ViewedImage& lastImage, int32_t) override
    {
        if (files)
            selectFile(Utils::pathToText(lastImage.imagePath.filename()));
    }

    // MainController::FileBrowser
    bool setCurrentFolder(const fs::path& folder) override
    {
        return folders && folders->setCurrentFolder(folder);
    }
    bool selectFile(const tstring& fileName) override { return selectFiles({fileName}); }
    bool selectFiles(const std::set<tstring>& fileNames) override
    {
        if (!files)
            return false;
        FolderImagesPanel* panel = files->getFilesPanel();
        // A hidden panel waits like one that is still listing. True then means only that the names
        // were kept, not that the files exist, and a later request replaces an earlier one.
        if (panel->isListing() || !panel->isVisible()) {
            pendingSelection = fileNames;
            return true;
        }
        bool any = false;
        for (int i = 0; i < panel->getItemCount(); ++i) {
            FileThumbDrawer* drawer = panel->getDrawer(i);
            // Names compare exactly: two names that differ in case are two files.
            if (!drawer)
                continue;
            const bool wanted = fileNames.count(drawer->getFileName()) != 0;
            // Files not named are deselected, so an empty set clears the selection and gives
            // false. The first match also takes the focus and is scrolled into view.
            panel->setItemSelected(drawer, wanted);
            if (wanted && !any) {
                any = true;
                panel->setFocusedItem(i);
                panel->ensureItemVisible(i, true);
            }
        }
        return any;
    }
    void refresh() override
    {
        if (files)
            files->getFilesPanel()->refresh();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // The folder is saved before the frame handles its close event; returning false lets the
        // event go on to the frame.
        if (event->type() == QEvent::Close && folders)
            saveLastFolder(*folders);
        return false;
    }

private:
    Slideshow::SlideshowViewer* slideshowViewer()
    {
        // The program's one viewer, made hidden on first use when the
        // frame did not make it.
        if (!Slideshow::theSlideshowViewer && frame) {
            auto* viewer = new Slideshow::SlideshowViewer();
            viewer->create(frame);
            Slideshow::theSlideshowViewer = viewer;
            // Clears the global pointer when the viewer goes, so the next opening makes a new one
            // instead of using a deleted object.
            QObject::connect(viewer, &QObject::destroyed, [] { Slideshow::theSlideshowViewer = nullptr; });
        }
        return Slideshow::theSlideshowViewer;
    }

    QPointer<CMainFrame> frame;
    std::set<tstring> pendingSelection;
    FoldersView* folders;
    FilesView* files;
};

} // namespace

void installFolderImagesPanes(CMainFrame& frame)
{
    auto* folders = new FoldersView();
    auto* files = new FilesView();
    frame.setPaneView(CMainFrame::FOLDERS, folders);
    frame.setPaneView(CMainFrame::FILES, files);
    new FileBrowserPanes(frame, folders, files);
    // Batch renaming and processing show their results' folder here.
    QPointer<CMainFrame> shown(&frame);
    // The QPointer becomes null with the frame, so a call that comes later does nothing.
    Commands::theBatchCatalogue().setFolderShower([shown](const fs::path& folder, const std::set<tstring>& names) {
        if (shown && shown->mainController())
            shown->mainController()->showFolder(folder, names);
    });
    // Comes last, when the tree already has its observer, so that a resulting folderSelected call
    // reaches the file list.
    restoreLastFolder(*folders);
}

// Only an empty text leads to the home folder here. A stored folder that no longer exists is still
// returned; restoreLastFolder turns to the home folder when the tree refuses it.
fs::path lastFolder()
{
    const tstring stored = Preferences(L"/UI").get(LAST_FOLDER, tstring());
    if (!stored.empty())
        return Utils::pathFromText(stored);
    return fs::path(QDir::homePath().toStdString());
}

void restoreLastFolder(FoldersView& view)
{
    if (!view.setCurrentFolder(lastFolder()))
        view.setCurrentFolder(fs::path(QDir::homePath().toStdString()));
}

void saveLastFolder(const FoldersView& view)
{
    Preferences(L"/UI").put(LAST_FOLDER, Utils::pathToText(view.getCurrentFolder()));
}

} // namespace UI
