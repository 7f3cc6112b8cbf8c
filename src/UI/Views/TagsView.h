// The Tags pane: a tags tree without the filter under a caption bar. The
// main window has two, one in thumbnails mode and one in image mode.
// User-interface thread only.
#pragma once

#include "UI/Utils/CommandTarget.h"
#include "UI/Utils/UIPanel.h"
#include "UI/Views/TagsCtrl.h"

#include <QWidget>

class TagsView : public QWidget, public Utils::UI::UIPanel, public Utils::UI::CommandTarget {
public:
    class TagsViewObserver {
    public:
        virtual void viewDestroyed(TagsView* view) = 0;

    protected:
        ~TagsViewObserver() = default;
    };

    static constexpr int CAPTION_ID = 100;
    static constexpr int CONTROL_ID = 101;
    static constexpr uint32_t HELP_CONTEXT = 210;

    TagsView();
    ~TagsView() override;

    void setTagsViewObserver(TagsViewObserver* observer) { viewObserver = observer; }
    TagsCtrl* getCtrl() const { return ctrl; }

    void focusPanel() override;
    // Help (F1) shows the pane's own page.
    bool onCommand(uint32_t id) override;
    bool onUpdateCommand(uint32_t id, Utils::UI::CommandState& state) override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    TagsCtrl* ctrl;
    TagsViewObserver* viewObserver = nullptr;
};
