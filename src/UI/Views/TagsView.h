// The Tags pane: a tags tree without the filter under a caption bar. The
// main window has two, one in thumbnails mode and one in image mode.
// User-interface thread only.
#pragma once

#include "UI/Utils/UIPanel.h"
#include "UI/Views/TagsCtrl.h"

#include <QWidget>

class TagsView : public QWidget, public Utils::UI::UIPanel {
public:
    class TagsViewObserver {
    public:
        virtual void viewDestroyed(TagsView* view) = 0;

    protected:
        ~TagsViewObserver() = default;
    };

    static constexpr int CAPTION_ID = 100;
    static constexpr int CONTROL_ID = 101;

    TagsView();
    ~TagsView() override;

    void setTagsViewObserver(TagsViewObserver* observer) { viewObserver = observer; }
    TagsCtrl* getCtrl() const { return ctrl; }

    void focusPanel() override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    TagsCtrl* ctrl;
    TagsViewObserver* viewObserver = nullptr;
};
