/*
 * Runs a property dialog whose pages are chosen from a tree or a tab bar. Pages and options are
 * collected first; the first show builds the frame and the selector, so the mode must be set
 * before it. After that a page change goes through the selector: its change signal reaches a
 * handler, which calls activatePage, and the old page can refuse to leave. _selectionGuard mutes
 * those handlers while the code itself refills or resets the selector. _activeIndex stays set when
 * a tree group without a page is selected, so only _pageShown tells whether a page is visible.
 */
#include "UI/Utils/CTreePropSheet.h"

#include "UI/Utils/CPropPageFrameDefault.h"
#include "UI/Utils/CPropertyPage.h"
#include "Utils/Exceptions.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

namespace Utils::UI::TreePropSheet {

namespace {

constexpr int FRAME_MARGIN = 6;
constexpr int NO_PAGE = -1;

// The height of a tab header in the running style: the caption bar's.
int tabHeaderHeight()
{
    // Measured on a throwaway tab bar, because in tree mode the sheet has no tab bar of its own to
    // ask.
    QTabBar probe;
    probe.addTab(QStringLiteral("X"));
    return probe.sizeHint().height();
}

// Follows the last child down to a leaf; an item without children is returned itself.
QTreeWidgetItem* lastDescendant(QTreeWidgetItem* item)
{
    while (item->childCount() > 0)
        item = item->child(item->childCount() - 1);
    return item;
}

// Top-level items report no parent, so the invisible root stands in for it. Null when the offset
// leads past either end.
QTreeWidgetItem* siblingOf(QTreeWidget* tree, QTreeWidgetItem* item, int offset)
{
    QTreeWidgetItem* parent = item->parent() ? item->parent() : tree->invisibleRootItem();
    const int index = parent->indexOfChild(item) + offset;
    return index >= 0 && index < parent->childCount() ? parent->child(index) : nullptr;
}

} // namespace

// Builds only the button row. selectPage is kept unchecked in _activeIndex until initSheet can
// compare it with the pages added by then.
CTreePropSheet::CTreePropSheet(const tstring& caption, QWidget* parent, int selectPage)
    : QDialog(parent), _activeIndex(selectPage)
{
    setWindowTitle(QString::fromStdWString(caption));
    _stack = new QStackedWidget(this);
    _stack->hide();
    _buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply, this);
    connect(_buttons, &QDialogButtonBox::accepted, this, &CTreePropSheet::accept);
    connect(_buttons, &QDialogButtonBox::rejected, this, &CTreePropSheet::reject);
    // The Apply button raises neither accepted nor rejected, so it needs a connection of its own.
    connect(applyButton(), &QPushButton::clicked, this, &CTreePropSheet::apply);
    applyButton()->setEnabled(false);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(_buttons);
}

// A sheet destroyed while visible no longer gets its own hideEvent, since the base destructors do
// not dispatch to it, so the filter is removed here as well. The frame object is deleted before
// the base class deletes the child widgets.
CTreePropSheet::~CTreePropSheet()
{
    QCoreApplication::instance()->removeEventFilter(this);
    delete _pageFrame;
}

// Refused once the sheet is built, because initSheet creates either the tree or the tabs and
// nothing swaps them later. The other three options are stored only for tree mode.
bool CTreePropSheet::setTreeViewMode(bool treeViewMode, bool pageCaption, bool treeImages, bool expandPageParents)
{
    if (_initialized)
        return false;
    _treeViewMode = treeViewMode;
    if (treeViewMode) {
        _pageCaption = pageCaption;
        _treeImages = treeImages;
        _expandPageParents = expandPageParents;
    }
    return true;
}

void CTreePropSheet::setTreeDefaultImages(const QIcon& groupIcon, const QIcon& pageIcon)
{
    _groupIcon = groupIcon;
    _defaultPageIcon = pageIcon;
}

// The tree gets 5 pixels less than the given width, so 150 makes it 145. Before the tree exists
// the width is only stored, and initSheet applies the same subtraction.
void CTreePropSheet::setTreeWidth(int width)
{
    _treeWidth = width;
    if (_pageTree)
        _pageTree->setFixedWidth(_treeWidth - 5);
}

void CTreePropSheet::showApplyButton(bool show)
{
    applyButton()->setVisible(show);
}

QPushButton* CTreePropSheet::applyButton() const
{
    return _buttons->button(QDialogButtonBox::Apply);
}

// ---------------------------------------------------------------------------
// Pages

void CTreePropSheet::addPage(CPropertyPage* page)
{
    SL_ASSERT(page != nullptr);
    _pages.push_back(page);
    _stack->addWidget(page);
    connect(page, &CPropertyPage::modifiedChanged, this, &CTreePropSheet::updateApplyButton);
    updateApplyButton();
    if (!_initialized)
        return;
    refillPageTree();
    refillTabs();
    setActivePage(_activeIndex == NO_PAGE ? 0 : _activeIndex);
}

// Gives the page back hidden and without a parent; it is not deleted, so the caller has to take
// care of it.
void CTreePropSheet::removePage(CPropertyPage* page)
{
    const int index = getPageIndex(page);
    SL_ASSERT(index >= 0);
    const bool wasShown = _pageShown && index == _activeIndex;
    // Clearing _pageShown first means the departing page is not asked through onKillActive and
    // cannot block its own removal.
    if (wasShown) {
        _stack->hide();
        _pageShown = false;
    }
    _stack->removeWidget(page);
    page->hide();
    page->setParent(nullptr);
    disconnect(page, &CPropertyPage::modifiedChanged, this, &CTreePropSheet::updateApplyButton);
    _pages.erase(_pages.begin() + index);
    // Must follow the erase, so that the removed page's modified flag no longer counts.
    updateApplyButton();
    // Keeps the index on the same page, or on a neighbour if the active page goes. With 4 pages
    // and page 2 active, removing page 0 gives 1, the same page. Removing active page 3 gives 2,
    // and removing active page 1 keeps 1, now the following page. Removing the only page gives
    // NO_PAGE.
    if (index < _activeIndex || (index == _activeIndex && _activeIndex >= getPageCount()))
        --_activeIndex;
    if (!_initialized)
        return;
    refillPageTree();
    refillTabs();
    if (_activeIndex != NO_PAGE)
        setActivePage(_activeIndex);
}

CPropertyPage* CTreePropSheet::getPage(int index) const
{
    return index >= 0 && index < getPageCount() ? _pages[size_t(index)] : nullptr;
}

int CTreePropSheet::getPageIndex(const CPropertyPage* page) const
{
    auto i = std::find(_pages.begin(), _pages.end(), page);
    return i == _pages.end() ? NO_PAGE : int(i - _pages.begin());
}

CPropertyPage* CTreePropSheet::getActivePage() const
{
    return getPage(_activeIndex);
}

// Before the sheet is built the index is only noted, unchecked, and the result is true. Afterwards
// the selector is moved and its handler does the switch, so selector and page stay in step.
bool CTreePropSheet::setActivePage(int index)
{
    if (!_initialized) {
        _activeIndex = index;
        return true;
    }
    if (getPage(index) == nullptr)
        return false;
    if (_treeViewMode) {
        QTreeWidgetItem* item = findPageTreeItem(index);
        if (item != nullptr && _pageTree->currentItem() != item)
            _pageTree->setCurrentItem(item);
        else if (item != nullptr && !_pageShown)
            onPageTreeSelectionChanged(item, nullptr);
    } else {
        _tabs->setCurrentIndex(index);
        if (!_pageShown)
            onTabChanged(index);
    }
    // False when the old page refused to leave, since the handler has then put the selection back.
    return _pageShown && _activeIndex == index;
}

// The index must be valid; callers check it. The old page is asked first, so a refusal changes
// nothing. onInitPage runs once, on the page's first activation, and before the page becomes
// visible; onSetActive runs on each switch to it.
bool CTreePropSheet::activatePage(int index)
{
    if (_pageShown && _activeIndex == index)
        return true;
    if (!killActiveCurrentPage())
        return false;
    CPropertyPage* page = _pages[size_t(index)];
    if (!page->_activated) {
        page->_activated = true;
        page->onInitPage();
    }
    _stack->setCurrentWidget(page);
    _stack->show();
    _activeIndex = index;
    _pageShown = true;
    page->onSetActive();
    return true;
}

// Leaves _activeIndex alone, so after a success it still names the page that was hidden.
bool CTreePropSheet::killActiveCurrentPage()
{
    if (!_pageShown)
        return true;
    CPropertyPage* page = getActivePage();
    if (page != nullptr && !page->onKillActive())
        return false;
    _stack->hide();
    _pageShown = false;
    return true;
}

// ---------------------------------------------------------------------------
// Building the sheet

void CTreePropSheet::showEvent(QShowEvent* event)
{
    if (!_initialized)
        initSheet();
    // Installed on the application because key presses go to the focused widget inside a page,
    // where the sheet would not see them first. hideEvent removes it again.
    QCoreApplication::instance()->installEventFilter(this);
    QDialog::showEvent(event);
}

void CTreePropSheet::hideEvent(QHideEvent* event)
{
    QCoreApplication::instance()->removeEventFilter(this);
    QDialog::hideEvent(event);
}

QTreeWidget* CTreePropSheet::createPageTreeObject()
{
    return new QTreeWidget;
}

CPropPageFrame* CTreePropSheet::createPageFrame()
{
    return new CPropPageFrameDefault;
}

void CTreePropSheet::initSheet()
{
    _initialized = true;
    _pageFrame = createPageFrame();
    SL_ASSERT(_pageFrame != nullptr && _pageFrame->getWnd() != nullptr);
    QWidget* frame = _pageFrame->getWnd();
    frame->setParent(this);
    _frameLayout = new QVBoxLayout(frame);
    _frameLayout->addWidget(_stack);

    auto* body = new QHBoxLayout;
    // The cast relies on the constructor having installed a QVBoxLayout. The body goes in above
    // the buttons and takes the spare height.
    auto* sheetLayout = static_cast<QVBoxLayout*>(layout());
    sheetLayout->insertLayout(0, body, 1);
    int top = FRAME_MARGIN;
    if (_treeViewMode) {
        _pageFrame->setShowCaption(_pageCaption);
        _pageFrame->setCaptionHeight(tabHeaderHeight());
        // Leaves room for the caption above the page: a caption height of 24 gives a top margin of
        // 6 + 24 + 1 = 31.
        if (_pageCaption)
            top += _pageFrame->getCaptionHeight() + 1;
        _pageTree = createPageTreeObject();
        SL_ASSERT(_pageTree != nullptr);
        _pageTree->setParent(this);
        _pageTree->setObjectName(QStringLiteral("PageTree"));
        _pageTree->setHeaderHidden(true);
        _pageTree->setColumnCount(1);
        _pageTree->setFixedWidth(_treeWidth - 5);
        body->addWidget(_pageTree);
        connect(_pageTree, &QTreeWidget::currentItemChanged, this, &CTreePropSheet::onPageTreeSelectionChanged);
        refillPageTree();
    } else {
        auto* column = new QVBoxLayout;
        column->setSpacing(0);
        _tabs = new QTabBar(this);
        column->addWidget(_tabs);
        column->addWidget(frame, 1);
        body->addLayout(column, 1);
        connect(_tabs, &QTabBar::currentChanged, this, &CTreePropSheet::onTabChanged);
        refillTabs();
    }
    _frameLayout->setContentsMargins(FRAME_MARGIN, top, FRAME_MARGIN, FRAME_MARGIN);
    if (_treeViewMode)
        body->addWidget(frame, 1);

    // A start index that matches no page falls back to the first: 7 with three pages opens page 0.
    // An empty sheet keeps NO_PAGE.
    const int start = _activeIndex;
    _activeIndex = NO_PAGE;
    if (getPageCount() > 0)
        setActivePage(getPage(start) ? start : 0);
}

// Cuts the first component off the path and leaves the rest in it, empty after the last one. A
// "::" behind an odd number of backslashes is text, not a separator: a\::b::c yields "a::b" and
// leaves "c". Behind an even number it separates, and each pair becomes one backslash. A "::" at
// the very start also counts as text.
tstring CTreePropSheet::splitPageTreePath(tstring& path)
{
    static const tstring SEPARATOR = L"::";
    size_t at = path.find(SEPARATOR);
    while (at != tstring::npos) {
        if (at > 0) {
            size_t backslashes = 0;
            while (backslashes < at && path[at - 1 - backslashes] == L'\\')
                ++backslashes;
            if (backslashes % 2 == 0)
                break;
        }
        at = path.find(SEPARATOR, at + 1);
    }
    tstring component = at == tstring::npos ? path : path.substr(0, at);
    path = at == tstring::npos ? tstring() : path.substr(at + SEPARATOR.size());
    Utils::replaceAll(component, L"\\::", L"::");
    Utils::replaceAll(component, L"\\\\", L"\\");
    return component;
}

// Walks the path one component per call and reuses a child with the same text, so "Net::Mail" and
// "Net::Proxy" share one "Net". New items start as groups with NO_PAGE; refillPageTree then writes
// the page index into the item returned for the whole path.
QTreeWidgetItem* CTreePropSheet::createPageTreeItem(tstring path, QTreeWidgetItem* parent)
{
    const QString component = QString::fromStdWString(splitPageTreePath(path));
    QTreeWidgetItem* children = parent ? parent : _pageTree->invisibleRootItem();
    QTreeWidgetItem* item = nullptr;
    for (int i = 0; i < children->childCount() && item == nullptr; ++i) {
        if (children->child(i)->text(0) == component)
            item = children->child(i);
    }
    if (item == nullptr) {
        item = new QTreeWidgetItem(children);
        item->setText(0, component);
        item->setData(0, Qt::UserRole, NO_PAGE);
        if (_treeImages && !path.empty())
            item->setIcon(0, _groupIcon);
    }
    return path.empty() ? item : createPageTreeItem(path, item);
}

void CTreePropSheet::refillPageTree()
{
    if (_pageTree == nullptr)
        return;
    // Clearing the tree changes its current item, and without the guard the handler would take
    // that for a user's move and hide the shown page.
    _selectionGuard = true;
    _pageTree->clear();
    for (int i = 0; i < getPageCount(); ++i) {
        const CPropertyPage* page = _pages[size_t(i)];
        QTreeWidgetItem* item = createPageTreeItem(page->getCaption(), nullptr);
        item->setData(0, Qt::UserRole, i);
        if (_treeImages)
            item->setIcon(0, page->getIcon().isNull() ? _defaultPageIcon : page->getIcon());
        if (_expandPageParents && item->parent() != nullptr)
            item->parent()->setExpanded(true);
    }
    _selectionGuard = false;
}

void CTreePropSheet::refillTabs()
{
    if (_tabs == nullptr)
        return;
    // Removing and adding tabs moves the current tab, which must not switch pages here.
    _selectionGuard = true;
    while (_tabs->count() > 0)
        _tabs->removeTab(0);
    for (const CPropertyPage* page : _pages)
        _tabs->addTab(page->getIcon(), QString::fromStdWString(page->getCaption()));
    _selectionGuard = false;
}

QTreeWidgetItem* CTreePropSheet::findPageTreeItem(int page) const
{
    // Invalid indexes are turned away first; otherwise NO_PAGE would match the first group item.
    if (_pageTree == nullptr || getPage(page) == nullptr)
        return nullptr;
    for (QTreeWidgetItemIterator it(_pageTree); *it; ++it) {
        if ((*it)->data(0, Qt::UserRole).toInt() == page)
            return *it;
    }
    return nullptr;
}

void CTreePropSheet::selectPageTreeItem(int page)
{
    if (QTreeWidgetItem* item = findPageTreeItem(page))
        _pageTree->setCurrentItem(item);
}

// ---------------------------------------------------------------------------
// Moving between pages

void CTreePropSheet::onPageTreeSelectionChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous)
{
    if (_selectionGuard)
        return;
    _selectionGuard = true;
    const int page = current ? current->data(0, Qt::UserRole).toInt() : NO_PAGE;
    // A group item has no page, so selecting it only hides the shown one, if that page agrees.
    const bool allowed = getPage(page) == nullptr ? killActiveCurrentPage() : activatePage(page);
    // The guard is still set here, so going back to the previous item does not enter this handler
    // again.
    if (!allowed && previous != nullptr)
        _pageTree->setCurrentItem(previous);
    if (isVisible())
        _pageTree->setFocus();
    _selectionGuard = false;
    // Runs last and reads the tree's current item, so after a refusal the caption names the item
    // that was restored.
    updateCaption();
}

void CTreePropSheet::onTabChanged(int index)
{
    if (_selectionGuard || getPage(index) == nullptr)
        return;
    _selectionGuard = true;
    // activatePage changes _activeIndex only on success, so after a refusal it still names the tab
    // to return to.
    if (!activatePage(index) && _activeIndex != NO_PAGE)
        _tabs->setCurrentIndex(_activeIndex);
    _selectionGuard = false;
}

tstring CTreePropSheet::generateEmptyPageMessage(const tstring& format, const tstring& caption) const
{
    if (format.empty())
        return {};
    return Utils::formatted(format.c_str(), caption);
}

void CTreePropSheet::updateCaption()
{
    if (_pageTree == nullptr)
        return;
    QTreeWidgetItem* item = _pageTree->currentItem();
    if (item == nullptr)
        return;
    const tstring text = item->text(0).toStdWString();
    // The message fills the frame only while no page is shown; otherwise it is emptied.
    _pageFrame->setMessageText(_pageShown ? tstring() : generateEmptyPageMessage(_emptyPageText, text));
    if (!_pageFrame->getShowCaption())
        return;
    QIcon icon;
    if (_treeImages)
        icon = item->icon(0);
    else if (_pageShown && getActivePage() != nullptr)
        icon = getActivePage()->getIcon();
    _pageFrame->setCaption(text, icon);
}

// In tree mode this walks the items top to bottom, groups included: first child, else next
// sibling, else the next sibling of the nearest ancestor that has one. With A holding A1 and A2,
// followed by B, the order is A, A1, A2, B and then A again.
void CTreePropSheet::selectNextPage()
{
    if (!_treeViewMode) {
        if (getPageCount() > 0)
            setActivePage((_activeIndex + 1) % getPageCount());
        return;
    }
    QTreeWidgetItem* item = _pageTree->currentItem();
    QTreeWidgetItem* next = nullptr;
    if (item != nullptr && item->childCount() > 0)
        next = item->child(0);
    for (QTreeWidgetItem* up = item; next == nullptr && up != nullptr; up = up->parent())
        next = siblingOf(_pageTree, up, 1);
    if (next == nullptr)
        next = _pageTree->topLevelItem(0);
    if (next != nullptr)
        _pageTree->setCurrentItem(next);
}

void CTreePropSheet::selectPrevPage()
{
    if (!_treeViewMode) {
        // Adding the count keeps the remainder from going negative: from page 0 of 3, (0 + 3 - 1)
        // % 3 = 2.
        if (getPageCount() > 0)
            setActivePage((_activeIndex + getPageCount() - 1) % getPageCount());
        return;
    }
    const int count = _pageTree->topLevelItemCount();
    if (count == 0)
        return;
    QTreeWidgetItem* item = _pageTree->currentItem();
    QTreeWidgetItem* prev = nullptr;
    // Reverses the order of selectNextPage: the item above is the deepest last descendant of the
    // previous sibling, or the parent if there is none. The very first item wraps round to the
    // last one in the tree.
    if (item != nullptr) {
        if (QTreeWidgetItem* sibling = siblingOf(_pageTree, item, -1))
            prev = lastDescendant(sibling);
        else
            prev = item->parent();
    }
    if (prev == nullptr)
        prev = lastDescendant(_pageTree->topLevelItem(count - 1));
    _pageTree->setCurrentItem(prev);
}

bool CTreePropSheet::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    // The application filter sees the keys of every window, so only the sheet and its descendants
    // count. isAncestorOf stops at window borders, which leaves a dialog opened from a page alone.
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget == nullptr || (widget != this && !isAncestorOf(widget)))
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (!(key->modifiers() & Qt::ControlModifier))
        return false;
    // Shift+Tab usually arrives as Backtab, but may also come as Tab with the Shift modifier.
    if (key->key() == Qt::Key_Backtab || (key->key() == Qt::Key_Tab && (key->modifiers() & Qt::ShiftModifier))) {
        selectPrevPage();
        return true;
    }
    if (key->key() == Qt::Key_Tab) {
        selectNextPage();
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// OK, Apply, Cancel

bool CTreePropSheet::applyShownPages()
{
    if (_pageShown && getActivePage() != nullptr && !getActivePage()->onKillActive())
        return false;
    for (int i = 0; i < getPageCount(); ++i) {
        CPropertyPage* page = _pages[size_t(i)];
        if (page->_activated && !page->onApply()) {
            setActivePage(i);
            return false;
        }
    }
    return true;
}

bool CTreePropSheet::apply()
{
    if (!applyShownPages())
        return false;
    // Flags are cleared only after every activated page has applied, so a failed attempt leaves
    // them as they were.
    for (CPropertyPage* page : _pages)
        page->setModified(false);
    return true;
}

void CTreePropSheet::accept()
{
    if (apply())
        QDialog::accept();
}

void CTreePropSheet::updateApplyButton()
{
    bool modified = false;
    for (const CPropertyPage* page : _pages)
        modified = modified || page->isModified();
    applyButton()->setEnabled(modified);
}

void CTreePropSheet::reject()
{
    // Only pages that were activated are told of the cancel, as only those have run onInitPage.
    for (CPropertyPage* page : _pages) {
        if (page->_activated)
            page->onCancel();
    }
    QDialog::reject();
}

} // namespace Utils::UI::TreePropSheet
