// The export wizard's options page: the destination (a folder, or discs)
// and whether the copies are resized and converted. With the folder chosen
// the page ends the wizard; leaving it forwards creates the folder, and a
// relative or uncreatable folder keeps the page.
#pragma once

#include "HLFeatures/Export/ExportOptions.h"

#include <QWizardPage>

#include <functional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

class CExportOptionsPage : public QWizardPage {
    Q_OBJECT
public:
    explicit CExportOptionsPage(QWidget* parent = nullptr);

    void setValues(const ExportOptions& options);
    void getValues(ExportOptions& options) const;

    QRadioButton* folderButton() const { return folderRadio; }
    QRadioButton* discButton() const { return discRadio; }
    QLineEdit* folderEdit() const { return destEdit; }
    QCheckBox* modifyCheck() const { return modifyBox; }
    QComboBox* sizeCombo() const { return sizeBox; }
    QComboBox* qualityCombo() const { return qualityBox; }

    // The page after this one when discs are chosen; -1 (none) otherwise.
    void setDiscPageId(int id) { discPageId = id; }
    // Called when the page is left forwards towards the discs' page.
    void setLeaveListener(std::function<void()> listener) { onLeave = std::move(listener); }

    // Creates the folder of a destination page; a relative or uncreatable
    // folder is refused (10036) with the focus on the page's edit.
    static bool makeFolder(QWizardPage& page, QLineEdit& edit, const std::filesystem::path& folder);

    void initializePage() override;
    bool validatePage() override;
    bool isComplete() const override;
    int nextId() const override;

private:
    void readControls();
    void updateControls();
    void onBrowse();

    OutputDestination destination;
    ImageModifications modifications;
    int discPageId = -1;
    std::function<void()> onLeave;

    QRadioButton* folderRadio;
    QRadioButton* discRadio;
    QLineEdit* destEdit;
    QPushButton* browseButton;
    QCheckBox* modifyBox;
    QComboBox* sizeBox;
    QComboBox* qualityBox;
};
