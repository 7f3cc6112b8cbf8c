// F1 in a dialog clicks its Help button, wherever the keyboard is in it.
#include "UI/Utils/HelpKey.h"

#include "UI/Utils/HelpManager.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QUrl>
#include <QVBoxLayout>
#include <QWizard>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Owns the dialog. The field is a plain pointer into it, valid as long as the dialog lives.
struct Shown {
    std::unique_ptr<QDialog> dialog;
    QLineEdit* field = nullptr;
    int* helps = nullptr;
};

// A dialog with a field to type in, made by `make`, shown.
Shown show(const std::function<QDialog*(QLineEdit*)>& make)
{
    Shown shown;
    shown.field = new QLineEdit;
    // The maker must put the field into the dialog's layout, which makes the dialog its owner;
    // nothing else deletes it.
    shown.dialog.reset(make(shown.field));
    shown.dialog->show();
    // An EXPECT, because a fatal check cannot be used in a function that returns a value.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(shown.dialog.get()));
    shown.field->setFocus();
    return shown;
}

// The counter is written through a pointer for as long as the dialog lives, so callers declare it
// before the dialog.
QDialog* withButtonBox(QLineEdit* field, QDialogButtonBox::StandardButtons buttons, int* helps)
{
    auto* dialog = new QDialog;
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(field);
    auto* box = new QDialogButtonBox(buttons, dialog);
    layout->addWidget(box);
    // Counts the box's own signal, the one a real dialog would connect to, so the key must have
    // the full effect of a click.
    QObject::connect(box, &QDialogButtonBox::helpRequested, dialog, [helps] { ++*helps; });
    return dialog;
}

// Buttons in a row of their own, the Help button made by makeHelpButton.
QDialog* withOwnHelpButton(QLineEdit* field, int* helps)
{
    auto* dialog = new QDialog;
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(field);
    auto* row = new QHBoxLayout;
    row->addWidget(new QPushButton(QStringLiteral("OK"), dialog));
    QPushButton* help = Utils::UI::makeHelpButton(dialog, 0);
    row->addWidget(help);
    layout->addLayout(row);
    // This button stands in no button box, so there is no helpRequested signal and its click is
    // counted directly.
    QObject::connect(help, &QPushButton::clicked, dialog, [helps] { ++*helps; });
    return dialog;
}

QDialog* wizard(QLineEdit* field, int* helps)
{
    auto* wizard = new QWizard;
    wizard->setOption(QWizard::HaveHelpButton, true);
    auto* page = new QWizardPage;
    (new QVBoxLayout(page))->addWidget(field);
    wizard->addPage(page);
    QObject::connect(wizard, &QWizard::helpRequested, wizard, [helps] { ++*helps; });
    return wizard;
}

TEST(HelpKey, F1InADialogClicksItsHelpButton)
{
    // Only has to exist while the keys are sent; the test never calls it.
    Utils::UI::HelpKey helpKey;
    // The help page of the own Help button opens nowhere.
    HelpManager::getInstance().setUrlOpener([](const QUrl&) { return true; });
    struct Case {
        const char* dialog;
        std::function<QDialog*(QLineEdit*, int*)> make;
        int helps;
    };
    const Case cases[] = {
        {"a button box with Help", [](QLineEdit* f, int* h) { return withButtonBox(f, QDialogButtonBox::Ok | QDialogButtonBox::Help, h); }, 1},
        {"a wizard", [](QLineEdit* f, int* h) { return wizard(f, h); }, 1},
        {"its own Help button", [](QLineEdit* f, int* h) { return withOwnHelpButton(f, h); }, 1},
        {"no Help button", [](QLineEdit* f, int* h) { return withButtonBox(f, QDialogButtonBox::Ok, h); }, 0},
    };
    for (const Case& c : cases) {
        int helps = 0;
        Shown shown = show([&](QLineEdit* field) { return c.make(field, &helps); });
        // The key goes to the text field and not to the dialog or the button, as it would for
        // someone typing.
        QTest::keyClick(shown.field, Qt::Key_F1);
        EXPECT_EQ(helps, c.helps) << c.dialog;
        // With a modifier it is another key.
        QTest::keyClick(shown.field, Qt::Key_F1, Qt::ShiftModifier);
        // The count must not move: a dialog with Help stays at 1 after F1 and Shift+F1, one
        // without stays at 0.
        EXPECT_EQ(helps, c.helps) << c.dialog << ", Shift+F1";
    }
    // Drops the manager together with the opener set above, so later tests start with a fresh one.
    HelpManager::releaseInstance();
}

TEST(HelpKey, AHiddenOrDisabledHelpButtonIsNotPressed)
{
    Utils::UI::HelpKey helpKey;
    // The Help button exists in both rounds and would count a click; first it is hidden, then it
    // is visible but disabled.
    for (const bool hidden : {true, false}) {
        int helps = 0;
        Shown shown = show([&](QLineEdit* field) {
            return withButtonBox(field, QDialogButtonBox::Ok | QDialogButtonBox::Help, &helps);
        });
        // Fetched from the button box because the helper that builds the dialog returns only the
        // dialog.
        QAbstractButton* help = shown.dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Help);
        if (hidden)
            help->hide();
        else
            help->setEnabled(false);
        QTest::keyClick(shown.field, Qt::Key_F1);
        EXPECT_EQ(helps, 0) << (hidden ? "hidden" : "disabled");
    }
}

} // namespace
