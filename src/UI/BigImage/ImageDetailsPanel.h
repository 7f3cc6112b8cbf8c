// A tab of image mode's details pane: a participant of image mode with a
// window, a tab text and a help context.
#pragma once

#include "UI/BigImage/ImageModeParticipant.h"

#include <QString>

class QWidget;

class ImageDetailsPanel : public ImageModeParticipant {
public:
    static constexpr uint32_t HELP_CONTEXT = 130;

    virtual QWidget* getPanelWnd() = 0;
    virtual QString getTitle() const = 0;
    virtual uint32_t getHelpID() const { return HELP_CONTEXT; }

    // The tabs' forms are drawn on the palette's base colour.
    static void useBaseBackground(QWidget* form);
};
