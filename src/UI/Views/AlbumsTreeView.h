// The Albums pane: the albums tree under a caption bar. It reports the
// selected section to its observer (the main controller), which shows it.
// User-interface thread only.
#pragma once

#include "UI/Utils/CommandTarget.h"
#include "UI/Utils/UIPanel.h"
#include "UI/Views/AlbumsTreeCtrl.h"

#include <QWidget>

class AlbumsTreeView : public QWidget,
                       public Utils::UI::UIPanel,
                       public AlbumsTreeCtrl::AlbumsTreeCtlObserver,
                       public Utils::UI::CommandTarget {
public:
    class AlbumsViewObserver {
    public:
        virtual void sectionSelected(AlbumsTreeView* view, int32_t sectionID) = 0;
        virtual void viewDestroyed(AlbumsTreeView* view) = 0;

    protected:
        ~AlbumsViewObserver() = default;
    };

    static constexpr int CONTROL_ID = 100;
    static constexpr int CAPTION_ID = 101;
    static constexpr uint32_t HELP_CONTEXT = 230;

    AlbumsTreeView();
    ~AlbumsTreeView() override;

    void setAlbumsViewObserver(AlbumsViewObserver* observer) { viewObserver = observer; }
    AlbumsViewObserver* getAlbumsViewObserver() const { return viewObserver; }

    void selectSection(int32_t sectionID) { ctrl->selectSection(sectionID); }
    int32_t getSelectedSection() const { return ctrl->getSelectedSection(); }
    AlbumsTreeCtrl* getCtrl() const { return ctrl; }

    // AlbumsTreeCtlObserver
    void selectionChanged(int32_t sectionID) override;
    // UIPanel
    void focusPanel() override;
    // Help (F1) shows the pane's own page.
    bool onCommand(uint32_t id) override;
    bool onUpdateCommand(uint32_t id, Utils::UI::CommandState& state) override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    AlbumsTreeCtrl* ctrl;
    AlbumsViewObserver* viewObserver = nullptr;
};
