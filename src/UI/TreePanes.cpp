/*
 * Builds the tree and search panes into the frame and carries the selected section from one run to
 * the next through a preference. install() places the views, ties them to the controller and then
 * selects the stored section; an event filter on the frame writes the selection back at close.
 */
#include "UI/TreePanes.h"

#include "Commands/Command.h"
#include "Data/DataManager.h"
#include "UI/CMainFrame.h"
#include "UI/MainController.h"
#include "UI/Views/AlbumsTreeView.h"
#include "UI/Views/SearchControlView.h"
#include "UI/Views/TagsView.h"
#include "Utils/Preferences.h"

#include <QCloseEvent>

namespace TreePanes {

namespace {

constexpr const wchar_t* LAST_SECTION = L"Last Section";

// Keeps the shown section when the main window closes.
class LastSectionKeeper : public QObject {
public:
    // Owned by the frame as its child; the QPointer covers the tree being destroyed first.
    LastSectionKeeper(CMainFrame& frame, AlbumsTreeView& view) : QObject(&frame), view(&view)
    {
        frame.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Close && view)
            saveLastSection(*view);
        // False lets the close go on to the frame. The filter runs before the frame's own
        // handling, so the section is saved even if the frame then refuses to close.
        return false;
    }

private:
    QPointer<AlbumsTreeView> view;
};

} // namespace

void install(CMainFrame& frame, UI::MainController* controller)
{
    auto* albums = new AlbumsTreeView;
    auto* tags = new TagsView;
    auto* imageTags = new TagsView;
    auto* search = new SearchControlView;
    frame.setPaneView(CMainFrame::ALBUMS_TREE, albums);
    frame.setPaneView(CMainFrame::TAGS, tags);
    frame.setPaneView(CMainFrame::IMAGE_TAGS, imageTags);
    frame.setPaneView(CMainFrame::SEARCH_CONTROL, search);
    // Without one given, the program's main controller (the frame makes it
    // and it becomes the commands' main controller), if there is one yet.
    if (controller == nullptr)
        controller = dynamic_cast<UI::MainController*>(Commands::Command::getMainController());
    if (controller)
        controller->setTreeViews(albums, tags, search);
    new LastSectionKeeper(frame, *albums);
    // Comes after setTreeViews(), so a controller is already attached when the first section gets
    // selected.
    restoreLastSection(*albums);
}

int32_t lastSection()
{
    const int32_t stored = Preferences(L"/UI").getInt(LAST_SECTION, 0);
    if (stored != 0 && Data::theDataManager.sectionExists(stored))
        return stored;
    return Data::theDataManager.getRootSectionID();
}

void restoreLastSection(AlbumsTreeView& view)
{
    view.selectSection(lastSection());
}

void saveLastSection(const AlbumsTreeView& view)
{
    const int32_t section = view.getSelectedSection();
    // With nothing selected, the section stored earlier is kept.
    if (section != Data::INVALID_ID)
        Preferences(L"/UI").putInt(LAST_SECTION, section);
}

} // namespace TreePanes
