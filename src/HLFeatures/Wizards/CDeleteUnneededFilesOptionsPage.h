// The last page of Delete Unneeded Files: which files go, with the disk
// space each choice frees for the chosen albums. The estimate comes from
// the page's own CDeleteUnneededFiles, computed again only when the albums
// changed; a radio only picks the estimate shown. Below it the page tells
// which folders lose how many files, and Finish asks the user to confirm
// them.
#pragma once

#include "HLFeatures/DeleteUnneeded/DeleteUnneededFilesOptions.h"

#include <QWizardPage>

#include <functional>
#include <memory>

class CDeleteUnneededFiles;
class QLabel;
class QRadioButton;
class QScrollArea;

class CDeleteUnneededFilesOptionsPage : public QWizardPage {
    Q_OBJECT
public:
    static constexpr uint32_t HELP_CONTEXT = 480;

    explicit CDeleteUnneededFilesOptionsPage(QWidget* parent = nullptr);
    ~CDeleteUnneededFilesOptionsPage() override;

    void setOptions(const DeleteUnneededFilesOptions& options);
    const DeleteUnneededFilesOptions& getOptions() const { return options; }
    // Where the page takes the album choice from when it is shown.
    void setAlbumsSource(std::function<ChooseAlbumsOptions()> source) { albumsSource = std::move(source); }

    QRadioButton* choiceButton(int whichFiles) const { return radios[whichFiles]; }
    QLabel* estimateLabel() const { return estimate; }
    // What the choice deletes, by folder.
    QLabel* planLabel() const { return plan; }
    // Where the plan scrolls.
    QScrollArea* planScrollArea() const { return planArea; }
    const CDeleteUnneededFiles& estimator() const { return *deleter; }

    void initializePage() override;
    // Finish asks the user to confirm the files that go.
    bool validatePage() override;

private:
    void updateEstimate();

    DeleteUnneededFilesOptions options;
    std::unique_ptr<CDeleteUnneededFiles> deleter;
    std::function<ChooseAlbumsOptions()> albumsSource;
    QRadioButton* radios[2];
    QLabel* estimate;
    QLabel* plan;
    QScrollArea* planArea;
    QString estimatePattern;
    bool settingUp = false;
};
