// A plain-text box that holds at most a given number of characters and
// takes only plain text.
//
// Typing, input-method text, pasting and dropping stop at the limit
// (characters as the program counts them: code points, so a character
// outside the Basic Multilingual Plane counts once and is never split);
// a key that would pass it is refused with a beep. Pasted or dropped rich
// text arrives as its plain text; in a single-line box its line breaks
// become blanks. The in-place editor and the dialogs' multi-line boxes
// derive from it. User-interface thread only.
#pragma once

#include "UI/Utils/EditControlUtils.h"

#include <QPlainTextEdit>

namespace Utils::UI {

class LimitedPlainTextEdit : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit LimitedPlainTextEdit(QWidget* parent = nullptr);

    int limitText() const { return _limit; }
    bool multiLineText() const { return _multiLine; }

    // The number of characters in the box.
    int textCharacterCount() const;

protected:
    // Sets the limit without checking the present text.
    void setLimit(int limit) { _limit = limit; }
    void setMultiLineText(bool multiLine) { _multiLine = multiLine; }

    // How many characters may still be added when the selection is replaced.
    int roomForInsertion() const;

    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;
    QMimeData* createMimeDataFromSelection() const override;

private:
    int _limit = DEFAULT_TEXT_LIMIT;
    bool _multiLine = true;
};

} // namespace Utils::UI
