// "Rename": a new name for one image file. A name typed without any dot
// keeps the current name's extension (in lower case).
#pragma once

#include "Utils/Utils.h"

#include <QDialog>

class QLabel;
class QLineEdit;

class CRenameDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr uint32_t IDD = 221;
    static constexpr int MAX_NAME_LENGTH = 210;

    explicit CRenameDlg(QWidget* parent = nullptr);

    // The current name and the proposed new name, before the dialog runs.
    void setNames(const tstring& currentName, const tstring& newName);
    // The new name, after OK.
    const tstring& getNewName() const { return _newName; }

    QLineEdit* newNameBox() const { return _newNameBox; }

    // Takes the name when it is valid; otherwise says so and stays open.
    void accept() override;

    // The typed name as the file will be named: with the current name's
    // extension added when the typed one has no dot.
    static tstring completeName(const tstring& typed, const tstring& currentName);

private:
    QLabel* _currentName = nullptr;
    QLineEdit* _newNameBox = nullptr;
    tstring _current;
    tstring _newName;
};
