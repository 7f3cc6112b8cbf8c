/*
 * Shows a batch dialog that adds no controls of its own, so the caller learns only whether the
 * user accepted it.
 */
#include "UI/Dialogs/CBatchAutoColorLevelsDlg.h"

#include "UI/Dialogs/DialogHelp.h"

#include <QPushButton>

CBatchAutoColorLevelsDlg::CBatchAutoColorLevelsDlg(int32_t count, QWidget* parent)
    : CBatchPanelDlg(QStringLiteral("Batch Auto Color Levels"), DialogHelp::contextOfDialog(IDD), count, parent)
{
    finishOpening();
    // With nothing to edit here, the focus starts on OK.
    if (auto* ok = findChild<QPushButton*>(QStringLiteral("okButton")))
        ok->setFocus();
}

bool showBatchAutoColorLevelsDlg(int32_t count, QWidget* parent)
{
    CBatchAutoColorLevelsDlg dialog(count, parent);
    return dialog.exec() == QDialog::Accepted;
}
