/*
 * Shows the name, description and download link of a newer version, and lets the user turn off
 * further update checks. The constructor builds the controls with empty texts, and setUpdateInfo
 * fills them and keeps the address that OnDownloadNow opens later, so it should be called before
 * the dialog is shown. OnClose is the one place that stores the check box; the download link
 * leaves both the option and the dialog as they are.
 */
#include "UI/CUpdateAppDlg.h"

#include "Options/OtherOptions.h"
#include "UI/Utils/CLinkButton.h"
#include "UI/Utils/DialogHelpers.h"
#include "UI/Utils/OpenURL.h"
#include "Utils/MessageBoxService.h"
#include "Utils/StringTable.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace UI {

namespace {

constexpr uint32_t STR_UPDATE_APP_DLG_WARNING = 190;

QLabel* plainLabel(QWidget* parent)
{
    // The texts come from the network: never read as markup.
    auto* label = new QLabel(parent);
    // Without this, QLabel's default format guesses, and a text that looks like HTML would be
    // rendered as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

} // namespace

CUpdateAppDlg::CUpdateAppDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Update Available"));

    auto* icon = new QLabel(this);
    const int iconSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation, nullptr, this).pixmap(iconSize));

    auto* intro = new QLabel(QStringLiteral("A new version of Orvanel Photo Album is available:"), this);
    _name = plainLabel(this);
    Utils::UI::makeFontBold(_name);
    _description = plainLabel(this);
    _download = new Utils::UI::CLinkButton(QStringLiteral("Download Now"), this);
    _download->setBkColor(palette().color(QPalette::Button));
    connect(_download, &QAbstractButton::clicked, this, &CUpdateAppDlg::OnDownloadNow);
    _dontCheck = new QCheckBox(QStringLiteral("&Don't check for updates anymore"), this);
    // The box is the opposite of the option: ticked means checkForUpdates is false. OnClose turns
    // it round again.
    _dontCheck->setChecked(!Options::theOtherOptions.checkForUpdates);
    _close = new QPushButton(QStringLiteral("Close"), this);
    _close->setDefault(true);
    connect(_close, &QPushButton::clicked, this, &CUpdateAppDlg::OnClose);

    auto* texts = new QVBoxLayout;
    texts->addWidget(intro);
    texts->addWidget(_name);
    texts->addWidget(_description);
    texts->addWidget(_download, 0, Qt::AlignLeft);
    auto* top = new QHBoxLayout;
    top->addWidget(icon, 0, Qt::AlignTop);
    top->addSpacing(12);
    top->addLayout(texts, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(_dontCheck);
    bottom->addStretch(1);
    bottom->addWidget(_close);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addSpacing(8);
    layout->addLayout(bottom);
}

// Defined here because the header only forward-declares CLinkButton, and converting its pointer to
// QAbstractButton needs the full class.
QAbstractButton* CUpdateAppDlg::downloadButton() const
{
    return _download;
}

void CUpdateAppDlg::setUpdateInfo(const QString& name, const QString& url, const QString& description)
{
    _name->setText(name);
    _description->setText(description);
    _url = url;
    // Lets the user see where the link leads before clicking it.
    _download->setToolTipText(url);
}

void CUpdateAppDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Focus goes to Close, so that a stray Enter or Space dismisses the notice instead of opening
    // the browser.
    _close->setFocus(Qt::OtherFocusReason);
    QApplication::beep();
}

void CUpdateAppDlg::OnDownloadNow()
{
    // The dialog stays open on success too, so the user can still tick the box and close it.
    if (Utils::UI::openWebOrMailAddress(_url))
        return;
    QApplication::beep();
    Utils::UI::MessageBoxService::show(Utils::StringTable::load(STR_UPDATE_APP_DLG_WARNING),
                                       Utils::StringTable::load(STR_FAILED_TO_DISPLAY_WEBSITE),
                                       Utils::UI::MessageIcon::Exclamation);
}

void CUpdateAppDlg::OnClose()
{
    // Written to the shared options before save, which then stores the new value.
    Options::theOtherOptions.checkForUpdates = !_dontCheck->isChecked();
    Options::theOtherOptions.save();
    accept();
}

} // namespace UI
