// The QAction of one command in a menu or on a toolbar.
//
// Its data is the command id. Triggering it routes the command from its
// owner (routeCommand; no owner: from the focus widget), and updateState
// asks the same road whether it is enabled or checked and what its text is.
// Its tool tip and status prompt come from the CommandPromptProvider the
// application installed (none installed: empty texts).
#pragma once

#include <QAction>
#include <QPointer>

#include <cstdint>

class QMenu;

namespace Utils::UI {

// The tool tip and status-bar prompt of commands; the application installs
// one at start-up.
class CommandPromptProvider {
public:
    virtual ~CommandPromptProvider() = default;
    virtual QString toolTip(uint32_t id) const = 0;
    virtual QString statusPrompt(uint32_t id) const = 0;
};

// Installs the provider for the whole program (null removes it); it must
// outlive every action made afterwards.
void installCommandPromptProvider(const CommandPromptProvider* provider);
QString commandToolTip(uint32_t id);
QString commandStatusPrompt(uint32_t id);

class CommandAction : public QAction {
    Q_OBJECT
public:
    // `owner` is where the command starts its road; null means the focus
    // widget. An owner that is gone by the time the action triggers drops
    // the command.
    CommandAction(uint32_t id, const QString& text, QObject* parent, QWidget* owner = nullptr);

    uint32_t commandId() const { return _id; }
    QWidget* owner() const { return _owner.data(); }
    // From now on the command starts at the main window of the moment.
    void startAtMainWindow() { _road = Road::MainWindow; }

    // Enabled, checked and text as the targets report them.
    void updateState();
    // The tool tip asked of the prompt provider again.
    void refreshToolTip();
    // The command's image from the small set of the icon registry, with its
    // disabled image for the greyed look; none when it has none.
    void setIconFromRegistry(bool small);

private:
    enum class Road { Focus, Owner, MainWindow };

    void onTriggered();
    // Where the road starts; false when its start is gone.
    bool roadStart(QWidget*& start) const;

    uint32_t _id;
    Road _road;
    QPointer<QWidget> _owner;
};

// The command id of an action, 0 when it is no CommandAction.
uint32_t commandIdOf(const QAction* action);

// Refreshes every command action of the menu (and its submenus) each time
// before it opens.
void updateCommandsBeforeShow(QMenu* menu);

// Status prompts shown over `widget` (a menu or a toolbar that may live
// outside the main window) reach the main window's status bar as a
// QStatusTipEvent.
void forwardStatusTipsToMainWindow(QWidget* widget);

} // namespace Utils::UI
