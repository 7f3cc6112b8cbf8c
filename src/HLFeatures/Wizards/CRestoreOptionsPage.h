// The restore wizard's options page, its last: the destination folder and
// whether images already on the destination's drive are passed over.
// Finishing creates the folder; a relative or uncreatable folder keeps the
// page.
#pragma once

#include "HLFeatures/Restore/RestoreOptions.h"

#include <QWizardPage>

class QLineEdit;
class QPushButton;
class QRadioButton;

class CRestoreOptionsPage : public QWizardPage {
    Q_OBJECT
public:
    explicit CRestoreOptionsPage(QWidget* parent = nullptr);

    void setValues(const RestoreOptions& options);
    void getValues(RestoreOptions& options) const;

    QLineEdit* folderEdit() const { return destEdit; }
    QRadioButton* typeButton(int type) const { return type == RestoreOptions::RESTORE_ALL_IMAGES ? allRadio : notOnDestRadio; }

    void initializePage() override;
    bool validatePage() override;

private:
    void readControls();
    void onBrowse();

    std::filesystem::path folder;
    int32_t restoreType = RestoreOptions::RESTORE_NOT_ON_DESTINATION;

    QLineEdit* destEdit;
    QPushButton* browseButton;
    QRadioButton* allRadio;
    QRadioButton* notOnDestRadio;
};
