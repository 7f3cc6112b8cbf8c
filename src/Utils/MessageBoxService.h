// How code below the user interface shows the program's message boxes.
//
// The foundation and the data layer know no widgets. They describe an error
// dialog or a question as an ErrorDialogRequest and hand it to the message
// box service that the application installed at start-up. The UI toolkit
// implements the service with its own dialog (Utils::UI::CErrorDialog, a
// QDialog of src/UI/Utils): it derives from MessageBoxService, and the
// application calls MessageBoxService::install with it before any long
// operation can run. Tests install a fake that answers with a chosen button.
//
// Without an installed service nobody can answer: runErrorDialog then counts
// as a dialog closed without a button (an activity ends with
// ActivityException) and a plain message box goes to standard error only.
#pragma once

#include "Utils/Utils.h"

#include <cstdint>
#include <vector>

namespace Utils::UI {

enum class MessageIcon {
    None,
    Information,
    Question,
    Exclamation, // a warning, or an error that the user may pass over
    Stop,        // an error that ends what was going on
};

// One error dialog or question: text, caption, icon, 1 to MAX_BUTTONS
// buttons and an optional check box.
class ErrorDialogRequest {
public:
    static constexpr size_t MAX_BUTTONS = 5;

    struct Button {
        uint32_t id;     // the caption's string id, also the dialog's result
        tstring caption; // the text of that string
    };

    ErrorDialogRequest(const tstring& message, uint32_t captionId, MessageIcon icon);

    // Appends a button captioned with the string `id`; a sixth one fails the
    // assertion check, and so does an id that is not in the string table.
    void addButton(uint32_t id);
    // 0 (the default) makes the first button the default one.
    void setDefaultButton(uint32_t id) { _defaultButton = id; }
    void setBeep(bool beep) { _beep = beep; }
    void setCheckBox(const tstring& text, bool checked);

    const tstring& message() const { return _message; }
    uint32_t captionId() const { return _captionId; }
    const tstring& caption() const { return _caption; }
    MessageIcon icon() const { return _icon; }
    const std::vector<Button>& buttons() const { return _buttons; }
    uint32_t defaultButton() const { return _defaultButton; }
    bool beep() const { return _beep; }
    bool hasCheckBox() const { return _hasCheckBox; }
    const tstring& checkBoxText() const { return _checkBoxText; }
    // The initial state, and after the dialog the state the user left.
    bool isChecked() const { return _checked; }
    void setChecked(bool checked) { _checked = checked; }

private:
    tstring _message;
    uint32_t _captionId;
    tstring _caption;
    MessageIcon _icon;
    std::vector<Button> _buttons;
    uint32_t _defaultButton = 0;
    bool _beep = true;
    bool _hasCheckBox = false;
    tstring _checkBoxText;
    bool _checked = false;
};

class MessageBoxService {
public:
    virtual ~MessageBoxService() = default;

    // Shows the dialog modally on the user-interface thread and returns the
    // id of the pressed button, or 0 when the dialog was closed without one
    // (Escape, the close box). Stores the check box's final state in the
    // request.
    virtual uint32_t runErrorDialog(ErrorDialogRequest& request) = 0;

    // A plain modal message box with one OK button, for the last words of a
    // dying program (fatal errors, the crash handler). May be called on any
    // thread; off the user-interface thread an implementation that cannot
    // show a window there writes the text to standard error instead.
    virtual void showMessageBox(const tstring& caption, const tstring& text, MessageIcon icon) = 0;

    // The service in use, or null. The application installs its service
    // once at start-up (and null before destroying it); tests install fakes.
    static void install(MessageBoxService* service);
    static MessageBoxService* instance();

    // The request through the installed service; 0 when none is installed.
    static uint32_t run(ErrorDialogRequest& request);
    // The message box through the installed service, and always on
    // standard error as well when no service is installed.
    static void show(const tstring& caption, const tstring& text, MessageIcon icon);
};

} // namespace Utils::UI
