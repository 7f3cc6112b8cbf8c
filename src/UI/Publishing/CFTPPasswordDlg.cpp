/*
 * Builds and runs a modal prompt for one password. The static ask creates the dialog on the stack,
 * runs it and writes the caller's string only after OK, so Cancel leaves that string as it was. OK
 * is enabled only while the field holds text, so an accepted prompt returns at least one
 * character.
 */
#include "UI/Publishing/CFTPPasswordDlg.h"

#include "Utils/StringTable.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace FTP {

namespace {

constexpr uint32_t IDS_FTP_PASSWORD = 11106;
constexpr uint32_t IDS_PASSWORD_OF = 11107;

} // namespace

CFTPPasswordDlg::CFTPPasswordDlg(const tstring& server, const tstring& userName, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QString::fromStdWString(Utils::StringTable::load(IDS_FTP_PASSWORD)));
    auto* layout = new QVBoxLayout(this);
    // The user name is passed first and the server second; the string table's text has to match
    // that order.
    auto* prompt = new QLabel(QString::fromStdWString(
                                  Utils::formatted(Utils::StringTable::get(IDS_PASSWORD_OF), userName, server)),
                              this);
    prompt->setObjectName(QStringLiteral("prompt"));
    // Keeps markup in a server or user name from being rendered as rich text.
    prompt->setTextFormat(Qt::PlainText);
    prompt->setWordWrap(true);
    layout->addWidget(prompt);
    _password = new QLineEdit(this);
    _password->setObjectName(QStringLiteral("password"));
    _password->setEchoMode(QLineEdit::Password);
    prompt->setBuddy(_password);
    layout->addWidget(_password);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // No login is tried with an empty password: OK waits for one.
    QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
    ok->setEnabled(false);
    connect(_password, &QLineEdit::textChanged, ok, [ok](const QString& text) { ok->setEnabled(!text.isEmpty()); });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    setMinimumWidth(360);
}

tstring CFTPPasswordDlg::getPassword() const
{
    // Not trimmed, since spaces can be part of a password.
    return _password->text().toStdWString();
}

bool CFTPPasswordDlg::ask(QWidget* parent, const tstring& server, const tstring& userName, tstring& password)
{
    CFTPPasswordDlg dialog(server, userName, parent);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    password = dialog.getPassword();
    return true;
}

} // namespace FTP
