/*
 * Builds a dialog that changes the diagnostic mode and starts the crash reporter on request. The
 * radio buttons stand for modes 0 to 2, and that number is at once the index in _modes, the
 * button's id in its group and the offset of its text, so all of them must keep the same order.
 * Picking a mode changes nothing until OnUpdate passes it to Diagnostics; Close drops a choice
 * that was not updated. OnRunTrouvant does not depend on the choice.
 */
#include "UI/CDiagnosticsDlg.h"

#include "Diagnostics/Diagnostics.h"
#include "Options/OtherOptions.h"
#include "UI/Utils/DialogHelpers.h"
#include "UI/Utils/HelpKey.h"
#include "Utils/CrashHandler.h"
#include "Utils/MessageBoxService.h"
#include "Utils/StringTable.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace UI {

namespace {

constexpr uint32_t STR_DIAGNOSTICS_DLG_WARNING = 190;
// The first of three consecutive ids: modes 0, 1 and 2 take 8513, 8514 and 8515. The id after them
// is already the text of the Update button, so a fourth mode would not fit the run.
constexpr uint32_t STR_FIRST_MODE = 8513;
constexpr uint32_t STR_UPDATE = 8516;
constexpr uint32_t STR_RUN_TROUVANT = 8522;

using ::Utils::UI::text;

QLabel* wrappedLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

} // namespace

CDiagnosticsDlg::CDiagnosticsDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Diagnostics"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(wrappedLabel(
        QStringLiteral("This dialog contains features that can help Orvanel Ltd. diagnose problems with "
                       "Orvanel Photo Album. You should only use these features if you were asked to do so "
                       "by Orvanel's support team. For more information, click Help."),
        this));
    layout->addWidget(wrappedLabel(QStringLiteral("If you were asked to enable Diagnostic Mode then select one "
                                                  "of the radio buttons below, and then click Update."),
                                   this));
    layout->addWidget(new QLabel(QStringLiteral("Choose whether to enable Diagnostic Mode:"), this));
    auto* group = new QButtonGroup(this);
    for (int mode = 0; mode < 3; ++mode) {
        _modes[mode] = new QRadioButton(text(STR_FIRST_MODE + mode), this);
        group->addButton(_modes[mode], mode);
        layout->addWidget(_modes[mode]);
    }
    // The stored state is used directly as an index, so it has to be 0, 1 or 2.
    _modes[Options::theOtherOptions.diagnosticModeState]->setChecked(true);
    _update = new QPushButton(text(STR_UPDATE), this);
    connect(_update, &QPushButton::clicked, this, &CDiagnosticsDlg::OnUpdate);
    layout->addWidget(_update, 0, Qt::AlignLeft);

    layout->addSpacing(8);
    layout->addWidget(wrappedLabel(QStringLiteral("If you were asked to send the Diagnostic Files to Orvanel "
                                                  "then start Trouvant by clicking on the button below. After "
                                                  "Trouvant appears, click Send."),
                                   this));
    _runTrouvant = new QPushButton(text(STR_RUN_TROUVANT), this);
    connect(_runTrouvant, &QPushButton::clicked, this, &CDiagnosticsDlg::OnRunTrouvant);
    layout->addWidget(_runTrouvant, 0, Qt::AlignLeft);

    _close = new QPushButton(QStringLiteral("Close"), this);
    _close->setDefault(true);
    connect(_close, &QPushButton::clicked, this, &QDialog::accept);
    _help = ::Utils::UI::makeHelpButton(this, HELP_CONTEXT);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(_close);
    buttons->addWidget(_help);
    layout->addLayout(buttons);
    // Wrapped labels grow taller as the dialog gets narrower; the minimum width keeps the long
    // texts from turning into a thin column.
    setMinimumWidth(420);
}

// Puts the focus on Close whenever the dialog is shown, so that a stray key does not change the
// mode. The base class runs first, to finish its own handling of the event.
void CDiagnosticsDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    _close->setFocus(Qt::OtherFocusReason);
}

// The button group lets at most one mode be checked, so the search can end at the first hit. With
// none checked the mode stays as it is.
void CDiagnosticsDlg::OnUpdate()
{
    for (int mode = 0; mode < 3; ++mode) {
        if (_modes[mode]->isChecked()) {
            Diagnostics::getInstance().setDiagnosticMode(mode);
            return;
        }
    }
}

void CDiagnosticsDlg::OnRunTrouvant()
{
    // Both paths start empty and are handed over to be filled in, then passed on to the reporter.
    std::filesystem::path dump;
    std::filesystem::path crashText;
    CrashHandler::getReportFilePaths(dump, crashText);
    // A successful start gives no message, as the reporter's own window is the answer; only a
    // failure goes on to the warning.
    if (CrashHandler::startCrashReporter(dump, crashText, true))
        return;
    Utils::UI::MessageBoxService::show(Utils::StringTable::load(STR_DIAGNOSTICS_DLG_WARNING),
                                       Utils::StringTable::load(STR_FAILED_TO_RUN_TROUVANT),
                                       Utils::UI::MessageIcon::Exclamation);
}

} // namespace UI
