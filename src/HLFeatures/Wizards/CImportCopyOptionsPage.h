// The import wizard's last page for copying imports: the destination
// folder, the subfolder named after today's date, and whether non-image
// files are copied and the sources deleted. Finish refuses a destination in
// a disc saved as a folder, creates the destination folder and checks the
// subfolder name; Back checks nothing.
#pragma once

#include "Utils/Utils.h"

#include <QWizardPage>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace Import {

class ImportOptions;

class CImportCopyOptionsPage : public QWizardPage {
    Q_OBJECT
public:
    explicit CImportCopyOptionsPage(QWidget* parent = nullptr);

    // The five copy values of the options, in and out.
    void setValues(const ImportOptions& options);
    void getValues(ImportOptions& options) const;

    QLineEdit* folderEdit() const { return destEdit; }
    QLineEdit* subfolderEdit() const { return subEdit; }
    QCheckBox* subfolderCheck() const { return subCheck; }
    QCheckBox* nonImageCheck() const { return nonImageBox; }
    QCheckBox* deleteCheck() const { return deleteBox; }

    void initializePage() override;
    bool validatePage() override;

private:
    void readControls();
    // The destination (or the day's folder in it) is a disc saved as a
    // folder, lies in one or leads into one by a link: says why, puts the
    // focus on the field and answers true.
    bool refusesDiscDestination();
    void onBrowse();

    tstring copyDestBaseFolder;
    bool copyToSubfolder = true;
    bool copyNonImageFiles = false;
    bool deleteSourceFilesAfterCopying = false;
    tstring copyDestSubfolder;

    QLineEdit* destEdit;
    QPushButton* browseButton;
    QCheckBox* subCheck;
    QLineEdit* subEdit;
    QCheckBox* nonImageBox;
    QCheckBox* deleteBox;
};

} // namespace Import
