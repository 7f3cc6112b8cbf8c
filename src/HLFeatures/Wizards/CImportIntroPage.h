// The import wizard's first page: three large buttons, one per kind of
// import. Pressing one chooses the kind and moves on; the page shows
// neither Back nor Next.
#pragma once

#include "HLFeatures/Import/ImportOptions.h"

#include <QWizardPage>

#include <array>

class QPushButton;

namespace Import {

class CImportIntroPage : public QWizardPage {
    Q_OBJECT
public:
    explicit CImportIntroPage(QWidget* parent = nullptr);

    QPushButton* typeButton(ImportOptions::ImportType type) const { return buttons[size_t(type)]; }
    bool isComplete() const override { return false; }

signals:
    void typeChosen(Import::ImportOptions::ImportType type);

private:
    std::array<QPushButton*, 3> buttons {};
};

} // namespace Import
