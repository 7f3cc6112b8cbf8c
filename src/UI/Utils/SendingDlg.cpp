#include "UI/Utils/SendingDlg.h"

#include "UI/Utils/DialogUnits.h"
#include "UI/Utils/QuitDeferral.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <vector>

namespace {

// The instances in the order they were made; the last one is current.
std::vector<SendingDlg*>& instances()
{
    static std::vector<SendingDlg*> list;
    return list;
}

// The window itself: it refuses to be closed by the user.
class SendingWindow : public QDialog {
public:
    SendingWindow(const QString& text, QWidget* parent) : QDialog(parent)
    {
        setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
        setWindowTitle(QStringLiteral("Sending"));
        setModal(false);
        const Utils::UI::DialogUnits du(font());
        setFixedSize(du.x(134), du.y(47));
        auto* label = new QLabel(text, this);
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
        label->setGeometry(du.rect(7, 18, 120, 8));
    }

protected:
    void reject() override {}
    void closeEvent(QCloseEvent* event) override { event->ignore(); }
};

} // namespace

SendingDlg::SendingDlg(const tstring& text, QWidget* parent)
    : _text(text), _parent(parent), _quitDeferral(std::make_unique<Utils::UI::QuitDeferral>())
{
    instances().push_back(this);
}

SendingDlg::~SendingDlg()
{
    auto& list = instances();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    delete _window.data();
    // The held-back request to quit, if any, is made again as the deferral goes.
    _quitDeferral.reset();
}

void SendingDlg::show()
{
    if (_window)
        return;
    // A window of its own, kept above its owner: an owner disabled by a
    // running operation must not disable it.
    auto* window = new SendingWindow(QString::fromStdWString(_text), nullptr);
    _window = window;
    window->winId();
    if (_parent && _parent->window()->windowHandle())
        window->windowHandle()->setTransientParent(_parent->window()->windowHandle());
    if (QScreen* screen = QGuiApplication::primaryScreen())
        window->move(screen->availableGeometry().center() - window->rect().center());
    window->show();
}

void SendingDlg::pumpMessages()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

SendingDlg* SendingDlg::current()
{
    const auto& list = instances();
    return list.empty() ? nullptr : list.back();
}

QDialog* SendingDlg::window() const
{
    return _window.data();
}
