// The backup wizard's options page: full or incremental, plain or
// versioned ("Tremvar Backup"), with the estimated size of the backup, and
// whether the files the backup makes unneeded are deleted afterwards.
//
// The estimate comes from the page's own CBackup, planned when the page is
// shown for albums it has not planned yet (under the wait cursor); the
// radios and the Tremvar box only pick one of its candidate sets.
#pragma once

#include "HLFeatures/Backup/BackupOptions.h"

#include <QWizardPage>

#include <functional>
#include <memory>

class CBackup;
class QCheckBox;
class QLabel;
class QRadioButton;

class CBackupOptionsPage : public QWizardPage {
    Q_OBJECT
public:
    static constexpr uint32_t HELP_CONTEXT = 520;

    explicit CBackupOptionsPage(QWidget* parent = nullptr);
    ~CBackupOptionsPage() override;

    void setOptions(const BackupOptions& options);
    // The page's record with what its controls show.
    const BackupOptions& getOptions() const { return options; }
    // Where the page takes the album choice from when it is shown.
    void setAlbumsSource(std::function<ChooseAlbumsOptions()> source) { albumsSource = std::move(source); }
    // Told the estimate when the page is left forward (the burn page).
    void setLeaveListener(std::function<void(int64_t estimatedSize)> listener) { onLeave = std::move(listener); }

    QRadioButton* typeButton(int type) const { return typeRadios[type]; }
    QCheckBox* tremvarCheckBox() const { return tremvarBox; }
    QCheckBox* deleteCheckBox() const { return deleteBox; }
    QRadioButton* whichFilesButton(int which) const { return whichRadios[which]; }
    QLabel* estimateLabel() const { return estimate; }
    const CBackup& estimator() const { return *backup; }

    void initializePage() override;
    bool validatePage() override;

private:
    void loadControls();
    void readControls();
    void updateEstimate();

    BackupOptions options;
    std::unique_ptr<CBackup> backup;
    std::function<ChooseAlbumsOptions()> albumsSource;
    std::function<void(int64_t)> onLeave;
    QRadioButton* typeRadios[2];
    QCheckBox* tremvarBox;
    QLabel* estimate;
    QString estimatePattern;
    QCheckBox* deleteBox;
    QRadioButton* whichRadios[2];
    bool settingUp = false;
};
