/*
 * Builds the shared row of OK, Cancel and Help and adds it to the end of the given layout, so
 * callers add their own controls first.
 */
#include "UI/Dialogs/DialogHelp.h"

#include "UI/Utils/HelpKey.h"

#include <QBoxLayout>
#include <QDialog>
#include <QPushButton>

namespace DialogHelp {

QPushButton* addOkCancelHelp(QDialog& dialog, QBoxLayout& layout, uint32_t helpContext)
{
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* ok = new QPushButton(QStringLiteral("OK"), &dialog);
    ok->setObjectName(QStringLiteral("okButton"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("&Cancel"), &dialog);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    QPushButton* help = Utils::UI::makeHelpButton(&dialog, helpContext);
    row->addWidget(ok);
    row->addWidget(cancel);
    row->addWidget(help);
    layout.addLayout(row);
    // QDialog::accept is virtual, so a dialog with its own accept(), such as CRenameDlg, gets to
    // check its input before closing.
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    return ok;
}

} // namespace DialogHelp
