// The frame of the batch edit dialogs: the dialog's own controls on top,
// then the batch options panel (the count, what will happen to the files,
// "&Options..."), then OK, Cancel and Help. Help opens the help of the
// dialog's single-image sibling.
#pragma once

#include <QDialog>

#include <cstdint>

class BatchOptionsPanel;
class QVBoxLayout;

class CBatchPanelDlg : public QDialog {
    Q_OBJECT
public:
    BatchOptionsPanel* panel() const { return _panel; }

protected:
    CBatchPanelDlg(const QString& title, uint32_t helpContext, int32_t count, QWidget* parent);

    // Where a subclass adds its controls, in order.
    QVBoxLayout* controlsLayout() const { return _controls; }
    // Refreshes the panel once the subclass's controls are set.
    void finishOpening();

private:
    QVBoxLayout* _controls;
    BatchOptionsPanel* _panel;
};
