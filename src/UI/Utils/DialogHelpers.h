// Small helpers of the dialogs: the string table's texts, bold text, ranges of controls shown,
// enabled or moved together, an edit's number kept within bounds, and the
// folder picker.
//
// A range of controls runs over the dialog's children in the order they
// were made (their order on the form), from `first` to `last`, both
// included; `first` must come before `last`.
#pragma once

#include <QString>

#include <cstdint>

class QLineEdit;
class QWidget;

namespace Utils::UI {

// The string table's text of an id (empty for an unknown id).
QString text(uint32_t id);

// Gives the widget a copy of its font with weight 700.
void makeFontBold(QWidget* widget);

void showControlRange(QWidget* dialog, QWidget* first, QWidget* last, bool show);
void enableControlRange(QWidget* dialog, QWidget* first, QWidget* last, bool enable);
// Moves the range so that `first`'s top-left corner lands on `destination`'s;
// every control keeps its size and its offset to the others.
void moveControlRange(QWidget* dialog, QWidget* first, QWidget* last, QWidget* destination);

// The edit's text read as a decimal number (0 when it is none) and set to
// the nearer bound when outside [minimum, maximum].
void clampEditValue(QLineEdit* edit, int minimum, int maximum);

// The desktop's folder chooser starting at `path`; true with the chosen
// folder in `path`, false when cancelled.
bool browseForFolder(QWidget* owner, const QString& title, QString& path);

} // namespace Utils::UI
