// The Search pane: a caption bar, a toolbar with Search and Clear, and the
// search criteria form. User-interface thread only.
#pragma once

#include "UI/Utils/CommandTarget.h"
#include "UI/Utils/UIPanel.h"

#include <QWidget>

class SearchControlPanel;

namespace Utils::UI {
class CEmbdToolBar;
}

class SearchControlView : public QWidget, public Utils::UI::UIPanel, public Utils::UI::CommandTarget {
public:
    static constexpr int CAPTION_ID = 100;
    static constexpr int TOOLBAR_ID = 101;
    static constexpr int PANEL_ID = 102;
    static constexpr uint32_t TOOLBAR_RESOURCE = 3001;
    static constexpr uint32_t HELP_CONTEXT = 110;

    SearchControlView();
    ~SearchControlView() override;

    SearchControlPanel* getPanel() const { return panel; }
    Utils::UI::CEmbdToolBar* getToolBar() const { return toolBar; }

    void focusPanel() override;
    // Stops the panel following the catalogue, reads the form and saves
    // the search options.
    void prepareClose() override;

    bool onCommand(uint32_t id) override;
    bool onUpdateCommand(uint32_t id, Utils::UI::CommandState& state) override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    SearchControlPanel* panel = nullptr;
    Utils::UI::CEmbdToolBar* toolBar = nullptr;
};
