/*
 * Lets the user edit a file name and completes it with the old extension. setNames() must run
 * before the dialog is shown, since accept() takes the extension from the current name stored
 * there. accept() checks the typed text, completes it through completeName() and keeps the result
 * for getNewName().
 */
#include "UI/Dialogs/CRenameDlg.h"

#include "UI/Dialogs/DialogHelp.h"
#include "UI/Utils/DialogMessageBoxService.h"
#include "Utils/FileUtils.h"
#include "Utils/MessageBoxService.h"
#include "Utils/StringTable.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <cwctype>

namespace {

constexpr uint32_t STR_INVALID_NEW_NAME = 10006;
constexpr uint32_t STR_RENAME_DLG_ERROR = 189;
constexpr uint32_t STR_RENAME_DLG_OK = 191;

} // namespace

CRenameDlg::CRenameDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Rename"));
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Current Name:"), this), 0, 0);
    _currentName = new QLabel(this);
    _currentName->setObjectName(QStringLiteral("currentName"));
    // With the default automatic format, a file name that looks like HTML would be drawn as rich
    // text and not as it is written.
    _currentName->setTextFormat(Qt::PlainText);
    grid->addWidget(_currentName, 0, 1);
    auto* newLabel = new QLabel(QStringLiteral("New Name:"), this);
    _newNameBox = new QLineEdit(this);
    _newNameBox->setObjectName(QStringLiteral("newNameBox"));
    _newNameBox->setMaxLength(MAX_NAME_LENGTH);
    _newNameBox->setMinimumWidth(300);
    newLabel->setBuddy(_newNameBox);
    grid->addWidget(newLabel, 1, 0);
    grid->addWidget(_newNameBox, 1, 1);
    layout->addLayout(grid);
    DialogHelp::addOkCancelHelp(*this, *layout, DialogHelp::contextOfDialog(IDD));
}

void CRenameDlg::setNames(const tstring& currentName, const tstring& newName)
{
    _current = currentName;
    _newName = newName;
    _currentName->setText(QString::fromStdWString(currentName));
    _newNameBox->setText(QString::fromStdWString(newName));
}

// With the current name "IMG_1.JPG", "beach" becomes "beach.jpg", while "beach.png" and "beach."
// stay as typed. A current name without a dot, or with its last dot at the very end, has no
// extension to add.
tstring CRenameDlg::completeName(const tstring& typed, const tstring& currentName)
{
    if (typed.find(L'.') != tstring::npos)
        return typed;
    // The last dot counts: "a.tar.GZ" gives "gz".
    const size_t dot = currentName.rfind(L'.');
    if (dot == tstring::npos || dot + 1 == currentName.size())
        return typed;
    tstring extension = currentName.substr(dot + 1);
    for (wchar_t& c : extension)
        c = static_cast<wchar_t>(std::towlower(c));
    return Utils::formatted(L"%s.%s", typed, extension);
}

void CRenameDlg::accept()
{
    const tstring typed = _newNameBox->text().toStdWString();
    if (!Utils::isValidFileName(typed)) {
        Utils::UI::ErrorDialogRequest request(
            Utils::formatted(Utils::StringTable::get(STR_INVALID_NEW_NAME), typed), STR_RENAME_DLG_ERROR,
            Utils::UI::MessageIcon::Stop);
        request.addButton(STR_RENAME_DLG_OK);
        Utils::UI::DialogMessageBoxService::OwnerScope owner(this);
        Utils::UI::MessageBoxService::run(request);
        _newNameBox->setFocus();
        // Returning without QDialog::accept() keeps the dialog open, with the typed text still in
        // the box to be corrected.
        return;
    }
    _newName = completeName(typed, _current);
    _newNameBox->setText(QString::fromStdWString(_newName));
    QDialog::accept();
}
