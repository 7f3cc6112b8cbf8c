// The single-line text box of dialogs (see CDlgEditCtl.h): a QLineEdit that
// serves the Edit menu's commands itself (no Redo), respects its read-only
// setting, and checks every text it is given against its maximum length and
// for line breaks. Pasted line breaks become blanks. User-interface thread
// only.
#pragma once

#include "UI/Utils/CommandTarget.h"
#include "Utils/Utils.h"

#include <QLineEdit>

namespace Utils::UI {

class CDlgSimpleEditCtl : public QLineEdit, public CommandTarget {
    Q_OBJECT
public:
    explicit CDlgSimpleEditCtl(bool readOnly = false, QWidget* parent = nullptr);
    ~CDlgSimpleEditCtl() override;

    bool isMultiLine() const { return false; }
    bool isReadOnly() const { return QLineEdit::isReadOnly(); }

    // The limit is the box's maximum length.
    void checkText(const tstring& text) const;
    // Checks the text, shows it and empties the undo history.
    void setText(const tstring& text);
    tstring getText() const { return text().toStdWString(); }

    bool onCommand(uint32_t id) override;
    bool onUpdateCommand(uint32_t id, CommandState& state) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

} // namespace Utils::UI
