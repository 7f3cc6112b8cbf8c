// What the program's edit boxes share: the text check of their setters, a
// text limit counted in characters, plain-text pasting and the Edit menu's
// commands.
//
// Lengths count characters as the program's wide text does (code points), so
// a character outside the Basic Multilingual Plane counts once and a text is
// never cut between the two halves of its UTF-16 form. User-interface thread
// only.
#pragma once

#include "UI/Utils/CommandTarget.h"
#include "Utils/Utils.h"

#include <QString>

#include <cstdint>

class QLineEdit;
class QMimeData;
class QPlainTextEdit;

namespace Utils::UI {

// The Edit menu's commands.
constexpr uint32_t ID_EDIT_COPY = 57634;
constexpr uint32_t ID_EDIT_CUT = 57635;
constexpr uint32_t ID_EDIT_PASTE = 57637;
constexpr uint32_t ID_EDIT_SELECT_ALL = 57642;
constexpr uint32_t ID_EDIT_UNDO = 57643;
constexpr uint32_t ID_EDIT_REDO = 57644;

// The menu texts of Undo and Redo for a text box.
constexpr uint32_t STR_CANT_UNDO = 301;
constexpr uint32_t STR_CANT_REDO = 303;
constexpr uint32_t STR_UNDO_TEXT = 305;
constexpr uint32_t STR_REDO_TEXT = 306;

// The text limit of a box that was given none.
constexpr int DEFAULT_TEXT_LIMIT = 0x7FFFFFFF;

namespace EditControl {

// Code points in the text.
int characterCount(const QString& text);
// The text cut after `count` code points (never between two halves of a
// surrogate pair).
QString leftCharacters(const QString& text, int count);

// The check that every setter of an edit box makes: at most `limit`
// characters, and no CR or LF unless the box is multi-line. A failed check
// fails the assertion check.
void checkText(const tstring& text, int limit, bool multiLine);

// The text of a paste or drop as plain text: CR LF and lone CRs become LF,
// and in a single-line box every line break becomes a blank.
QString plainPasteText(const QMimeData* source, bool multiLine);

// The whole text of a multi-line box, every line ending in LF (no CR at
// all).
tstring getText(const QPlainTextEdit& edit);

// How a box serves the Edit menu.
struct CommandRules {
    bool readOnly = false;      // nothing that changes the text
    bool selectAllAlways = false; // Select All enabled without text
    bool hasRedo = true;        // Redo is served at all
    bool pasteNeedsText = true; // Paste enabled only when the clipboard has text
};

bool onCommand(QPlainTextEdit& edit, uint32_t id, const CommandRules& rules);
bool onUpdateCommand(const QPlainTextEdit& edit, uint32_t id, CommandState& state,
                     const CommandRules& rules);
bool onCommand(QLineEdit& edit, uint32_t id, const CommandRules& rules);
bool onUpdateCommand(const QLineEdit& edit, uint32_t id, CommandState& state,
                     const CommandRules& rules);

// Whether the clipboard offers text.
bool clipboardHasText();

} // namespace EditControl

// The whole text of a multi-line box with LF line ends (never a CR).
tstring getRichEditText(const QPlainTextEdit& edit);

} // namespace Utils::UI
