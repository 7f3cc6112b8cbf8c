/*
 * Lays out a modal message with a picture, fixed texts and the two values to write on the disc,
 * and holds the progress animation still while it is shown. The constructor builds the widgets,
 * and exec wraps the base class call in a pause and a resume. Because the pause sits in exec,
 * opening the dialog with show or open would leave the animation running.
 */
#include "UI/BurnCD/CBurnCDSucceededDlg.h"

#include "UI/Utils/DialogHelpers.h"
#include "UI/Utils/HelpManager.h"
#include "UI/Utils/StaticImageCtl.h"
#include "Utils/ProgressThread.h"
#include "Utils/StringTable.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace BurnCD {

namespace {

constexpr uint32_t IDS_SUCCEEDED_TITLE = 7370;
constexpr uint32_t IDS_VOLUME_LABEL = 7373;
constexpr uint32_t IDS_DESCRIPTION = 7375;
constexpr uint32_t SUCCEEDED_HELP_CONTEXT = 7300;

using ::Utils::UI::text;

} // namespace

CBurnCDSucceededDlg::CBurnCDSucceededDlg(const tstring& label, const tstring& description, QWidget* parent)
    : QDialog(parent), labelValue(new QLabel(QString::fromStdWString(label), this)),
      descriptionValue(new QLabel(QString::fromStdWString(description), this))
{
    setWindowTitle(text(IDS_SUCCEEDED_TITLE));
    auto* picture = new Utils::UI::StaticImageCtl(this);
    picture->setFixedSize(64, 64);
    // Rendered at the widget's own pixel ratio, so the 64 by 64 picture stays sharp on a scaled
    // screen.
    picture->setImage(
        QIcon(QStringLiteral(":/burncd/7372.svg")).pixmap(QSize(64, 64), devicePixelRatioF()).toImage());

    auto* burned = new QLabel(QStringLiteral("The disc was burned successfully."), this);
    auto* writeOn = new QLabel(QStringLiteral("Write the Volume Label and/or Description on the disc."), this);
    writeOn->setWordWrap(true);
    auto* labelCaption = new QLabel(text(IDS_VOLUME_LABEL), this);
    auto* descriptionCaption = new QLabel(text(IDS_DESCRIPTION), this);
    Utils::UI::makeFontBold(labelCaption);
    Utils::UI::makeFontBold(descriptionCaption);
    // Both values can be selected with the mouse, so the user can copy them.
    labelValue->setTextInteractionFlags(Qt::TextSelectableByMouse);
    descriptionValue->setTextInteractionFlags(Qt::TextSelectableByMouse);
    descriptionValue->setWordWrap(true);

    auto* texts = new QVBoxLayout;
    texts->addWidget(burned);
    texts->addWidget(writeOn);
    auto* values = new QGridLayout;
    values->addWidget(labelCaption, 0, 0, Qt::AlignTop);
    values->addWidget(labelValue, 0, 1);
    values->addWidget(descriptionCaption, 1, 0, Qt::AlignTop);
    values->addWidget(descriptionValue, 1, 1);
    // Spare width goes to the values, so the captions keep their natural width and a long
    // description has room to wrap.
    values->setColumnStretch(1, 1);
    texts->addSpacing(8);
    texts->addLayout(values);
    auto* top = new QHBoxLayout;
    top->addWidget(picture, 0, Qt::AlignTop);
    top->addSpacing(12);
    top->addLayout(texts, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Help, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    // Help only opens the topic; the dialog stays open until it is accepted or dismissed.
    connect(buttons, &QDialogButtonBox::helpRequested, this,
            [] { HelpManager::getInstance().showHelp(SUCCEEDED_HELP_CONTEXT); });
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(buttons);
    setMinimumWidth(380);
}

int CBurnCDSucceededDlg::exec()
{
    // Null when there is no progress window; the dialog then runs without pausing anything.
    Utils::UI::ProgressThread* progress = Utils::UI::ProgressThread::getInstance();
    if (progress != nullptr)
        progress->pauseAnimation();
    const int result = QDialog::exec();
    if (progress != nullptr)
        progress->resumeAnimation();
    return result;
}

} // namespace BurnCD
