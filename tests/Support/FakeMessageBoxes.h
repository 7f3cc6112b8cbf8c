// A message-box service that answers each dialog with the next scripted
// button and keeps what it was shown.
#pragma once

#include "Utils/MessageBoxService.h"

#include <deque>
#include <vector>

namespace Testing {

// The buttons of the program's message boxes, by the ids of their texts: what
// a dialog returns and what a scripted answer names.
namespace Answers {
constexpr uint32_t OK = 191, CANCEL = 192, ABORT = 193, IGNORE = 194, IGNORE_ALL = 195, RETRY = 196,
                   EDIT = 197, REPLACE = 198, REPLACE_ALL = 199, SKIP = 200, SKIP_ALL = 201,
                   CLOSE = 202, MODIFY = 208, DELETE = 209, YES = 210, NO = 211;
} // namespace Answers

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
