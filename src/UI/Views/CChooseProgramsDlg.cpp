/*
 * Runs the dialog on a private ProgramChoices copy: programs, added, removed and the default. Add,
 * Remove and Reset change only those sets and then call fillList(), which works out the visible
 * list again from scratch, sorts it and has markDefault() set the bold row. The items map ties the
 * number stored in each row to its description and path, so sorting, selection and the default all
 * go through that number and never through a row position. run() puts the pieces in order: set the
 * choices, show the dialog, copy them back on OK.
 */
#include "UI/Views/CChooseProgramsDlg.h"

#include "UI/Utils/DialogHelpers.h"
#include "UI/Utils/DialogUnits.h"
#include "UI/Utils/HelpKey.h"
#include "UI/Utils/MainWindow.h"
#include "UI/Views/MessageTexts.h"
#include "UI/Views/ProgramInfoCache.h"
#include "Utils/FileUtils.h"
#include "Utils/MessageBoxService.h"
#include "Utils/StringTable.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// 0x20000 plus the dialog's own number: 131072 + 6600 = 137672.
constexpr uint32_t HELP_CONTEXT = 0x20000 + CChooseProgramsDlg::IDD;
constexpr int ICON_SIZE = ProgramInfoCache::ICON_SIZE;

using ::Utils::UI::text;

// The filter text "Name|pattern|Name|pattern||" as a file dialog's filters.
QString filtersOf(const tstring& text)
{
    // Skipping empty parts drops what the closing "||" would leave. "A (*.x)|*.x|B (*)|*||" splits
    // into four parts, and the loop takes numbers 0 and 2, giving "A (*.x);;B (*)".
    const QStringList parts = QString::fromStdWString(text).split(QLatin1Char('|'), Qt::SkipEmptyParts);
    QStringList filters;
    // Only the names are passed on, as Qt reads the patterns from the parentheses in a filter's
    // name. A last name without a pattern after it is dropped.
    for (int i = 0; i + 1 < parts.size(); i += 2)
        filters << parts[i];
    return filters.join(QStringLiteral(";;"));
}

// A file the chooser accepts: one that may be run, or a desktop entry.
bool isProgramFile(const std::filesystem::path& path)
{
    const QFileInfo info(QString::fromStdWString(Utils::pathToText(path)));
    // Folders usually carry the execute permission too, so they have to be ruled out before
    // isExecutable() is asked.
    if (!info.isFile())
        return false;
    return info.isExecutable() || info.suffix() == QLatin1String("desktop");
}

// A listed program without an icon of its own shows the program's.
QIcon fallbackIcon()
{
    QIcon icon = QGuiApplication::windowIcon();
    if (icon.isNull())
        icon = QIcon::fromTheme(QStringLiteral("application-x-executable"));
    return icon;
}

} // namespace

CChooseProgramsDlg::CChooseProgramsDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("CChooseProgramsDlg"));
    setWindowTitle(text(IDD));
    const Utils::UI::DialogUnits units(font());

    // The dialog is passed twice, as the parent and as the observer whose compareItems() orders
    // the rows.
    list = new Utils::UI::CListCtrlEx(this, this);
    list->setObjectName(QStringLiteral("programs"));
    list->setColumnCount(1);
    list->setHeaderHidden(true);
    list->setRootIsDecorated(false);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setIconSize(QSize(ICON_SIZE, ICON_SIZE));
    list->setUniformRowHeights(true);
    list->initColumns();
    list->header()->setStretchLastSection(true);
    list->setMinimumSize(units.x(210), units.y(102));

    add = new QPushButton(text(IDS_ADD), this);
    remove = new QPushButton(text(IDS_REMOVE), this);
    setDefault = new QPushButton(text(IDS_SET_DEFAULT), this);
    reset = new QPushButton(text(IDS_RESET), this);
    auto* side = new QVBoxLayout();
    side->addWidget(add);
    side->addWidget(remove);
    side->addWidget(setDefault);
    side->addStretch(1);
    side->addWidget(reset);

    auto* top = new QHBoxLayout();
    top->addWidget(list, 1);
    top->addLayout(side);

    auto* ok = new QPushButton(text(UI::Views::IDS_OK), this);
    ok->setDefault(true);
    auto* cancel = new QPushButton(text(UI::Views::IDS_CANCEL), this);
    QPushButton* help = ::Utils::UI::makeHelpButton(this, HELP_CONTEXT);
    auto* bottom = new QHBoxLayout();
    bottom->addStretch(1);
    bottom->addWidget(ok);
    bottom->addWidget(cancel);
    bottom->addWidget(help);

    // Qt makes the push buttons of a dialog auto-default, so Enter would press whichever of them
    // has the focus. With that switched off Enter goes to OK.
    for (QPushButton* button : {add, remove, setDefault, reset, ok, cancel, help}) {
        button->setAutoDefault(false);
        button->setMinimumWidth(units.x(50));
    }
    ok->setDefault(true);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addLayout(bottom);

    connect(add, &QPushButton::clicked, this, &CChooseProgramsDlg::onAdd);
    connect(remove, &QPushButton::clicked, this, &CChooseProgramsDlg::onRemove);
    connect(setDefault, &QPushButton::clicked, this, &CChooseProgramsDlg::onSetDefault);
    connect(reset, &QPushButton::clicked, this, &CChooseProgramsDlg::onReset);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(list, &QTreeWidget::itemSelectionChanged, this, &CChooseProgramsDlg::updateButtons);

    // The chosen path is written only when a file was picked, so a caller must not read it after
    // false.
    askProgramFile = [this](std::filesystem::path& chosen) {
        const QString filters = filtersOf(Utils::StringTable::load(IDS_PROGRAMS_FILTER));
        const QString file = QFileDialog::getOpenFileName(this, QString(), QString(), filters);
        if (file.isEmpty())
            return false;
        chosen = Utils::pathFromText(file.toStdWString());
        return true;
    };

    // Programs installed or removed since the cache was filled are seen.
    ProgramInfoCache::clear();
    updateButtons();
}

bool CChooseProgramsDlg::run(ProgramChoices& choices)
{
    CChooseProgramsDlg dialog(Utils::UI::MainWindow::get());
    dialog.setChoices(choices);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    choices = dialog.getChoices();
    return true;
}

void CChooseProgramsDlg::setChoices(const ProgramChoices& newChoices)
{
    choices = newChoices;
    fillList();
    // An empty list has no first row; Remove and Set Default then stay disabled.
    if (Utils::UI::CListCtrlEx::Item* first = list->rowItem(0)) {
        list->setCurrentItem(first);
        first->setSelected(true);
    }
    updateButtons();
}

void CChooseProgramsDlg::fillList()
{
    // The list is programs plus added, minus removed, so removed wins over both. With programs {A,
    // B}, added {C} and removed {B}, the rows are A and C.
    ExternalEditorsManager::ProgramSet shown = choices.programs;
    shown.insert(choices.added.begin(), choices.added.end());
    for (const tstring& path : choices.removed)
        shown.erase(path);

    list->clear();
    items.clear();
    uint32_t counter = 0;
    for (const tstring& path : shown) {
        tstring description;
        std::shared_ptr<QImage> icon;
        // A program without information gets no row and no number, but its path stays in the
        // choices.
        if (!ProgramInfoCache::getProgramInfo(path, description, icon))
            continue;
        Utils::UI::CListCtrlEx::Item* item = list->addItem({QString::fromStdWString(description)}, counter);
        item->setIcon(0, icon ? QIcon(QPixmap::fromImage(*icon)) : fallbackIcon());
        // Must be filled before sortItems() below, because compareItems() finds the descriptions
        // here.
        items[counter] = {description, path};
        ++counter;
    }
    list->sortItems();
    markDefault(choices.defaultProgram);
    // Clearing the list took the selection with it, so the buttons that need one are brought up to
    // date.
    updateButtons();
}

int CChooseProgramsDlg::compareItems(uint32_t data1, uint32_t data2, int)
{
    const auto a = items.find(data1);
    const auto b = items.find(data2);
    // A number that is not in the map compares as equal instead of failing.
    if (a == items.end() || b == items.end())
        return 0;
    return QString::fromStdWString(a->second.first)
        .compare(QString::fromStdWString(b->second.first), Qt::CaseInsensitive);
}

// Paths match when neither sorts before the other under ProgramLess, the rule the program set
// itself uses. The result is 64 bits wide so that -1 cannot collide with a 32-bit row number.
int64_t CChooseProgramsDlg::findItemOf(const tstring& path) const
{
    const ExternalEditorsManager::ProgramLess less;
    for (const auto& [data, entry] : items) {
        if (!less(entry.second, path) && !less(path, entry.second))
            return data;
    }
    return -1;
}

// Moves the bold mark and records the new default. The argument may be choices.defaultProgram
// itself, as fillList() passes it, so that member must not get a different value before the path
// has been read for the last time.
void CChooseProgramsDlg::markDefault(const tstring& path)
{
    const int64_t old = findItemOf(choices.defaultProgram);
    if (old >= 0)
        list->setItemBold(uint32_t(old), false);
    choices.defaultProgram = path;
    int64_t marked = findItemOf(path);
    // A default that is not listed, for instance one just removed, gives way to the first row in
    // sorted order, and the choices are changed to match. With an empty list the path is kept and
    // nothing is bold.
    if (marked < 0 && list->topLevelItemCount() > 0) {
        marked = list->rowItem(0)->itemData();
        choices.defaultProgram = items[uint32_t(marked)].second;
    }
    if (marked >= 0)
        list->setItemBold(uint32_t(marked), true);
    list->viewport()->update();
}

bool CChooseProgramsDlg::getSelectedProgram(tstring& path) const
{
    const QList<QTreeWidgetItem*> selected = list->selectedItems();
    if (selected.isEmpty())
        return false;
    const auto* item = static_cast<const Utils::UI::CListCtrlEx::Item*>(selected.front());
    const auto found = items.find(item->itemData());
    if (found == items.end())
        return false;
    path = found->second.second;
    return true;
}

tstring CChooseProgramsDlg::pathOfRow(int row) const
{
    const Utils::UI::CListCtrlEx::Item* item = list->rowItem(row);
    if (item == nullptr)
        return {};
    const auto found = items.find(item->itemData());
    return found == items.end() ? tstring() : found->second.second;
}

void CChooseProgramsDlg::updateButtons()
{
    tstring path;
    const bool selected = getSelectedProgram(path);
    // Read before the buttons are disabled, because Qt takes the focus away from a widget that
    // becomes disabled.
    const bool hadFocus = remove->hasFocus() || setDefault->hasFocus();
    remove->setEnabled(selected);
    setDefault->setEnabled(selected);
    if (!selected && hadFocus)
        list->setFocus();
}

void CChooseProgramsDlg::onAdd()
{
    std::filesystem::path chosen;
    if (!askProgramFile || !askProgramFile(chosen))
        return;
    if (!isProgramFile(chosen)) {
        Utils::UI::MessageBoxService::show(
            Utils::StringTable::load(UI::Views::IDS_PRODUCT_NAME),
            Utils::formatted(Utils::StringTable::get(IDS_NOT_A_PROGRAM), Utils::pathToText(chosen)),
            Utils::UI::MessageIcon::Exclamation);
        return;
    }
    // Made absolute and normalised so that one file gives one key: "/opt/a/../b/tool" is stored as
    // "/opt/b/tool".
    const tstring path = Utils::pathToText(std::filesystem::absolute(chosen).lexically_normal());
    // Without this an earlier removal would still hide the program, since fillList() subtracts the
    // removed set last.
    choices.removed.erase(path);
    choices.added.insert(path);
    fillList();
}

void CChooseProgramsDlg::onRemove()
{
    tstring path;
    if (!getSelectedProgram(path))
        return;
    choices.added.erase(path);
    // Recorded even for a program the user added, since the same path may also be among the
    // desktop's programs.
    choices.removed.insert(path);
    fillList();
}

void CChooseProgramsDlg::onSetDefault()
{
    tstring path;
    if (getSelectedProgram(path))
        markDefault(path);
}

void CChooseProgramsDlg::onReset()
{
    // The default is not cleared: it stays if it is still listed, otherwise markDefault() falls
    // back to the first row.
    choices.added.clear();
    choices.removed.clear();
    fillList();
}
