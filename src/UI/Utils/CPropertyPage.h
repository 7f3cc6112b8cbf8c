// One page of a tree property sheet: a widget with a caption, an optional
// icon and the calls the sheet makes as the user moves between pages and
// closes the sheet.
//
// The caption is a path: "::" separates the levels of the sheet's tree, so
// "Files::Folders" appears as "Folders" below "Files". A "::" that belongs
// to a name is written "\::", and a backslash before a separator "\\".
#pragma once

#include "Utils/Utils.h"

#include <QIcon>
#include <QWidget>

namespace Utils::UI::TreePropSheet {

class CPropertyPage : public QWidget {
    Q_OBJECT
public:
    explicit CPropertyPage(const tstring& caption = {}, QWidget* parent = nullptr);

    const tstring& getCaption() const { return _caption; }
    // A sheet that holds the page shows a new caption when its pages are
    // added or removed next.
    void setCaption(const tstring& caption) { _caption = caption; }
    const QIcon& getIcon() const { return _icon; }
    void setIcon(const QIcon& icon) { _icon = icon; }

    // The page has been shown at least once (onInitPage has run).
    bool wasActivated() const { return _activated; }

    // Before the page is shown the first time: fill the controls.
    virtual void onInitPage() {}
    // Each time the page becomes the shown one.
    virtual void onSetActive() {}
    // The user leaves the page (another page, OK): false keeps it shown,
    // for values that are not valid; the page says why itself.
    virtual bool onKillActive() { return true; }
    // OK or Apply, for a page that has been shown: take the values. False
    // keeps the sheet open on this page.
    virtual bool onApply() { return true; }
    // Cancel, for a page that has been shown.
    virtual void onCancel() {}

    // The user changed a value that OK or Apply has not taken yet. The
    // sheet enables Apply while any of its pages is modified, and clears
    // the flag of every page after a successful Apply or OK.
    void setModified(bool modified = true);
    bool isModified() const { return _modified; }

signals:
    void modifiedChanged(bool modified);

private:
    friend class CTreePropSheet;

    tstring _caption;
    QIcon _icon;
    bool _activated = false;
    bool _modified = false;
};

} // namespace Utils::UI::TreePropSheet
