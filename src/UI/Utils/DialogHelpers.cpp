/*
 * Helpers for dialogs: bold fonts, string-table texts, number limits, a folder chooser and
 * operations on a run of controls. The three range functions share walkRange, which goes by the
 * order of the dialog's direct children and not by their place on screen, so the order in which a
 * dialog creates its controls matters to them.
 */
#include "UI/Utils/DialogHelpers.h"

#include "Utils/Exceptions.h"
#include "Utils/StringTable.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QWidget>

#include <functional>

namespace Utils::UI {

namespace {

// Calls `action` for each child of `dialog` from `first` to `last` in
// creation order.
void walkRange(QWidget* dialog, QWidget* first, QWidget* last,
               const std::function<void(QWidget*)>& action)
{
    SL_ASSERT_MSG(dialog && first && last, L"firstChild != NULL");
    bool inRange = false;
    for (QWidget* child : dialog->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // The start is tested before the end, so a range whose first and last are the same widget
        // covers just that one.
        if (child == first) {
            SL_ASSERT_MSG(!inRange, L"!params->inRange");
            inRange = true;
        }
        // Catches a range given backwards, where last comes before first.
        if (child == last && child != first)
            SL_ASSERT_MSG(inRange, L"params->inRange");
        if (inRange)
            action(child);
        if (child == last && inRange)
            return;
    }
    // Reached when the range was never completed, for example because an end is not a direct child
    // of the dialog. If only last is absent, the action has already run on every child from first
    // onwards.
    SL_ASSERT_MSG(false, L"params->inRange");
}

} // namespace

QString text(uint32_t id)
{
    return QString::fromWCharArray(Utils::StringTable::get(id));
}

void makeFontBold(QWidget* widget)
{
    SL_ASSERT_MSG(widget, L"IsWindow(wnd->GetSafeHwnd())");
    QFont font = widget->font();
    font.setWeight(QFont::Bold);
    widget->setFont(font);
}

void showControlRange(QWidget* dialog, QWidget* first, QWidget* last, bool show)
{
    walkRange(dialog, first, last, [show](QWidget* w) { w->setVisible(show); });
}

void enableControlRange(QWidget* dialog, QWidget* first, QWidget* last, bool enable)
{
    walkRange(dialog, first, last, [enable](QWidget* w) { w->setEnabled(enable); });
}

void moveControlRange(QWidget* dialog, QWidget* first, QWidget* last, QWidget* destination)
{
    SL_ASSERT_MSG(destination, L"destWindow != NULL");
    SL_ASSERT_MSG(first, L"firstChild != NULL");
    // Taken before the walk, which moves first itself. From (10, 20) to a destination at (10, 50)
    // every control moves by (0, 30), so their spacing is kept.
    const QPoint offset = destination->pos() - first->pos();
    walkRange(dialog, first, last, [offset](QWidget* w) { w->move(w->pos() + offset); });
}

void clampEditValue(QLineEdit* edit, int minimum, int maximum)
{
    bool ok = false;
    const int value = edit->text().trimmed().toInt(&ok);
    // A text that is no number counts as 0: an empty field limited to 1 to 10 becomes "1". A
    // number within the limits is not rewritten.
    const int number = ok ? value : 0;
    if (number < minimum)
        edit->setText(QString::number(minimum));
    else if (number > maximum)
        edit->setText(QString::number(maximum));
}

bool browseForFolder(QWidget* owner, const QString& title, QString& path)
{
    QString start = path;
    // "/home/" becomes "/home", while a lone "/" is kept as the root.
    while (start.size() > 1 && start.endsWith(QLatin1Char('/')))
        start.chop(1);
    const QString chosen = QFileDialog::getExistingDirectory(owner, title, start);
    // An empty result means the user cancelled; path then keeps its value.
    if (chosen.isEmpty())
        return false;
    path = chosen;
    return true;
}

} // namespace Utils::UI
