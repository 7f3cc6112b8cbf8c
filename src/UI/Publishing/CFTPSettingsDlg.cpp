/*
 * Edits one set of FTP settings in a dialog. The constructor only builds the controls; setSettings
 * fills them and keeps two copies, _loaded for comparison and _settings, which accept overwrites
 * from the controls. accept then passes both copies to FTPPasswords::saveSettings, with a flag
 * telling whether the password was edited, and closes the dialog. The TLS box controls the warning
 * and the CA file row through updateTlsWarning, which runs after loading and on each toggle.
 */
#include "UI/Publishing/CFTPSettingsDlg.h"

#include "UI/Utils/HelpKey.h"
#include "Utils/StringTable.h"
#include "WebAlbums/FTPPasswords.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace FTP {

namespace {

constexpr uint32_t HELP_CONTEXT_BASE = 0x20000;
constexpr uint32_t IDS_IN_KEYRING = 11101;
constexpr uint32_t IDS_NO_KEYRING = 11102;
constexpr uint32_t IDS_NO_TLS_WARNING = 11104;
constexpr uint32_t IDS_CA_FILE = 13251;
constexpr uint32_t IDS_BROWSE = 13252;
constexpr uint32_t IDS_CA_FILE_HINT = 13253;
constexpr uint32_t IDS_CHOOSE_CA_FILE = 13254;
constexpr uint32_t IDS_CERTIFICATE_FILTER = 13255;

QString text(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

QString qs(const tstring& value)
{
    return QString::fromStdWString(value);
}

// Puts a caption in column 0 and its field in column 1 of the row. The buddy link makes the letter
// after & in the caption a shortcut that moves the focus to the field. The parent owns both
// widgets, so the returned pointer needs no delete.
QLineEdit* addEdit(QGridLayout* grid, int row, const char* label, const char* name, QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromUtf8(name));
    auto* caption = new QLabel(text(label), parent);
    caption->setBuddy(edit);
    grid->addWidget(caption, row, 0);
    grid->addWidget(edit, row, 1);
    return edit;
}

} // namespace

CFTPSettingsDlg::CFTPSettingsDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(text("FTP Settings"));
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    _server = addEdit(grid, 0, "&Server:", "server", this);
    _port = addEdit(grid, 1, "&Port:", "port", this);
    // Digits only; the value is held to 1..65535 on OK.
    _port->setValidator(new QIntValidator(0, 999999, _port));
    _port->setMaximumWidth(90);
    _userName = addEdit(grid, 2, "&Username:", "userName", this);
    _password = addEdit(grid, 3, "P&assword:", "password", this);
    _password->setEchoMode(QLineEdit::Password);
    _passwordStore = new QLabel(this);
    _passwordStore->setObjectName(QStringLiteral("passwordStore"));
    _passwordStore->setWordWrap(true);
    grid->addWidget(_passwordStore, 4, 1);
    layout->addLayout(grid);

    _passive = new QCheckBox(text("Use Passi&ve FTP"), this);
    _passive->setObjectName(QStringLiteral("passive"));
    layout->addWidget(_passive);
    _useTls = new QCheckBox(text("Use &TLS encryption (FTPS)"), this);
    _useTls->setObjectName(QStringLiteral("useTls"));
    layout->addWidget(_useTls);
    auto* warningRow = new QHBoxLayout;
    _tlsWarningIcon = new QLabel(this);
    const int iconSize = style()->pixelMetric(QStyle::PM_SmallIconSize);
    _tlsWarningIcon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(iconSize, iconSize));
    _tlsWarning = new QLabel(qs(Utils::StringTable::load(IDS_NO_TLS_WARNING)), this);
    _tlsWarning->setObjectName(QStringLiteral("tlsWarning"));
    _tlsWarning->setWordWrap(true);
    warningRow->addWidget(_tlsWarningIcon, 0, Qt::AlignTop);
    warningRow->addWidget(_tlsWarning, 1);
    layout->addLayout(warningRow);
    // The row has to exist before updateTlsWarning first runs, because that method touches its
    // four widgets.
    addCaFileRow(layout);

    auto* baseGrid = new QGridLayout;
    _baseDirectory = addEdit(baseGrid, 0, "&Base Directory:", "baseDirectory", this);
    baseGrid->addWidget(new QLabel(text("Subdirectory:"), this), 1, 0);
    _subdirectory = new QLabel(text("<subdirectory>"), this);
    _subdirectory->setObjectName(QStringLiteral("subdirectory"));
    // Plain text keeps the angle brackets of the placeholder, and any in a folder name, from being
    // read as markup.
    _subdirectory->setTextFormat(Qt::PlainText);
    baseGrid->addWidget(_subdirectory, 1, 1);
    layout->addLayout(baseGrid);
    _deleteBaseDirectory = new QCheckBox(
        text("&Delete the subdirectory before starting the next upload (applies only to the next upload)"), this);
    _deleteBaseDirectory->setObjectName(QStringLiteral("deleteBaseDirectory"));
    layout->addWidget(_deleteBaseDirectory);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* ok = new QPushButton(text("OK"), this);
    ok->setObjectName(QStringLiteral("okButton"));
    // Makes Enter press OK while no other button has taken over as the default.
    ok->setDefault(true);
    auto* cancel = new QPushButton(text("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    // The help context is the base plus the dialog's id: 0x20000 + 309 = 0x20135.
    QPushButton* help = Utils::UI::makeHelpButton(this, HELP_CONTEXT_BASE + IDD, text("Help"));
    for (QPushButton* button : {ok, cancel, help})
        buttons->addWidget(button);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &CFTPSettingsDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &CFTPSettingsDlg::reject);
    connect(_useTls, &QCheckBox::toggled, this, &CFTPSettingsDlg::updateTlsWarning);
    setMinimumWidth(460);
}

// Call this before showing the dialog: it sets the comparison values that accept relies on as well
// as the controls.
void CFTPSettingsDlg::setSettings(const FTPSettings& settings)
{
    _settings = settings;
    _loaded = settings;
    const auto found = FTPPasswords::lookup(settings);
    // Remembers exactly what the password field will show. If the lookup finds nothing this is
    // empty, and an untouched field then still compares equal on OK, so the password is not
    // reported as changed.
    _loadedPassword = found.source == FTPPasswords::Source::Found ? found.password : tstring();
    _server->setText(qs(settings.server));
    _port->setText(QString::number(settings.port));
    _userName->setText(qs(settings.userName));
    _password->setText(qs(_loadedPassword));
    _passive->setChecked(settings.passive);
    _useTls->setChecked(settings.useTls);
    _caFile->setText(qs(settings.caFile));
    _baseDirectory->setText(qs(settings.baseDirectory));
    _deleteBaseDirectory->setChecked(settings.deleteBaseDirectory);
    // Whether the keyring can be reached is separate from whether it held a password, so the line
    // is right for a login with none stored yet.
    showWhereThePasswordIsKept(found.keyringReachable);
    // Needed although the box has a toggled handler: setChecked emits nothing when the state stays
    // the same, as when an unchecked box is loaded with TLS off.
    updateTlsWarning();
}

void CFTPSettingsDlg::setSubdirectory(const tstring& subdirectory)
{
    _subdirectory->setText(qs(subdirectory));
}

void CFTPSettingsDlg::showWhereThePasswordIsKept(bool keyringReachable)
{
    _passwordStore->setText(qs(Utils::StringTable::load(keyringReachable ? IDS_IN_KEYRING : IDS_NO_KEYRING)));
}

void CFTPSettingsDlg::addCaFileRow(QVBoxLayout* layout)
{
    auto* row = new QHBoxLayout;
    _caFileLabel = new QLabel(qs(Utils::StringTable::load(IDS_CA_FILE)), this);
    _caFile = new QLineEdit(this);
    _caFile->setObjectName(QStringLiteral("caFile"));
    _caFileLabel->setBuddy(_caFile);
    _caFileBrowse = new QPushButton(qs(Utils::StringTable::load(IDS_BROWSE)), this);
    _caFileBrowse->setObjectName(QStringLiteral("caFileBrowse"));
    // A push button in a dialog becomes the default when it gets the focus; this keeps Enter with
    // OK.
    _caFileBrowse->setAutoDefault(false);
    row->addWidget(_caFileLabel);
    row->addWidget(_caFile, 1);
    row->addWidget(_caFileBrowse);
    layout->addLayout(row);
    _caFileHint = new QLabel(qs(Utils::StringTable::load(IDS_CA_FILE_HINT)), this);
    _caFileHint->setObjectName(QStringLiteral("caFileHint"));
    _caFileHint->setWordWrap(true);
    layout->addWidget(_caFileHint);
    connect(_caFileBrowse, &QPushButton::clicked, this, &CFTPSettingsDlg::chooseCaFile);
}

void CFTPSettingsDlg::chooseCaFile()
{
    // The present path is where the file chooser starts.
    const QString current = _caFile->text().trimmed();
    const QString chosen = QFileDialog::getOpenFileName(this, qs(Utils::StringTable::load(IDS_CHOOSE_CA_FILE)),
                                                        current, qs(Utils::StringTable::load(IDS_CERTIFICATE_FILTER)));
    // A cancelled chooser returns an empty string, and the path already entered then stays.
    if (!chosen.isEmpty())
        _caFile->setText(chosen);
}

// The warning is shown and the CA file row disabled under the same condition, TLS off. Disabling
// keeps the text in the field and accept still stores it, so switching TLS off and on again loses
// no path.
void CFTPSettingsDlg::updateTlsWarning()
{
    const bool plain = !_useTls->isChecked();
    _tlsWarningIcon->setVisible(plain);
    _tlsWarning->setVisible(plain);
    // The authorities matter only to an encrypted connection.
    for (QWidget* widget : {static_cast<QWidget*>(_caFileLabel), static_cast<QWidget*>(_caFile),
                            static_cast<QWidget*>(_caFileBrowse), static_cast<QWidget*>(_caFileHint)})
        widget->setEnabled(!plain);
}

// Copies every control into _settings, saves, and only then closes, so the caller finds the
// settings saved when exec returns.
void CFTPSettingsDlg::accept()
{
    // The server and the CA file are trimmed of stray blanks; the user name, password and base
    // directory are taken exactly as typed.
    _settings.server = _server->text().trimmed().toStdWString();
    // The validator does not stop OK on an empty field, and it lets through numbers such as 0 or
    // 70000, so the port is settled here and not while typing.
    _settings.port = FTPSettings::clampPortText(_port->text().toStdWString());
    _settings.userName = _userName->text().toStdWString();
    _settings.password = _password->text().toStdWString();
    _settings.passive = _passive->isChecked();
    _settings.useTls = _useTls->isChecked();
    _settings.caFile = _caFile->text().trimmed().toStdWString();
    _settings.baseDirectory = _baseDirectory->text().toStdWString();
    _settings.deleteBaseDirectory = _deleteBaseDirectory->isChecked();
    // Compares with the password that was shown, not with the one in _loaded, because the field
    // was filled from the lookup.
    FTPPasswords::saveSettings(_loaded, _settings, _settings.password != _loadedPassword);
    QDialog::accept();
}

} // namespace FTP
