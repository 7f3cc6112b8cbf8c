// Answers a modal dialog that a test is about to run: once a modal window of
// type T shows up, `answer` is called with it (on the event loop of the
// dialog). Gives up after `giveUpMs` (a few seconds) by closing whatever is
// modal, so a test that waits for the wrong window fails instead of hanging.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

namespace Testing {

template <typename T>
void answerModal(std::function<void(T*)> answer, qint64 giveUpMs = 5000)
{
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [answer, clock, poll, giveUpMs] {
        if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
            if (dialog->isVisible()) {
                answer(dialog);
                *poll = nullptr;
                return;
            }
        }
        if (clock->elapsed() > giveUpMs) {
            if (QWidget* modal = QApplication::activeModalWidget())
                modal->close();
            *poll = nullptr;
            return;
        }
        QTimer::singleShot(5, *poll);
    };
    QTimer::singleShot(0, *poll);
}

} // namespace Testing
