// The main window's status bar: the active pane's item count and selection
// count, a line of information about its current item, and the number of
// thumbnails still being created.
//
// The counts and the information are normal widgets, so a command's status
// prompt covers them while a menu is open; the thumbnails count is permanent,
// and takes room only while thumbnails are being made.
// User-interface thread only, except setThumbnailsRemainingFromAnyThread.
#pragma once

#include "Utils/Utils.h"

#include <QStatusBar>
#include <atomic>
#include <cstdint>

class QFontMetrics;
class QLabel;

namespace UI {

class CMainStatusBar : public QStatusBar {
public:
    // The panes' ids, left to right.
    static constexpr uint32_t ID_INDICATOR_ITEMS = 103;
    static constexpr uint32_t ID_INDICATOR_SELECTED = 104;
    static constexpr uint32_t ID_INDICATOR_ITEM_INFO = 105;
    static constexpr uint32_t ID_INDICATOR_THUMBNAILS = 102;

    // The first part of the information is never cut below this width.
    static constexpr int MIN_FIRST_PART_WIDTH = 100;

    explicit CMainStatusBar(QWidget* parent = nullptr);
    ~CMainStatusBar() override;

    // Redraws the information pane only when the text changed.
    void setItemInfo(const tstring& text);
    const tstring& getItemInfo() const { return _itemInfo; }
    void setCounts(int itemCount, int selectedCount);
    void setThumbnailsRemaining(int32_t count);

    // From any thread (the thumbnail queue tells it under its lock): keeps
    // the number and posts one update when none is pending, so a burst of
    // changes costs one repaint, showing the latest number.
    void setThumbnailsRemainingFromAnyThread(int32_t count);
    // Whether an update is on its way (for tests).
    bool isRemainingUpdatePending() const { return _remainingUpdatePending.load(); }

    // The texts of the panes for the values given.
    static tstring itemsText(int itemCount);
    static tstring selectedText(int selectedCount);
    static tstring thumbnailsRemainingText(int32_t count);
    // The text of a pane by id (for tests and the frame).
    QString paneText(uint32_t id) const;

    // How wide the first part of the information is drawn when `available`
    // pixels are there for parts whose own widths are given, separators
    // included in `separatorWidth`.
    static int firstPartWidth(const std::vector<int>& partWidths, int separatorWidth,
                              int available);
    // The first part as drawn `width` pixels wide: whole when it has its
    // own width, else shortened with an ellipsis.
    static QString shownFirstPart(const QFontMetrics& metrics, const QString& part, int width);

protected:
    bool event(QEvent* e) override;

private:
    class ItemInfoPane;

    QLabel* _items;
    QLabel* _selected;
    ItemInfoPane* _info;
    QLabel* _thumbnails;
    tstring _itemInfo;
    std::atomic<int32_t> _latestRemaining {0};
    std::atomic<bool> _remainingUpdatePending {false};
};

} // namespace UI
