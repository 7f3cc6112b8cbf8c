/*
 * Builds the panel's caption, instruction and two buttons, and turns clicks and caption changes
 * into calls on an observer. Both buttons go through onCommand, so a click takes the same path as
 * a command sent from elsewhere. The observer's canApply decides whether Apply is enabled and is
 * asked again before onRedEyeApply runs. With no observer set, Apply stays disabled.
 */
#include "UI/BigImage/RedEyePanel.h"

#include "UI/Utils/CCaptionBar.h"
#include "Utils/StringTable.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr uint32_t IDS_FIX_RED_EYES = 309;
constexpr int EDGE_WIDTH = 5;
} // namespace

RedEyePanel::RedEyePanel(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("redEyePanel"));
    setAutoFillBackground(true);
    createCaption(this, QString::fromStdWString(Utils::StringTable::get(IDS_FIX_RED_EYES)), true, false);
    auto* layout = new QVBoxLayout(this);
    // The caption must exist by now, since its height pushes the content down. The right margin is
    // 8 + 5 = 13, which keeps the widgets clear of the strip drawn in paintEvent.
    layout->setContentsMargins(8, getCaption()->recalcLayout() + 8, 8 + EDGE_WIDTH, 8);
    auto* text = new QLabel(tr("Drag the mouse around each eye and click Apply."), this);
    text->setWordWrap(true);
    layout->addWidget(text);
    auto* row = new QHBoxLayout();
    apply = new QPushButton(tr("Apply"), this);
    apply->setObjectName(QStringLiteral("redEyeApply"));
    auto* close = new QPushButton(tr("Close"), this);
    close->setObjectName(QStringLiteral("redEyeClose"));
    row->addWidget(apply);
    row->addWidget(close);
    layout->addLayout(row);
    layout->addStretch(1);
    connect(apply, &QPushButton::clicked, this, [this] { onCommand(IDC_APPLY); });
    connect(close, &QPushButton::clicked, this, [this] { onCommand(IDCLOSE_RED_EYE); });
    apply->setEnabled(false);
}

void RedEyePanel::updateApplyButton()
{
    apply->setEnabled(observer && observer->canApply());
}

void RedEyePanel::setCaptionState(int state)
{
    // Read before the base class call, so that the observer hears only of a step from non-zero to
    // 0; a repeated 0 tells it nothing.
    const bool wasShown = getCaptionState() != 0;
    UIPanel::setCaptionState(state);
    if (state == 0 && wasShown && observer)
        observer->onRedEyePanelHidden();
    if (state != 0)
        updateApplyButton();
}

bool RedEyePanel::onCommand(uint32_t id)
{
    switch (id) {
    case IDC_APPLY:
        if (observer && observer->canApply())
            observer->onRedEyeApply();
        // Applying may change the selection, so the button asks the observer again.
        updateApplyButton();
        return true;
    case IDCLOSE_RED_EYE:
        requestHide();
        return true;
    default:
        return false;
    }
}

bool RedEyePanel::onUpdateCommand(uint32_t id, Utils::UI::CommandState& state)
{
    switch (id) {
    case IDC_APPLY:
        state.enabled = observer && observer->canApply();
        return true;
    case IDCLOSE_RED_EYE:
        state.enabled = true;
        return true;
    default:
        return false;
    }
}

void RedEyePanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect edge(width() - EDGE_WIDTH, 0, EDGE_WIDTH, height());
    painter.fillRect(edge, palette().color(QPalette::Window).darker(110));
    painter.setPen(palette().color(QPalette::Mid));
    // A one-pixel pen outlines one pixel beyond the given size, hence the shrinking by 1.
    painter.drawRect(edge.adjusted(0, 0, -1, -1));
}
