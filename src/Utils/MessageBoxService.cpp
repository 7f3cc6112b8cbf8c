/*
 * Builds error dialog requests and forwards them, like plain messages, to one process-wide service
 * pointer. A caller creates an ErrorDialogRequest, adds its buttons and passes it to run, which
 * either delegates to the service or prints the message text to standard error.
 */
#include "Utils/MessageBoxService.h"

#include "Utils/Exceptions.h"
#include "Utils/StringTable.h"

#include <atomic>
#include <cstdio>

namespace Utils::UI {

namespace {
// Not owned: install only swaps the pointer and deletes nothing. Atomic because show may be called
// on any thread.
std::atomic<MessageBoxService*> installed{nullptr};
}

ErrorDialogRequest::ErrorDialogRequest(const tstring& message, uint32_t captionId, MessageIcon icon)
    : _message(message), _captionId(captionId), _caption(StringTable::load(captionId)), _icon(icon)
{
}

void ErrorDialogRequest::addButton(uint32_t id)
{
    SL_ASSERT(_buttons.size() < MAX_BUTTONS);
    const bool ok = StringTable::contains(id);
    SL_ASSERT(ok);
    _buttons.push_back({id, StringTable::load(id)});
}

void ErrorDialogRequest::setCheckBox(const tstring& text, bool checked)
{
    _hasCheckBox = true;
    _checkBoxText = text;
    _checked = checked;
}

void MessageBoxService::install(MessageBoxService* service)
{
    installed.store(service);
}

MessageBoxService* MessageBoxService::instance()
{
    return installed.load();
}

uint32_t MessageBoxService::run(ErrorDialogRequest& request)
{
    // Read once into a local, so the null test and the call below use the same pointer even if
    // install runs in between.
    auto* service = instance();
    if (!service) {
        std::fprintf(stderr, "%s\n", toUtf8(request.message()).c_str());
        return 0;
    }
    return service->runErrorDialog(request);
}

void MessageBoxService::show(const tstring& caption, const tstring& text, MessageIcon icon)
{
    auto* service = instance();
    if (!service) {
        std::fprintf(stderr, "%s: %s\n", toUtf8(caption).c_str(), toUtf8(text).c_str());
        return;
    }
    service->showMessageBox(caption, text, icon);
}

} // namespace Utils::UI
