// A short-lived text box placed over a piece of text so that the user can
// change it where it stands (captions, names and notes of the panels).
//
// It is made for one edit: the creator configures it in the order
// setMultiLine, setLimitText, setText, setTextColor, startEditing, then
// shows it. The edit ends exactly once, by Enter, Escape, Tab, Shift+Tab,
// the loss of the focus, a move of the box, or the owner's OnKillFocus or
// cancelEdit; the observer is then told the text (empty when discarded) and
// the reason, and the box deletes itself later (deleteLater), after the
// observer has returned. Opening the box's own context menu ends nothing.
// An owner destroyed during an edit is never called: the box dies with it.
//
// The box serves the Edit menu's commands through the command routing while
// it has the focus. User-interface thread only.
#pragma once

#include "Images/FontInfo.h"
#include "UI/Utils/CommandTarget.h"
#include "UI/Utils/LimitedPlainTextEdit.h"
#include "Utils/Utils.h"

#include <QColor>

#include <memory>

namespace Utils {
class AnyObject;
}

namespace Utils::UI {

class CInplaceEdit : public LimitedPlainTextEdit, public CommandTarget {
    Q_OBJECT
public:
    enum EndReason {
        END_FOCUS_LOST = 0, // focus lost, moved, or ended by the owner
        END_ENTER = 1,
        END_ESCAPE = 2,
        END_TAB = 3,
        END_SHIFT_TAB = 4,
    };

    class InplaceEditObserver {
    public:
        // `accepted` is false for Escape and cancelEdit; `text` is the whole
        // edited text (LF line ends) when accepted, else empty.
        virtual void onInplaceEditEnd(CInplaceEdit* editor, AnyObject* userData, bool accepted,
                                      int reason, const tstring& text) = 0;

    protected:
        ~InplaceEditObserver() = default;
    };

    // The frame between the box's edge and its text.
    static constexpr int FRAME_LEFT = 3;
    static constexpr int FRAME_TOP = 2;
    static constexpr int FRAME_RIGHT = 3;
    static constexpr int FRAME_BOTTOM = 2;

    // A new hidden editor over `parent`; it deletes itself after its edit.
    // The observer must not be null.
    static CInplaceEdit* create(InplaceEditObserver* observer, std::shared_ptr<AnyObject> userData,
                                const FontInfo& font, QWidget* parent);
    ~CInplaceEdit() override;

    // Each checks the present text against the new setting (see setText).
    void setMultiLine(bool multiLine, bool breakLineWithShift);
    void setLimitText(int maximum);
    // The text must fit the limit and, single-line, hold no CR or LF; a
    // failed check fails the assertion check.
    void setText(const tstring& text);
    void setTextColor(const QColor& text, const QColor& background);

    // Applies the font and colours, takes the focus and starts the edit with
    // all text selected (caretPosition -1) or the caret after that many
    // characters; the undo history starts empty.
    void startEditing(int caretPosition);

    // Ends the edit keeping the text (reason 0); the owners commit with it.
    void OnKillFocus();
    // Ends the edit discarding the text (reason 0).
    void cancelEdit();

    bool isEditing() const { return _editing; }
    bool hasEnded() const { return _ended; }
    bool isMultiLine() const { return multiLineText(); }
    bool breaksLineWithShift() const { return _breakLineWithShift; }

    bool onCommand(uint32_t id) override;
    bool onUpdateCommand(uint32_t id, CommandState& state) override;

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    CInplaceEdit(InplaceEditObserver* observer, std::shared_ptr<AnyObject> userData,
                 const FontInfo& font, QWidget* parent);

    void endEditing(bool accepted, int reason);
    void paintFrame();
    void applyColours();

    InplaceEditObserver* _observer;
    std::shared_ptr<AnyObject> _userData;
    bool _breakLineWithShift = true;
    FontInfo _font;
    QColor _textColour = Qt::black;
    QColor _backgroundColour = Qt::white;
    bool _editing = false;
    bool _ended = false;
};

} // namespace Utils::UI
