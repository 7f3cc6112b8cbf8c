// What the pages of the Options dialog share: texts from the string table,
// bold section labels, and making a folder the user typed (with "Can't
// create folder" when it cannot be made).
#pragma once

#include "Utils/Utils.h"

#include <QString>

#include <cstdint>

class QCheckBox;
class QLabel;
class QLineEdit;
class QWidget;

namespace Options::PageControls {

QString text(uint32_t id);
// A label in a bold copy of the page's font.
QLabel* sectionLabel(const QString& text, QWidget* page);
QCheckBox* checkBox(const QString& text, bool checked, QWidget* page);
// Makes the folder of the edit's text with its parents. When it cannot be
// made: the message, the focus in the edit, and false.
bool makeTypedFolder(QLineEdit* edit);

} // namespace Options::PageControls
