/*
 * Runs a wizard page that lists burners, examines the chosen one's disc and collects the burn
 * options, keeping slow drive access off the user-interface thread. Jobs posted to a single worker
 * run in order, and deliver queues their results back to the user-interface thread. initializePage
 * starts the listing, fillBurners stores it, refreshBurner requests an examination and
 * showExamined displays the result. The shared state is options: exchangeIntoControls copies it to
 * the widgets, and readControls copies it back before validatePage or getOptions uses it.
 */
#include "UI/BurnCD/CBurnCDWizardPage.h"

#include "BurnCD/CDBurnerInfo.h"
#include "BurnCD/CDBurnersManager.h"
#include "BurnCD/CNumediaWrapper.h"
#include "BurnCD/JolietValidator.h"
#include "BurnCD/SimulatedBurner.h"
#include "BurnCD/VolumeLabels.h"
#include "Data/MediasManager.h"
#include "UI/Utils/CLinkButton.h"
#include "UI/Utils/DialogHelpers.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"
#include "Utils/Logging.h"
#include "Utils/MessageBoxService.h"
#include "Utils/StringTable.h"

#include <QApplication>
#include <QCheckBox>
#include <QAbstractItemView>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace BurnCD {

namespace {

constexpr uint32_t IDS_PRODUCT_NAME = 128;
constexpr uint32_t IDS_WARNING = 190;
constexpr uint32_t IDS_UNKNOWN = 406;
constexpr uint32_t IDS_BURN_PAGE_TITLE = 7301;
constexpr uint32_t IDS_SUBTITLE = 7302;
constexpr uint32_t IDS_ENTER_LABEL = 7308;
constexpr uint32_t IDS_LABEL_IN_USE = 7309;
constexpr uint32_t IDS_CHANGE_LABEL = 7310;
constexpr uint32_t IDS_BURN = 7311;
constexpr uint32_t IDS_NO_DISC_FOUND = 7313;
constexpr uint32_t IDS_NO_BLANK_DISC = 7314;
constexpr uint32_t IDS_INVALID_LABEL = 7315;
constexpr uint32_t IDS_LOOKING_FOR_BURNERS = 11351;
constexpr uint32_t IDS_NO_BURNER = 11352;
constexpr uint32_t IDS_CHECKING_DISC = 11353;
constexpr uint32_t IDS_SAVE_DISCS_IN = 13171;
constexpr uint32_t IDS_BROWSE = 13172;
constexpr uint32_t IDS_CHOOSE_DISC_FOLDER = 13173;
constexpr uint32_t IDS_DISC_SIZE = 13178;
constexpr uint32_t IDS_NO_FOLDER_CHOSEN = 13179;
constexpr uint32_t IDS_CHOOSE_ANOTHER_FOLDER = 13922;

using ::Utils::UI::text;

tstring wide(const QString& text)
{
    return text.toStdWString();
}

// Runs the call on the user-interface thread while the page lives.
template <typename Call>
void deliver(const QPointer<CBurnCDWizardPage>& page, Call call)
{
    // The call is queued on the application object, so posting needs no living page. The pointer
    // is tested only when the call runs, on the thread that also deletes widgets, so the page
    // cannot vanish between the test and the use.
    QMetaObject::invokeMethod(
        qApp,
        [page, call] {
            if (page)
                call(page.data());
        },
        Qt::QueuedConnection);
}

} // namespace

CBurnCDWizardPage::CBurnCDWizardPage(CBurnCDWizardPageOwner* owner, QWidget* parent)
    : QWizardPage(parent), owner(owner), burnersCtl(new QComboBox(this)), writeSpeedsCtl(new QComboBox(this)),
      verifyCtl(new QCheckBox(QStringLiteral("&Verify After Write"), this)), labelCtl(new QLineEdit(this)),
      descriptionCtl(new QLineEdit(this)), noDiscCtl(new Utils::UI::CLinkButton(text(IDS_NO_DISC_FOUND), this)),
      estimateCtl(new QLabel(text(IDS_UNKNOWN), this)), form(new QFormLayout),
      discFolderCtl(new QLineEdit(this)), browseCtl(new QPushButton(text(IDS_BROWSE), this)),
      discSizeCtl(new QComboBox(this)), discFolderRow(new QWidget(this)),
      speedLabel(new QLabel(QStringLiteral("&Write Speed:"), this))
{
    setTitle(text(IDS_BURN_PAGE_TITLE));
    setSubTitle(text(IDS_SUBTITLE));
    setFinalPage(true);
    labelCtl->setMaxLength(JolietValidator::MAX_VOLUME_IDENTIFIER_LEN);
    descriptionCtl->setMaxLength(int(Data::MediasManager::MAX_MEDIA_DESCRIPTION));
    noDiscCtl->setVisible(false);
    // The speeds arrive after the page is shown: the box grows to hold them.
    writeSpeedsCtl->setSizeAdjustPolicy(QComboBox::AdjustToContents);

    form->addRow(QStringLiteral("&CD Burner:"), burnersCtl);
    // The folder of discs: where they go, and how much each holds.
    discFolderCtl->setReadOnly(true);
    discFolderCtl->setPlaceholderText(text(IDS_NO_FOLDER_CHOSEN));
    auto* folderRow = new QHBoxLayout(discFolderRow);
    folderRow->setContentsMargins(0, 0, 0, 0);
    folderRow->addWidget(discFolderCtl, 1);
    folderRow->addWidget(browseCtl);
    auto* folderLabel = new QLabel(text(IDS_SAVE_DISCS_IN), this);
    // The edit is read-only, so the label's shortcut leads to the Browse button instead.
    folderLabel->setBuddy(browseCtl);
    form->addRow(folderLabel, discFolderRow);
    for (const auto& size : SimulatedBurnerProvider::discSizes())
        discSizeCtl->addItem(text(size.nameID));
    discSizeCtl->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // The list shows each size whole beside its check mark.
    discSizeCtl->view()->setMinimumWidth(discSizeCtl->view()->sizeHintForColumn(0) + 2 * discSizeCtl->iconSize().width());
    auto* sizeLabel = new QLabel(text(IDS_DISC_SIZE), this);
    sizeLabel->setBuddy(discSizeCtl);
    discSizeCtl->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    form->addRow(sizeLabel, discSizeCtl);
    auto* speedRow = new QHBoxLayout;
    speedRow->addWidget(writeSpeedsCtl);
    speedRow->addSpacing(12);
    speedRow->addWidget(noDiscCtl);
    speedRow->addStretch(1);
    // A row of a layout has no buddy of its own: the label names the combo.
    speedLabel->setBuddy(writeSpeedsCtl);
    form->addRow(speedLabel, speedRow);
    form->addRow(QString(), verifyCtl);
    form->addRow(QStringLiteral("Volume &Label:"), labelCtl);
    form->addRow(QStringLiteral("&Description:"), descriptionCtl);
    auto* estimateRow = new QHBoxLayout;
    estimateRow->addWidget(new QLabel(QStringLiteral("Estimated number of discs required:"), this));
    estimateRow->addWidget(estimateCtl);
    estimateRow->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addSpacing(12);
    layout->addLayout(estimateRow);
    layout->addStretch(1);

    // Adding the first item to an empty combo box also changes its index, so the placeholder added
    // in initializePage triggers this too; refreshBurner then returns at once because
    // burnersListed is still false.
    connect(burnersCtl, &QComboBox::currentIndexChanged, this, [this] { refreshBurner(); });
    connect(writeSpeedsCtl, &QComboBox::currentIndexChanged, this, [this] { readWriteSpeed(); });
    connect(noDiscCtl, &QAbstractButton::clicked, this, &CBurnCDWizardPage::onNoDiscClicked);
    connect(browseCtl, &QAbstractButton::clicked, this, &CBurnCDWizardPage::onBrowseDiscFolder);
    // The activated signal comes only from a choice by the user, so setting the index from code
    // does not renew the burner entry.
    connect(discSizeCtl, &QComboBox::activated, this, &CBurnCDWizardPage::onDiscSizeChosen);
    showDiscFolderRows();

    exchangeIntoControls();
    // Started in the body, once the members exist, because workerLoop uses the lock, the queue and
    // the condition straight away.
    worker = std::thread([this] { workerLoop(); });
    Utils::DeviceChangeNotifier::addObserver(this);
}

CBurnCDWizardPage::~CBurnCDWizardPage()
{
    // Comes first, so that no device event can post a job while the page is being taken down.
    Utils::DeviceChangeNotifier::removeObserver(this);
    options.burnerInfo.reset();
    curBurnersList.clear();
    {
        // The flag is set under the lock, so the worker cannot miss it between testing its
        // condition and going to sleep. Jobs still queued are dropped.
        std::lock_guard<std::mutex> lock(jobsLock);
        stopping = true;
        jobs.clear();
    }
    jobsReady.notify_all();
    // Waits for a job that is already running, so closing the page can take as long as that drive
    // access. It must come before releaseInstance, so that no job is running then, and before the
    // thread member is destroyed, since destroying a joinable std::thread ends the program.
    worker.join();
    CNumediaWrapper::releaseInstance();
}

void CBurnCDWizardPage::post(std::function<void()> job)
{
    // Counts jobs whose outcome has not yet reached the page. It is therefore lowered by
    // fillBurners and the delivered calls, not when the worker finishes a job.
    ++jobsInFlight;
    {
        std::lock_guard<std::mutex> lock(jobsLock);
        jobs.push_back(std::move(job));
    }
    jobsReady.notify_one();
}

void CBurnCDWizardPage::workerLoop()
{
    static const auto category = Logging::getCategory("CBurnCDWizardPage::workerLoop");
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> lock(jobsLock);
            // The condition is tested before sleeping and after each wake-up, so neither a job
            // posted earlier nor a spurious wake-up causes trouble.
            jobsReady.wait(lock, [this] { return stopping || !jobs.empty(); });
            // Stopping wins over queued jobs.
            if (stopping)
                return;
            job = std::move(jobs.front());
            jobs.pop_front();
        }
        // The lock is already released here, so post does not wait for a slow drive. A job failing
        // with an SLException is logged, and the loop goes on to the next one.
        try {
            job();
        } catch (const Utils::Exceptions::SLException& e) {
            Logging::logException(category, e, L"A drive could not be examined");
        }
    }
}

bool CBurnCDWizardPage::isIdle() const
{
    return jobsInFlight == 0;
}

void CBurnCDWizardPage::setOptions(const BurnOptions& newOptions)
{
    // QLineEdit cuts text beyond its maximum length, so a longer label or description would come
    // back from readControls changed.
    SL_ASSERT(newOptions.mediaLabel.length() <= size_t(JolietValidator::MAX_VOLUME_IDENTIFIER_LEN));
    SL_ASSERT(newOptions.mediaDescription.length() <= Data::MediasManager::MAX_MEDIA_DESCRIPTION);
    options = newOptions;
    // The controls hold the options from now on, shown or not: a wizard
    // that ends without showing the page reads them back unchanged.
    if (exchangeIntoControls() && listingStarted)
        refreshBurner();
}

const BurnOptions& CBurnCDWizardPage::getOptions()
{
    // Edits reach options only when the controls are read, so this has to happen before options is
    // handed out.
    readControls();
    return options;
}

void CBurnCDWizardPage::setRequiredBytes(uint64_t bytes)
{
    // Before the burners are listed the value is only stored, and the refresh in fillBurners uses
    // it. Afterwards the disc is examined again and the estimate follows from that.
    requiredBytes = bytes;
    if (burnersListed)
        refreshBurner();
}

void CBurnCDWizardPage::initializePage()
{
    // The listing starts on the first visit only; later visits keep the list and just ask the
    // owner for a label and description again.
    if (!listingStarted) {
        listingStarted = true;
        burnersCtl->addItem(text(IDS_LOOKING_FOR_BURNERS));
        burnersCtl->setEnabled(false);
        writeSpeedsCtl->setEnabled(false);
        // Copied here so that the job uses its own source and does not read the member from the
        // worker thread.
        BurnerSource source = burnerSource;
        if (!source)
            source = [] { return CDBurnersManager().getBurners(); };
        QPointer<CBurnCDWizardPage> self(this);
        post([self, source] {
            std::vector<std::shared_ptr<CDBurnerInfo>> burners;
            // A failed listing still delivers an empty list, which replaces the placeholder and
            // lowers jobsInFlight. The exception is then rethrown for workerLoop to log.
            try {
                burners = source();
            } catch (...) {
                deliver(self, [](CBurnCDWizardPage* page) { page->fillBurners({}); });
                throw;
            }
            deliver(self, [burners](CBurnCDWizardPage* page) { page->fillBurners(burners); });
        });
        exchangeIntoControls();
        if (!burnerSource)
            CNumediaWrapper::componentCheck();
    }
    // Read first, so that the owner starts from what the user has typed. It works on copies, and
    // options changes only when it returns true.
    readControls();
    tstring label = options.mediaLabel;
    tstring description = options.mediaDescription;
    if (owner != nullptr && owner->proposeLabelAndDescription(label, description)) {
        options.mediaLabel = label;
        options.mediaDescription = description;
        labelCtl->setText(QString::fromStdWString(label));
        descriptionCtl->setText(QString::fromStdWString(description));
    }
}

void CBurnCDWizardPage::fillBurners(const std::vector<std::shared_ptr<CDBurnerInfo>>& burners)
{
    // Balances the listing's post; both the successful and the failed listing end up here.
    --jobsInFlight;
    curBurnersList = burners;
    burnersListed = true;
    {
        // Clearing the box sets its index to -1, which would reach refreshBurner with a non-empty
        // list and fail its range assertion.
        const QSignalBlocker blocker(burnersCtl);
        burnersCtl->clear();
        // This text has no entry in curBurnersList, which is why refreshBurner deals with an empty
        // list before it looks at the index.
        if (burners.empty())
            burnersCtl->addItem(text(IDS_NO_BURNER));
        for (const auto& info : burners)
            burnersCtl->addItem(burnerText(*info));
    }
    burnersCtl->setEnabled(!burners.empty());
    writeSpeedsCtl->setEnabled(!burners.empty());
    exchangeIntoControls();
    // The box was filled and positioned with its signals blocked, so the refresh has to be asked
    // for here.
    refreshBurner();
    emit completeChanged();
}

// Returns whether the burner selection moved. The signal is blocked meanwhile, so a caller that
// needs the new burner examined must call refreshBurner itself.
bool CBurnCDWizardPage::exchangeIntoControls()
{
    bool changed = false;
    if (burnersListed && !curBurnersList.empty()) {
        // An unknown or empty drive falls back to the first burner. With drives /dev/sr0 and
        // /dev/sr1, a stored /dev/sr1 gives index 1; if two entries match, the later one wins.
        int index = 0;
        for (size_t i = 0; i < curBurnersList.size(); ++i) {
            // (A folder of discs without its folder has no drive to match.)
            if (!options.burnerDriveLetter.empty() && curBurnersList[i]->drive == options.burnerDriveLetter)
                index = int(i);
        }
        changed = index != burnersCtl->currentIndex();
        const QSignalBlocker blocker(burnersCtl);
        burnersCtl->setCurrentIndex(index);
    }
    verifyCtl->setChecked(options.verifyFiles);
    labelCtl->setText(QString::fromStdWString(options.mediaLabel));
    descriptionCtl->setText(QString::fromStdWString(options.mediaDescription));
    return changed;
}

// Makes the selected entry the current burner and posts an examination of its disc; the answer
// arrives later in showExamined. It also serves to examine the same burner again after a device
// change or a new folder.
void CBurnCDWizardPage::refreshBurner()
{
    if (!burnersListed)
        return;
    if (curBurnersList.empty()) {
        options.burnerInfo.reset();
        showDiscFolderRows();
        writeSpeedsCtl->clear();
        noDiscCtl->setVisible(false);
        examinePending = false;
        updateEstimate();
        emit completeChanged();
        return;
    }
    const int index = burnersCtl->currentIndex();
    SL_ASSERT(index >= 0 && index < int(curBurnersList.size()));
    // Shared with the list entry, not copied.
    options.burnerInfo = curBurnersList[size_t(index)];
    options.burnerDriveLetter = options.burnerInfo->drive;
    showDiscFolderRows();
    examinePending = true;
    updateEstimate();
    // Marks this request as the latest. If burner A is examined as number 1 and the user picks B,
    // number 2, before the answer, A's result finds 1 != 2 and is only counted as finished.
    const int generation = ++examining;
    // The worker fills in a clone, so the user-interface thread can go on reading the current info
    // without a lock.
    const std::shared_ptr<CDBurnerInfo> copy = options.burnerInfo->clone();
    QPointer<CBurnCDWizardPage> self(this);
    post([self, copy, generation] {
        try {
            copy->examineDisc();
        } catch (...) {
            // No result will follow, so the count is lowered here before the exception goes on to
            // the log.
            deliver(self, [](CBurnCDWizardPage* page) { --page->jobsInFlight; });
            throw;
        }
        deliver(self, [copy, generation](CBurnCDWizardPage* page) {
            --page->jobsInFlight;
            if (generation == page->examining)
                page->showExamined(copy);
        });
    });
    emit completeChanged();
}

void CBurnCDWizardPage::showExamined(const std::shared_ptr<CDBurnerInfo>& examined)
{
    examinePending = false;
    CDBurnerInfo& info = *options.burnerInfo;
    // Only what the examination found is copied over; the info object itself stays the same.
    info.discStatus = examined->discStatus;
    info.capacity = examined->capacity;
    info.writeSpeeds = examined->writeSpeeds;
    SL_ASSERT(!info.writeSpeeds.empty());
    {
        // Without the blocker the first addItem would select index 0 and run readWriteSpeed,
        // overwriting options.writeSpeed before the loop compares the speeds with it.
        const QSignalBlocker blocker(writeSpeedsCtl);
        writeSpeedsCtl->clear();
        int selected = 0;
        for (size_t i = 0; i < info.writeSpeeds.size(); ++i) {
            writeSpeedsCtl->addItem(
                QString::fromStdWString(CDBurnerInfo::formatWriteSpeed(info.writeSpeeds[i], info.discStatus)));
            if (info.writeSpeeds[i] == options.writeSpeed)
                selected = int(i);
        }
        writeSpeedsCtl->setCurrentIndex(selected);
    }
    // Called by hand because the signal was blocked. If the earlier speed is not offered, options
    // now takes the first one in the list.
    readWriteSpeed();
    // A folder of discs holds no disc to insert.
    noDiscCtl->setVisible(!CDBurnerInfo::isBlank(info.discStatus) && !info.isDiscFolders());
    updateEstimate();
    emit completeChanged();
}

QString CBurnCDWizardPage::burnerText(const CDBurnerInfo& info)
{
    // A folder of discs shows its folder in a row of its own.
    if (info.isDiscFolders())
        return QString::fromStdWString(info.description);
    // Drive and description are joined by three spaces, as in "/dev/sr0   Name".
    return QString::fromStdWString(Utils::formatted(L"%s   %s", info.drive, info.description));
}

bool CBurnCDWizardPage::isDiscFoldersChosen() const
{
    return options.burnerInfo && options.burnerInfo->isDiscFolders();
}

void CBurnCDWizardPage::showDiscFolderRows()
{
    // Folder and size replace the write speed for a folder of discs, and the other way round for a
    // drive. Their values come from SimulatedBurnerProvider, not from options.
    const bool shown = isDiscFoldersChosen();
    form->setRowVisible(discFolderRow, shown);
    form->setRowVisible(discSizeCtl, shown);
    form->setRowVisible(speedLabel, !shown);
    if (!shown)
        return;
    tstring folder = SimulatedBurnerProvider::getDiscFolder();
    discFolderCtl->setText(QString::fromStdWString(folder));
    const QSignalBlocker blocker(discSizeCtl);
    discSizeCtl->setCurrentIndex(int(SimulatedBurnerProvider::getDiscSizeIndex()));
}

void CBurnCDWizardPage::onBrowseDiscFolder()
{
    QString folder = QString::fromStdWString(SimulatedBurnerProvider::getDiscFolder());
    // A chooser that has been set takes the dialog's place. Either one receives the current folder
    // and puts the choice into the same string.
    const bool chosen = folderChooser ? folderChooser(folder)
                                      : Utils::UI::browseForFolder(this, text(IDS_CHOOSE_DISC_FOLDER), folder);
    if (!chosen || folder.isEmpty())
        return;
    // Normalized before the check, so the path that is tested is exactly the one stored.
    tstring path = Utils::pathToText(Utils::normalizePath(Utils::pathFromText(folder.toStdWString())));
    // A disc saved as a folder (or a folder inside one) would take the new
    // discs into itself: refused, and the folder chosen before stays.
    const tstring refusal = SimulatedBurnerProvider::refusalOfDiscFolder(path);
    if (!refusal.empty()) {
        Utils::UI::MessageBoxService::show(Utils::StringTable::load(IDS_PRODUCT_NAME),
                                           refusal + L"\n\n" + Utils::StringTable::load(IDS_CHOOSE_ANOTHER_FOLDER),
                                           Utils::UI::MessageIcon::Exclamation);
        return;
    }
    SimulatedBurnerProvider::setDiscFolder(path);
    renewDiscFolders();
}

void CBurnCDWizardPage::onDiscSizeChosen(int index)
{
    if (index < 0)
        return;
    SimulatedBurnerProvider::setDiscSizeIndex(size_t(index));
    renewDiscFolders();
}

void CBurnCDWizardPage::renewDiscFolders()
{
    const int index = burnersCtl->currentIndex();
    if (!isDiscFoldersChosen() || index < 0 || index >= int(curBurnersList.size()))
        return;
    // Setting the folder or size does not alter the info already listed, so a fresh one takes its
    // place at the same index.
    curBurnersList[size_t(index)] = SimulatedBurnerProvider::makeDiscFoldersInfo();
    burnersCtl->setItemText(index, burnerText(*curBurnersList[size_t(index)]));
    // Changing an item's text does not change the index, so no signal would start the new
    // examination.
    refreshBurner();
}

void CBurnCDWizardPage::readWriteSpeed()
{
    // The index is -1 while the box is empty, as after clear; the earlier speed then stays in
    // options.
    const int index = writeSpeedsCtl->currentIndex();
    if (index < 0 || !options.burnerInfo)
        return;
    SL_ASSERT(index < int(options.burnerInfo->writeSpeeds.size()));
    options.writeSpeed = options.burnerInfo->writeSpeeds[size_t(index)];
}

void CBurnCDWizardPage::updateEstimate()
{
    if (options.burnerInfo && examinePending) {
        estimateCtl->setText(text(IDS_CHECKING_DISC));
        return;
    }
    // Testing for zero also keeps the division below defined.
    if (!options.burnerInfo || options.burnerInfo->capacity == 0) {
        estimateCtl->setText(text(IDS_UNKNOWN));
        return;
    }
    const uint64_t capacity = options.burnerInfo->capacity;
    // Rounds up. With a capacity of 700 and 1500 bytes required, (1500 + 699) / 700 = 3; exactly
    // 1400 gives 2, and 0 gives 0.
    const uint64_t discs = (requiredBytes + capacity - 1) / capacity;
    estimateCtl->setText(QString::number(qulonglong(discs)));
}

void CBurnCDWizardPage::readControls()
{
    // The burner is not read here because refreshBurner already records it with each selection.
    readWriteSpeed();
    options.verifyFiles = verifyCtl->isChecked();
    options.mediaLabel = wide(labelCtl->text());
    options.mediaDescription = wide(descriptionCtl->text());
}

bool CBurnCDWizardPage::isComplete() const
{
    if (options.burnerInfo == nullptr)
        return false;
    // A folder of discs needs its folder, there and with room for a disc.
    if (options.burnerInfo->isDiscFolders())
        return !examinePending && CDBurnerInfo::isBlank(options.burnerInfo->discStatus);
    // Any other burner is enough by itself, even while its disc is being examined or when no blank
    // disc was found.
    return true;
}

// Checks for missing text, then for characters or lengths the disc format rejects, then for a
// label already in use. Returning false keeps the wizard on the page.
bool CBurnCDWizardPage::validatePage()
{
    readControls();
    const tstring caption = Utils::StringTable::load(IDS_PRODUCT_NAME);
    if (options.mediaLabel.empty() || options.mediaDescription.empty()) {
        Utils::UI::MessageBoxService::show(caption, Utils::StringTable::load(IDS_ENTER_LABEL),
                                           Utils::UI::MessageIcon::Exclamation);
        (options.mediaLabel.empty() ? labelCtl : descriptionCtl)->setFocus();
        return false;
    }
    JolietValidator validator;
    const tstring valid = validator.getValidVolumeLabel(options.mediaLabel);
    if (valid != options.mediaLabel) {
        Utils::UI::MessageBoxService::show(
            caption, Utils::formatted(Utils::StringTable::get(IDS_INVALID_LABEL), options.mediaLabel, valid),
            Utils::UI::MessageIcon::Exclamation);
        // The corrected label goes into the field but is not accepted yet, so the user sees it and
        // has to confirm again.
        options.mediaLabel = valid;
        labelCtl->setText(QString::fromStdWString(valid));
        labelCtl->setFocus();
        return false;
    }
    tstring unique;
    // False means there is no clash and the label is accepted as it is; otherwise unique holds the
    // replacement to offer.
    if (!makeUniqueVolumeLabel(options.mediaLabel, 1, unique))
        return true;
    Utils::UI::ErrorDialogRequest request(Utils::formatted(Utils::StringTable::get(IDS_LABEL_IN_USE), options.mediaLabel),
                                          IDS_WARNING, Utils::UI::MessageIcon::Exclamation);
    request.addButton(IDS_CHANGE_LABEL);
    request.addButton(IDS_BURN);
    const uint32_t answer = Utils::UI::MessageBoxService::run(request);
    if (answer == IDS_BURN)
        return true;
    // Burn keeps the label despite the clash, and Change puts in the replacement. Any other answer
    // alters nothing, but like Change it stays on the page with the label focused.
    if (answer == IDS_CHANGE_LABEL) {
        options.mediaLabel = unique;
        labelCtl->setText(QString::fromStdWString(unique));
    }
    labelCtl->setFocus();
    return false;
}

bool CBurnCDWizardPage::onDeviceChange(Utils::DeviceEvent event, const std::filesystem::path& path)
{
    if (event != Utils::DeviceEvent::MediaChanged && event != Utils::DeviceEvent::VolumeArrived &&
        event != Utils::DeviceEvent::VolumeRemoved)
        return true;
    if (!options.burnerInfo || path.empty())
        return true;
    // A drive is its device ("/dev/sr0", "stdio:<file>") or, for a simulated
    // one, its folder, which counts as its own mount point.
    tstring drive = options.burnerInfo->drive;
    // Finding the prefix at position 0 tests how the text starts. The prefix has 6 characters, so
    // "stdio:/tmp/disc.iso" becomes "/tmp/disc.iso".
    if (drive.rfind(L"stdio:", 0) == 0)
        drive = drive.substr(6);
    const std::filesystem::path drivePath = Utils::normalizePath(Utils::pathFromText(drive));
    // Both sides are normalized, so different spellings of one path still match. Events for other
    // drives are ignored.
    if (Utils::normalizePath(path) == drivePath)
        refreshBurner();
    return true;
}

void CBurnCDWizardPage::onNoDiscClicked()
{
    // Only informs the user; a disc put in afterwards is noticed through onDeviceChange.
    Utils::UI::MessageBoxService::show(Utils::StringTable::load(IDS_PRODUCT_NAME),
                                       Utils::StringTable::load(IDS_NO_BLANK_DISC), Utils::UI::MessageIcon::Exclamation);
}

} // namespace BurnCD
