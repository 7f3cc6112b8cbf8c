/*
 * Shows the crash or diagnostic report dialog and gathers what the user types. The constructor
 * builds and lays out the widgets, then OnInitDialog() fills in the texts that depend on the
 * CrashInfo record. doModal() runs the dialog: send() copies the input into the record and ends
 * with Accepted, while Don't Send and the window manager's close end with Rejected without copying
 * it. Since reject() is overridden to do nothing, each way out calls done() directly.
 */
#include "Trouvant/ErrorDlg.h"

#include "Trouvant/CrashInfo.h"
#include "Trouvant/LinkButton.h"
#include "Trouvant/ReportContentsDlg.h"
#include "Trouvant/TrouvantImages.h"
#include "Trouvant/TrouvantStrings.h"
#include "UI/Utils/DialogUnits.h"
#include "Utils/Exceptions.h"
#include "Utils/StringTable.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Set by the constructor and cleared by the destructor, so current() gives null when no dialog
// exists. It has room for one dialog, which is why the constructor asserts that it is empty.
ErrorDlg* theDialog = nullptr;

const wchar_t* const PROBLEM_TEXT = L"Please tell Orvanel about this problem.";
const wchar_t* const EXPLANATION_TEXT = L"We have created an error report that you can send to help us improve "
                                        L"%s.\nWe will treat this report as confidential and anonymous.";

QString text(const tstring& value)
{
    return QString::fromStdWString(value);
}

void makeFontBold(QWidget* widget)
{
    // Only the weight changes in this copy of the widget's font, so family and size are kept.
    QFont bold = widget->font();
    bold.setWeight(QFont::Bold);
    widget->setFont(bold);
}

QLabel* plainLabel(const QString& value, QWidget* parent)
{
    auto* label = new QLabel(value, parent);
    // QLabel otherwise guesses the format, and a product name with tags in it would be shown as
    // rich text.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

} // namespace

ErrorDlg::ErrorDlg(QWidget* parentWnd, CrashInfo& crashInfo) : QDialog(parentWnd), _crashInfo(crashInfo)
{
    SL_ASSERT(theDialog == NULL);
    bmpTitle = TrouvantImages::titlePicture(devicePixelRatioF());
    SL_ASSERT(!bmpTitle.isNull());
    theDialog = this;

    // No close box: the window's only ways out are its two buttons.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

    // The title area, in the colours of a page rather than of a dialog.
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("titleArea"));
    // A child widget paints no background of its own by default; the Base role below shows only
    // with this flag set.
    header->setAutoFillBackground(true);
    header->setBackgroundRole(QPalette::Base);
    header->setForegroundRole(QPalette::Text);
    _titleFrame = new QFrame(header);
    _titleFrame->setFrameStyle(QFrame::Box | QFrame::Plain);
    _titleFrame->setLineWidth(1);
    // The two extra pixels are the one-pixel line on each side, and the picture sits at 1, 1
    // inside it.
    _titleFrame->setFixedSize(TrouvantImages::TITLE_SIZE + 2, TrouvantImages::TITLE_SIZE + 2);
    _titleFrame->setForegroundRole(QPalette::Mid);
    _titlePicture = new QLabel(_titleFrame);
    _titlePicture->setGeometry(1, 1, TrouvantImages::TITLE_SIZE, TrouvantImages::TITLE_SIZE);
    _titlePicture->setPixmap(bmpTitle);
    _title = plainLabel(QString(), header);
    _title->setObjectName(QStringLiteral("title"));
    _title->setForegroundRole(QPalette::Text);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(11, 11, 11, 11);
    headerLayout->setSpacing(11);
    headerLayout->addWidget(_titleFrame, 0, Qt::AlignTop);
    headerLayout->addWidget(_title, 1, Qt::AlignVCenter);

    auto* separator = new QFrame(this);
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Sunken);

    _problem = plainLabel(text(PROBLEM_TEXT), this);
    _problem->setObjectName(QStringLiteral("problem"));
    _explanation = plainLabel(QString(), this);
    _explanation->setObjectName(QStringLiteral("explanation"));
    reportContentsLink = new LinkButton(QStringLiteral("What data does this error report contain?"), this);
    reportContentsLink->setObjectName(QStringLiteral("reportContentsLink"));
    reportContentsLink->setAutoDefault(false);

    auto* descriptionLabel = new QLabel(QStringLiteral("&What were you doing when the problem happened?"), this);
    _description = new QPlainTextEdit(this);
    _description->setObjectName(QStringLiteral("description"));
    // Tab would otherwise be typed into the text, and the tab order set below could not get past
    // this field.
    _description->setTabChangesFocus(true);
    _description->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The & shortcut in a label works through its buddy: the one for W moves the focus to this
    // field.
    descriptionLabel->setBuddy(_description);
    auto* emailLabel = new QLabel(QStringLiteral("&Email address (optional):"), this);
    _email = new QLineEdit(this);
    _email->setObjectName(QStringLiteral("email"));
    emailLabel->setBuddy(_email);

    _send = new QPushButton(QStringLiteral("&Send"), this);
    _send->setObjectName(QStringLiteral("send"));
    _send->setDefault(true);
    _dontSend = new QPushButton(QStringLiteral("&Don't Send"), this);
    _dontSend->setObjectName(QStringLiteral("dontSend"));
    // With autoDefault off, this button does not become the default when it gets the focus, so
    // Send remains the default.
    _dontSend->setAutoDefault(false);

    auto* body = new QVBoxLayout;
    body->setContentsMargins(11, 7, 11, 11);
    body->addWidget(_problem);
    body->addSpacing(4);
    body->addWidget(_explanation);
    body->addWidget(reportContentsLink, 0, Qt::AlignLeft);
    body->addSpacing(7);
    body->addWidget(descriptionLabel);
    // The description alone has a stretch factor here, so it takes the extra height when the
    // window grows.
    body->addWidget(_description, 1);
    body->addWidget(emailLabel);
    body->addWidget(_email);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(_send);
    buttons->addWidget(_dontSend);
    body->addLayout(buttons);

    auto* layout = new QVBoxLayout(this);
    // Zero margins let the title area and the separator reach the window's edges; the body brings
    // its own margins.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(header);
    layout->addWidget(separator);
    layout->addLayout(body, 1);

    setTabOrder(reportContentsLink, _description);
    setTabOrder(_description, _email);
    setTabOrder(_email, _send);
    setTabOrder(_send, _dontSend);

    connect(reportContentsLink, &QPushButton::clicked, this, &ErrorDlg::showReportContents);
    connect(_send, &QPushButton::clicked, this, &ErrorDlg::send);
    connect(_dontSend, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });

    // The size is worked out from the dialog's font, so the window grows with larger text.
    const Utils::UI::DialogUnits units(font());
    resize(units.x(331), units.y(230));
    // This comes last because it writes to the widgets and assumes that they exist.
    OnInitDialog();
}

ErrorDlg::~ErrorDlg()
{
    theDialog = nullptr;
}

ErrorDlg* ErrorDlg::current()
{
    return theDialog;
}

void ErrorDlg::OnInitDialog()
{
    using namespace TrouvantStrings;
    const tstring& product = _crashInfo.getProductName();
    reportContentsLink->setBkColor(palette().color(QPalette::Window));
    setWindowIcon(TrouvantImages::appIcon());
    setWindowTitle(text(Utils::formatted(L"%s - %s", Utils::StringTable::get(IDS_APP_NAME), product)));
    // Diagnostic mode replaces both the title and the problem line; a crash keeps the problem line
    // set in the constructor.
    if (_crashInfo.isDiagnosticMode()) {
        _title->setText(text(Utils::StringTable::get(IDS_DIAGNOSTIC_TITLE)));
        _problem->setText(text(Utils::StringTable::get(IDS_DIAGNOSTIC_LINE)));
    } else {
        // The stored title is itself the format string, with the product name as its argument.
        _title->setText(text(Utils::formatted(Utils::StringTable::get(IDS_CRASH_TITLE), product)));
    }
    _explanation->setText(text(Utils::formatted(EXPLANATION_TEXT, product)));
    makeFontBold(_title);
    makeFontBold(_problem);
    _description->setFocus();
}

bool ErrorDlg::doModal()
{
    // exec() blocks in its own event loop until the dialog ends, so after send() the input is
    // already in the record when this returns true.
    return exec() == QDialog::Accepted;
}

void ErrorDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A window can get further show events, for example after being minimised; the flag limits the
    // sound and the raising to the first one.
    if (_initialised)
        return;
    _initialised = true;
    // A crash is announced; a report asked for is not.
    if (!_crashInfo.isDiagnosticMode())
        QApplication::beep();
    raise();
    activateWindow();
    _description->setFocus();
}

// The base handler is not called: it goes through reject(), which does nothing here, and would
// then ignore the event because the window is still open.
void ErrorDlg::closeEvent(QCloseEvent* event)
{
    // The window manager's close: Don't Send.
    event->accept();
    done(QDialog::Rejected);
}

void ErrorDlg::reject()
{
    // Escape does nothing here.
}

void ErrorDlg::showReportContents()
{
    // The record is passed on as it stands; this method does not copy in the text typed so far.
    ReportContentsDlg contents(this, _crashInfo);
    contents.doModal();
}

void ErrorDlg::readUserInput()
{
    tstring description = _description->toPlainText().toStdWString();
    tstring email = _email->text().toStdWString();
    // The report texts use "\n" line ends, so "a\r\nb" becomes "a\nb". A lone "\r" stays.
    Utils::replaceAll(description, L"\r\n", L"\n");
    Utils::replaceAll(email, L"\r\n", L"\n");
    _crashInfo.setUserInput(description, email);
}

void ErrorDlg::send()
{
    // The input has to be in the record before done(), since the caller of doModal() goes on from
    // there.
    readUserInput();
    done(QDialog::Accepted);
}
