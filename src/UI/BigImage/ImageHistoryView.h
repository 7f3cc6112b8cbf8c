// Image mode's history pane: a caption, a toolbar (Undo, Redo, Undo All,
// Revert) and the history list. Commands go to the list first.
#pragma once

#include "UI/Utils/CommandTarget.h"
#include "UI/Utils/UIPanel.h"

#include <QWidget>

class ImageHistoryPanel;

namespace Utils::UI {
class CEmbdToolBar;
}

class ImageHistoryView : public QWidget, public Utils::UI::UIPanel, public Utils::UI::CommandTarget {
public:
    static constexpr uint32_t HELP_CONTEXT = 270;

    explicit ImageHistoryView(QWidget* parent = nullptr);
    ImageHistoryPanel* getPanel() const { return panel; }
    Utils::UI::CEmbdToolBar* getToolBar() const { return toolBar; }

    void focusPanel() override;
    bool onCommand(uint32_t id) override;
    bool onUpdateCommand(uint32_t id, Utils::UI::CommandState& state) override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    void layoutChildren();

    Utils::UI::CEmbdToolBar* toolBar = nullptr;
    ImageHistoryPanel* panel = nullptr;
};
