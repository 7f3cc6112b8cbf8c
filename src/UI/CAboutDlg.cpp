/*
 * Shows the program's version line, its picture and a link to the web site, with OK to close. The
 * address is read from ServiceAddresses twice: when the dialog is built, to label the link or hide
 * it, and again at the click, which therefore goes by the address set at that moment. A click that
 * leads nowhere ends in a warning box, and the dialog stays open.
 */
#include "UI/CAboutDlg.h"

#include "UI/ShellImages.h"
#include "UI/Utils/CLinkButton.h"
#include "UI/Utils/DialogHelpers.h"
#include "UI/Utils/OpenURL.h"
#include "UI/Utils/StaticImageCtl.h"
#include "Utils/Exceptions.h"
#include "Utils/Folders.h"
#include "Utils/MessageBoxService.h"
#include "Utils/ServiceAddresses.h"
#include "Utils/StringTable.h"
#include "Utils/VersionInfo.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace UI {

namespace {

constexpr uint32_t STR_WARNING = 190;

using ::Utils::UI::text;

void warn(uint32_t id)
{
    Utils::UI::MessageBoxService::show(Utils::StringTable::load(STR_WARNING), Utils::StringTable::load(id),
                                       Utils::UI::MessageIcon::Exclamation);
}

} // namespace

QString CAboutDlg::versionLine()
{
    tstring version;
    try {
        version = Utils::getVersionInfoString(Utils::getProgramFilePath(), L"FileVersion");
    } catch (const Utils::Exceptions::SLException&) {
        // A program without its version block shows the name alone.
    }
    // With an empty version the pattern leaves a space at the end of the line, which trimmed()
    // removes.
    QString line = QStringLiteral("Orvanel Photo Album Version %1").arg(QString::fromStdWString(version));
    return line.trimmed();
}

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("About Orvanel Photo Album"));

    _picture = new Utils::UI::StaticImageCtl(this);
    // The picture is rendered for the pixel ratio of the screen. The fixed size below is in
    // logical pixels, so at a ratio of 2 it covers 192 by 192 device pixels.
    _picture->setImage(ShellImages::render(ShellImages::ABOUT_PICTURE, devicePixelRatioF()));
    _picture->setFixedSize(96, 96);

    _version = new QLabel(versionLine(), this);
    Utils::UI::makeFontBold(_version);

    const QString address =
        QString::fromStdWString(Utils::ServiceAddresses::get(Utils::ServiceAddresses::Service::WebSite));
    _link = new Utils::UI::CLinkButton(address, this);
    _link->setToolTipText(text(STR_LINK_TOOLTIP));
    _link->setVisible(!address.isEmpty());
    connect(_link, &QAbstractButton::clicked, this, &CAboutDlg::OnHomepageClicked);

    _ok = new QPushButton(QStringLiteral("OK"), this);
    _ok->setDefault(true);
    connect(_ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* texts = new QVBoxLayout;
    texts->addWidget(_version);
    texts->addWidget(_link, 0, Qt::AlignLeft);
    texts->addStretch(1);
    auto* top = new QHBoxLayout;
    top->addWidget(_picture, 0, Qt::AlignTop);
    top->addSpacing(12);
    top->addLayout(texts, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(_ok);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(buttons);
    setLayout(layout);
    // Focus starts on OK, so that the space bar closes the box and does not follow the link.
    _ok->setFocus(Qt::OtherFocusReason);
}

// Defined here because the header only forward-declares CLinkButton, and turning its pointer into
// a QAbstractButton needs the full class.
QAbstractButton* CAboutDlg::linkButton() const
{
    return _link;
}

void CAboutDlg::OnHomepageClicked()
{
    const tstring address = Utils::ServiceAddresses::get(Utils::ServiceAddresses::Service::WebSite);
    // The link is hidden when the dialog is built without an address, but the address may have
    // been cleared since, and this method is public, so the empty case is handled here too.
    if (address.empty()) {
        warn(STR_NO_WEBSITE_ADDRESS);
        return;
    }
    const bool opened = Utils::UI::openWebOrMailAddress(QString::fromStdWString(address));
    if (opened)
        return;
    QApplication::beep();
    warn(STR_FAILED_TO_DISPLAY_WEBSITE);
}

} // namespace UI
