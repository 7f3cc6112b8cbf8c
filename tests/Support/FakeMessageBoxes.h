// A message-box service that answers each dialog with the next scripted
// button and keeps what it was shown.
#pragma once

#include "Utils/MessageBoxService.h"

#include <deque>
#include <vector>

namespace Testing {

class FakeMessageBoxes : public Utils::UI::MessageBoxService {
public:
    struct Shown {
        tstring text;
        tstring caption;
        Utils::UI::MessageIcon icon;
        std::vector<uint32_t> buttons;
        uint32_t defaultButton;
    };

    FakeMessageBoxes() { install(this); }
    ~FakeMessageBoxes() override { install(nullptr); }

    uint32_t runErrorDialog(Utils::UI::ErrorDialogRequest& request) override
    {
        Shown shown{request.message(), request.caption(), request.icon(), {}, request.defaultButton()};
        for (const auto& b : request.buttons())
            shown.buttons.push_back(b.id);
        dialogs.push_back(shown);
        if (answers.empty())
            return 0;
        const uint32_t answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void showMessageBox(const tstring& caption, const tstring& text, Utils::UI::MessageIcon icon) override
    {
        dialogs.push_back({text, caption, icon, {}, 0});
    }

    std::deque<uint32_t> answers;
    std::vector<Shown> dialogs;
};

} // namespace Testing
