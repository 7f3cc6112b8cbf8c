// A property sheet whose pages are chosen in a tree at its left instead of
// with tabs. Each page's caption is a "::" path, so pages such as
// "Files::Folders" and "Files::Types" appear below a common "Files" item;
// an item that only groups others hides the current page and shows the
// empty-page message in its place. A page frame shows the selected item's
// caption above the page.
//
// The user moves between pages with the tree or with Ctrl+Tab and
// Ctrl+Shift+Tab; a page that refuses to be left (onKillActive) keeps the
// tree's selection. OK and Apply hand every page that has been shown its
// onApply; a page that fails keeps the sheet open on it. Apply is enabled
// while a page is modified (CPropertyPage::setModified). Adding or removing
// a page refills the tree.
//
// The mode (setTreeViewMode) is chosen before the sheet is first shown.
// Without the tree the pages are chosen with tabs.
#pragma once

#include "Utils/Utils.h"

#include <QDialog>
#include <QIcon>

#include <vector>

class QDialogButtonBox;
class QPushButton;
class QStackedWidget;
class QTabBar;
class QTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;

namespace Utils::UI::TreePropSheet {

class CPropPageFrame;
class CPropertyPage;

class CTreePropSheet : public QDialog {
    Q_OBJECT
public:
    static constexpr int DEFAULT_TREE_WIDTH = 150;

    CTreePropSheet(const tstring& caption, QWidget* parent = nullptr, int selectPage = 0);
    ~CTreePropSheet() override;

    // Only before the sheet is first shown (false afterwards); the other
    // three flags count only with the tree.
    bool setTreeViewMode(bool treeViewMode, bool pageCaption, bool treeImages, bool expandPageParents);
    bool isTreeViewMode() const { return _treeViewMode; }
    // The message shown when no page is; "%s" is the selected item's text.
    void setEmptyPageText(const tstring& format) { _emptyPageText = format; }
    // Icons for items that only group others and for pages without one.
    void setTreeDefaultImages(const QIcon& groupIcon, const QIcon& pageIcon);
    void setTreeWidth(int width);
    void showApplyButton(bool show);

    // The sheet does not own its pages' lifetime beyond Qt's parenting: a
    // page added becomes the sheet's child.
    void addPage(CPropertyPage* page);
    void removePage(CPropertyPage* page);
    int getPageCount() const { return int(_pages.size()); }
    CPropertyPage* getPage(int index) const;
    int getPageIndex(const CPropertyPage* page) const;
    // The current page, also while a grouping item hides it (-1: none).
    int getActiveIndex() const { return _activeIndex; }
    CPropertyPage* getActivePage() const;
    // Whether a page is shown (no grouping item hides it).
    bool isPageShown() const { return _pageShown; }
    // Shows the page (before the sheet is shown: the page it opens on).
    bool setActivePage(int index);

    QTreeWidget* getPageTree() const { return _pageTree; }
    CPropPageFrame* getPageFrame() const { return _pageFrame; }
    QPushButton* applyButton() const;
    // The OK, Cancel and Apply buttons (a sheet may add its own).
    QDialogButtonBox* buttonBox() const { return _buttons; }

    void selectNextPage();
    void selectPrevPage();

    // The first component of a caption path, with "\::" and "\\" undone in
    // it; the rest of the path is left in `path`.
    static tstring splitPageTreePath(tstring& path);

public slots:
    void accept() override;
    void reject() override;
    bool apply();

protected:
    virtual tstring generateEmptyPageMessage(const tstring& format, const tstring& caption) const;
    virtual QTreeWidget* createPageTreeObject();
    virtual CPropPageFrame* createPageFrame();

    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void initSheet();
    void refillPageTree();
    void refillTabs();
    QTreeWidgetItem* createPageTreeItem(tstring path, QTreeWidgetItem* parent);
    QTreeWidgetItem* findPageTreeItem(int page) const;
    void selectPageTreeItem(int page);
    void onPageTreeSelectionChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous);
    void onTabChanged(int index);
    bool activatePage(int index);
    bool killActiveCurrentPage();
    void updateCaption();
    bool applyShownPages();
    // Apply is enabled while a page is modified.
    void updateApplyButton();

    bool _treeViewMode = true;
    bool _pageCaption = false;
    bool _treeImages = false;
    bool _expandPageParents = false;
    bool _initialized = false;
    bool _selectionGuard = false;
    tstring _emptyPageText;
    QIcon _groupIcon;
    QIcon _defaultPageIcon;
    int _treeWidth = DEFAULT_TREE_WIDTH;

    std::vector<CPropertyPage*> _pages;
    int _activeIndex = -1;
    bool _pageShown = false;

    QTreeWidget* _pageTree = nullptr;
    CPropPageFrame* _pageFrame = nullptr;
    QTabBar* _tabs = nullptr;
    QStackedWidget* _stack = nullptr;
    QVBoxLayout* _frameLayout = nullptr;
    QDialogButtonBox* _buttons = nullptr;
};

} // namespace Utils::UI::TreePropSheet
