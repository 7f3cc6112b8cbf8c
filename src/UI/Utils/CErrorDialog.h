// The program's own message box.
//
// A text, a caption from the string table, an icon, one to five buttons
// whose captions come from the string table and whose results are those
// string ids, a default button, an optional check box ("&Don't ask me again
// ...") and an optional beep. It sizes itself to the message (it grows,
// never shrinks) and centres its buttons. While it is shown, the running
// progress session's animation is paused, so the progress window looks
// halted behind it.
//
// The dialog is a window of its own (the owner only keeps it on top and
// centres it): a disabled main window behind a running operation does not
// disable it. Built on the stack, configured, shown once with DoModal, read.
// User-interface thread only.
#pragma once

#include "Utils/MessageBoxService.h"
#include "Utils/Utils.h"

#include <QDialog>
#include <QPointer>

#include <cstdint>
#include <vector>

class QCheckBox;
class QLabel;
class QPushButton;

namespace Utils::UI {

class ProgressThread;

class CErrorDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int MAX_BUTTONS = 5;
    static constexpr int FIRST_BUTTON_ID = 1120;
    static constexpr int MIN_BUTTON_WIDTH = 75;

    CErrorDialog(const tstring& message, uint32_t captionId, MessageIcon icon,
                 QWidget* owner = nullptr);
    // The dialog that the request describes.
    explicit CErrorDialog(const ErrorDialogRequest& request, QWidget* owner = nullptr);
    ~CErrorDialog() override;

    // Appends a button captioned with the string `id` (a sixth one fails the
    // assertion check).
    void addButton(uint32_t id);
    // The button of that id is the default; 0 (the default) means the first.
    void setDefaultButton(uint32_t id);
    void setBeep(bool beep) { _beep = beep; }
    void setCheckBox(const tstring& text, bool checked);

    // Shows the dialog modally: the id of the pressed button, or 0 when it
    // was closed with Escape or the close box.
    int DoModal();
    // The check box's state after the dialog closed.
    bool isChecked() const { return _checkBoxState; }

    // The controls, for tests.
    QLabel* messageLabel() const { return _messageLabel; }
    QCheckBox* checkBox() const { return _checkBox; }
    QPushButton* button(int index) const { return _buttonControls[index]; }
    int buttonCount() const { return static_cast<int>(_buttons.size()); }

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct Button {
        uint32_t id;
        QString caption;
    };

    void createControls();
    void prepare();
    void placeCheckBox();
    void growToMessage();
    void placeButtons();
    size_t defaultButtonIndex() const;
    void onButton(int index);
    void attachToOwner();

    tstring _message;
    QString _caption;
    MessageIcon _icon;
    QPointer<QWidget> _owner;
    uint32_t _defaultButtonID = 0;
    std::vector<Button> _buttons;
    bool _beep = true;
    bool _hasCheckBox = false;
    QString _checkBoxText;
    bool _checkBoxState = false;

    QLabel* _iconLabel = nullptr;
    QLabel* _messageLabel = nullptr;
    QCheckBox* _checkBox = nullptr;
    QPushButton* _buttonControls[MAX_BUTTONS] = {};

    bool _prepared = false;
    bool _closed = false;
    bool _cursorShown = false;
    // The session whose animation was paused, so only that one is resumed.
    ProgressThread* _pausedSession = nullptr;
};

// The common Yes/No question: the question string for a count of 1, else
// the plural string formatted with the count (it holds one "%d"). With a
// check box string, the check box starts from *checkState and, when the
// user answered with a button, its final state is written back. True when
// the answer was Yes; Escape answers No and leaves *checkState alone.
// The question goes through the installed message-box service, so tests can
// answer it.
bool askYesNo(QWidget* parent, uint32_t captionId, uint32_t questionId, uint32_t pluralQuestionId,
              int count, uint32_t checkBoxId = 0, bool* checkState = nullptr);
// The same question in a text of the caller's.
bool askYesNoText(QWidget* parent, uint32_t captionId, const tstring& question, uint32_t checkBoxId = 0,
                  bool* checkState = nullptr);

} // namespace Utils::UI
