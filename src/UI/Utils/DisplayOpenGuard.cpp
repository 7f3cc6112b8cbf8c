#include "UI/Utils/DisplayOpenGuard.h"

#include "Utils/StringTable.h"
#include "Utils/Utils.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>
#include <unistd.h>

namespace Utils::UI {

namespace {

constexpr uint32_t IDS_NO_DISPLAY = 13600;
constexpr uint32_t IDS_DISPLAY_NOT_SET = 13601;
constexpr uint32_t IDS_X_DISPLAY_UNREACHABLE = 13602;
constexpr uint32_t IDS_WAYLAND_DISPLAY_UNREACHABLE = 13603;
constexpr uint32_t IDS_PLATFORM_NOT_STARTED = 13604;

// A message of the toolkit held back while the guard lives.
struct HeldMessage {
    QtMsgType type;
    QByteArray file, function, category;
    int line;
    QString text;
};

// The guard's state: the message handler is a plain function.
std::string theMessage;
QtMessageHandler thePreviousHandler = nullptr;
std::vector<HeldMessage> theHeldMessages;

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

void onToolkitMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    // The display platform's complaints ("could not load the platform
    // plugin ... even though it was found") would only confuse the message
    // below: they wait, and are passed on if the display opens after all.
    if (type != QtFatalMsg) {
        if (context.category && std::string_view(context.category).starts_with("qt.qpa")) {
            theHeldMessages.push_back({type, context.file, context.function, context.category, context.line, text});
            return;
        }
        if (thePreviousHandler)
            thePreviousHandler(type, context, text);
        return;
    }
    // Written with write(2): nothing of the process is trusted to be in order.
    const ssize_t written = ::write(STDERR_FILENO, theMessage.data(), theMessage.size());
    (void)written;
    std::_Exit(DisplayOpenGuard::EXIT_CODE);
}

} // namespace

std::string DisplayOpenGuard::noDisplayMessage(const std::string& program)
{
    const std::string platform = environment("QT_QPA_PLATFORM");
    const std::string display = environment("DISPLAY");
    const std::string wayland = environment("WAYLAND_DISPLAY");
    tstring reason;
    if (!platform.empty())
        reason = formatted(StringTable::get(IDS_PLATFORM_NOT_STARTED), fromUtf8(platform));
    else if (!display.empty())
        reason = formatted(StringTable::get(IDS_X_DISPLAY_UNREACHABLE), fromUtf8(display));
    else if (!wayland.empty())
        reason = formatted(StringTable::get(IDS_WAYLAND_DISPLAY_UNREACHABLE), fromUtf8(wayland));
    else
        reason = StringTable::get(IDS_DISPLAY_NOT_SET);
    const tstring name = fromUtf8(program);
    return toUtf8(formatted(StringTable::get(IDS_NO_DISPLAY), name, reason, name)) + "\n";
}

DisplayOpenGuard::DisplayOpenGuard(const std::string& program)
{
    theMessage = noDisplayMessage(program);
    thePreviousHandler = qInstallMessageHandler(onToolkitMessage);
}

DisplayOpenGuard::~DisplayOpenGuard()
{
    qInstallMessageHandler(thePreviousHandler);
    for (const HeldMessage& held : theHeldMessages) {
        const QMessageLogContext context(held.file.constData(), held.line, held.function.constData(),
                                         held.category.constData());
        if (thePreviousHandler)
            thePreviousHandler(held.type, context, held.text);
    }
    theHeldMessages.clear();
    thePreviousHandler = nullptr;
}

} // namespace Utils::UI
