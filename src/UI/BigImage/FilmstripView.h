// The pane of image mode that holds the filmstrip under its caption.
#pragma once

#include "UI/Utils/CommandTarget.h"
#include "UI/Utils/UIPanel.h"

#include <QWidget>

class FilmstripPanel;


class FilmstripView : public QWidget, public Utils::UI::UIPanel, public Utils::UI::CommandTarget {
public:
    static constexpr uint32_t HELP_CONTEXT = 260;

    explicit FilmstripView(QWidget* parent = nullptr);
    // The panel is a child widget of this view and is deleted with it, so callers must not delete
    // it or keep it longer.
    FilmstripPanel* getPanel() const { return panel; }

    void focusPanel() override;
    bool onCommand(uint32_t id) override;
    bool onUpdateCommand(uint32_t id, Utils::UI::CommandState& state) override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    // Set in the constructor and not replaced afterwards; resizing, focus and commands all rely on
    // it.
    FilmstripPanel* panel = nullptr;
};
