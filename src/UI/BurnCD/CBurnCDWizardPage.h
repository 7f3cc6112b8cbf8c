// The last page of the backup and export wizards: the burner and its write
// speed, whether to verify, the volume label and the description of the
// discs, how many discs the job needs, and a warning when the drive holds
// no blank disc.
//
// Drives are listed and examined on a worker of the page, never on the
// user-interface thread (a real drive takes seconds to spin up); the answers
// come back as queued calls, which a wizard's modal loop delivers, and a
// newer examination supersedes an older one. The page follows device
// changes of its burner's drive. Its options are the wizard's after Finish.
//
// Beside the burners, the page always offers the folder of discs (discs
// saved as folders, for a machine without a disc writer): its folder, picked
// with Browse..., and its disc size show in rows of their own, both kept in
// the preferences; Finish waits until that folder is there with room.
#pragma once

#include "BurnCD/BurnOptions.h"
#include "Utils/DeviceChangeNotifier.h"
#include "Utils/Utils.h"

#include <QWizardPage>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QFormLayout;
class QLineEdit;
class QPushButton;

namespace Utils::UI {
class CLinkButton;
}

namespace BurnCD {

class CDBurnerInfo;

class CBurnCDWizardPage : public QWizardPage, public Utils::DeviceChangeNotifier::DeviceChangeObserver {
    Q_OBJECT
public:
    // The help of the page and of the burn dialogs.
    static constexpr uint32_t HELP_CONTEXT = 7300;

    class CBurnCDWizardPageOwner {
    public:
        virtual ~CBurnCDWizardPageOwner() = default;
        // Fresh proposals for label and description (true), unless the user
        // edited the last ones.
        virtual bool proposeLabelAndDescription(tstring& label, tstring& description) = 0;
    };

    // Gives the burners to list; by default a CDBurnersManager's. Runs on
    // the page's worker.
    using BurnerSource = std::function<std::vector<std::shared_ptr<CDBurnerInfo>>()>;

    explicit CBurnCDWizardPage(CBurnCDWizardPageOwner* owner, QWidget* parent = nullptr);
    ~CBurnCDWizardPage() override;

    void setOptions(const BurnOptions& options);
    // The options as the controls hold them.
    const BurnOptions& getOptions();
    void setRequiredBytes(uint64_t bytes);
    void setBurnerSource(BurnerSource source) { burnerSource = std::move(source); }
    // Asks for the folder of discs (the desktop's folder chooser by
    // default); false when the user cancelled.
    using FolderChooser = std::function<bool(QString& folder)>;
    void setFolderChooser(FolderChooser chooser) { folderChooser = std::move(chooser); }

    void initializePage() override;
    bool validatePage() override;
    bool isComplete() const override;
    bool onDeviceChange(Utils::DeviceEvent event, const std::filesystem::path& path) override;

    // For tests: the work of the worker is done and its answers delivered.
    bool isIdle() const;

    QComboBox* burnersCombo() const { return burnersCtl; }
    QComboBox* speedsCombo() const { return writeSpeedsCtl; }
    QCheckBox* verifyCheck() const { return verifyCtl; }
    QLineEdit* labelEdit() const { return labelCtl; }
    QLineEdit* descriptionEdit() const { return descriptionCtl; }
    Utils::UI::CLinkButton* noDiscLink() const { return noDiscCtl; }
    QLabel* estimateText() const { return estimateCtl; }
    QLineEdit* discFolderEdit() const { return discFolderCtl; }
    QPushButton* browseButton() const { return browseCtl; }
    QComboBox* discSizeCombo() const { return discSizeCtl; }

private:
    void post(std::function<void()> job);
    void workerLoop();
    void fillBurners(const std::vector<std::shared_ptr<CDBurnerInfo>>& burners);
    // True when it chose another burner.
    bool exchangeIntoControls();
    void refreshBurner();
    void showExamined(const std::shared_ptr<CDBurnerInfo>& examined);
    void readWriteSpeed();
    void readControls();
    void updateEstimate();
    void onNoDiscClicked();
    // The folder of discs is chosen: its own rows show, and follow the
    // preferences; a folder is written as fast as its disk goes, so the
    // speed row hides.
    bool isDiscFoldersChosen() const;
    void showDiscFolderRows();
    void onBrowseDiscFolder();
    void onDiscSizeChosen(int index);
    // The folder of discs again from the preferences, in its place in the
    // list, examined afresh.
    void renewDiscFolders();
    static QString burnerText(const CDBurnerInfo& info);

    CBurnCDWizardPageOwner* owner;
    BurnOptions options;
    uint64_t requiredBytes = 0;
    std::vector<std::shared_ptr<CDBurnerInfo>> curBurnersList;
    bool burnersListed = false;
    bool listingStarted = false;
    int examining = 0; // generation of the latest examination
    bool examinePending = false;
    BurnerSource burnerSource;
    FolderChooser folderChooser;

    QComboBox* burnersCtl;
    QComboBox* writeSpeedsCtl;
    QCheckBox* verifyCtl;
    QLineEdit* labelCtl;
    QLineEdit* descriptionCtl;
    Utils::UI::CLinkButton* noDiscCtl;
    QLabel* estimateCtl;
    QFormLayout* form;
    QLineEdit* discFolderCtl;
    QPushButton* browseCtl;
    QComboBox* discSizeCtl;
    QWidget* discFolderRow;
    QLabel* speedLabel;

    std::thread worker;
    std::mutex jobsLock;
    std::condition_variable jobsReady;
    std::deque<std::function<void()>> jobs;
    bool stopping = false;
    int jobsInFlight = 0;
};

} // namespace BurnCD
