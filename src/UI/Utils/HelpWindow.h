// The help window: the program's help pages in a browser of their own, with
// Back, Forward and Contents (the index page). Links between the pages stay
// in the window; an address of the web opens in the desktop's browser.
//
// One window at a time, made by HelpManager: top level, or owned by the
// modal dialog it was opened from (so that the dialog does not block it).
#pragma once

#include <QWidget>

class QTextBrowser;
class QToolButton;
class QUrl;

class HelpWindow : public QWidget {
    Q_OBJECT
public:
    explicit HelpWindow(QWidget* owner = nullptr);

    // Shows the page and brings the window to the front; false when the
    // page cannot be read.
    bool showPage(const QUrl& page);

    QTextBrowser* browser() const { return _browser; }
    QToolButton* backButton() const { return _back; }
    QToolButton* forwardButton() const { return _forward; }
    QToolButton* contentsButton() const { return _contents; }

private:
    void showContents();

    QTextBrowser* _browser;
    QToolButton* _back;
    QToolButton* _forward;
    QToolButton* _contents;
};
