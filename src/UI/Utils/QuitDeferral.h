// Holds back a request to quit the application while a long operation runs
// on the user-interface thread.
//
// Qt answers a request to quit by closing every window first; in the middle
// of an operation that would close its progress window (or veto the request
// when the window refuses). While a deferral lives, the request is taken
// aside instead; when the deferral ends, a held-back request is made again
// (queued), so the application quits once the operation is over.
// User-interface thread only.
#pragma once

#include <QObject>

namespace Utils::UI {

class QuitDeferral : public QObject {
    Q_OBJECT
public:
    QuitDeferral();
    ~QuitDeferral() override;

    // A request to quit came along since the deferral began.
    bool quitRequested() const { return _quitRequested; }
    // How many requests were held back (for the pump's answer).
    int requestCount() const { return _requests; }

signals:
    // A request to quit was just held back.
    void quitHeld();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool _quitRequested = false;
    int _requests = 0;
};

} // namespace Utils::UI
