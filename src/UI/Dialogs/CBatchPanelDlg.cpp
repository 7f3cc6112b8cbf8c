/*
 * Builds the frame shared by the batch dialogs. A subclass constructor fills the controls layout
 * and then calls finishOpening().
 */
#include "UI/Dialogs/CBatchPanelDlg.h"

#include "UI/Dialogs/BatchOptionsPanel.h"
#include "UI/Dialogs/DialogHelp.h"

#include <QFrame>
#include <QVBoxLayout>

CBatchPanelDlg::CBatchPanelDlg(const QString& title, uint32_t helpContext, int32_t count, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(title);
    auto* layout = new QVBoxLayout(this);
    // Added while still empty: this fixes its place above the line, whatever the subclass puts in
    // later.
    _controls = new QVBoxLayout;
    layout->addLayout(_controls);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    layout->addWidget(line);
    _panel = new BatchOptionsPanel(count, this);
    layout->addWidget(_panel);
    DialogHelp::addOkCancelHelp(*this, *layout, helpContext);
}

void CBatchPanelDlg::finishOpening()
{
    _panel->refresh();
}
