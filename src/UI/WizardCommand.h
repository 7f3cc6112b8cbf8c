// The steps the main window's wizard commands share (Import, Backup,
// Restore, Export and the other tools):
//
//   1. the feature's options record, loaded from its preferences section;
//   2. the wizard, with a copy of the record;
//   3. the wizard run modally: anything but Finish (the dialog's accepted
//      result) ends the command there, and nothing is saved;
//   4. on Finish the window is repainted at once (the wizard's place is not
//      left blank while the operation works), the wizard's edited record is
//      saved and the operation runs with it.
//
// A wizard here is a QDialog with setOptions(record) and getOptions(), made
// with its parent window. The record has load() and save(). User-interface
// thread only.
#pragma once

#include <QDialog>
#include <QWidget>

#include <utility>

namespace UI::WizardCommand {

// Steps 2 to 4 over a record the caller prepared (step 1 done, perhaps
// with changes of its own that only Finish keeps). True on Finish.
template <typename Wizard, typename Options, typename Operation>
bool run(QWidget* window, Options options, Operation&& operation)
{
    {
        Wizard wizard(window);
        wizard.setOptions(options);
        if (wizard.exec() != QDialog::Accepted)
            return false;
        options = wizard.getOptions();
    }
    if (window)
        window->repaint();
    options.save();
    std::forward<Operation>(operation)(std::as_const(options));
    return true;
}

// The four steps, the record loaded from its section.
template <typename Wizard, typename Options, typename Operation>
bool run(QWidget* window, Operation&& operation)
{
    Options options;
    options.load();
    return run<Wizard>(window, std::move(options), std::forward<Operation>(operation));
}

} // namespace UI::WizardCommand
