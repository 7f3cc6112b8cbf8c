// An inline note of an album page's section as a cell of the page.
// User-interface thread only.
#pragma once

#include "Data/InlineNote.h"
#include "UI/Views/DrawableItem.h"

#include <memory>

// An inline note: a coloured strip on the left and the note's editable text
// on a light grey ground, alone on its row.
class NoteDrawer : public DrawableItem {
public:
    static constexpr int NOTE_TEXT_BOX = 1;
    static constexpr QRgb BACKGROUND = 0xFFF5F5F5;
    static constexpr QRgb STRIP_HOT = 0xFFF86400;
    static constexpr QRgb STRIP_ITEM_HOT = 0xFFFE9552;
    static constexpr QRgb STRIP_NORMAL = 0xFF477ACC;

    NoteDrawer();
    ~NoteDrawer() override;

    void getTextBoxColors(int textBoxID, TextBoxColors& colors) override;
    void setOnePerLine(bool onePerLine) override;
    void setLineSpacing(int spacing) override;
    void setAvailableWidth(int width) override;
    void draw(QPainter& g, const QPoint& origin, const QRect& clip) override;
    void onMouseMove(const QPoint& origin, const QPoint& mouse, QRect& repaint) override;
    void onMouseLeave(const QPoint& origin, QRect& repaint) override;
    TextBox* getNextTextBox(TextBox* after, bool forward, bool editableOnly) override;

    // The note box's font: "Arial" of 10 points times the scale.
    void setTextScale(double scale);
    void updateLayout();

    void setNote(const Data::InlineNote& note);
    const Data::InlineNote& getNote() const { return note; }
    // While editing the cell keeps at least three lines of height.
    void setEditing(bool editing);
    bool isEditing() const { return editing; }
    bool isMouseOverStrip() const { return mouseOverStrip; }
    TextBox* getNoteBox() const { return noteBox.get(); }

private:
    QRect stripRect(const QPoint& origin) const;

    Data::InlineNote note;
    int minWidth = 100;
    int maxWidth = 600;
    std::unique_ptr<TextBox> noteBox;
    int stripWidth = 12;
    int textGap = 3;
    int verticalMargin = 2;
    bool editing = false;
    bool mouseOverItem = false;
    bool mouseOverStrip = false;
};
