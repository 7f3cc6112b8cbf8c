// The text boxes of dialogs and form views (the notes and descriptions of
// image mode, the search texts): they serve the Edit menu's commands
// themselves, respect their read-only setting, and check every text they
// are given against their limit and their single- or multi-line kind.
//
// CDlgEditCtl is a plain-text box over QPlainTextEdit whose limit holds for
// typing and pasting (characters as code points); CDlgSimpleEditCtl is a
// single-line box over QLineEdit. Multi-line and read-only are fixed when a
// box is made. A text that fails the check (too long, or a line break in a
// single-line box) is a caller's error and fails the assertion check.
// User-interface thread only.
#pragma once

#include "UI/Utils/CommandTarget.h"
#include "UI/Utils/LimitedPlainTextEdit.h"
#include "Utils/Utils.h"


namespace Utils::UI {

class CDlgEditCtl : public LimitedPlainTextEdit, public CommandTarget {
    Q_OBJECT
public:
    explicit CDlgEditCtl(bool multiLine, bool readOnly = false, QWidget* parent = nullptr);
    ~CDlgEditCtl() override;

    bool isMultiLine() const { return multiLineText(); }
    bool isReadOnly() const { return QPlainTextEdit::isReadOnly(); }

    void checkText(const tstring& text) const;
    // Checks the text, shows it and empties the undo history.
    void setText(const tstring& text);
    // The whole text, LF line ends.
    tstring getText() const;
    // Sets the limit, then checks the present text against it.
    void setLimitText(int maximum);

    bool onCommand(uint32_t id) override;
    bool onUpdateCommand(uint32_t id, CommandState& state) override;
};

} // namespace Utils::UI
