// The "Diagnostics" dialog of the Help menu, shown only in diagnostic mode:
// the user switches the mode (for this run, permanently, or off) with
// "&Update", and starts Trouvant to send the log and report files with
// "&Run Trouvant". The dialog stays open after either; "Close" ends it.
#pragma once

#include <QDialog>

class QPushButton;
class QRadioButton;

namespace UI {

class CDiagnosticsDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr uint32_t HELP_CONTEXT = 8501;
    static constexpr uint32_t STR_FAILED_TO_RUN_TROUVANT = 8523;

    explicit CDiagnosticsDlg(QWidget* parent = nullptr);

    QRadioButton* modeButton(int mode) const { return _modes[mode]; }
    QPushButton* updateButton() const { return _update; }
    QPushButton* runTrouvantButton() const { return _runTrouvant; }
    QPushButton* closeButton() const { return _close; }
    QPushButton* helpButton() const { return _help; }

    void OnUpdate();
    void OnRunTrouvant();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QRadioButton* _modes[3] = {};
    QPushButton* _update = nullptr;
    QPushButton* _runTrouvant = nullptr;
    QPushButton* _close = nullptr;
    QPushButton* _help = nullptr;
};

} // namespace UI
