/*
 * Shows the paths of the report's files in a read-only box with an OK button. The constructor
 * builds the widgets, then calls OnInitDialog to fill the box; doModal only runs the finished
 * dialog. A file-wide pointer, set in the constructor and cleared in the destructor, lets
 * current() find the open instance.
 */
#include "Trouvant/ReportContentsDlg.h"

#include "Trouvant/CrashInfo.h"
#include "UI/Utils/DialogUnits.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

ReportContentsDlg* theContentsDialog = nullptr;

} // namespace

ReportContentsDlg::ReportContentsDlg(QWidget* owner, const CrashInfo& crashInfo)
    : QDialog(owner), _crashInfo(crashInfo)
{
    // Checked before the pointer is overwritten, since a second dialog would hide the first and,
    // when destroyed, clear the pointer for both.
    SL_ASSERT(theContentsDialog == NULL);
    theContentsDialog = this;
    setWindowTitle(QStringLiteral("Error Report Contents"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    auto* label = new QLabel(QStringLiteral("This error report includes the following files:"), this);
    _files = new QPlainTextEdit(this);
    _files->setObjectName(QStringLiteral("files"));
    _files->setReadOnly(true);
    _files->setLineWrapMode(QPlainTextEdit::NoWrap);
    _files->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    _files->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    label->setBuddy(_files);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    _ok = buttons->button(QDialogButtonBox::Ok);
    _ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(_files, 1);
    layout->addWidget(buttons);

    // The units are derived from the dialog's font, so the window's size follows the text size.
    const Utils::UI::DialogUnits units(font());
    resize(units.x(416), units.y(108));
    OnInitDialog();
}

ReportContentsDlg::~ReportContentsDlg()
{
    theContentsDialog = nullptr;
}

ReportContentsDlg* ReportContentsDlg::current()
{
    return theContentsDialog;
}

bool ReportContentsDlg::doModal()
{
    return exec() == QDialog::Accepted;
}

void ReportContentsDlg::OnInitDialog()
{
    QStringList lines;
    // Read once, during construction: files added to the record while the dialog is open do not
    // appear.
    for (const auto& file : _crashInfo.getReportFiles())
        lines << QString::fromStdWString(Utils::pathToText(file));
    _files->setPlainText(lines.join(QLatin1Char('\n')));
    _ok->setFocus();
}
